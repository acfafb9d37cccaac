/*
 * Routes a reader's five file routines through static wrappers that end in the saved originals.
 * The wrappers receive no object, so they find their probe through g_probe, which is set for as
 * long as a probe lives. Enter() does the work shared by the routines that need power, before the
 * real routine runs; Close counts itself.
 */
#include "file_ops_probe.h"

#include <cstdlib>

namespace tavik::test {
namespace {

std::atomic<FileOpsProbe*> g_probe{nullptr};

}  // namespace

FileOpsProbe::FileOpsProbe(CMP3Reader& reader) : m_reader(reader), m_real(reader.m_FileOps) {
    FileOpsProbe* none = nullptr;
    // Two probes would route one reader's calls to the other's table.
    if (!g_probe.compare_exchange_strong(none, this)) std::abort();
    reader.m_FileOps = {Open, Seek, Read, Close, Tell};
}

FileOpsProbe::~FileOpsProbe() {
    m_reader.m_FileOps = m_real;
    g_probe.store(nullptr);
}

void FileOpsProbe::FailRead(DWORD bytes, unsigned n) {
    m_failBytes = bytes;
    m_failCountdown = n;
}

void FileOpsProbe::CutPowerAtCall(unsigned n) {
    m_cutAt.store(n == 0 ? 0 : m_calls.load() + n);
}

FileOpsProbe& FileOpsProbe::Enter() {
    FileOpsProbe& probe = *g_probe.load();
    const unsigned call = probe.m_calls.fetch_add(1) + 1;
    // Tested before the cut below, so the call that drops the power is not itself counted as one
    // without power.
    if (probe.m_reader.m_bPowerOn.load() == 0) probe.m_callsWithoutPower.fetch_add(1);
    if (call == probe.m_cutAt.load()) probe.m_reader.m_bPowerOn = 0;
    return probe;
}

LODREL_FILE FileOpsProbe::Open(LPCWSTR path, LPCSTR mode) {
    return Enter().m_real.pfnOpen(path, mode);
}

int FileOpsProbe::Seek(LODREL_FILE file, LONG offset, int origin) {
    return Enter().m_real.pfnSeek(file, offset, origin);
}

DWORD FileOpsProbe::Read(void* buffer, DWORD elementSize, DWORD count, LODREL_FILE file) {
    FileOpsProbe& probe = Enter();
    // The countdown moves only on reads of the chosen size: with n = 2 the first match leaves 1
    // and passes, the second reaches 0 and reads nothing. At 0 it stays disarmed.
    if (elementSize * count == probe.m_failBytes.load() && probe.m_failCountdown.load() > 0 &&
        --probe.m_failCountdown == 0) {
        return 0;
    }
    return probe.m_real.pfnRead(buffer, elementSize, count, file);
}

int FileOpsProbe::Close(LODREL_FILE file) {
    FileOpsProbe& probe = *g_probe.load();
    probe.m_calls.fetch_add(1);
    return probe.m_real.pfnClose(file);
}

LONG FileOpsProbe::Tell(LODREL_FILE file) {
    return Enter().m_real.pfnTell(file);
}

}  // namespace tavik::test
