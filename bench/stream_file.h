// Generated stream files that the reader and pin benchmarks share: 128 kbit/s
// 44.1 kHz frames, padded as an encoder pads them to keep the rate, for a
// given number of minutes. Each is written once per process and removed at exit.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

namespace tavik::bench {

constexpr int kOneMinute = 1;
constexpr int kTwoHours = 120;

class StreamFile {
  public:
    static const StreamFile& OfMinutes(int minutes);

    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;
    ~StreamFile();

    std::u16string WidePath() const;
    DWORD Frames() const { return m_frames; }

  private:
    explicit StreamFile(int minutes);

    std::filesystem::path m_path;
    DWORD m_frames;
};

}  // namespace tavik::bench
