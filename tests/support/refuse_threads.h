// Stands in for the system's thread creation, refusing while a test says so, as a
// system with no thread left does. Included by one file of a test executable only:
// it defines the process's `pthread_create`.
#pragma once

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace tw::test {

inline std::atomic<bool> refuse_threads{false};

}  // namespace tw::test

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*),
                              void* arg) noexcept {
  if (tw::test::refuse_threads) return EAGAIN;
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attr, run, arg);
}
