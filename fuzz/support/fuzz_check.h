// Invariants of a fuzz target: a broken one is reported like a crash, so
// that libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace tavik::fuzz {

[[noreturn]] inline void Broken(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

}  // namespace tavik::fuzz

#define TAVIK_FUZZ_REQUIRE(condition) \
    ((condition) ? static_cast<void>(0) : ::tavik::fuzz::Broken(#condition, __FILE__, __LINE__))
