#include "stream_file.h"

#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <system_error>

#include "mpeg_builder.h"

namespace tavik::bench {

using tavik::test::Bytes;
using tavik::test::Frame;
using tavik::test::FrameSpec;

const StreamFile& StreamFile::OfMinutes(int minutes) {
    // The map owns the objects until exit, so returned references stay valid as other lengths are
    // added. The lookup takes no lock.
    static std::map<int, std::unique_ptr<StreamFile>> files;
    auto& file = files[minutes];
    if (!file) file.reset(new StreamFile(minutes));
    return *file;
}

StreamFile::StreamFile(int minutes)
    : m_path(std::filesystem::temp_directory_path() /
             ("reader-bench-" + std::to_string(getpid()) + "-" + std::to_string(minutes) + ".mp3")),
      m_frames(static_cast<DWORD>(minutes * 60ull * 44100 / 1152)) {
    const Bytes plain = Frame(FrameSpec{});
    const Bytes padded = Frame(FrameSpec{.padding = true});
    std::ofstream out(m_path, std::ios::binary);
    // 144 * 128000 / 44100 = 417.96 bytes: a frame carries padding when the
    // mean length of the frames up to it reaches a byte further, so that N
    // frames stay within a byte of N mean frames, as an encoder keeps them.
    constexpr std::uint64_t kBytesTimesRate = 144 * 128000;
    constexpr std::uint64_t kRate = 44100;
    for (DWORD i = 0; i < m_frames; ++i) {
        const std::uint64_t end = (i + 1ull) * kBytesTimesRate / kRate;
        const std::uint64_t begin = i * kBytesTimesRate / kRate;
        const Bytes& frame = end - begin > plain.size() ? padded : plain;
        out.write(reinterpret_cast<const char*>(frame.data()),
                  static_cast<std::streamsize>(frame.size()));
    }
}

StreamFile::~StreamFile() {
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

std::u16string StreamFile::WidePath() const {
    const std::string narrow = m_path.string();
    return std::u16string(narrow.begin(), narrow.end());  // the temporary folder is ASCII
}

}  // namespace tavik::bench
