/*
 * Tests the sound library's helpers and its index: slug making, file-name extraction, MIME from
 * the extension, reading and saving the index through a LibrarySpan, filing data URLs under a free
 * name chosen from their bytes, and reaching sounds by name. The SoundLibrary fixture from
 * sound_fixture.h supplies state, the sons folder, index(), add_sound and stray_internal_files,
 * and tests use FailDisk to make one disk step on a path fail with a chosen errno while it is in
 * scope. Every check looks at both the returned value and what is left on disk, so a failed step
 * is shown to leave the index and the folder as they were.
 */
#include "engine/sound_library.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstdio>
#include <thread>

#include "engine/fal_client.h"
#include "engine/media_kind.h"
#include "engine/os_error.h"
#include "engine/router.h"
#include "sound_fixture.h"

namespace tw::test {
namespace {

// The cases set the slug rules. Accented Latin letters fold to ASCII, and letters the fold does
// not cover (Ñ, Æ, Ã, Å, Ì, Í, Ò, Ó, Ú, Ý, CJK) are dropped, so "Ñandú" gives "andu". Any other
// run of non-alphanumerics, invalid UTF-8 bytes included, becomes one underscore trimmed at both
// ends, and an empty result becomes "son". The long cases fit a 40-character cap that drops whole
// words: "…lointaine_dans" stops at 40, since "_une" would make 44.
TEST(SoundSlug, FoldsAccentsAndJoinsWordsWithOneSeparator) {
  const std::pair<std::string, std::string> cases[] = {
      {"Épée magique !", "epee_magique"},
      {"  --Hello  World--  ", "hello_world"},
      {"Été 2024 : l'orage", "ete_2024_l_orage"},
      {"a__b", "a_b"},
      {"Ñandú", "andu"},
      {"Æther", "ther"},
      {"ÀÁÂÄàáâãäåÇçÈÉÊËèéêë", "aaaaaaaaaacceeeeeeee"},
      {"ÎÏìíîïñÔÖòóôöÙÛÜùúûüÿ", "iiiiiinoooooouuuuuuuy"},
      {"ÃÅÌÍÒÓÚÝx", "x"},
      {"", "son"},
      {"___", "son"},
      {"日本", "son"},
      {"Explosion sourde, grave et lointaine dans une caverne",
       "explosion_sourde_grave_et_lointaine_dans"},
      {"abcdefghij abcdefghij abcdefghij abcdef ghi", "abcdefghij_abcdefghij_abcdefghij_abcdef"},
      {std::string("bad\xff\xfe" "byte"), "bad_byte"},
  };
  for (const auto& [text, stem] : cases) EXPECT_EQ(sound_slug(text), stem) << text;
}

// Both slash kinds and a drive colon split the path, and a trailing "." is skipped. A last
// component of "..", no component at all, or invalid UTF-8 yields an empty name; "a/.." is not
// resolved to "a".
TEST(FileNameOf, TakesTheLastNormalComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"boom.mp3", "boom.mp3"},
      {"../sons/boom.mp3", "boom.mp3"},
      {"C:\\x\\boom.mp3", "boom.mp3"},
      {"C:boom.mp3", "boom.mp3"},
      {"/abs/path/boom.mp3", "boom.mp3"},
      {"a/./b.wav/.", "b.wav"},
      {"a/..", ""},
      {"..", ""},
      {"/", ""},
      {"C:\\", ""},
      {"C:", ""},
      {"", ""},
      {std::string("bad\xff.mp3"), ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(file_name_of(path), name) << path;
}

// Only the last extension counts, compared in any case, and only ogg and wav are recognised;
// anything else, no extension, and a name that is all extension like ".wav" all fall back to
// audio/mpeg.
TEST(SoundMime, ComesFromTheExtensionInAnyCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"boom.mp3", "audio/mpeg"}, {"chant.WAV", "audio/wav"}, {"pluie.ogg", "audio/ogg"},
      {"a.flac", "audio/mpeg"},   {"sans", "audio/mpeg"},     {".wav", "audio/mpeg"},
      {"x.tar.Ogg", "audio/ogg"},
  };
  for (const auto& [name, mime] : cases) EXPECT_EQ(sound_mime(name), mime) << name;
}

TEST(NowSecs, IsTheCurrentTime) {
  const auto now = static_cast<std::uint64_t>(time(nullptr));
  // The two-second window absorbs a second boundary crossed between the two reads of the clock.
  EXPECT_NEAR(static_cast<double>(now_secs()), static_cast<double>(now), 2.0);
}

using SoundIndex = SoundLibrary;

TEST_F(SoundIndex, UnreadableContentListsAsEmpty) {
  // With no index file at all, the listing is also an empty array.
  EXPECT_EQ(index(), Json::array());
  // Each text fails a different way: not an array, truncated, preceded by a UTF-8 byte order mark,
  // followed by trailing text, holding invalid UTF-8, a bare number, or empty. None of them is an
  // error; all read as empty.
  const std::string cases[] = {"{}", "[1, 2", "\xEF\xBB\xBF[]", "[] x", "[\"\xff\"]", "3", ""};
  for (const std::string& text : cases) {
    write_bytes(sons / "_index.json", text);
    EXPECT_EQ(index(), Json::array()) << text;
  }
}

// The index as a span sees it, while that span holds the lock.
Json items_of(const LibraryReading& span) {
  auto items = span.items();
  EXPECT_TRUE(items.ok()) << items.error();
  // On failure a null Json is returned, which no expected array equals, so the caller's comparison
  // fails too.
  return items.ok() ? Json(items.value()) : Json();
}

TEST_F(SoundIndex, IsWrittenPrettyWithSortedKeysAndKeepsForeignElements) {
  auto span = LibrarySpan::changing(state);
  ASSERT_TRUE(span.ok()) << span.error();
  // The second element is a bare number, not a record, and must still be written and read back as
  // it stands.
  const std::vector<Json> items = {Json{{"name", "a"}, {"duration", 5.0}, {"file", "a.mp3"}}, 3};
  ASSERT_TRUE(span.value().save(items).ok());
  // Two-space indent, keys sorted alphabetically, no trailing newline.
  EXPECT_EQ(read_bytes(sons / "_index.json"),
            "[\n  {\n    \"duration\": 5.0,\n    \"file\": \"a.mp3\",\n    \"name\": \"a\"\n  },\n"
            "  3\n]");
  EXPECT_EQ(items_of(span.value()), Json(items));
  ASSERT_TRUE(span.value().save({}).ok());
  // An empty list is written as "[]" with no inner line break.
  EXPECT_EQ(read_bytes(sons / "_index.json"), "[]");
}

TEST_F(SoundIndex, AnUnreadableIndexIsKeptAsideBeforeItIsReplaced) {
  auto span = LibrarySpan::changing(state);
  ASSERT_TRUE(span.ok()) << span.error();
  // Broken JSON is put in place while the span is open, so save finds it unreadable.
  write_bytes(sons / "_index.json", "[{\"file\": \"perdu.mp3\"},");
  ASSERT_TRUE(span.value().save({Json{{"file", "neuf.mp3"}}}).ok());
  EXPECT_EQ(read_bytes(sons / "_index.json.illisible-1"), "[{\"file\": \"perdu.mp3\"},");
  EXPECT_EQ(items_of(span.value()), Json::parse(R"([{"file": "neuf.mp3"}])"));

  // A second unreadable index takes the next free number, 2, without overwriting the copy kept as
  // 1.
  write_bytes(sons / "_index.json", "oops");
  ASSERT_TRUE(span.value().save({}).ok());
  EXPECT_EQ(read_bytes(sons / "_index.json.illisible-1"), "[{\"file\": \"perdu.mp3\"},");
  EXPECT_EQ(read_bytes(sons / "_index.json.illisible-2"), "oops");
  // A readable index is simply replaced.
  ASSERT_TRUE(span.value().save({}).ok());
  EXPECT_FALSE(fs::exists(sons / "_index.json.illisible-3"));
}

TEST_F(SoundIndex, FailedWritesLeaveTheOldIndex) {
  auto span = LibrarySpan::changing(state);
  ASSERT_TRUE(span.ok()) << span.error();
  ASSERT_TRUE(span.value().save({Json{{"file", "a.mp3"}}}).ok());
  const std::string before = read_bytes(sons / "_index.json");

  // For each of the three steps of writing the index, the error must carry the errno's number (EIO
  // is 5 on Linux), the old bytes must stay, and no temporary file may remain.
  for (DiskStep step : {DiskStep::open, DiskStep::fsync, DiskStep::rename}) {
    FailDisk fail(step, "_index.json", EIO);
    auto failed = span.value().save({});
    ASSERT_FALSE(failed.ok());
    EXPECT_NE(failed.error().find("(os error 5)"), std::string::npos) << failed.error();
    EXPECT_EQ(read_bytes(sons / "_index.json"), before);
    EXPECT_EQ(stray_internal_files(sons), std::vector<std::string>{});
  }

  // A plain file where the folder should be makes the save fail; only the form of the system
  // message is checked, not its number.
  fs::remove_all(state.dir / "sons");
  write_bytes(state.dir / "sons", "a file where the folder should be");
  const Status failed = span.value().save({});
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().find("(os error "), std::string::npos) << failed.error();
}

// Only an index read whole that does not parse is unreadable: one that cannot be
// opened fails the operation with the system's error and nothing changes.
TEST_F(SoundIndex, AnIndexThatCannotBeOpenedFailsAndChangesNothing) {
  for (const char* file : {"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}) add_sound(file);
  const std::string before = read_bytes(sons / "_index.json");
  const std::string emfile = os_error_text(EMFILE);
  // Turns each operation's Result<Json> into a Status so all five fit one array.
  const auto status = [](const Result<Json>& r) { return r.ok() ? Status() : Status(r.err()); };
  const std::function<Status()> operations[] = {
      [&] { return status(store_sound(state, data_url("audio/x", mp3_file()), Json{{"name", "neuf"}})); },
      [&] { return status(route_api(state, {"/api/son/rename", {{"file", "b.mp3"}, {"name", "x"}}})); },
      [&] { return status(route_api(state, {"/api/son/delete", {{"file", "c.mp3"}}})); },
      [&] { return status(route_api(state, {"/api/son/list", nullptr})); },
      [&] {
        auto span = LibrarySpan::changing(state);
        return span.ok() ? span.value().save({}) : Status(span.err());
      },
  };
  for (const auto& operation : operations) {
    // Each operation must report exactly the system's text for EMFILE, unwrapped, rather than
    // treating the index as unreadable and carrying on.
    FailDisk fail(DiskStep::open, "/_index.json", EMFILE, 1);
    const Status failed = operation();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), emfile);
  }
  EXPECT_EQ(read_bytes(sons / "_index.json"), before);
  EXPECT_EQ(stray_internal_files(sons), std::vector<std::string>{});
  // The entry count checks that none of the five operations added or removed anything in sons.
  EXPECT_EQ(std::distance(fs::directory_iterator(sons), fs::directory_iterator()), 7);
}

using StoreSound = SoundLibrary;

// The data URL always claims "audio/x", so only the bytes decide the extension; the name supplies
// the stem.
TEST_F(StoreSound, ChoosesTheExtensionFromTheFirstBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {wav_file(), "a.wav"},
      {ogg_file("rest"), "b.ogg"},
      {std::string("ID3\x04\0\0\0\0\0\x02..", 12) + mp3_file(), "c.mp3"},
      {mp3_file(), "d.mp3"},
  };
  for (const auto& [bytes, file] : cases) {
    const std::string stem = fs::path(file).stem().string();
    auto item = store_sound(state, data_url("audio/x", bytes), Json{{"name", stem}});
    ASSERT_TRUE(item.ok()) << item.error();
    EXPECT_EQ(item.value()["file"], file);
    EXPECT_EQ(read_bytes(sons / file), bytes);
  }
  // Anything else (an error page, a truncated head) is no sound and is not filed.
  for (const std::string bytes : {"RIF", "", "riff", "<!doctype html><html>502</html>"}) {
    auto item = store_sound(state, data_url("audio/x", bytes), Json{{"name", "x"}});
    EXPECT_EQ(item.ok() ? "(ok)" : item.error(), kNotASound) << bytes;
  }
  EXPECT_EQ(index().size(), std::size(cases));
  EXPECT_EQ(stray_internal_files(sons), std::vector<std::string>{});
}

TEST_F(StoreSound, PutsTheNewRecordFirstWithItsNameAndTime) {
  add_sound("older.mp3");
  // The "file" and "created" given in meta are replaced, the name is slugged ("Boom!" gives
  // "boom"), and an unknown field such as "extra" is kept.
  Json meta = {{"kind", "bruitage"}, {"prompt", "Boom"}, {"name", "Boom!"},
               {"file", "ignored"},  {"created", 1},      {"extra", {1, 2}}};
  auto item = store_sound(state, data_url("audio/mpeg", mp3_file("x")), meta);
  ASSERT_TRUE(item.ok()) << item.error();
  const Json& got = item.value();
  EXPECT_EQ(got["file"], "boom.mp3");
  EXPECT_EQ(got["name"], "boom");
  EXPECT_EQ(got["extra"], Json({1, 2}));
  ASSERT_TRUE(got["created"].is_string());
  // created is a decimal string of seconds, not a number.
  EXPECT_NEAR(std::stod(got["created"].get<std::string>()), static_cast<double>(now_secs()), 2.0);
  EXPECT_EQ(index()[0], got);
  EXPECT_EQ(index()[1]["file"], "older.mp3");
}

// A name is free only if neither a record nor any entry on disk has it. boom_4.mp3 exists without
// a record and boom_5.mp3 is a folder, so the third store skips both to boom_6.mp3; the extension
// is part of the name, so boom.wav is free.
TEST_F(StoreSound, TakesAFreeNameAgainstIndexAndDisk) {
  add_sound("boom.mp3");
  const auto file_of = [&](const std::string& bytes) {
    auto item = store_sound(state, data_url("audio/x", bytes), Json{{"name", "Boom!"}});
    return item.ok() ? item.value()["file"].get<std::string>() : item.error();
  };
  EXPECT_EQ(file_of(mp3_file()), "boom_2.mp3");
  EXPECT_EQ(file_of(mp3_file()), "boom_3.mp3");
  write_bytes(sons / "boom_4.mp3", "not in the index");
  fs::create_directory(sons / "boom_5.mp3");
  EXPECT_EQ(file_of(mp3_file()), "boom_6.mp3");
  EXPECT_EQ(file_of(wav_file()), "boom.wav");
  EXPECT_EQ(read_bytes(sons / "boom_4.mp3"), "not in the index");
}

// The name is trimmed and slugged; a blank, null or non-string name falls back to the prompt, and
// an empty or non-string prompt to "son", which the fifth case takes so the sixth gets "son_2".
// The long prompt's file is cut mid-word at 32 characters, "…de_tole_l".
TEST_F(StoreSound, NamesFromTheNameElseThePromptElseSon) {
  const std::string long_prompt = "Pluie fine sur un toit de tôle la nuit, avec du vent";
  const std::pair<Json, std::string> cases[] = {
      {Json{{"name", "  Vent  "}, {"prompt", "x"}}, "vent.mp3"},
      {Json{{"name", " \n "}, {"prompt", long_prompt}}, "pluie_fine_sur_un_toit_de_tole_l.mp3"},
      {Json{{"name", nullptr}, {"prompt", "Cloche"}}, "cloche.mp3"},
      {Json{{"name", 7}, {"prompt", "Gong"}}, "gong.mp3"},
      {Json{{"prompt", ""}}, "son.mp3"},
      {Json{{"prompt", 5}}, "son_2.mp3"},
  };
  for (const auto& [meta, file] : cases) {
    auto item = store_sound(state, data_url("audio/x", mp3_file()), meta);
    ASSERT_TRUE(item.ok()) << item.error();
    EXPECT_EQ(item.value()["file"], file) << meta.dump();
  }
}

TEST_F(StoreSound, FailuresLeaveNothingBehind) {
  add_sound("keep.mp3");
  const std::string before = read_bytes(sons / "_index.json");

  // A data URL without a comma is refused before anything is written.
  auto failed = store_sound(state, "data:no-comma", Json::object());
  EXPECT_EQ(failed.error(), "Adresse data: invalide");

  {
    // A failed index save must also take away the sound file it would have recorded.
    FailDisk fail(DiskStep::rename, "/_index.json", EIO);
    failed = store_sound(state, data_url("audio/x", mp3_file()), Json{{"name", "lost"}});
    EXPECT_NE(failed.error().find("(os error 5)"), std::string::npos) << failed.error();
    EXPECT_FALSE(fs::exists(sons / "lost.mp3"));
  }

  break_lock(state);
  failed = store_sound(state, data_url("audio/x", mp3_file()), Json{{"name", "lost"}});
  EXPECT_EQ(failed.error(), "Verrou indisponible");

  EXPECT_EQ(read_bytes(sons / "_index.json"), before);
  EXPECT_EQ(stray_internal_files(sons), std::vector<std::string>{});
  // Index bytes, stray files and entry count all match what add_sound left before the three
  // failures.
  EXPECT_EQ(std::distance(fs::directory_iterator(sons), fs::directory_iterator()), 3);
}

using ResolveSound = SoundLibrary;

// Only the last component of the name is used, so "../sons/boom.mp3" and "C:\x\boom.mp3" reach
// sons/boom.mp3 and "../../etc/passwd" looks for a "passwd" that is not there. Folders, internal
// entries, links and a name holding a NUL byte are refused.
TEST_F(ResolveSound, ReachesOnlyRegularSoundsOfTheFolder) {
  write_bytes(sons / "boom.mp3", "ID3");
  write_bytes(sons / "_index.json", "[]");
  fs::create_directory(sons / "_corbeille");
  fs::create_directory(sons / "dossier");
  write_bytes(state.dir / "secret.txt", "outside");
  fs::create_symlink(state.dir / "secret.txt", sons / "fuite.mp3");
  fs::create_symlink("_index.json", sons / "index.mp3");
  fs::create_symlink("boom.mp3", sons / "alias.mp3");
  // Links are never followed, not even to a sound of the folder.
  const std::pair<std::string, bool> cases[] = {
      {"boom.mp3", true},          {"../sons/boom.mp3", true},  {"C:\\x\\boom.mp3", true},
      {"alias.mp3", false},         {"_index.json", false},      {"_corbeille", false},
      {"", false},                 {"dossier", false},          {"../secret.txt", false},
      {"fuite.mp3", false},        {"index.mp3", false},        {"absent.mp3", false},
      {"../../etc/passwd", false}, {std::string("boom.mp3\0x", 10), false},
  };
  for (const auto& [name, found] : cases) {
    auto path = resolve_sound(state.dir, name);
    EXPECT_EQ(path.ok(), found) << name;
    EXPECT_EQ(open_sound(state.dir, name).ok(), found) << name;
    if (found) {
      EXPECT_EQ(path.value(), sons / file_name_of(name));
    }
  }
  // The message quotes the name as given, directory part included.
  EXPECT_EQ(resolve_sound(state.dir, "../sons/nope.mp3").error(),
            "Son introuvable : ../sons/nope.mp3");
  EXPECT_EQ(resolve_sound(state.dir, "").error(), "Son introuvable : ");
}

// A link swapped in between the checks and the read is never followed outside.
TEST_F(ResolveSound, ALinkSwappedInDuringReadsIsNeverFollowed) {
  // A second thread keeps replacing course.mp3 with either a link to a file outside sons or a
  // regular file of our bytes. Each read must either refuse or return our bytes, never the outside
  // file's.
  write_bytes(state.dir / "secret.mp3", "SECRET");
  const fs::path name = sons / "course.mp3";
  write_bytes(name, "ID3 ours");
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (bool link = true; !done; link = !link) {
      const fs::path next = sons / "_suivant";
      if (link) {
        fs::create_symlink(state.dir / "secret.mp3", next);
      } else {
        write_bytes(next, "ID3 ours");
      }
      // rename replaces the target in one step, so course.mp3 always exists as one or the other.
      std::rename(next.c_str(), name.c_str());
    }
  });
  int read = 0;
  for (int i = 0; i < 2000; ++i) {
    auto url = read_sound_job(state.dir, "course.mp3");
    if (!url.ok()) {
      EXPECT_EQ(url.error(), "Son introuvable : course.mp3");
      continue;
    }
    ++read;
    EXPECT_EQ(url.value(), data_url("audio/mpeg", "ID3 ours"));
  }
  done = true;
  swapper.join();
  // At least one read must land on the regular file, or the loop would prove nothing.
  EXPECT_GT(read, 0);
}

TEST_F(ResolveSound, ReadSoundGivesADataUrlOfTheBytes) {
  write_bytes(sons / "chant.WAV", "RIFFdata");
  auto url = read_sound_job(state.dir, "chant.WAV");
  ASSERT_TRUE(url.ok()) << url.error();
  // The upper-case .WAV still gives audio/wav; the eight bytes become twelve base64 characters
  // with one pad.
  EXPECT_EQ(url.value(), "data:audio/wav;base64,UklGRmRhdGE=");
  EXPECT_EQ(read_sound_job(state.dir, "_index.json").error(), "Son introuvable : _index.json");
}

TEST_F(ResolveSound, ReadingIsCappedAt300MiB) {
  const fs::path big = sons / "enorme.wav";
  write_bytes(big, "");
  // truncate makes a sparse file one byte past kMaxFileBytes, so the refusal is tested without
  // writing that much data.
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(kMaxFileBytes) + 1), 0);  // sparse
  auto url = read_sound_job(state.dir, "enorme.wav");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error(), "Son trop lourd : plus de 300 Mo, il ne peut pas être lu.");
}

}  // namespace
}  // namespace tw::test
