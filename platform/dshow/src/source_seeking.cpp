/*
 * Answers seeking requests in media time only and keeps the start, stop, duration and rate under a
 * lock that the creator supplies. SetPositions and SetRate store the new values first and then,
 * with the lock released, call ChangeStop, ChangeStart or ChangeRate so that the derived class can
 * act on them. The other methods report this state or fixed answers and change nothing in the
 * object.
 */
#include <streams.h>

namespace {

// The largest time: no stop and no duration known yet.
constexpr REFERENCE_TIME kMaxTime = 0x7FFFFFFFFFFFFFFFLL;

// Dereferences the pointer at once, so callers rule out null first.
bool IsMediaTime(const GUID* pFormat) {
    return *pFormat == TIME_FORMAT_MEDIA_TIME;
}

}  // namespace

// The lock is held by pointer, so it must outlive this object. Duration and stop begin at the
// largest time, which the getters report until other values are stored.
CSourceSeeking::CSourceSeeking(LPCWSTR pName, LPUNKNOWN pUnk, HRESULT* phr, CCritSec* pLock)
    : CUnknown(pName, pUnk),
      m_rtDuration(kMaxTime),
      m_rtStart(0),
      m_rtStop(kMaxTime),
      m_dRateSeeking(1.0),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                      AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetStopPos |
                      AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetCurrentPos),
      m_pLock(pLock) {}

// Only IMediaSeeking is added here; other interfaces are left to CUnknown.
STDMETHODIMP CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CSourceSeeking::GetCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::CheckCapabilities(DWORD* pCapabilities) {
    CheckPointer(pCapabilities, E_POINTER);
    // One asked bit outside m_dwSeekingCaps is enough for S_FALSE, while an empty request gives
    // S_OK. With the constructor's set, asking for AM_SEEKING_CanPlayBackwards, alone or among
    // others, gives S_FALSE.
    return (*pCapabilities & ~m_dwSeekingCaps) == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::IsFormatSupported(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return IsMediaTime(pFormat) ? S_OK : S_FALSE;
}

STDMETHODIMP CSourceSeeking::QueryPreferredFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetTimeFormat(GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return IsMediaTime(pFormat) ? S_OK : S_FALSE;
}

// Nothing is stored, since media time is the only format there is: the call merely accepts or
// refuses the choice.
STDMETHODIMP CSourceSeeking::SetTimeFormat(const GUID* pFormat) {
    CheckPointer(pFormat, E_POINTER);
    return IsMediaTime(pFormat) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::GetDuration(LONGLONG* pDuration) {
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(m_pLock);
    *pDuration = m_rtDuration;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetStopPosition(LONGLONG* pStop) {
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(m_pLock);
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetCurrentPosition(LONGLONG* pCurrent) {
    return E_NOTIMPL;
}

STDMETHODIMP CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat,
                                               LONGLONG Source, const GUID* pSourceFormat) {
    CheckPointer(pTarget, E_POINTER);
    // A null format means the format in use, which is always media time.
    if ((pTargetFormat == NULL || IsMediaTime(pTargetFormat)) &&
        (pSourceFormat == NULL || IsMediaTime(pSourceFormat))) {
        *pTarget = Source;
        return S_OK;
    }
    // With one format there is nothing to compute, so a conversion either copies the value or is
    // refused.
    return E_INVALIDARG;
}

STDMETHODIMP CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                          DWORD dwStopFlags) {
    // The masked bits form one mode, not independent flags: incremental (3) contains the bits of
    // both absolute (1) and relative (2). They must therefore be compared as a whole, not tested
    // bit by bit.
    const DWORD startBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    // Modes and pointers are checked before anything is stored, so a refused call leaves both
    // positions as they were.
    if (startBits != AM_SEEKING_NoPositioning) {
        CheckPointer(pCurrent, E_POINTER);
        // Incremental positioning is for the stop position only.
        if (startBits == AM_SEEKING_IncrementalPositioning) {
            return E_INVALIDARG;
        }
    }
    if (stopBits != AM_SEEKING_NoPositioning) {
        CheckPointer(pStop, E_POINTER);
    }
    {
        CAutoLock lock(m_pLock);
        // The start is settled before the stop because an incremental stop counts from the new
        // start. With start 100 and stop 500, a relative start of 50 and an incremental stop of
        // 200 give start 150 and stop 350; a relative stop of 200 would give 700.
        if (startBits == AM_SEEKING_AbsolutePositioning) {
            m_rtStart = *pCurrent;
        } else if (startBits == AM_SEEKING_RelativePositioning) {
            m_rtStart += *pCurrent;
        }
        if (stopBits == AM_SEEKING_AbsolutePositioning) {
            m_rtStop = *pStop;
        } else if (stopBits == AM_SEEKING_IncrementalPositioning) {
            m_rtStop = m_rtStart + *pStop;
        } else if (stopBits == AM_SEEKING_RelativePositioning) {
            m_rtStop += *pStop;
        }
    }
    // Without the lock: the derived class may wait for its streaming thread,
    // which may need the lock to finish its sample.
    HRESULT hr = S_OK;
    // Both new positions are already stored when the first call is made, so ChangeStop can read
    // the new start as well. A position that was not asked to move causes no call.
    if (stopBits != AM_SEEKING_NoPositioning) {
        hr = ChangeStop();
    }
    if (startBits != AM_SEEKING_NoPositioning) {
        hr = ChangeStart();
    }
    return hr;
}

// The current position given here is m_rtStart, which within this class only SetPositions moves;
// it does not follow playback.
STDMETHODIMP CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
    CheckPointer(pCurrent, E_POINTER);
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(m_pLock);
    *pCurrent = m_rtStart;
    *pStop = m_rtStop;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
    CAutoLock lock(m_pLock);
    // Either pointer may be null when the caller wants just the other limit.
    if (pEarliest != NULL) {
        *pEarliest = 0;
    }
    if (pLatest != NULL) {
        *pLatest = m_rtDuration;
    }
    return S_OK;
}

STDMETHODIMP CSourceSeeking::SetRate(double dRate) {
    {
        // The inner block ends the lock before ChangeRate, which may have to wait for the
        // streaming thread just like the position calls.
        CAutoLock lock(m_pLock);
        m_dRateSeeking = dRate;
    }
    return ChangeRate();
}

STDMETHODIMP CSourceSeeking::GetRate(double* pdRate) {
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}

STDMETHODIMP CSourceSeeking::GetPreroll(LONGLONG* pllPreroll) {
    CheckPointer(pllPreroll, E_POINTER);
    *pllPreroll = 0;
    return S_OK;
}
