// An instrumented FileSourceOps: installed in a loaded reader, it counts
// every call of the file routines and can make a frame's data read fail,
// while passing everything else to Lodrel's routines.
#pragma once

#include <windows.h>

#include "mp3_reader.h"

namespace tavik::test {

class FileOpsProbe {
  public:
    // Wraps the reader's routines; one probe at a time.
    explicit FileOpsProbe(CMP3Reader* pReader);
    ~FileOpsProbe();
    FileOpsProbe(const FileOpsProbe&) = delete;
    FileOpsProbe& operator=(const FileOpsProbe&) = delete;

    // Calls of the five routines since installation or the last reset.
    unsigned Calls() const;
    void ResetCalls();
    // The n-th read from now of exactly `bytes` bytes (1 is the next) reads nothing.
    void FailRead(DWORD bytes, unsigned n);

  private:
    CMP3Reader* const m_pReader;
    const FileSourceOps m_original;
};

}  // namespace tavik::test
