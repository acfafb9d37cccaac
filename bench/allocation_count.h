// Counts the process's allocations, so that a benchmark can show that its
// loop allocates nothing: every form of new (replaced in this program) and
// the system's task memory.
#pragma once

#include <cstdint>

namespace tavik::bench {

std::uint64_t Allocations();

}  // namespace tavik::bench
