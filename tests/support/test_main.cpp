// Every native test starts with the keys in memory: no test may touch the user's
// keyring. Tests of the real Secret Service put it back themselves. Nor does a test
// go through the user's proxy: the proxy tests set their own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/keys.h"

int main(int argc, char** argv) {
  for (const char* name : {"FAL_KEY", "ANTHROPIC_API_KEY", "FAL_BASE", "ANTHROPIC_BASE", "http_proxy", "https_proxy",
                           "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
  tw::set_secret_store(std::make_shared<tw::MemorySecretStore>());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
