/*
 * Swaps the five file routines in a reader's table for wrappers that count each call and forward
 * it to the saved routines. The wrappers are plain functions that receive no probe, so their state
 * sits in variables shared by the whole process; a second live probe would overwrite the first
 * one's. The destructor writes the old table back, so the reader must outlive the probe.
 */
#include "file_ops_probe.h"

#include <atomic>

namespace tavik::test {
namespace {

FileSourceOps g_original = {};
std::atomic<unsigned> g_calls{0};
std::atomic<DWORD> g_failBytes{0};
std::atomic<unsigned> g_failCountdown{0};

LODREL_FILE CountedOpen(LPCWSTR path, LPCSTR mode) {
    ++g_calls;
    return g_original.pfnOpen(path, mode);
}

int CountedSeek(LODREL_FILE file, LONG offset, int origin) {
    ++g_calls;
    return g_original.pfnSeek(file, offset, origin);
}

DWORD CountedRead(void* buffer, DWORD elementSize, DWORD count, LODREL_FILE file) {
    ++g_calls;
    // Only reads of the chosen size count down. After FailRead(417, 2) the first 417-byte read
    // passes and leaves 1, the second reaches 0 and returns nothing; at 0 reads pass again.
    if (elementSize * count == g_failBytes.load() && g_failCountdown.load() > 0 &&
        --g_failCountdown == 0) {
        return 0;
    }
    return g_original.pfnRead(buffer, elementSize, count, file);
}

int CountedClose(LODREL_FILE file) {
    ++g_calls;
    return g_original.pfnClose(file);
}

LONG CountedTell(LODREL_FILE file) {
    ++g_calls;
    return g_original.pfnTell(file);
}

}  // namespace

FileOpsProbe::FileOpsProbe(CMP3Reader* pReader)
    : m_pReader(pReader), m_original(pReader->m_FileOps) {
    // Must precede the swap below, since the wrappers forward through g_original.
    g_original = m_original;
    g_calls = 0;
    g_failCountdown = 0;
    m_pReader->m_FileOps = {CountedOpen, CountedSeek, CountedRead, CountedClose, CountedTell};
}

FileOpsProbe::~FileOpsProbe() {
    m_pReader->m_FileOps = m_original;
}

unsigned FileOpsProbe::Calls() const {
    return g_calls.load();
}

void FileOpsProbe::ResetCalls() {
    g_calls = 0;
}

void FileOpsProbe::FailRead(DWORD bytes, unsigned n) {
    g_failBytes = bytes;
    g_failCountdown = n;
}

}  // namespace tavik::test
