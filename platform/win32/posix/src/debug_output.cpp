// OutputDebugStringW and its process-wide sink. One lock serialises every
// write and every change of sink, so a sink is never called after SetSink
// has replaced it, and lines from several threads never interleave.
#include "pal/debug_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include <windows.h>

#include "unicode_text.h"

namespace pal::debug {
namespace {

struct DebugOutput {
    std::mutex lock;
    Sink sink;            // guarded by lock; empty means silent
    bool chosen = false;  // guarded by lock; the default is chosen on first use
};

DebugOutput& Output() {
    static DebugOutput* output = new DebugOutput;  // lives until exit: static destructors log too
    return *output;
}

// Writes all of the bytes with one write where the system allows, so that
// lines appended by other processes stay whole.
void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

class File {
  public:
    explicit File(int fd) : m_fd(fd) {}
    ~File() { ::close(m_fd); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    int Descriptor() const { return m_fd; }

  private:
    int m_fd;
};

Sink SinkTo(std::shared_ptr<File> file) {
    return [file](const std::u16string& text) {
        WriteAll(file->Descriptor(), text::EncodeUtf8(text).bytes);
    };
}

Sink DefaultSink() {
    const char* setting = std::getenv("TAVIK_DEBUG_OUTPUT");
    if (setting == nullptr) return {};
    const std::string_view choice(setting);
    if (choice == "stderr") {
        return [](const std::u16string& text) {
            WriteAll(STDERR_FILENO, text::EncodeUtf8(text).bytes);
        };
    }
    constexpr std::string_view kFilePrefix = "file:";
    if (choice.starts_with(kFilePrefix) && choice.size() > kFilePrefix.size()) {
        const std::string path(choice.substr(kFilePrefix.size()));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) return SinkTo(std::make_shared<File>(fd));
    }
    return {};
}

}  // namespace

void SetSink(Sink sink) {
    DebugOutput& output = Output();
    Sink previous;
    std::lock_guard<std::mutex> hold(output.lock);
    previous = std::move(output.sink);  // destroyed after the lock is left
    output.sink = sink ? std::move(sink) : DefaultSink();
    output.chosen = true;
}

}  // namespace pal::debug

WINBASEAPI void WINAPI OutputDebugStringW(LPCWSTR lpOutputString) {
    if (lpOutputString == nullptr) return;
    const std::u16string text(lpOutputString, static_cast<std::size_t>(lstrlenW(lpOutputString)));
    pal::debug::DebugOutput& output = pal::debug::Output();
    std::lock_guard<std::mutex> hold(output.lock);
    if (!output.chosen) {
        output.sink = pal::debug::DefaultSink();
        output.chosen = true;
    }
    if (output.sink) output.sink(text);
}
