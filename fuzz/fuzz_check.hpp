#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property ends the run the way a sanitizer report does, so
// libFuzzer keeps the input that broke it.
namespace quorvel::fuzz {

[[noreturn]] inline void property_broken(const char* what) {
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) property_broken(what);
}

}  // namespace quorvel::fuzz
