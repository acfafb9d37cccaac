// Wraps a reader's file routines: counts every call, can cut the power at a
// chosen call as a suspend would, and counts the calls that reach the file
// while the reader's power flag is 0 (close excepted: it never asks for power).
#pragma once

#include <atomic>

#include <lodrel.h>

#include "mp3_reader.h"

namespace tavik::reliability {

class FileOpsProbe {
  public:
    // Installs the wrappers into the reader's routine table; one probe at a
    // time per process, and the reader must outlive it.
    explicit FileOpsProbe(CMP3Reader& reader);
    ~FileOpsProbe();
    FileOpsProbe(const FileOpsProbe&) = delete;
    FileOpsProbe& operator=(const FileOpsProbe&) = delete;

    // The power flag drops inside the n-th routine call from now on (1 is the
    // next), after its guard has passed, as when a suspend comes mid-call; 0
    // never. The call itself completes: the guards only refuse later ones.
    void CutPowerAtCall(unsigned n);

    unsigned Calls() const { return m_calls.load(); }
    // Calls entered while the flag was 0, close excepted.
    unsigned CallsWithoutPower() const { return m_callsWithoutPower.load(); }

  private:
    static LODREL_FILE Open(LPCWSTR path, LPCSTR mode);
    static int Seek(LODREL_FILE file, LONG offset, int origin);
    static DWORD Read(void* buffer, DWORD elementSize, DWORD count, LODREL_FILE file);
    static int Close(LODREL_FILE file);
    static LONG Tell(LODREL_FILE file);
    // Counts one call of a routine that needs power.
    static FileOpsProbe& Enter();

    CMP3Reader& m_reader;
    FileSourceOps m_real;
    std::atomic<unsigned> m_calls{0};
    std::atomic<unsigned> m_callsWithoutPower{0};
    std::atomic<unsigned> m_cutAt{0};
};

}  // namespace tavik::reliability
