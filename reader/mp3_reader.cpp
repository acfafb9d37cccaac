// The reader object: construction, destruction and the guarded file access
// through the file-source library's routines.
#include "mp3_reader.h"

#include <initializer_list>

#include <objbase.h>
#include <widetext.h>

#include "log_message.h"

namespace {

// The routine table layout this reader knows: the five routines of FileSourceOps.
constexpr DWORD kFileSourceOpsVersion = 4;

}  // namespace

// The power flag starts at 1, so file access is allowed before the monitor is ever started. The
// null pointers let the destructor run on a reader that never loaded a file.
CMP3Reader::CMP3Reader()
    : m_bPowerOn(1),
      m_PowerMonitor(&m_bPowerOn),
      m_pFile(nullptr),
      m_FileOps{},
      m_nBitrate(0),
      m_nFrameSize(0),
      m_nSampleRate(0),
      m_nFrameCount(0),
      m_nDuration(0),
      m_nFrameDuration(0),
      m_nVersion(0),
      m_nlBegin(0),
      m_nlEnd(0),
      m_nHeadMode(0),
      m_nLayer(1),
      m_nlDataStart(0),
      m_bPadding(0),
      m_bVBR(0),
      m_b44kHz(0),
      m_pFramePos(nullptr),
      m_pTitle(nullptr),
      m_pDescription(nullptr),
      m_pArtist(nullptr),
      m_pCopyright(nullptr),
      m_pBaseURL(nullptr),
      m_pAlbum(nullptr),
      m_nFrameSamples(0),
      m_nStreamSampleRate(0),
      m_nStreamVersion(0),
      m_nStreamLayer(0),
      m_nStreamBitrate(0),
      m_nAveragedFrames(0),
      m_nAveragedBytes(0),
      m_bExactLayout(0),
      m_nFreeFrameBytes(0),
      m_bRefusedForPower(false) {
    SetupFileSourcePointers(&m_FileOps, kFileSourceOpsVersion);
}

CMP3Reader::~CMP3Reader() {
    // A reader that was already closed only logs the null-pointer line here.
    CloseFile();
    CoTaskMemFree(m_pFramePos);
    m_pFramePos = nullptr;
    StopPowerMonitor();
    // Walks the addresses of the fields, not their values, so that each one can be nulled after
    // its delete; fields that were never filled are null, which delete accepts.
    for (CID3String** text :
         {&m_pTitle, &m_pDescription, &m_pArtist, &m_pCopyright, &m_pBaseURL, &m_pAlbum}) {
        delete *text;
        *text = nullptr;
    }
}

int CMP3Reader::OpenFile(LPCWSTR path) {
    // Written on both outcomes, so a path that cannot be opened does not keep an earlier refusal's
    // mark.
    m_bRefusedForPower = !m_bPowerOn.load();
    if (m_bRefusedForPower) {
        LogMessage(W("Power OffQ!"));
        return kReaderPowerOff;
    }
    LogMessage(W("+fopen()"));
    m_pFile = m_FileOps.pfnOpen(path, "rb");
    if (!m_pFile) {
        LogMessage(W("Fail to open file"));
        return kReaderCannotOpen;
    }
    LogMessage(W("-fopen()"));
    return kReaderOk;
}

// Clears the mark before the file test: with no file and the power off, the result is -101 and
// LastAccessRefusedForPower is false.
int CMP3Reader::GuardAccess(LPCWSTR powerOffLine) {
    m_bRefusedForPower = false;
    if (!m_pFile) {
        LogMessage(W("Null file pointer!"));
        return kReaderNoFile;
    }
    // One load serves both the mark and the branch, so they agree even if the flag switches in
    // between.
    m_bRefusedForPower = !m_bPowerOn.load();
    if (m_bRefusedForPower) {
        LogMessage(powerOffLine);
        return kReaderPowerOff;
    }
    return kReaderOk;
}

int CMP3Reader::SeekFile(LONG offset, int origin) {
    if (const int guard = GuardAccess(W("Power Off!")); guard != kReaderOk) {
        return guard;
    }
    // The routine's own result is not examined: a failed seek shows at the next read.
    m_FileOps.pfnSeek(m_pFile, offset, origin);
    return kReaderOk;
}

// Position and failure share the return value: the guard's codes are negative, so callers test for
// a result below 0.
LONG CMP3Reader::TellFile() {
    if (const int guard = GuardAccess(W("Power OffQ!")); guard != kReaderOk) {
        return guard;
    }
    return m_FileOps.pfnTell(m_pFile);
}

// Returns pfnRead's count, or a negative guard code when nothing was read. Callers that need every
// byte pass an elementSize of 1 and compare the result with count.
int CMP3Reader::ReadData(void* buffer, DWORD elementSize, DWORD count) {
    if (const int guard = GuardAccess(W("Power OffQ!")); guard != kReaderOk) {
        return guard;
    }
    return static_cast<int>(m_FileOps.pfnRead(buffer, elementSize, count, m_pFile));
}

int CMP3Reader::CloseFile() {
    if (!m_pFile) {
        LogMessage(W("Null file pointer!"));
        return kReaderNoFile;
    }
    // No power test: closing touches no data and must always release the file.
    LogMessage(W("+fclose()"));
    m_FileOps.pfnClose(m_pFile);
    // Makes a second close, such as the destructor's, return kReaderNoFile instead of closing the
    // handle twice.
    m_pFile = nullptr;
    LogMessage(W("-fclose()"));
    return kReaderOk;
}

// *size is only read, never updated; a short read shows in the return value alone.
int CMP3Reader::ReadFrameData(BYTE* buffer, DWORD* size) {
    return ReadData(buffer, 1, *size);
}
