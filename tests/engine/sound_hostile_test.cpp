// The library against files it did not write: journals that point outside "sons",
// indexes that are no file or too costly to read, names it cannot serve.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "engine/router.h"
#include "sound_fixture.h"
#include "support/bounded.h"

namespace tw::test {
namespace {

class SoundHostile : public SoundLibrary {
 protected:
  Json list() {
    auto reply = route_api(state, {"/api/son/list", nullptr});
    EXPECT_TRUE(reply.ok()) << reply.error();
    return reply.ok() ? as_read(reply.value())["items"] : Json();
  }
  std::set<std::string> entries() {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(sons)) out.insert(e.path().filename().string());
    return out;
  }
  static std::set<std::string> files_of(const Json& items) {
    std::set<std::string> out;
    for (const Json& item : items) out.insert(item["file"].get<std::string>());
    return out;
  }
};

TEST_F(SoundHostile, AJournalNamingAPathOutsideTheLibraryIsKeptAsideUnplayed) {
  const fs::path victim = state.dir / "victim.txt";
  struct Case {
    std::string from, to;
    bool linked;  // "x.wav" is a hard link of the victim
  };
  const Case cases[] = {{"x.wav", "../victim.txt", false},
                        {"../victim.txt", "x.wav", true},
                        {"x.wav", "_corbeille/../../victim.txt", false},
                        {"_corbeille/../../victim.txt", "x.wav", true},
                        {"x.wav", "/" + victim.string(), false},
                        {"x.wav", "..", false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    fs::remove(sons / "x.wav");
    write_bytes(victim, "keep me");
    if (c.linked) fs::create_hard_link(victim, sons / "x.wav");
    else write_bytes(sons / "x.wav", "RIFF");
    const Json journal = {{"from", c.from}, {"to", c.to}, {"items", Json::array()}};
    write_bytes(sons / "_index.json.journal", journal.dump());
    list();
    EXPECT_EQ(read_bytes(victim), "keep me");
    EXPECT_TRUE(fs::exists(sons / "x.wav"));
    EXPECT_FALSE(fs::exists(sons / "_index.json.journal"));
    EXPECT_EQ(Json::parse(read_bytes(sons / ("_index.json.journal.illisible-" + std::to_string(++n)))),
              journal);
  }
}

TEST_F(SoundHostile, AJournalOfLibraryNamesIsStillFinished) {
  fs::create_directories(sons / "_corbeille");
  write_bytes(sons / "_corbeille" / "boom.mp3", "ID3");
  const Json journal = {{"from", "boom.mp3"}, {"to", "_corbeille/boom.mp3"}, {"items", Json::array()}};
  write_bytes(sons / "_index.json.journal", journal.dump());
  EXPECT_EQ(list(), Json::array());
  EXPECT_FALSE(fs::exists(sons / "_index.json.journal"));
  EXPECT_FALSE(fs::exists(sons / "_index.json.journal.illisible-1"));
}

// Journals the engine never writes or cannot finish without removing a file: a move
// onto the index, its lock, its journal or a folder, a move onto its own name, a
// move between two sounds that both stand (in the library or onto one already in
// the trash), an index that would drop records. Each is kept aside unplayed, and
// every sound, record and internal file stays.
TEST_F(SoundHostile, AJournalOfAMoveTheEngineNeverMakesIsKeptAsideUnplayed) {
  struct Case {
    std::string from, to;
    Json items;
  };
  const Json kept = Json::array({{{"file", "boom.mp3"}, {"name", "boom"}, {"prompt", "grave"}}});
  const Case cases[] = {{"clic.wav", "_index.json", kept},
                        {"clic.wav", "_index.json.lock", kept},
                        {"clic.wav", "_index.json.journal", kept},
                        {"clic.wav", "_corbeille", kept},
                        {"clic.wav", "dossier", kept},
                        {"dossier", "clic.wav", kept},
                        {"_index.json", "clic.wav", kept},
                        {"clic.wav", "_corbeille/_index.json", kept},
                        {"_telechargement-ab", "clic.wav", kept},
                        {"boom.mp3", "clic.wav", Json::array()},
                        {"clic.wav", "clic.wav", kept},
                        {"clic.wav", "_corbeille/vieux.wav", kept},
                        {"fantome.mp3", "clic.wav", Json::array()},
                        {"fantome.mp3", "autre.wav", kept}};
  add_sound("boom.mp3", {{"prompt", "grave"}});
  fs::create_directories(sons / "_corbeille");
  write_bytes(sons / "_corbeille" / "vieux.wav", "RIFF vieux");
  fs::create_directories(sons / "dossier");
  write_bytes(sons / "dossier" / "dedans.mp3", "ID3 dedans");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    write_bytes(sons / "clic.wav", "RIFF clic");
    const Json journal = {{"from", c.from}, {"to", c.to}, {"items", c.items}};
    write_bytes(sons / "_index.json.journal", journal.dump());
    auto listed = route_api(state, {"/api/son/list", nullptr});
    ASSERT_TRUE(listed.ok()) << listed.error();
    const Json items = as_read(listed.value())["items"];
    EXPECT_EQ(files_of(items), (std::set<std::string>{"boom.mp3", "clic.wav"}));
    EXPECT_EQ(items.back()["prompt"], "grave");
    EXPECT_EQ(read_bytes(sons / "boom.mp3"), "ID3 sound");
    EXPECT_EQ(read_bytes(sons / "clic.wav"), "RIFF clic");
    EXPECT_TRUE(fs::is_regular_file(sons / "_index.json.lock"));
    EXPECT_TRUE(fs::is_directory(sons / "_corbeille"));
    EXPECT_EQ(read_bytes(sons / "dossier" / "dedans.mp3"), "ID3 dedans");
    EXPECT_EQ(read_bytes(sons / "_corbeille" / "vieux.wav"), "RIFF vieux");
    EXPECT_FALSE(fs::exists(sons / "_index.json.journal"));
    EXPECT_EQ(Json::parse(read_bytes(sons / ("_index.json.journal.illisible-" + std::to_string(++n)))), journal);
    EXPECT_FALSE(fs::exists(sons / ("_index.json.journal.illisible-" + std::to_string(n + 1))));
    EXPECT_TRUE(route_api(state, {"/api/son/rename", {{"file", "clic.wav"}, {"name", "clic2"}}}).ok());
    fs::remove(sons / "clic2.wav");
    ASSERT_TRUE(route_api(state, {"/api/son/list", nullptr}).ok());
  }
}

// A move the dead process never made is made, and one left as two names of one
// file (a hard link half done) drops the name left behind: the sound goes where it
// was sent, with the journal's index.
TEST_F(SoundHostile, AJournalOfAMoveNotMadeOrHalfMadeIsFinished) {
  const Json kept = Json::array({{{"file", "boom.mp3"}, {"name", "boom"}, {"prompt", "grave"}}});
  const Json journal = {{"from", "clic.wav"}, {"to", "_corbeille/clic.wav"}, {"items", kept}};
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked" : "not moved");
    fs::remove_all(sons);
    add_sound("boom.mp3", {{"prompt", "grave"}});
    add_sound("clic.wav", {{"prompt", "sec"}});
    fs::create_directories(sons / "_corbeille");
    if (linked) fs::create_hard_link(sons / "clic.wav", sons / "_corbeille" / "clic.wav");
    write_bytes(sons / "_index.json.journal", journal.dump());
    EXPECT_EQ(list(), kept);
    EXPECT_FALSE(fs::exists(sons / "clic.wav"));
    EXPECT_TRUE(fs::is_regular_file(sons / "_corbeille" / "clic.wav"));
    EXPECT_EQ(stray_internal_files(sons), std::vector<std::string>{});
  }
}

// A journal of ours whose replay keeps failing is set aside: the library goes on.
TEST_F(SoundHostile, AJournalWhoseReplayFailsIsSetAsideInsteadOfBlockingEveryCall) {
  add_sound("boom.mp3", {{"prompt", "grave"}});
  fs::create_directories(sons / "_corbeille");
  const Json journal = {{"from", "boom.mp3"}, {"to", "_corbeille/boom.mp3"}, {"items", Json::array()}};
  write_bytes(sons / "_index.json.journal", journal.dump());
  FailDisk refused(DiskStep::rename, "_corbeille/boom.mp3", EACCES);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(files_of(list()), std::set<std::string>{"boom.mp3"});
  EXPECT_FALSE(fs::exists(sons / "_index.json.journal"));
  EXPECT_EQ(Json::parse(read_bytes(sons / "_index.json.journal.illisible-1")), journal);
  EXPECT_EQ(read_bytes(sons / "boom.mp3"), "ID3 sound");
}

// A journal that is a pipe, a link or a device is kept aside at once, never followed.
TEST_F(SoundHostile, AJournalThatIsNoFileIsKeptAsideAtOnce) {
  const fs::path journal = sons / "_index.json.journal";
  const fs::path elsewhere = state.dir / "journal";
  write_bytes(elsewhere, R"({"from": "boom.mp3", "to": "_corbeille/boom.mp3", "items": []})");
  const std::function<void()> make[] = {
      [&] { ASSERT_EQ(::mkfifo(journal.c_str(), 0644), 0); },
      [&] { fs::create_symlink("/dev/zero", journal); },
      [&] { fs::create_symlink(elsewhere, journal); },
  };
  add_sound("boom.mp3");
  int n = 0;
  for (const auto& place : make) {
    SCOPED_TRACE(++n);
    place();
    EXPECT_EQ(finishes([&] { return files_of(list()); }), std::set<std::string>{"boom.mp3"});
    EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(sons / ("_index.json.journal.illisible-" + std::to_string(n)))));
  }
  EXPECT_TRUE(fs::exists(sons / "boom.mp3"));
}

// The file lock is the library's own: a link in its place is never followed.
TEST_F(SoundHostile, ALockThatIsALinkIsNotFollowed) {
  const fs::path outside = state.dir / "ailleurs.lock";
  fs::create_symlink(outside, sons / "_index.json.lock");
  add_sound("boom.mp3");
  EXPECT_TRUE(route_api(state, {"/api/son/rename", {{"file", "boom.mp3"}, {"name", "b"}}}).ok());
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(sons / "_index.json.lock")));
}

// An index that is a pipe, too large, too deep or too costly lists as unreadable: the
// next change keeps it aside and records the sounds again, and nothing waits for it.
TEST_F(SoundHostile, AnIndexPastItsBoundsIsKeptAsideWithoutWaitingOrGrowing) {
  const std::string tiny = [] {
    std::string s = "[";
    while (s.size() < (4u << 20)) s += "[],";
    return s + "[]]";
  }();
  // The index itself is level 0.
  const std::string deep = std::string(kMaxIndexDepth + 2, '[') + std::string(kMaxIndexDepth + 2, ']');
  const std::function<void(const fs::path&)> make[] = {
      [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
      [](const fs::path& p) { write_bytes(p, "[]"); fs::resize_file(p, kMaxIndexBytes + 1); },
      [&](const fs::path& p) { write_bytes(p, deep); },
      [&](const fs::path& p) { write_bytes(p, tiny); },
  };
  write_bytes(sons / "boom.mp3", "ID3");
  int n = 0;
  for (const auto& index : make) {
    SCOPED_TRACE(++n);
    fs::remove(sons / "_index.json");
    index(sons / "_index.json");
    auto listed = std::async(std::launch::async, [&] { return list(); });
    ASSERT_EQ(listed.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the listing hangs";
    EXPECT_EQ(files_of(listed.get()), std::set<std::string>{"boom.mp3"});
    EXPECT_TRUE(fs::exists(fs::symlink_status(sons / ("_index.json.illisible-" + std::to_string(n)))))
        << testing::PrintToString(entries());
  }
}

TEST_F(SoundHostile, AnIndexWithinItsBoundsReadsWhole) {
  Json items = Json::array();
  for (int i = 0; i < 200; ++i) {
    const std::string file = "s" + std::to_string(i) + ".mp3";
    write_bytes(sons / file, "ID3");
    items.push_back({{"file", file}, {"prompt", std::string(1000, 'p')}, {"avis", {{"problems", {"a", "b"}}}}});
  }
  write_bytes(sons / "_index.json", items.dump());
  EXPECT_EQ(list(), items);
}

TEST_F(SoundHostile, AChangeThatWouldWriteAnUnreadableIndexIsRefused) {
  auto span = LibrarySpan::changing(state);
  ASSERT_TRUE(span.ok()) << span.error();
  ASSERT_TRUE(span.value().save({Json{{"file", "a.mp3"}}}).ok());
  Json deep = Json::array();
  for (int i = 0; i < kMaxIndexDepth; ++i) deep = Json::array({deep});
  const std::vector<Json> refused[] = {{Json{{"file", "a.mp3"}, {"avis", deep}}},
                                       {Json{{"file", "a.mp3"}, {"prompt", std::string(kMaxIndexBytes, 'p')}}}};
  for (const auto& items : refused) {
    const Status saved = span.value().save(items);
    ASSERT_FALSE(saved.ok());
    EXPECT_NE(saved.error().find("trop gros"), std::string::npos) << saved.error();
    EXPECT_EQ(read_bytes(sons / "_index.json"), "[\n  {\n    \"file\": \"a.mp3\"\n  }\n]");
  }
}

// Hand-placed files under names the library cannot serve take a name it can, once.
TEST_F(SoundHostile, NamesTheLibraryCannotServeAreSettledOnce) {
  const std::pair<std::string, std::string> cases[] = {{"caf\xe9 noir.mp3", "caf_noir.mp3"},
                                                       {"a\\b.wav", "a_b.wav"},
                                                       {"C:boom.ogg", "c_boom.ogg"},
                                                       {"x:y.MP3", "x_y.MP3"}};
  std::set<std::string> settled;
  for (const auto& [name, as] : cases) {
    write_bytes(sons / name, "ID3 " + as);
    settled.insert(as);
  }
  write_bytes(sons / "caf_noir.mp3", "ID3 already there");
  settled.erase("caf_noir.mp3");
  settled.insert({"caf_noir.mp3", "caf_noir_2.mp3"});
  EXPECT_EQ(files_of(list()), settled);
  EXPECT_EQ(read_bytes(sons / "caf_noir_2.mp3"), "ID3 caf_noir.mp3");
  const std::set<std::string> folder = entries();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(files_of(list()), settled);
  EXPECT_EQ(entries(), folder);
  EXPECT_TRUE(stray_internal_files(sons).empty());
  for (const std::string& file : settled) EXPECT_TRUE(resolve_sound(state.dir, file).ok()) << file;
}

// A change waits for this process's lock and for another process's file lock within a
// bound, then fails with a sentence and changes nothing.
TEST_F(SoundHostile, AnOperationWaitsForTheLocksWithinABound) {
  add_sound("boom.mp3");
  state.index_lock->set_wait(std::chrono::milliseconds(50));
  const Json rename = {{"file", "boom.mp3"}, {"name", "autre"}};
  {
    Fd other(::open((sons / "_index.json.lock").c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_EQ(::flock(other.get(), LOCK_EX), 0);
    auto refused = route_api(state, {"/api/son/rename", rename});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), kLibraryBusy);
  }
  {
    auto held = state.index_lock->acquire();
    ASSERT_TRUE(held.ok());
    std::string error;
    std::thread([&] { error = route_api(state, {"/api/son/rename", rename}).error(); }).join();
    EXPECT_EQ(error, kLibraryBusy);
  }
  EXPECT_TRUE(fs::exists(sons / "boom.mp3"));
  EXPECT_TRUE(route_api(state, {"/api/son/rename", rename}).ok());
}

}  // namespace
}  // namespace tw::test
