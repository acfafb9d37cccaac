// CAudioPin: the source filter's one output pin, "AudioOut". It offers the
// MPEG Layer III type of the frame at the reader's position, sizes the
// buffers for whole frames, delivers the file's frames five to a sample (one
// with LoadByRingTone) from its streaming thread, and seeks by restarting
// that thread at the frame of the new start.
#pragma once

#include <streams.h>

#include "mp3_reader.h"

class CMP3Source;

// Frames in one sample, and in the buffers sized for it (one with LoadByRingTone).
constexpr DWORD kFramesPerSample = 5;
// Reference time units, 100 ns each, in one of the reader's milliseconds.
constexpr LONGLONG kUnitsPerMs = 10000;

class CAudioPin : public CSourceStream, public CSourceSeeking {
  public:
    CAudioPin(HRESULT* phr, CMP3Source* pFilter);
    ~CAudioPin() override;

    // IMediaSeeking, then the pin's interfaces.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Connection
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    // IQualityControl: quality messages are refused.
    STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

    // IMediaSeeking: the rate stays 1.0.
    STDMETHODIMP SetRate(double dRate) override;

    // The stream's length, which Load gives the pin once the file is read.
    void SetDuration(REFERENCE_TIME rtDuration);

    // The pin's own lock, also the seeking lock: format, buffer and sample
    // work and the seeking fields.
    CCritSec m_csPinLock;
    // The index of the next frame FillBuffer reads.
    int m_nCurSamplePos;
    // One frame at a time on its way from the file to a sample (task memory).
    BYTE* m_pRawSample;
    int m_nRawSampleSize;
    // Nonzero: one frame per sample instead of five.
    DWORD m_bLoadByRingTone;

  protected:
    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(CMediaType* pmt) override;

    // Streaming thread
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT OnThreadStartPlay() override;

    // Seeking
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;

  private:
    // The frame at the reader's position, as the format and the buffers see it.
    struct FrameDescription {
        DWORD sampleRate = 0;
        BOOL padding = FALSE;
        int headMode = 0;
        DWORD frameSize = 0;
        DWORD largeFrameSize = 0;  // see LargeFrameSize
    };

    CMP3Reader* Reader() const;
    // Decodes the header at the reader's position again (the position stays);
    // false, with its line logged, when it is not a valid frame.
    bool DescribeCurrentFrame(FrameDescription* pFrame) const;
    // The frame allowance under the large-frame rule, or 0 when the rule
    // does not hold; the reader's header fields must be current.
    DWORD LargeFrameSize() const;
    // Flushes downstream and restarts a running stream at m_rtStart.
    HRESULT RestartStream();
    // FillBuffer's answer at the end found: S_FALSE (the stream's end) or
    // kStreamDeviceSuspended, sent as EC_ERRORABORT.
    HRESULT EndStream(HRESULT hrEnd);

    // The end met after a sample's first frames, S_OK while there is none:
    // that sample is delivered, and the next FillBuffer answers this result
    // (S_FALSE at the stream's end, kStreamDeviceSuspended for a suspend)
    // without reading on.
    HRESULT m_hrPendingEnd;
};

// The LoadByRingTone setting of HKEY_CURRENT_USER Software\Kestrow\RingTone;
// 0 when it cannot be read.
void ReadLoadByRingTone(DWORD* pbLoadByRingTone);
