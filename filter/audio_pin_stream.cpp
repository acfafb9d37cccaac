// CAudioPin: the streaming thread's overrides, which move the file's frames
// into samples, and the seeking overrides, which restart the thread.
#include <cstring>

#include <widetext.h>

#include "audio_pin.h"
#include "log_message.h"
#include "mp3_source.h"
#include "registry_setting.h"
#include "tavik_source_identity.h"

namespace {

void LogReadBufferError(int rawSampleSize, DWORD frameSize) {
    LogFormattedMessage(W("FillBuffer(): Read Buffer error, m_nRawSampleSize %d, nSize %d"),
                        rawSampleSize, static_cast<int>(frameSize));
}

}  // namespace

void ReadLoadByRingTone(DWORD* pbLoadByRingTone) {
    *pbLoadByRingTone =
        ReadRegistryDword(HKEY_CURRENT_USER, kRingToneSettingKey, kRingToneSettingValue, 0);
}

HRESULT CAudioPin::FillBuffer(IMediaSample* pSample) {
    if (pSample == nullptr || m_pRawSample == nullptr) {
        return E_POINTER;
    }
    CAutoLock lock(&m_csPinLock);
    pSample->SetActualDataLength(0);
    CMP3Reader* pReader = Reader();
    if (pReader == nullptr) {
        LogMessage(W("FillBuffer(): no MP3 reader"));
        return E_FAIL;
    }
    BYTE* pDecompBuf = nullptr;
    if (FAILED(pSample->GetPointer(&pDecompBuf)) || pDecompBuf == nullptr) {
        LogMessage(W("FillBuffer(): pDecompBuf is NULL"));
        return E_FAIL;
    }
    pSample->SetDiscontinuity(FALSE);
    if (m_hrPendingEnd != S_OK) {
        return EndStream(m_hrPendingEnd);
    }

    const DWORD framesPerSample = m_bLoadByRingTone ? 1 : kFramesPerSample;
    const DWORD sampleSize = static_cast<DWORD>(pSample->GetSize());
    const DWORD rawSize = static_cast<DWORD>(m_nRawSampleSize);
    DWORD total = 0;
    HRESULT hrEnd = S_OK;
    for (DWORD frames = 0; frames < framesPerSample; ++frames) {
        if (!pReader->ReadNextFrameHeader()) {
            LogFormattedMessage(W("Not valid frame, m_nCurSamplePos %d"), m_nCurSamplePos);
            // Refused for the power, the header says nothing of the stream's end.
            hrEnd = pReader->LastAccessRefusedForPower() ? kStreamDeviceSuspended : S_FALSE;
            break;
        }
        DWORD nSize = 0;
        pReader->GetFrameSize(&nSize);
        // A frame larger than the buffers were sized for (a bitrate rise in a
        // stream not marked variable) waits for a sample of its own; one that
        // fits not even an empty sample cannot be delivered at all.
        if (nSize > rawSize || nSize > sampleSize - total) {
            if (frames > 0) {
                break;
            }
            LogReadBufferError(m_nRawSampleSize, nSize);
            return E_FAIL;
        }
        pReader->RecordFramePos(static_cast<DWORD>(m_nCurSamplePos));
        const int read = pReader->ReadFrameData(m_pRawSample, &nSize);
        if (read < 1) {
            LogReadBufferError(m_nRawSampleSize, nSize);
            if (!pReader->LastAccessRefusedForPower()) {
                return E_FAIL;
            }
            hrEnd = kStreamDeviceSuspended;
            break;
        }
        ++m_nCurSamplePos;
        // A frame cut short by the end of the file carries only what was read.
        std::memcpy(pDecompBuf + total, m_pRawSample, static_cast<size_t>(read));
        total += static_cast<DWORD>(read);
    }
    if (hrEnd != S_OK) {
        if (total == 0) {
            return EndStream(hrEnd);
        }
        // The frames read so far are delivered; the end comes next time.
        m_hrPendingEnd = hrEnd;
    }
    pSample->SetActualDataLength(static_cast<LONG>(total));
    return S_OK;
}

// A suspend aborts the stream with its own result before the base delivers
// the end of stream, so that the graph ends aborted whatever the renderer
// reports for that end; the frame index stays at the first frame not
// delivered.
HRESULT CAudioPin::EndStream(HRESULT hrEnd) {
    if (hrEnd == kStreamDeviceSuspended) {
        m_pFilter->NotifyEvent(EC_ERRORABORT, hrEnd, 0);
    }
    return S_FALSE;
}

HRESULT CAudioPin::OnThreadCreate() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    return S_OK;
}

HRESULT CAudioPin::OnThreadDestroy() {
    return S_OK;
}

HRESULT CAudioPin::OnThreadStartPlay() {
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtStop = 0;
    double dRate = 1.0;
    {
        CAutoLock lock(&m_csPinLock);
        rtStart = m_rtStart;
        rtStop = m_rtStop;
        dRate = m_dRateSeeking;
    }
    // Downstream is called without the pin's lock.
    DeliverNewSegment(rtStart, rtStop, dRate);

    CAutoLock lock(&m_csPinLock);
    m_hrPendingEnd = S_OK;
    CMP3Reader* pReader = Reader();
    // A start beyond what 32-bit milliseconds hold is beyond any stream's
    // duration: it goes to the end instead of wrapping to an early time.
    const LONGLONG largestMs = 0xFFFFFFFF;
    const LONGLONG rtStartMs = rtStart / kUnitsPerMs;
    DWORD startMs = static_cast<DWORD>(rtStartMs > largestMs ? largestMs : rtStartMs);
    DWORD frameIndex = 0;
    pReader->TimeToFrameIndex(&startMs, &frameIndex);
    m_nCurSamplePos = static_cast<int>(frameIndex);
    if (!pReader->SeekToFrame(frameIndex)) {
        LogMessage(W("Init Frame Pos error"));
        return E_FAIL;
    }
    return S_OK;
}

// Seeking

STDMETHODIMP CAudioPin::SetRate(double dRate) {
    return E_NOTIMPL;
}

HRESULT CAudioPin::ChangeRate() {
    return S_OK;
}

HRESULT CAudioPin::ChangeStart() {
    return RestartStream();
}

HRESULT CAudioPin::ChangeStop() {
    return RestartStream();
}

HRESULT CAudioPin::RestartStream() {
    // Stopped or unconnected: the next run starts at the stored start.
    if (!ThreadExists()) {
        return S_OK;
    }
    DeliverBeginFlush();
    CSourceStream::Stop();
    DeliverEndFlush();
    CSourceStream::Run();
    return S_OK;
}
