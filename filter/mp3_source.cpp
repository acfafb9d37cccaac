#include "mp3_source.h"

#include <cstring>
#include <new>
#include <string_view>

#include <widetext.h>

#include "audio_pin.h"
#include "log_message.h"
#include "registry_setting.h"
#include "source_filter_table.h"
#include "tavik_source_identity.h"

namespace {

// The player's full-screen window, which must not stay in front of a stopped
// stream. The name is read into a buffer just large enough for this class
// name, so a longer name that begins with it matches as well.
const WCHAR kFullScreenClass[] = W("PlayerFullScreenWindowClass");
constexpr int kClassNameChars = 28;

HRESULT LoadFileResult(int readerResult) {
    switch (readerResult) {
        case kReaderCannotOpen:
            return kLoadCannotOpen;
        case kReaderInvalidStream:
            return VFW_E_UNSUPPORTED_STREAM;
        default:
            return kLoadFileOpenFailed;
    }
}

void CloseFullScreenWindow() {
    HWND window = GetForegroundWindow();
    if (window == nullptr) {
        return;
    }
    WCHAR className[kClassNameChars];
    const int length = GetClassNameW(window, className, kClassNameChars);
    if (length <= 0) {
        return;
    }
    // Code unit by code unit: lstrcmpW compares by the user's locale on
    // Windows, where other names (one with "ß" for "ss") compare equal.
    if (std::basic_string_view<WCHAR>(className, static_cast<size_t>(length)) == kFullScreenClass) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

}  // namespace

CUnknown* WINAPI CMP3Source::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    CMP3Source* pFilter = new (std::nothrow) CMP3Source(pUnk, phr);
    if (pFilter == nullptr) {
        WCHAR line[64];
        wsprintfW(line, W("CMP3Source::CreateInstance() Failed! => 0x%0x"), 0);
        LogMessage(line);
        if (phr != nullptr) {
            *phr = E_OUTOFMEMORY;
        }
        return nullptr;
    }
    return pFilter;
}

CMP3Source::CMP3Source(LPUNKNOWN pUnk, HRESULT* phr)
    : CSource(g_wszKestrowTavikSource, pUnk, CLSID_KestrowTavikSource, phr),
      m_pFileName(nullptr),
      m_pReader(nullptr),
      m_FileSourceFace(this),
      m_MediaContentFace(this) {
    AddSourceFilterRecord(this);
}

CMP3Source::~CMP3Source() {
    if (m_pFileName != nullptr) {
        CoTaskMemFree(m_pFileName);
        m_pFileName = nullptr;
    }
    if (m_pReader != nullptr) {
        delete m_pReader;
        m_pReader = nullptr;
    }
    RemoveSourceFilterRecord(this);
}

STDMETHODIMP CMP3Source::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IFileSourceFilter) {
        return GetInterface(static_cast<IFileSourceFilter*>(&m_FileSourceFace), ppv);
    }
    if (riid == IID_IAMMediaContent) {
        return GetInterface(static_cast<IAMMediaContent*>(&m_MediaContentFace), ppv);
    }
    return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// IMediaFilter

STDMETHODIMP CMP3Source::Stop() {
    CloseFullScreenWindow();
    const HRESULT hr = CSource::Stop();
    // The streaming thread has ended, so the rewind overlaps no frame read.
    if (m_pReader != nullptr) {
        m_pReader->SeekToBegin();
    }
    return hr;
}

STDMETHODIMP CMP3Source::Pause() {
    if (m_pReader != nullptr) {
        m_pReader->StopPowerMonitor();
    }
    return CSource::Pause();
}

STDMETHODIMP CMP3Source::Run(REFERENCE_TIME tStart) {
    if (m_pReader != nullptr) {
        m_pReader->StartPowerMonitor();
    }
    return CSource::Run(tStart);
}

// IFileSourceFilter

HRESULT CMP3Source::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    CheckPointer(pszFileName, E_POINTER);
    // The name is tested under the lock too, so that two concurrent loads
    // cannot both take it.
    CAutoLock lock(&m_cStateLock);
    // A filter is loaded once: a set name marks every Load after the first.
    if (m_pFileName != nullptr) {
        LogMessage(W("NULLL file path"));
        return E_FAIL;
    }
    const SIZE_T bytes = (static_cast<SIZE_T>(lstrlenW(pszFileName)) + 1) * sizeof(WCHAR);
    LPWSTR pFileName = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (pFileName == nullptr) {
        LogMessage(W("Null filename buffer"));
        return E_FAIL;
    }
    std::memcpy(pFileName, pszFileName, bytes);
    // GetCurFile takes no lock: the name is published only once it is complete.
    m_pFileName.store(pFileName, std::memory_order_release);
    return OpenFileAndCreatePin(pszFileName);
}

HRESULT CMP3Source::OpenFileAndCreatePin(LPCOLESTR pszFileName) {
    if (m_pReader == nullptr) {
        m_pReader = new (std::nothrow) CMP3Reader;
        if (m_pReader == nullptr) {
            LogMessage(W("new MP3Reader fail."));
            return kLoadNoReader;
        }
    }
    m_pReader->m_bExactLayout = ReadRegistryDword(HKEY_LOCAL_MACHINE, kExactLayoutSettingKey,
                                                  kExactLayoutSettingValue, 0) != 0;
    const int loaded = m_pReader->LoadFile(pszFileName);
    if (loaded < 0) {
        LogMessage(W("MP3Reader load file fail."));
        return LoadFileResult(loaded);
    }
    DWORD durationMs = 0;
    DWORD frameCount = 0;
    m_pReader->GetDuration(&durationMs, &frameCount);
    LONGLONG duration = static_cast<LONGLONG>(durationMs) * kUnitsPerMs;

    HRESULT hr = S_OK;
    CAudioPin* pPin = new (std::nothrow) CAudioPin(&hr, this);
    // The status stays unexamined, but a pin that could not enter the pin
    // list would be owned by nobody: it fails like one that was never made.
    if (pPin != nullptr && GetPinCount() == 0) {
        delete pPin;
        pPin = nullptr;
    }
    if (pPin == nullptr) {
        LogMessage(W("new Audio Pin fail."));
        delete m_pReader;
        m_pReader = nullptr;
        return kLoadFileOpenFailed;
    }
    pPin->SetDuration(duration);
    LONGLONG start = 0;
    pPin->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &duration,
                       AM_SEEKING_AbsolutePositioning);
    return S_OK;
}

HRESULT CMP3Source::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    CheckPointer(ppszFileName, E_POINTER);
    *ppszFileName = nullptr;
    const LPCWSTR pFileName = m_pFileName.load(std::memory_order_acquire);
    if (pFileName == nullptr) {
        return S_OK;
    }
    const SIZE_T bytes = (static_cast<SIZE_T>(lstrlenW(pFileName)) + 1) * sizeof(WCHAR);
    *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    // Reporting success without the name would hand the caller nothing to use.
    if (*ppszFileName == nullptr) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(*ppszFileName, pFileName, bytes);
    return S_OK;
}

// The IFileSourceFilter face

STDMETHODIMP CMP3Source::CFileSourceFace::QueryInterface(REFIID riid, void** ppv) {
    return m_pFilter->GetOwner()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CMP3Source::CFileSourceFace::AddRef() {
    return m_pFilter->GetOwner()->AddRef();
}

STDMETHODIMP_(ULONG) CMP3Source::CFileSourceFace::Release() {
    return m_pFilter->GetOwner()->Release();
}

STDMETHODIMP CMP3Source::CFileSourceFace::Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) {
    return m_pFilter->Load(pszFileName, pmt);
}

STDMETHODIMP CMP3Source::CFileSourceFace::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
    return m_pFilter->GetCurFile(ppszFileName, pmt);
}
