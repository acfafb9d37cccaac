/*
 * Reads an audio file through outside tools and hands back what they make of it. Two command-line
 * programs go through one helper that turns their standard output into JSON, while libmpg123 is
 * called in this process and its whole decode is gathered in memory. A program that ends with a
 * failure gives an empty optional; a failure to create the libmpg123 handle or to open the file
 * throws.
 */
#include "reference_tools.h"

#include <mpg123.h>

#include <filesystem>
#include <stdexcept>

#include "command_runner.h"
#include "fixture_files.h"

namespace tavik::test {
namespace {

std::optional<nlohmann::json> RunJsonTool(const std::vector<std::string>& args) {
    // The tool's captured output goes to a folder of its own: tests run side by side.
    const std::string folder = NewTempFolder("tavik-tool");
    // env looks the tool up on PATH and itself exits with a nonzero status when there is none, so
    // a tool that is not installed gives the same empty result as one that failed.
    const CommandResult result = RunProgram("/usr/bin/env", args, folder, {});
    std::filesystem::remove_all(folder);
    if (result.status != 0) return std::nullopt;
    // eyeD3 may print warnings before its JSON, and prints nothing for a file without tags.
    const size_t start = result.out.find('{');
    if (start == std::string::npos) return nlohmann::json::object();
    // Text ahead of the first brace is dropped, but text after the JSON document makes parse
    // throw.
    return nlohmann::json::parse(result.out.substr(start));
}

}  // namespace

std::optional<nlohmann::json> Ffprobe(const std::string& path) {
    return RunJsonTool({"ffprobe", "-v", "error", "-of", "json", "-show_format", "-show_streams",
                        "-show_packets", path});
}

std::optional<nlohmann::json> EyeD3(const std::string& path) {
    return RunJsonTool({"eyeD3", "--no-color", "-P", "json", path});
}

Pcm DecodeFileWithMpg123(const std::string& path) {
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) throw std::runtime_error("mpg123_new failed");
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    // Empties the handle's list of output formats, so that the loop below leaves signed 16-bit as
    // the only encoding. The cast to int16_t further down depends on that.
    mpg123_format_none(handle);
    for (size_t i = 0; i < count; ++i) {
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    }
    if (mpg123_open(handle, path.c_str()) != MPG123_OK) {
        mpg123_delete(handle);
        throw std::runtime_error("mpg123 cannot open " + path);
    }
    Pcm pcm;
    std::vector<unsigned char> buffer(32768);
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(handle, buffer.data(), buffer.size(), &done);
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &pcm.channels, &encoding);
            pcm.sampleRate = static_cast<int>(rate);
            continue;
        }
        const auto* samples = reinterpret_cast<const int16_t*>(buffer.data());
        pcm.samples.insert(pcm.samples.end(), samples, samples + done / sizeof(int16_t));
        // Tested after the insert, since the call that reports the end may still have delivered
        // samples. An error leaves the loop just as the end does, keeping what was decoded so far.
        if (result != MPG123_OK) break;
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return pcm;
}

}  // namespace tavik::test
