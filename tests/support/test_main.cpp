// Every native test starts with the keys in memory: no test may touch the user's
// keyring. Tests of the real Secret Service put it back themselves.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/keys.h"

int main(int argc, char** argv) {
  for (const char* name : {"FAL_KEY", "ANTHROPIC_API_KEY", "FAL_BASE", "ANTHROPIC_BASE"}) {
    unsetenv(name);
  }
  tw::set_secret_store(std::make_shared<tw::MemorySecretStore>());
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
