// A renderer for the filter's tests: one input pin that takes any audio type,
// records every sample (its bytes and flags), segment, flush and end of
// stream, and reports EC_COMPLETE at the end of a stream. Its allocator can
// be left to the source, or be its own, granting less than asked or failing.
// Its Receive can be held, as a downstream filter that stops taking data.
#pragma once

#include <streams.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "recording_input_pin.h"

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

class CTestSink;

class CTestSinkPin : public CRecordingInputPin {
  public:
    CTestSinkPin(CTestSink* pSink, CCritSec* pLock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

    STDMETHODIMP EndOfStream() override;

  protected:
    HRESULT Admit(IMediaSample* pSample) override;
    void OnBeginFlush() override;
    void OnEndFlush() override;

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

    // What the pin received.
    std::vector<ReceivedSample> Samples() const { return m_pin.Record().Samples(); }
    std::vector<std::uint8_t> Bytes() const { return m_pin.Record().Bytes(); }
    std::vector<REFERENCE_TIME> Segments() const { return m_pin.Record().Segments(); }
    int Flushes() const { return m_pin.Record().Flushes(); }
    int EndsOfStream() const { return m_pin.Record().EndsOfStream(); }
    void ClearRecords() { m_pin.Record().Clear(); }
    // False when the time ran out.
    bool WaitForEndsOfStream(int count, DWORD timeoutMs) const {
        return m_pin.Record().WaitForEndsOfStream(count, timeoutMs);
    }
    bool WaitForSamples(size_t count, DWORD timeoutMs) const {
        return m_pin.Record().WaitForSamples(count, timeoutMs);
    }

    // While held, Receive waits until released, a flush begins or the sink stops.
    void HoldReceive(bool hold);
    // Waits until a Receive is being held.
    bool WaitForHeldReceive(DWORD timeoutMs);
    // Runs `action` once, inside the next end of stream, after the sink has
    // recorded it and notified the graph; the sink keeps nothing of it.
    void OnEndOfStream(std::function<void()> action);

  private:
    friend class CTestSinkPin;
    explicit CTestSink(const SinkOptions& options, HRESULT* phr);

    // S_OK, or S_FALSE when a flush or a stop ended the hold.
    HRESULT WaitWhileHeld();
    void SetFlushing(bool flushing);

    const SinkOptions m_options;
    CCritSec m_csFilter;
    CTestSinkPin m_pin;

    // The hold, and what ends it.
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_hold = false;
    bool m_flushing = false;
    bool m_stopped = true;
    int m_heldReceives = 0;
    std::function<void()> m_onEndOfStream;
};

}  // namespace tavik::test
