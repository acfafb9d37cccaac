// Replays every input on which the graph fuzz target once broke through the
// target itself, whose checks abort the program when an invariant breaks.
// Each input runs many times: what the target finds in whole graph runs is
// often a matter of thread timing.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "test_data.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

constexpr int kRunsPerInput = 2000;

TEST(GraphRegress, EveryFindingPassesTheTargetsChecks) {
    LLVMFuzzerInitialize(nullptr, nullptr);
    const fs::path folder = tavik::test::TestData("regress/graph");
    int inputs = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>()};
        SCOPED_TRACE(entry.path().filename().string());
        for (int run = 0; run < kRunsPerInput; ++run) {
            EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
        }
        ++inputs;
    }
    EXPECT_GT(inputs, 0) << "no inputs in " << folder;
}

}  // namespace
