/*
 * Keeps one file per target and process and overwrites it with each input, holding its path in
 * narrow form for the POSIX calls and in wide form for the reader. The environment switches
 * confine the platform's registry and power source.
 */
#include "input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tavik::fuzz {

InputFile::InputFile(const char* target) {
    const char* folder = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The process id keeps parallel fuzzing jobs off each other's
    // file.
    m_path = std::string(folder && *folder ? folder : "/tmp") + "/tavik-fuzz-" + target + "-" +
             std::to_string(getpid()) + ".mp3";
    // The path is ASCII, so each byte is one UTF-16 unit.
    m_widePath.assign(m_path.begin(), m_path.end());
}

InputFile::~InputFile() {
    unlink(m_path.c_str());
}

void InputFile::Write(const std::uint8_t* data, std::size_t size) {
    const int descriptor = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        std::perror(m_path.c_str());
        std::abort();
    }
    std::size_t written = 0;
    // A write may take fewer bytes than asked. Empty input skips the loop, leaving the truncated
    // file.
    while (written < size) {
        const ssize_t step = write(descriptor, data + written, size - written);
        if (step <= 0) {
            std::perror(m_path.c_str());
            std::abort();
        }
        written += static_cast<std::size_t>(step);
    }
    close(descriptor);
}

std::size_t WideLength(LPCWSTR text) {
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    return length;
}

void UsePrivateRegistry() {
    setenv("TAVIK_REGISTRY", ":memory:", 1);
}

void UseAnnouncedPowerOnly() {
    setenv("TAVIK_POWER_SOURCE", "none", 1);
}

}  // namespace tavik::fuzz
