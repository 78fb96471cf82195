/*
 * Starts a loopback HTTP server on a free port with only the sound-file handler mounted, over the
 * library directory the SoundLibrary fixture prepares, and drives it with an httplib client. Each
 * test writes files into the fixture's sons directory and then checks the answers: content types
 * by extension, byte ranges for seeking, and 404 for anything that is not a plain sound file
 * inside the library.
 */
#include "server/sound_files.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "../engine/sound_fixture.h"
#include "server/loopback_server.h"

namespace tw::test {
namespace {

class SoundFiles : public SoundLibrary {
 protected:
  void SetUp() override {
    SoundLibrary::SetUp();
    server = std::make_unique<LoopbackServer>(state);
    server->add_get_handler(kSoundFilesPrefix, sound_file_handler(state.dir));
    // Port 0 lets the system pick a free port, so parallel test runs do not collide.
    auto port = server->bind(0);
    ASSERT_TRUE(port.ok()) << port.error();
    thread = std::thread([this] { server->run(); });
    client = std::make_unique<httplib::Client>("127.0.0.1", port.value());
    while (!client->Get("/")) std::this_thread::yield();
  }
  void TearDown() override {
    // stop() comes first because join() waits for run() to return on the server thread.
    server->stop();
    thread.join();
  }

  std::unique_ptr<LoopbackServer> server;
  std::thread thread;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(SoundFiles, ServesLibrarySoundsWithTheirType) {
  write_bytes(sons / "boom.mp3", "ID3 boom");
  write_bytes(sons / "chant.WAV", "RIFF chant");
  write_bytes(sons / "été.ogg", "OggS");
  // The query string is expected to be ignored, the extension matched without regard to case, and
  // the percent-encoded UTF-8 name decoded to été.ogg.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"/sons/boom.mp3?v=1765000000", "ID3 boom", "audio/mpeg"},
      {"/sons/chant.WAV", "RIFF chant", "audio/wav"},
      {"/sons/%C3%A9t%C3%A9.ogg", "OggS", "audio/ogg"},
  };
  for (const auto& [target, body, type] : cases) {
    auto res = client->Get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 200) << target;
    EXPECT_EQ(res->body, body);
    EXPECT_EQ(res->get_header_value("Content-Type"), type);
  }
}

TEST_F(SoundFiles, AnswersRangesForSeeking) {
  write_bytes(sons / "long.mp3", "0123456789");
  // Ranges are inclusive at both ends: bytes=2-5 of the ten bytes is offsets 2 to 5, four bytes.
  auto res = client->Get("/sons/long.mp3", {{"Range", "bytes=2-5"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 206);
  EXPECT_EQ(res->body, "2345");
  EXPECT_EQ(res->get_header_value("Content-Range"), "bytes 2-5/10");
  // An open end runs to the last byte, a suffix -3 takes the last three, an end past the file is
  // cut to offset 9, a start at or past the size or an empty suffix gives 416, and a reversed,
  // multiple or non-byte range is ignored so the whole file comes with 200.
  const std::tuple<std::string, int, std::string> cases[] = {
      {"bytes=7-", 206, "789"},          {"bytes=-3", 206, "789"},  {"bytes=8-100", 206, "89"},
      {"bytes=0-0", 206, "0"},           {"bytes=10-", 416, ""},    {"bytes=-0", 416, ""},
      {"bytes=5-2", 200, "0123456789"},  {"bytes=0-1,4-5", 200, "0123456789"},
      {"items=0-1", 200, "0123456789"},
  };
  for (const auto& [range, status, body] : cases) {
    auto r = client->Get("/sons/long.mp3", {{"Range", range}});
    ASSERT_TRUE(r) << range;
    EXPECT_EQ(r->status, status) << range;
    EXPECT_EQ(r->body, body) << range;
  }
  // A 416 reports the full size with an asterisk in place of the range.
  EXPECT_EQ(client->Get("/sons/long.mp3", {{"Range", "bytes=10-"}})->get_header_value("Content-Range"), "bytes */10");
  // HEAD is expected to announce the length without sending a body.
  auto head = client->Head("/sons/long.mp3");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->get_header_value("Content-Length"), "10");
  EXPECT_EQ(head->body, "");
}

// Each target must give 404: the library's index file, encoded path climbs, the directory itself,
// a subdirectory, a symlink pointing outside, a missing file and an encoded NUL.
TEST_F(SoundFiles, RefusesEverythingButLibrarySounds) {
  write_bytes(sons / "_index.json", "[]");
  write_bytes(state.dir / "secret.mp3", "outside");
  fs::create_directory(sons / "dossier");
  fs::create_symlink(state.dir / "secret.mp3", sons / "lien.mp3");
  for (const std::string target :
       {"/sons/_index.json", "/sons/..%2F..%2Fetc%2Fpasswd", "/sons/..%2Fsecret.mp3", "/sons/",
        "/sons/dossier", "/sons/lien.mp3", "/sons/absent.mp3", "/sons/a%00b.mp3"}) {
    auto res = client->Get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, 404) << target;
    // The outside file's content must never appear, whatever the status.
    EXPECT_EQ(res->body.find("outside"), std::string::npos);
  }
}

}  // namespace
}  // namespace tw::test
