/*
 * Tests the /api/son routes through route_api: listing, renaming, deleting into the trash, and the
 * refusals they share. SoundOperations wraps route_api in ok() and error(), which expect success
 * or failure and return the reply or its error text, and trash() gives the sorted entries of
 * sons/_corbeille. Each test builds files and index by hand, calls a route and checks the reply,
 * the index and the folder. When FailDisk makes the index save fail, the file must be back where
 * it was and the index unchanged; a trash that is a file or a link makes a delete fail without
 * touching anything.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>

#include "engine/router.h"
#include "engine/sound_library.h"
#include "engine/text.h"
#include "sound_fixture.h"

namespace tw::test {
namespace {

class SoundOperations : public SoundLibrary {
 protected:
  ApiReply api(const std::string& path, Json body = nullptr) {
    return route_api(state, {path, std::move(body)});
  }
  Json ok(const std::string& path, Json body = nullptr) {
    auto reply = api(path, std::move(body));
    EXPECT_TRUE(reply.ok()) << path << ": " << reply.error();
    // A failed reply gives a null Json, which no expected value equals.
    return reply.ok() ? as_read(reply.value()) : Json();
  }
  std::string error(const std::string& path, Json body) {
    auto reply = api(path, std::move(body));
    EXPECT_FALSE(reply.ok()) << path;
    return reply.ok() ? std::string() : reply.error();
  }
  std::vector<std::string> trash() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(sons / "_corbeille"))
      out.push_back(e.path().filename().string());
    // Sorted so entries compare by position: a digit-prefixed name sorts before "boom.mp3".
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(SoundOperations, ListGivesTheRecordsAndKeepsWhatIsNoRecordAsideOnce) {
  EXPECT_EQ(ok("/api/son/list"), Json::parse(R"({"items": []})"));
  write_bytes(sons / "a.mp3", "ID3");
  write_bytes(sons / "b.mp3", "ID3");
  write_bytes(sons / "_index.json",
              R"([{"file": "b.mp3"}, 3, null, "x", {"name": "sans"}, {"file": "a.mp3"}])");
  // Only object elements with a "file" are listed, in their order; the number, null, string and
  // record without a file are dropped.
  const Json listed = Json::parse(R"({"items": [{"file": "b.mp3"}, {"file": "a.mp3"}]})");
  EXPECT_EQ(ok("/api/son/list", Json::array()), listed);
  // The dropped elements are written aside once; the index is rewritten without them, so the next
  // listing writes no second copy.
  EXPECT_EQ(Json::parse(read_bytes(sons / "_index.json.sans-fichier-1")),
            Json::parse(R"([3, null, "x", {"name": "sans"}])"));
  EXPECT_EQ(ok("/api/son/list"), listed);
  EXPECT_FALSE(fs::exists(sons / "_index.json.sans-fichier-2"));
}

// While neither "sons" nor its index has changed since the last listing, the index is
// not read again; a sound added, removed or rewritten by hand, or a change of ours,
// shows at the next listing.
TEST_F(SoundOperations, AListingIsKeptUntilTheFolderOrItsIndexChanges) {
  add_sound("boom.mp3", {{"prompt", "grave"}});
  add_sound("clic.wav");
  const auto files = [&] {
    std::set<std::string> out;
    const Json listed = ok("/api/son/list");
    for (const Json& item : listed["items"]) out.insert(item["file"].get<std::string>());
    return out;
  };
  // Set back an hour, as a folder left alone is: its times say nothing changed meanwhile.
  const auto settle = [&] {
    for (const fs::path& p : {sons, sons / "_index.json"})
      fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  settle();
  EXPECT_EQ(files(), (std::set<std::string>{"boom.mp3", "clic.wav"}));
  {
    // The listing still succeeds with the same items, so it was served without opening the index
    // again.
    FailDisk unreadable(DiskStep::open, "_index.json", EIO);
    EXPECT_EQ(files(), (std::set<std::string>{"boom.mp3", "clic.wav"})) << "the index was read again";
  }
  // A file added by hand changes the folder, so the next listing reads again and records it.
  write_bytes(sons / "ajout.ogg", "OggS");
  EXPECT_EQ(files(), (std::set<std::string>{"ajout.ogg", "boom.mp3", "clic.wav"}));
  settle();
  fs::remove(sons / "clic.wav");
  EXPECT_EQ(files(), (std::set<std::string>{"ajout.ogg", "boom.mp3"}));
  settle();
  // A change through our own route must show too, even though the times were just set back.
  ok("/api/son/rename", {{"file", "boom.mp3"}, {"name", "sourd"}});
  EXPECT_EQ(files(), (std::set<std::string>{"ajout.ogg", "sourd.mp3"}));
  {
    // Times just written: the folder's entries tell that nothing changed.
    FailDisk unreadable(DiskStep::open, "_index.json", EIO);
    EXPECT_EQ(files(), (std::set<std::string>{"ajout.ogg", "sourd.mp3"})) << "the index was read again";
  }
  // Added with no settle in between, the file still shows at once.
  write_bytes(sons / "tout_de_suite.wav", "RIFF");
  EXPECT_EQ(files(), (std::set<std::string>{"ajout.ogg", "sourd.mp3", "tout_de_suite.wav"}));
  fs::remove(sons / "tout_de_suite.wav");
  settle();
  files();
  const Json other = Json::parse(R"([{"file": "sourd.mp3", "prompt": "autre"}, {"file": "ajout.ogg"}])");
  write_bytes(sons / "_index.json", other.dump());
  // Both times are set back after the rewrite, yet the listing must return the new content, prompt
  // included.
  settle();
  EXPECT_EQ(ok("/api/son/list")["items"], other)
      << "an index rewritten in place by another process is read again";
}

TEST_F(SoundOperations, RenameMovesFileAndRecordAndKeepsTheRest) {
  add_sound("vent.mp3", Json{{"created", "12"}, {"avis", {{"score", 7.0}}}});
  add_sound("autre.mp3");
  EXPECT_EQ(ok("/api/son/rename", {{"file", "vent.mp3"}, {"name", "Vent fort !"}}),
            (Json{{"file", "vent_fort.mp3"}}));
  EXPECT_TRUE(fs::exists(sons / "vent_fort.mp3"));
  EXPECT_FALSE(fs::exists(sons / "vent.mp3"));
  const Json items = index();
  EXPECT_EQ(items[0]["file"], "autre.mp3");
  // The record keeps its place and its other fields; file and name are replaced.
  EXPECT_EQ(items[1], Json::parse(R"({"file": "vent_fort.mp3", "name": "vent_fort",
                                      "created": "12", "avis": {"score": 7.0}})"));
}

TEST_F(SoundOperations, RenameKeepsTheExtensionAsItStands) {
  write_bytes(sons / "Cri.WAV", "RIFF");
  write_bytes(sons / "brut", "x");
  EXPECT_EQ(ok("/api/son/rename", {{"file", "Cri.WAV"}, {"name", "cri long"}}),
            (Json{{"file", "cri_long.WAV"}}));
  // With no name in the body the stem is "son"; the extension, or its absence, stays as it was.
  EXPECT_EQ(ok("/api/son/rename", {{"file", "brut"}}), (Json{{"file", "son"}}));
  // A sound without a record is recorded again before the change; "brut" is no sound.
  ASSERT_EQ(index().size(), 1u);
  EXPECT_EQ(index()[0]["file"], "cri_long.WAV");
  EXPECT_EQ(index()[0]["name"], "cri_long");
}

TEST_F(SoundOperations, RenameNeverReplacesAnotherName) {
  add_sound("vent.mp3");
  add_sound("son.mp3");
  write_bytes(sons / "orphelin.mp3", "no record");
  // "VENT" slugs to the current name, "!!" slugs to "son" which son.mp3 holds, and "Orphelin"
  // matches a file whose record only the listing added; each is refused.
  const Json cases[] = {
      {{"file", "vent.mp3"}, {"name", "VENT"}},
      {{"file", "vent.mp3"}, {"name", "!!"}},
      {{"file", "vent.mp3"}, {"name", "Orphelin"}},
  };
  ok("/api/son/list");  // records the file without a record
  const std::string before = read_bytes(sons / "_index.json");
  for (const Json& body : cases) EXPECT_EQ(error("/api/son/rename", body), "Ce nom existe déjà.");
  // Neither the index nor the other file is touched by a refused rename.
  EXPECT_EQ(read_bytes(sons / "_index.json"), before);
  EXPECT_EQ(read_bytes(sons / "orphelin.mp3"), "no record");
}

TEST_F(SoundOperations, RenameThatCannotSaveTheIndexPutsTheFileBack) {
  add_sound("vent.mp3");
  const std::string before = read_bytes(sons / "_index.json");
  {
    FailDisk fail(DiskStep::rename, "/_index.json", EIO);
    EXPECT_NE(error("/api/son/rename", {{"file", "vent.mp3"}, {"name", "tempete"}}).find("(os error 5)"),
              std::string::npos);
  }
  // The rename is undone on disk when the index cannot be saved.
  EXPECT_TRUE(fs::exists(sons / "vent.mp3"));
  EXPECT_FALSE(fs::exists(sons / "tempete.mp3"));
  EXPECT_EQ(read_bytes(sons / "_index.json"), before);
}

TEST_F(SoundOperations, DeleteMovesToTheTrashWithoutReplacingAnything) {
  add_sound("boom.mp3");
  add_sound("garde.mp3");
  // Two records of one file: both go.
  add_sound("boom.mp3");  // two records of one file: both go
  EXPECT_EQ(ok("/api/son/delete", {{"file", "boom.mp3"}}), (Json{{"ok", true}}));
  EXPECT_EQ(index(), Json::parse(R"([{"file": "garde.mp3", "name": "garde"}])"));
  // The file is written again without a record each time; deleting it still succeeds and must not
  // overwrite what the trash holds.
  for (int round = 0; round < 3; ++round) {
    write_bytes(sons / "boom.mp3", "round " + std::to_string(round));
    EXPECT_EQ(ok("/api/son/delete", {{"file", "boom.mp3"}}), (Json{{"ok", true}}));
  }
  const auto in_trash = trash();
  ASSERT_EQ(in_trash.size(), 4u);
  EXPECT_EQ(in_trash[3], "boom.mp3");
  std::set<std::string> contents;
  for (const auto& name : in_trash) contents.insert(read_bytes(sons / "_corbeille" / name));
  // Four distinct contents show nothing was overwritten: one entry keeps the plain name and the
  // others carry a digit prefix.
  EXPECT_EQ(contents.size(), 4u);  // nothing was overwritten
  EXPECT_TRUE(std::any_of(in_trash.begin(), in_trash.end(), [](const std::string& name) {
    return std::regex_match(name, std::regex("[0-9]+_boom\\.mp3"));
  }));
}

TEST_F(SoundOperations, DeleteThatCannotSaveTheIndexBringsTheSoundBack) {
  add_sound("boom.mp3");
  const std::string before = read_bytes(sons / "_index.json");
  {
    FailDisk fail(DiskStep::rename, "/_index.json", EIO);
    EXPECT_NE(error("/api/son/delete", {{"file", "boom.mp3"}}).find("(os error 5)"), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(sons / "boom.mp3"));
  // A failed index save brings the sound back out of the trash, which stays empty.
  EXPECT_EQ(trash(), std::vector<std::string>{});
  EXPECT_EQ(read_bytes(sons / "_index.json"), before);
}

TEST_F(SoundOperations, DeleteWithATrashThatIsAFileFails) {
  add_sound("boom.mp3");
  write_bytes(sons / "_corbeille", "not a folder");
  // A trash that is a plain file fails the delete with a system error; sound and record stay.
  EXPECT_NE(error("/api/son/delete", {{"file", "boom.mp3"}}).find("(os error "), std::string::npos);
  EXPECT_TRUE(fs::exists(sons / "boom.mp3"));
  EXPECT_EQ(index()[0]["file"], "boom.mp3");
}

// A trash that is a link, to a folder elsewhere or to one of the library: the sound
// stays where it is, with its record, and nothing lands behind the link.
TEST_F(SoundOperations, DeleteWithATrashThatIsALinkIsRefused) {
  const fs::path elsewhere = state.dir / "ailleurs";
  fs::create_directory(elsewhere);
  fs::create_directory(sons / "dossier");
  // Tried once with a link outside the library and once with a link to a folder inside it; both
  // must be refused.
  for (const fs::path& target : {elsewhere, sons / "dossier"}) {
    add_sound("boom.mp3");
    fs::remove(sons / "_corbeille");
    fs::create_directory_symlink(target, sons / "_corbeille");
    EXPECT_EQ(error("/api/son/delete", {{"file", "boom.mp3"}}),
              "La corbeille « sons/_corbeille » est un lien et non un dossier de la bibliothèque : "
              "rien n'a été supprimé. Remplace-la par un vrai dossier.");
    EXPECT_TRUE(fs::is_regular_file(sons / "boom.mp3"));
    EXPECT_TRUE(fs::is_empty(target)) << target;
    EXPECT_EQ(index()[0]["file"], "boom.mp3");
    // Reset so the next case starts from the same library.
    fs::remove(sons / "boom.mp3");
    write_bytes(sons / "_index.json", "[]");
  }
}

// A journal left by a kill names a move into the trash; the trash is a link by the
// time the library is repaired: nothing behind the link is touched.
TEST_F(SoundOperations, RepairNeverReachesThroughALinkedTrash) {
  const fs::path elsewhere = state.dir / "ailleurs";
  fs::create_directory(elsewhere);
  write_bytes(elsewhere / "boom.mp3", "someone else's");
  add_sound("boom.mp3");
  fs::create_directory_symlink(elsewhere, sons / "_corbeille");
  // The journal names a move from boom.mp3 into the trash with an empty item list; the listing
  // repairs the library from it.
  write_bytes(sons / "_index.json.journal",
              R"({"from": "boom.mp3", "to": "_corbeille/boom.mp3", "items": []})");
  ok("/api/son/list");
  EXPECT_EQ(read_bytes(elsewhere / "boom.mp3"), "someone else's");
  EXPECT_TRUE(fs::is_regular_file(sons / "boom.mp3"));
  // The repair leaves the sound in place and still removes the journal.
  EXPECT_FALSE(fs::exists(sons / "_index.json.journal"));
}

TEST_F(SoundOperations, UnknownOrInternalNamesAreRefusedByEveryOperation) {
  add_sound("boom.mp3");
  fs::create_directory(sons / "_corbeille");
  fs::create_directory(sons / "dossier");
  for (const std::string path : {"/api/son/rename", "/api/son/delete", "/api/son/ecouter"}) {
    for (const std::string name : {"_index.json", "_corbeille", "dossier", "../boom.wav", ""}) {
      // Internal names, a folder, a name whose last component is absent, and an empty name all
      // give the same message, whatever the route.
      EXPECT_EQ(error(path, {{"file", name}, {"name", "x"}}), "Son introuvable : " + name) << path;
    }
    // A body that is an array holds no "file", so the name quoted is empty.
    EXPECT_EQ(error(path, Json::array()), "Son introuvable : ") << path;
  }
  EXPECT_EQ(index().size(), 1u);
}

TEST_F(SoundOperations, AHugeUnknownNameIsQuotedCut) {
  const std::string name = std::string(1 << 20, 'n') + ".mp3";
  // A one-million-character name is quoted cut to kQuotedChars characters followed by an ellipsis.
  const std::string quoted = "Son introuvable : " + std::string(kQuotedChars, 'n') + "…";
  for (const std::string path : {"/api/son/rename", "/api/son/delete", "/api/son/ecouter"})
    EXPECT_EQ(error(path, {{"file", name}, {"name", "x"}}), quoted) << path;
  // Reading a sound quotes the same cut name.
  EXPECT_EQ(read_sound_job(state.dir, name).error(), quoted);
}

TEST_F(SoundOperations, ABrokenLockStopsEveryLibraryRoute) {
  add_sound("boom.mp3");
  // Once the lock is broken, every library route refuses the same way and the file stays.
  break_lock(state);
  EXPECT_EQ(error("/api/son/list", nullptr), "Verrou indisponible");
  EXPECT_EQ(error("/api/son/rename", {{"file", "boom.mp3"}, {"name", "b"}}), "Verrou indisponible");
  EXPECT_EQ(error("/api/son/delete", {{"file", "boom.mp3"}}), "Verrou indisponible");
  EXPECT_EQ(error("/api/son/ecouter", {{"file", "boom.mp3"}}), "Verrou indisponible");
  EXPECT_TRUE(fs::exists(sons / "boom.mp3"));
  // Reading a sound takes no lock.
  EXPECT_TRUE(read_sound_job(state.dir, "boom.mp3").ok());
}

}  // namespace
}  // namespace tw::test
