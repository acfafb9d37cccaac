// The test filters of the base class tests: a source whose one pin streams
// numbered samples through CSourceStream and seeks through CSourceSeeking,
// and a sink whose input pin records what arrives.
#pragma once

#include <streams.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "recording_input_pin.h"

namespace tavik::test {

// Class ids of the test filters.
extern const CLSID CLSID_NumberedSource;
extern const CLSID CLSID_RecordingSink;

// One millisecond of media time: the source numbers its samples by the
// millisecond they start at.
constexpr REFERENCE_TIME kUnitsPerSample = 10000;

// The one type the source offers.
void MakeNumberedType(CMediaType* pmt);

class NumberedSource;

// A sample carries its number in its first four bytes, little-endian.
class NumberedStream : public CSourceStream, public CSourceSeeking {
  public:
    NumberedStream(HRESULT* phr, NumberedSource* pFilter);

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The numbers a run delivers end at `end`, where FillBuffer answers
    // `endResult` (S_FALSE for the end of the stream, or a failure).
    void SetEnd(int end, HRESULT endResult);
    void SetThreadCreateResult(HRESULT hr) { m_threadCreateResult = hr; }
    // DecideBufferSize fails with `hr` on its `call`-th call (1 is the first).
    void FailDecideBufferSize(int call, HRESULT hr);
    // ChangeStart and ChangeStop restart a running stream, as a real source
    // pin does; otherwise they only record and answer `result`.
    void SetSeekRestarts(bool restarts) { m_seekRestarts = restarts; }
    void SetChangeResults(HRESULT stopResult, HRESULT startResult);

    struct BufferSizeCall {
        IMemAllocator* allocator;  // compared only, never used
        ALLOCATOR_PROPERTIES request;
    };
    std::vector<BufferSizeCall> BufferSizeCalls() const;
    // "ChangeStop", "ChangeStart", "ChangeRate" in the order they came.
    std::vector<std::string> ChangeCalls() const;
    int ThreadCreates() const { return m_threadCreates; }
    int ThreadDestroys() const { return m_threadDestroys; }
    int StartPlays() const { return m_startPlays; }
    DWORD StreamingThreadId() const { return m_streamingThreadId; }
    bool SeekingLockFreeInChange() const { return m_seekingLockFree; }
    using CAMThread::ThreadExists;

  protected:
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadDestroy() override;
    HRESULT OnThreadStartPlay() override;
    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override;

  private:
    HRESULT Change(const char* name, HRESULT result);

    CCritSec m_csStream;  // the pin's own lock, also the seeking lock
    mutable std::mutex m_records;
    std::vector<BufferSizeCall> m_bufferSizeCalls;
    std::vector<std::string> m_changeCalls;
    int m_failBufferSizeCall = 0;
    HRESULT m_bufferSizeFailure = S_OK;
    HRESULT m_stopResult = S_OK;
    HRESULT m_startResult = S_OK;
    bool m_seekRestarts = false;
    std::atomic<bool> m_seekingLockFree{true};
    std::atomic<int> m_end{1000000};
    std::atomic<HRESULT> m_endResult{S_FALSE};
    std::atomic<HRESULT> m_threadCreateResult{S_OK};
    std::atomic<int> m_threadCreates{0};
    std::atomic<int> m_threadDestroys{0};
    std::atomic<int> m_startPlays{0};
    std::atomic<DWORD> m_streamingThreadId{0};
    int m_next = 0;  // streaming thread only
};

class NumberedSource : public CSource {
  public:
    explicit NumberedSource(HRESULT* phr);
    NumberedStream* Stream() { return m_pStream; }

    // Counts the calls that reach this filter's Pause, the base's own
    // included.
    STDMETHODIMP Pause() override;
    int Pauses() const { return m_pauses; }

  private:
    NumberedStream* m_pStream;
    std::atomic<int> m_pauses{0};
};

class RecordingSink;

class RecordingPin : public CRecordingInputPin {
  public:
    RecordingPin(HRESULT* phr, RecordingSink* pFilter, CCritSec* pLock);
    ~RecordingPin() override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Inactive() override;

    // Settings, made before connecting or streaming.
    void SetRequirements(const ALLOCATOR_PROPERTIES& props) { m_requirements = props; }
    void RefuseOwnAllocator(HRESULT hr) { m_getAllocatorFailure = hr; }
    void RefuseTypes(bool refuse) { m_refuseTypes = refuse; }
    // EnumMediaTypes answers `hr`, as a pin that lists its types only once
    // its filter's other pin is connected.
    void FailTypeList(HRESULT hr) { m_typeListFailure = hr; }
    // Receive answers `hr` for the sample with this number.
    void RejectSample(int number, HRESULT hr);
    // Keeps the samples it receives until the pin flushes, stops or goes.
    void HoldSamples(bool hold) { m_holdSamples = hold; }
    // Runs `action` with each sample's number inside Receive, on the thread
    // that delivers it, before the sample is admitted.
    void OnReceive(std::function<void(int)> action);

    // "segment <start ms>", "sample <n>", "eos", "begin-flush", "end-flush".
    std::vector<std::string> Timeline() const;
    struct SampleProperties {
        LONG actualLength;
        bool discontinuity;
        bool syncPoint;
        bool hasTime;
    };
    std::vector<SampleProperties> Samples() const;
    bool WaitFor(const std::string& entry,
                 std::chrono::seconds timeout = std::chrono::seconds(20)) const;
    bool WaitForReceives(size_t count,
                         std::chrono::seconds timeout = std::chrono::seconds(20)) const;
    IMemAllocator* NotifiedAllocator() const { return m_pAllocator; }

  protected:
    // Refuses the sample to reject; keeps the ones to hold.
    HRESULT Admit(IMediaSample* pSample) override;
    void OnBeginFlush() override { ReleaseHeld(); }

  private:
    void ReleaseHeld();

    std::mutex m_lock;  // the samples to reject and to hold
    std::vector<IMediaSample*> m_held;
    ALLOCATOR_PROPERTIES m_requirements = {};
    HRESULT m_getAllocatorFailure = S_OK;
    bool m_refuseTypes = false;
    HRESULT m_typeListFailure = S_OK;
    int m_rejectNumber = -1;
    HRESULT m_rejectResult = S_OK;
    bool m_holdSamples = false;
    std::function<void(int)> m_onReceive;
};

// Renders: each end of stream becomes EC_COMPLETE for the graph.
class RecordingSink : public CBaseFilter {
  public:
    explicit RecordingSink(HRESULT* phr);
    ~RecordingSink() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pPin : nullptr; }
    RecordingPin* Pin() { return m_pPin; }

  private:
    CCritSec m_csFilter;
    RecordingPin* m_pPin;
};

// Holds one reference for the test's lifetime.
template <typename T>
class Owned {
  public:
    explicit Owned(T* p) : m_p(p) { m_p->AddRef(); }
    ~Owned() { m_p->Release(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }

  private:
    T* m_p;
};

}  // namespace tavik::test
