// Files a file manager drops on the window travel to the page as JSON: the local files
// named, their bytes in base64 and their type; what cannot be read, or would make the
// drop too large, is named with the reason; other addresses are left out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "engine/base64.h"
#include "engine/json.h"
#include "host/file_drop.h"
#include "support/temp_dir.h"

namespace {

std::string uri(const std::filesystem::path& path) {
  gchar* text = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out(text);
  g_free(text);
  return out;
}

TEST(FileDrop, LocalFilesComeWithTheirBytesAndTypeAndTheRestIsNamedOrLeftOut) {
  tw::test::TempDir dir;
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  std::ofstream(dir.path() / "soleil d'été.png", std::ios::binary) << png;
  std::ofstream(dir.path() / "perso.psd", std::ios::binary) << "8BPS" << std::string(22, '\0');
  std::filesystem::create_directory(dir.path() / "dossier");
  const std::string json = tw::dropped_files_json({
      uri(dir.path() / "soleil d'été.png"), "https://example.com/x.png", uri(dir.path() / "perso.psd"),
      uri(dir.path() / "absent.png"), uri(dir.path() / "dossier"), "pas une adresse"});
  const tw::Json files = tw::parse_json(json).value();
  ASSERT_EQ(files.size(), 4u) << json;
  EXPECT_EQ(files[0]["name"], "soleil d'été.png");
  EXPECT_EQ(files[0]["type"], "image/png");
  EXPECT_EQ(files[0]["data"], tw::base64_encode(png));
  EXPECT_EQ(files[1]["name"], "perso.psd");
  EXPECT_EQ(files[1]["type"], "image/vnd.adobe.photoshop");
  EXPECT_EQ(files[2], (tw::Json{{"name", "absent.png"}, {"error", "unreadable"}}));
  EXPECT_EQ(files[3], (tw::Json{{"name", "dossier"}, {"error", "not_a_file"}}));
}

// Only a regular file of a disk is read, judged on the one descriptor that is read: a
// pipe, a device or the system's own files never reach the page, whatever their name.
TEST(FileDrop, WhatIsNoRegularFileOfADiskIsRefused) {
  tw::test::TempDir dir;
  const std::filesystem::path d = dir.path();
  std::ofstream(d / "vrai.png", std::ios::binary) << "pixels";
  std::filesystem::create_symlink(d / "vrai.png", d / "lien.png");
  std::filesystem::create_symlink("/proc/self/environ", d / "photo.png");
  std::filesystem::create_symlink("/proc/self/status", d / "etat.png");
  std::filesystem::create_symlink("/dev/zero", d / "zero.png");
  std::filesystem::create_symlink("/sys/kernel/uevent_seqnum", d / "systeme.png");
  ASSERT_EQ(::mkfifo((d / "tuyau.png").c_str(), 0600), 0);  // no writer: a blocking open would wait for ever
  const tw::Json files = tw::parse_json(tw::dropped_files_json({uri(d / "lien.png"), uri(d / "photo.png"),
      uri(d / "etat.png"), uri(d / "zero.png"), uri(d / "systeme.png"), uri(d / "tuyau.png")})).value();
  ASSERT_EQ(files.size(), 6u);
  EXPECT_EQ(files[0]["data"], tw::base64_encode("pixels"));  // a link to a file of the disk is that file
  for (std::size_t i = 1; i < files.size(); ++i) {
    EXPECT_EQ(files[i]["error"], "not_a_file") << files[i].dump();
    EXPECT_FALSE(files[i].contains("data")) << files[i].dump();
  }
}

// The drop is read on a thread of its own: the call returns at once, and the page's
// event comes on the main context, whole.
TEST(FileDrop, TheDropIsReadOffTheMainThread) {
  tw::test::TempDir dir;
  const std::string bytes(8 << 20, 'x');
  std::ofstream(dir.path() / "grand.png", std::ios::binary) << bytes;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::string script;
  bool on_main = false;
  tw::drop_script_later({uri(dir.path() / "grand.png")}, [&](std::string s) {
    script = std::move(s);
    on_main = g_main_context_is_owner(g_main_context_default());
    g_main_loop_quit(loop);
  });
  EXPECT_TRUE(script.empty());  // not read here
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  EXPECT_TRUE(on_main);
  EXPECT_EQ(script.rfind("document.dispatchEvent(new CustomEvent('tarnwick-host-drop', { detail: ", 0), 0u);
  EXPECT_NE(script.find(tw::base64_encode(bytes)), std::string::npos);
}

// The event's detail is the drop's JSON text as a string, whatever the names hold.
TEST(FileDrop, TheEventCarriesTheDropsTextWhateverTheNamesHold) {
  tw::test::TempDir dir;
  const std::vector<std::string> names = {"guillemet \"x\".png", "barre \\ oblique.png", "été\x01\t.png",
                                          "<b>&amp; ligne\u2028.png"};
  std::vector<std::string> uris;
  for (const std::string& name : names) {
    std::ofstream(dir.path() / name, std::ios::binary) << name;
    uris.push_back(uri(dir.path() / name));
  }
  uris.push_back(uri(dir.path() / "absent \"\\.png"));
  const std::string json = tw::dropped_files_json(uris);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  std::string script;
  tw::drop_script_later(uris, [&](std::string s) {
    script = std::move(s);
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  const std::string head = "document.dispatchEvent(new CustomEvent('tarnwick-host-drop', { detail: ";
  const std::string tail = " }));";
  ASSERT_TRUE(script.starts_with(head) && script.ends_with(tail));
  const tw::Json detail = tw::Json::parse(script.substr(head.size(), script.size() - head.size() - tail.size()));
  ASSERT_TRUE(detail.is_string());
  EXPECT_EQ(detail.get<std::string>(), json);
  const tw::Json files = tw::parse_json(json).value();
  ASSERT_EQ(files.size(), names.size() + 1);
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(files[i]["name"], names[i]);
    EXPECT_EQ(files[i]["data"], tw::base64_encode(names[i]));
  }
  EXPECT_EQ(files.back(), (tw::Json{{"name", "absent \"\\.png"}, {"error", "unreadable"}}));
}

TEST(FileDrop, FilesPastTheLimitAreRefusedAndTheOthersStillCome) {
  tw::test::TempDir dir;
  std::ofstream(dir.path() / "a.png") << std::string(60, 'a');
  std::ofstream(dir.path() / "b.png") << std::string(60, 'b');
  std::ofstream(dir.path() / "c.png") << std::string(30, 'c');
  const tw::Json files = tw::parse_json(tw::dropped_files_json(
      {uri(dir.path() / "a.png"), uri(dir.path() / "b.png"), uri(dir.path() / "c.png")}, 100)).value();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_TRUE(files[0].contains("data"));
  EXPECT_EQ(files[1], (tw::Json{{"name", "b.png"}, {"error", "too_big"}}));
  EXPECT_EQ(files[2]["data"], tw::base64_encode(std::string(30, 'c')));
}

}  // namespace
