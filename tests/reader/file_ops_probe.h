// Wraps a loaded reader's file routines, passing every call on to Lodrel's:
// counts the calls, can make a read of a given size fail, can cut the power
// at a chosen call as a suspend would, and counts the calls that reach the
// file while the reader's power flag is 0 (close excepted: it never asks for
// power).
#pragma once

#include <atomic>

#include <windows.h>

#include <lodrel.h>

#include "mp3_reader.h"

namespace tavik::test {

class FileOpsProbe {
  public:
    // Installs the wrappers into the reader's routine table; one probe at a
    // time per process, and the reader must outlive it.
    explicit FileOpsProbe(CMP3Reader& reader);
    ~FileOpsProbe();
    FileOpsProbe(const FileOpsProbe&) = delete;
    FileOpsProbe& operator=(const FileOpsProbe&) = delete;

    // Calls of the five routines since installation or the last reset.
    unsigned Calls() const { return m_calls.load(); }
    void ResetCalls() { m_calls = 0; }
    // Calls entered while the flag was 0, close excepted.
    unsigned CallsWithoutPower() const { return m_callsWithoutPower.load(); }

    // The n-th read from now of exactly `bytes` bytes (1 is the next) reads nothing.
    void FailRead(DWORD bytes, unsigned n);
    // The power flag drops inside the n-th routine call from now on (1 is the
    // next), after its guard has passed, as when a suspend comes mid-call; 0
    // never. The call itself completes: the guards only refuse later ones.
    void CutPowerAtCall(unsigned n);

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
    std::atomic<DWORD> m_failBytes{0};
    std::atomic<unsigned> m_failCountdown{0};
};

}  // namespace tavik::test
