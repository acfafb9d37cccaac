// CAudioPin: the pin object and connection time — the media type, its check
// and the buffer sizes, each from the frame at the reader's position.
#include <cstring>

#include <widetext.h>

#include "audio_pin.h"
#include "log_message.h"
#include "mp3_source.h"

namespace {

// The one channel mode that GetMediaType describes as a single channel; any other value becomes
// two.
constexpr int kSingleChannelMode = 8;
// What the decoder expects in these two fields, whatever the stream.
constexpr DWORD kFormatAvgBytesPerSec = 1000;
constexpr WORD kFormatCodecDelay = 1393;

}  // namespace

CAudioPin::CAudioPin(HRESULT* phr, CMP3Source* pFilter)
    : CSourceStream(nullptr, phr, pFilter, W("AudioOut")),
      CSourceSeeking(nullptr, static_cast<IPin*>(this), phr, &m_csPinLock),
      m_nCurSamplePos(0),
      m_pRawSample(nullptr),
      m_nRawSampleSize(0),
      m_bLoadByRingTone(0),
      m_hrPendingEnd(S_OK) {
    m_dwSeekingCaps |= AM_SEEKING_CanPlayBackwards;
    // Unknown until Load gives them, rather than the base's largest time.
    m_rtStop = 0;
    m_rtDuration = 0;
    ReadLoadByRingTone(&m_bLoadByRingTone);
}

// The frame buffer outlasts a disconnection: DecideBufferSize replaces it when the size changes,
// and otherwise it is freed here.
CAudioPin::~CAudioPin() {
    if (m_pRawSample != nullptr) {
        CoTaskMemFree(m_pRawSample);
        m_pRawSample = nullptr;
    }
}

// Neither base answers for the other's interfaces, so IMediaSeeking has to be picked out before
// the rest goes to CSourceStream.
STDMETHODIMP CAudioPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    }
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

// Changes the length alone; the loader sets start and stop afterwards through SetPositions.
void CAudioPin::SetDuration(REFERENCE_TIME rtDuration) {
    CAutoLock lock(&m_csPinLock);
    m_rtDuration = rtDuration;
}

// Asks the filter on each call instead of keeping a copy, since the filter owns the reader. The
// cast holds because the constructor accepts only a CMP3Source.
CMP3Reader* CAudioPin::Reader() const {
    return static_cast<CMP3Source*>(m_pFilter)->m_pReader;
}

// The rule holds for a variable bitrate or when m_b44kHz is set. Callers take 0 as the sign to use
// the current frame's own size.
DWORD CAudioPin::LargeFrameSize() const {
    CMP3Reader* pReader = Reader();
    if (!pReader->m_bVBR && !pReader->m_b44kHz) {
        return 0;
    }
    DWORD maxFrameSize = 0;
    pReader->GetMaxFrameSize(&maxFrameSize);
    return maxFrameSize;
}

// ReadFrameHeader has to come first: the getters and LargeFrameSize report on the header it has
// just decoded.
bool CAudioPin::DescribeCurrentFrame(FrameDescription* pFrame) const {
    CMP3Reader* pReader = Reader();
    if (!pReader->ReadFrameHeader()) {
        LogMessage(W("Not valid frame"));
        return false;
    }
    DWORD bitrate = 0;
    pReader->GetAudioFormat(&pFrame->sampleRate, &bitrate, &pFrame->padding);
    pReader->GetChannelMode(&pFrame->headMode);
    pReader->GetFrameSize(&pFrame->frameSize);
    pFrame->largeFrameSize = LargeFrameSize();
    return true;
}

HRESULT CAudioPin::GetMediaType(CMediaType* pmt) {
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(&m_csPinLock);
    // Drops the caller's old format block first, so a failure further down leaves none behind.
    FreeMediaType(*pmt);
    if (Reader() == nullptr) {
        LogMessage(W("no MP3 reader"));
        return E_FAIL;
    }
    FrameDescription frame;
    if (!DescribeCurrentFrame(&frame)) {
        return E_FAIL;
    }

    BYTE* pFormat = pmt->AllocFormatBuffer(sizeof(MPEGLAYER3WAVEFORMAT));
    if (pFormat == nullptr) {
        LogMessage(W("E_OUTOFMEMORY"));
        return E_OUTOFMEMORY;
    }
    MPEGLAYER3WAVEFORMAT format;
    std::memset(&format, 0, sizeof(format));
    format.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    // Mode 8 gives one channel; mode 0, for instance, gives two.
    format.wfx.nChannels = frame.headMode == kSingleChannelMode ? 1 : 2;
    format.wfx.nSamplesPerSec = frame.sampleRate;
    format.wfx.nAvgBytesPerSec = kFormatAvgBytesPerSec;
    // Every sample rate but 44100 Hz divides the frame sizes evenly enough for
    // the decoder to take one frame as the block; at 44100 Hz it takes bytes.
    format.wfx.nBlockAlign = static_cast<WORD>(
        frame.sampleRate == kSampleRate44100 || frame.largeFrameSize != 0 ? 1 : frame.frameSize);
    format.wfx.wBitsPerSample = 0;
    // Counts only the bytes after WAVEFORMATEX: 12 here, in a block of 30.
    format.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
    format.wID = MPEGLAYER3_ID_MPEG;
    format.fdwFlags = frame.padding ? MPEGLAYER3_FLAG_PADDING_ON : MPEGLAYER3_FLAG_PADDING_OFF;
    // Stays the current frame's size even under the large-frame rule. With a frame of 417 bytes
    // and an allowance of 1000, nBlockSize is 417, nBlockAlign is 1 and the sample size set below
    // is 1000.
    format.nBlockSize = static_cast<WORD>(frame.frameSize);
    format.nFramesPerBlock = 1;
    format.nCodecDelay = kFormatCodecDelay;
    std::memcpy(pFormat, &format, sizeof(format));

    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&MEDIASUBTYPE_MPEGLAYER3);
    pmt->SetTemporalCompression(FALSE);
    pmt->SetSampleSize(frame.largeFrameSize != 0 ? frame.largeFrameSize : frame.frameSize);
    return S_OK;
}

// Compares no sample rate or channel count with the file; a format block of at least WAVEFORMATEX
// size is enough.
HRESULT CAudioPin::CheckMediaType(const CMediaType* pmt) {
    CAutoLock lock(&m_csPinLock);
    if (*pmt->Type() != MEDIATYPE_Audio) {
        LogMessage(W("Not MEDIATYPE_Audio"));
        return E_FAIL;
    }
    if (*pmt->Subtype() != MEDIASUBTYPE_MPEGLAYER3) {
        LogMessage(W("Not MEDIASUBTYPE_MPEGLAYER3"));
        return E_FAIL;
    }
    if (*pmt->FormatType() != FORMAT_WaveFormatEx || pmt->FormatLength() < sizeof(WAVEFORMATEX) ||
        pmt->Format() == nullptr) {
        LogMessage(W("E_FAIL"));
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CAudioPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    CAutoLock lock(&m_csPinLock);
    FrameDescription frame;
    if (!DescribeCurrentFrame(&frame)) {
        return E_FAIL;
    }

    // One frame a sample leaves a decoder that keeps its input until the next
    // one arrives (Wine's MPEG Layer-3 Decoder) waiting for a buffer that the
    // only one can never free: ring tones get a second.
    const LONG minimumBuffers = m_bLoadByRingTone ? 2 : 1;
    if (pRequest->cBuffers >= 0 && pRequest->cBuffers < minimumBuffers) {
        pRequest->cBuffers = minimumBuffers;
    }
    // An unpadded frame's slot keeps room for the padding slot of the next.
    DWORD paddingSlot = 0;
    Reader()->GetPaddingSlotSize(&paddingSlot);
    const DWORD allowance = frame.largeFrameSize != 0
                                ? frame.largeFrameSize
                                : frame.frameSize + (frame.padding ? 0 : paddingSlot);
    pRequest->cbBuffer = static_cast<LONG>(kFramesPerSample * allowance);

    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) {
        LogFormattedMessage(W("pAlloc->SetProperties() hr = %u\n"), static_cast<unsigned>(hr));
        return hr;
    }
    if (actual.cbBuffer < pRequest->cbBuffer || actual.cBuffers < pRequest->cBuffers) {
        LogMessage(W("size is not correct"));
        return E_FAIL;
    }
    if (m_pRawSample != nullptr && m_nRawSampleSize == static_cast<int>(allowance)) {
        return S_OK;
    }
    if (m_pRawSample != nullptr) {
        CoTaskMemFree(m_pRawSample);
        m_pRawSample = nullptr;
    }
    m_pRawSample = static_cast<BYTE*>(CoTaskMemAlloc(allowance));
    if (m_pRawSample == nullptr) {
        pRequest->cbBuffer = 0;
        LogMessage(W("size is zero"));
        return E_FAIL;
    }
    m_nRawSampleSize = static_cast<int>(allowance);
    return S_OK;
}

// IQualityControl

STDMETHODIMP CAudioPin::Notify(IBaseFilter* pSender, Quality q) {
    // The failure tells the sender that nothing was adjusted; FillBuffer's pace does not depend on
    // quality reports.
    return E_FAIL;
}
