/*
 * Tests SoundIndexLock and os_error_text. If a guard is released while an exception unwinds, the
 * lock is marked broken, and every later or waiting acquire then fails with "Verrou indisponible".
 * os_error_text turns an errno value or an error_code into French text: the cause, the OS error
 * number, then what to do.
 */
#include "engine/app_state.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "engine/os_error.h"

namespace tw {
namespace {

TEST(SoundIndexLock, ReleasedNormallyItCanBeTakenAgain) {
  SoundIndexLock lock;
  { auto guard = lock.acquire(); ASSERT_TRUE(guard.ok()); }
  { auto guard = lock.acquire(); ASSERT_TRUE(guard.ok()); }
  EXPECT_FALSE(lock.broken());
}

TEST(SoundIndexLock, AHolderEndingInAnExceptionBreaksItForGood) {
  SoundIndexLock lock;
  try {
    auto guard = lock.acquire();
    throw std::runtime_error("half written");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(lock.broken());
  // The lock stays broken: a fresh acquire after the exception still fails.
  auto again = lock.acquire();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Verrou indisponible");
}

TEST(SoundIndexLock, AWaiterFailsWhenTheHolderBreaksIt) {
  SoundIndexLock lock;
  // The guard is moved out into a local so that it is destroyed by the throw's unwinding;
  // held.reset() only drops the emptied Result.
  std::optional<Result<SoundIndexLock::Guard>> held(lock.acquire());
  std::string waiter_error;
  std::thread waiter([&] {
    auto guard = lock.acquire();
    waiter_error = guard.ok() ? "(ok)" : guard.error();
  });
  try {
    auto moved = std::move(held->value());
    held.reset();
    throw std::runtime_error("fails while held");
  } catch (const std::runtime_error&) {
  }
  waiter.join();
  // The waiting thread gets the broken-lock error instead of a guard.
  EXPECT_EQ(waiter_error, "Verrou indisponible");
}

TEST(OsError, FrenchCauseCodeThenWhatToDo) {
  EXPECT_EQ(os_error_text(ENOSPC), "Disque plein (os error 28) : libère de la place, puis réessaie.");
  EXPECT_EQ(os_error_text(EISDIR),
            "Un dossier porte le nom du fichier (os error 21) : renomme ou déplace ce dossier, puis réessaie.");
  EXPECT_EQ(os_error_text(std::make_error_code(std::errc::permission_denied)),
            "Accès refusé (os error 13) : vérifie les droits sur le dossier, puis réessaie.");
  // EXFULL has no cause text of its own, so the general cause and the advice to retry or restart
  // are used.
  EXPECT_EQ(os_error_text(EXFULL), "Erreur du système (os error 54) : réessaie ; si cela se répète, redémarre "
                                   "l'ordinateur.");
}

}  // namespace
}  // namespace tw
