// What other tools make of a file: ffprobe, the eyeD3 tagger, and libmpg123
// decoding the whole file directly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavik::test {

// ffprobe's -show_format -show_streams -show_packets, or nothing when
// ffprobe cannot be run.
std::optional<nlohmann::json> Ffprobe(const std::string& path);
// eyeD3's JSON plugin, or nothing when eyeD3 cannot be run.
std::optional<nlohmann::json> EyeD3(const std::string& path);

struct Pcm {
    std::vector<int16_t> samples;  // interleaved
    int sampleRate = 0;
    int channels = 0;
};

// Every frame of the file decoded to 16-bit PCM, nothing trimmed.
Pcm DecodeFileWithMpg123(const std::string& path);

}  // namespace tavik::test
