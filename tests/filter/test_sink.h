// A renderer for the filter's tests: one input pin that takes any audio type,
// records every sample (its bytes and flags), segment, flush and end of
// stream, and reports EC_COMPLETE at the end of a stream. Its allocator can
// be left to the source, or be its own, granting less than asked or failing.
// Its Receive can be held, as a downstream filter that stops taking data.
#pragma once

#include <streams.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tavik::test {

struct SinkOptions {
    // What GetAllocatorRequirements asks for.
    LONG requestedBuffers = 0;
    // False: the sink offers no allocator and the source uses its own.
    bool ownAllocator = true;
    // The sink's allocator reports this many bytes fewer than it was asked.
    LONG grantShortBy = 0;
    // The sink's allocator reports the size it was asked for but makes its
    // buffers this many bytes smaller, as a broken downstream allocator would.
    LONG bufferShortBy = 0;
    // The sink's allocator's SetProperties fails with this.
    HRESULT setPropertiesFailure = S_OK;
};

struct ReceivedSample {
    std::vector<std::uint8_t> bytes;
    bool timeValid;
    bool mediaTimeValid;
    bool discontinuity;
    bool syncPoint;
};

class CTestSink;

class CTestSinkPin : public CBaseInputPin {
  public:
    CTestSinkPin(CTestSink* pSink, CCritSec* pLock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

  private:
    CTestSink* const m_pSink;
};

class CTestSink : public CBaseFilter {
  public:
    // The new filter with one reference.
    static CTestSink* Create(const SinkOptions& options);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    IPin* InputPin() { return &m_pin; }

    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;

    // The properties of the allocator the source agreed on.
    ALLOCATOR_PROPERTIES AgreedAllocator();

    std::vector<ReceivedSample> Samples() const;
    // Every delivered byte, in order.
    std::vector<std::uint8_t> Bytes() const;
    std::vector<REFERENCE_TIME> Segments() const;
    int Flushes() const;
    int EndsOfStream() const;
    void ClearRecords();

    // Waits until `count` ends of stream have arrived; false when the time ran out.
    bool WaitForEndsOfStream(int count, DWORD timeoutMs);
    bool WaitForSamples(size_t count, DWORD timeoutMs);

    // While held, Receive waits until released, a flush begins or the sink stops.
    void HoldReceive(bool hold);
    // Waits until a Receive is being held.
    bool WaitForHeldReceive(DWORD timeoutMs);

  private:
    friend class CTestSinkPin;
    explicit CTestSink(const SinkOptions& options, HRESULT* phr);

    template <typename Predicate>
    bool WaitFor(DWORD timeoutMs, Predicate done);

    HRESULT OnReceive(IMediaSample* pSample);
    void OnEndOfStream();
    void OnFlush(bool begins);
    void OnNewSegment(REFERENCE_TIME tStart);

    const SinkOptions m_options;
    CCritSec m_csFilter;
    CTestSinkPin m_pin;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<ReceivedSample> m_samples;
    std::vector<REFERENCE_TIME> m_segments;
    int m_flushes = 0;
    int m_endsOfStream = 0;
    bool m_hold = false;
    bool m_flushing = false;
    bool m_stopped = true;
    int m_heldReceives = 0;
};

}  // namespace tavik::test
