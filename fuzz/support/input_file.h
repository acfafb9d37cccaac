// The fuzz input as a file on disk, so that the reader opens it through the
// real file-source library. One file per process, rewritten for each input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <windows.h>

namespace tavik::fuzz {

class InputFile {
  public:
    // A file named after the target and the process in $TMPDIR (or /tmp).
    explicit InputFile(const char* target);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Replaces the file's contents; aborts when the file cannot be written.
    void Write(const std::uint8_t* data, std::size_t size);
    LPCWSTR WidePath() const { return m_widePath.c_str(); }

  private:
    std::string m_path;
    std::u16string m_widePath;
};

// Units before the terminator of a 0-terminated wide string; reading it whole
// lets the address sanitizer see a text that is not terminated.
std::size_t WideLength(LPCWSTR text);

// Makes the platform's registry a private one in memory: fuzzing must not
// read or write the user's registry file.
void UsePrivateRegistry();
// Makes the platform's power notifications announced ones only: fuzzing must
// not hold the machine's logind inhibitor, nor see its suspends.
void UseAnnouncedPowerOnly();

}  // namespace tavik::fuzz
