// A reader over a scratch file with the debugger output captured from the
// reader's construction on, so that a test states a file, loads it and reads
// back the fields, the frame index and the exact log trail.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mp3_reader.h"
#include "mpeg_builder.h"
#include "tag_builder.h"

namespace tavik::test {

using Lines = std::vector<std::string>;

// A frame as the pin takes it: where it stood and its bytes.
struct DeliveredFrame {
    DWORD offset;
    Bytes bytes;
};

class ReaderOnFile {
  public:
    explicit ReaderOnFile(const Bytes& file);

    int Load();
    // Opens the file without loading it, as a reader the tests drive step by step.
    int Open();
    CMP3Reader& Reader() { return *m_reader; }
    CMP3Reader* operator->() { return m_reader.get(); }
    const std::string& Path() const { return m_file.Path(); }
    // The log since construction or the last ClearLog.
    Lines Log() const { return m_log.Lines(); }
    void ClearLog() { m_log.Clear(); }
    // The frame position index, entry by entry.
    std::vector<DWORD> Index() const;
    // Plays from frame `first` to the end of the stream in the pin's order per
    // frame (header, size, record, data), recording each frame in the index.
    std::vector<DeliveredFrame> Deliver(DWORD first = 0);

  private:
    ScratchFile m_file;
    LogCapture m_log;
    std::unique_ptr<CMP3Reader> m_reader;
};

// The two lines a successful open logs, and the two that closing logs.
Lines OpenLines();
Lines CloseLines();
Lines Join(std::initializer_list<Lines> parts);

}  // namespace tavik::test
