// The program as the pages meet it: build/tarnwick --serve --port 0.
#include <gtest/gtest.h>
#include <httplib.h>

#include "engine/json.h"
#include "support/serve_process.h"
#include "support/temp_dir.h"

namespace tw {
namespace {

TEST(Serve, PrintsItsAddressAndAnswersTheRoutes) {
  test::TempDir data;
  // No Secret Service at all: the key cannot be stored, and says so.
  test::ServeProcess serve({"XDG_DATA_HOME=" + data.path().string(),
                            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent", "DISPLAY=",
                            "FAL_KEY=", "ANTHROPIC_API_KEY="});
  ASSERT_EQ(serve.address(), "http://127.0.0.1:" + std::to_string(serve.port()) + "/");
  httplib::Client c("127.0.0.1", serve.port());

  auto status = c.Get("/api/status");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->body, R"({"claude_key":false,"dossier":")" + data.path().string() +
                              R"(/com.tarnwick.app","key":false,"listen_model":)"
                              R"("google/gemini-3.8-flash","ok":true,"version":"5.0"})");
  EXPECT_EQ(c.Post("/api/unknown", "{}", "application/json")->body, R"({"error":"Adresse inconnue."})");
  EXPECT_EQ(c.Get("/api/unknown")->status, 404);
  EXPECT_EQ(c.Get("/api/key")->status, 405);
  EXPECT_EQ(c.Post("/api/key", R"({"key":"123456789"})", "application/json")->body,
            R"({"error":"Cette clé paraît incomplète."})");

  auto stored = c.Post("/api/key", R"({"key":"0123456789-secret"})", "application/json");
  EXPECT_GE(stored->status, 400);
  const std::string error = Json::parse(stored->body)["error"];
  EXPECT_EQ(error.rfind("La clé n'a pas été enregistrée, car il n'y a pas de bus de session D-Bus", 0), 0u)
      << error;
  EXPECT_EQ(error.find("secret"), std::string::npos);
  EXPECT_EQ(Json::parse(c.Get("/api/status")->body)["key"], false);
  // Nothing written but the folders.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data.path())) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
  }
}

}  // namespace
}  // namespace tw
