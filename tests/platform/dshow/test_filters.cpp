/*
 * Builds the source and the sink that the streaming and seeking tests connect. On its streaming
 * thread the source turns the start position into a sample number, sends a segment, then fills
 * samples with rising numbers until a set end, where it answers a set result. The sink passes each
 * sample through a hook that can run a test's action, refuse the sample or keep it, and turns its
 * record into text that tests compare or wait for. Settings and call records are shared between
 * test and streaming threads through mutexes and atomics, so calls that may come back into these
 * objects are made with no mutex held.
 */
#include "test_filters.h"

#include <cstring>
#include <future>
#include <new>
#include <thread>

namespace tavik::test {

const CLSID CLSID_NumberedSource = {
    0x6B1C3E10, 0x2F4A, 0x4C7E, {0x9A, 0x51, 0x3D, 0x8E, 0x20, 0x11, 0x7C, 0x01}};
const CLSID CLSID_RecordingSink = {
    0x6B1C3E10, 0x2F4A, 0x4C7E, {0x9A, 0x51, 0x3D, 0x8E, 0x20, 0x11, 0x7C, 0x02}};

// The rates agree with each other: 1 channel of 16 bits gives a block of 2 bytes, and 8000 blocks
// a second give 16000 bytes. If the format buffer can't be allocated, the type is left without a
// format block.
void MakeNumberedType(CMediaType* pmt) {
    pmt->SetType(&MEDIATYPE_Audio);
    pmt->SetSubtype(&MEDIASUBTYPE_PCM);
    pmt->SetFormatType(&FORMAT_WaveFormatEx);
    pmt->SetTemporalCompression(FALSE);
    pmt->SetSampleSize(4);
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(pmt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
    if (wfx != nullptr) {
        *wfx = {};
        wfx->wFormatTag = WAVE_FORMAT_PCM;
        wfx->nChannels = 1;
        wfx->nSamplesPerSec = 8000;
        wfx->nAvgBytesPerSec = 16000;
        wfx->nBlockAlign = 2;
        wfx->wBitsPerSample = 16;
    }
}

// NumberedStream

NumberedStream::NumberedStream(HRESULT* phr, NumberedSource* pFilter)
    : CSourceStream(NAME("Numbered stream"), phr, pFilter, W("Out")),
      CSourceSeeking(NAME("Numbered seeking"), static_cast<IPin*>(this), phr, &m_csStream) {}

// Both bases answer interface queries, so seeking goes to one and all else to the pin.
STDMETHODIMP NumberedStream::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (riid == IID_IMediaSeeking) {
        return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    }
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

void NumberedStream::SetEnd(int end, HRESULT endResult) {
    m_end = end;
    m_endResult = endResult;
}

// The call number is compared after the current call is recorded, so the default of 0 never
// matches.
void NumberedStream::FailDecideBufferSize(int call, HRESULT hr) {
    std::lock_guard<std::mutex> lock(m_records);
    m_failBufferSizeCall = call;
    m_bufferSizeFailure = hr;
}

void NumberedStream::SetChangeResults(HRESULT stopResult, HRESULT startResult) {
    std::lock_guard<std::mutex> lock(m_records);
    m_stopResult = stopResult;
    m_startResult = startResult;
}

std::vector<NumberedStream::BufferSizeCall> NumberedStream::BufferSizeCalls() const {
    std::lock_guard<std::mutex> lock(m_records);
    return m_bufferSizeCalls;
}

std::vector<std::string> NumberedStream::ChangeCalls() const {
    std::lock_guard<std::mutex> lock(m_records);
    return m_changeCalls;
}

// The end is tested before the sample is touched. With an end of 2, a run from 0 fills samples 0
// and 1, and the third call answers the end result. The counter stays at the end, so further calls
// answer the same until a new run resets it.
HRESULT NumberedStream::FillBuffer(IMediaSample* pSample) {
    CAutoLock lock(&m_csStream);
    if (m_next >= m_end) {
        return m_endResult;
    }
    BYTE* pData = nullptr;
    if (FAILED(pSample->GetPointer(&pData)) || pSample->GetSize() < 4) {
        return E_UNEXPECTED;
    }
    const auto number = static_cast<DWORD>(m_next++);
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first: number 258 (0x102) is stored as 02 01 00 00, which NumberOf reads
        // back.
        pData[i] = static_cast<BYTE>(number >> (8 * i));
    }
    return pSample->SetActualDataLength(4);
}

// A failure set here makes the filter's Pause fail with the same code. OnThreadDestroy is still
// called then, so the two counters stay paired.
HRESULT NumberedStream::OnThreadCreate() {
    m_streamingThreadId = GetCurrentThreadId();
    ++m_threadCreates;
    return m_threadCreateResult;
}

HRESULT NumberedStream::OnThreadDestroy() {
    ++m_threadDestroys;
    return S_OK;
}

// The positions are copied under the seeking lock so that they belong together, and the lock is
// released before the segment goes downstream. A start of 30000 units makes 3 the first number; a
// start between two samples rounds down.
HRESULT NumberedStream::OnThreadStartPlay() {
    REFERENCE_TIME start;
    REFERENCE_TIME stop;
    double rate;
    {
        CAutoLock lock(&m_csStream);
        start = m_rtStart;
        stop = m_rtStop;
        rate = m_dRateSeeking;
        m_next = static_cast<int>(start / kUnitsPerSample);
    }
    ++m_startPlays;
    return DeliverNewSegment(start, stop, rate);
}

HRESULT NumberedStream::GetMediaType(CMediaType* pMediaType) {
    MakeNumberedType(pMediaType);
    return S_OK;
}

HRESULT NumberedStream::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    {
        std::lock_guard<std::mutex> lock(m_records);
        // Recorded before the request is changed, so tests see what the base passed in, also for a
        // call that is made to fail.
        m_bufferSizeCalls.push_back({pAlloc, *pRequest});
        if (static_cast<int>(m_bufferSizeCalls.size()) == m_failBufferSizeCall) {
            // Leave the request changed, as a failing pin may.
            pRequest->cBuffers = 99;
            pRequest->cbBuffer = 99;
            return m_bufferSizeFailure;
        }
    }
    // Only values that are too small are raised: a request for 2 buffers of 4 bytes passes
    // unchanged, and an all-zero one becomes exactly that.
    if (pRequest->cBuffers == 0) {
        pRequest->cBuffers = 2;
    }
    if (pRequest->cbBuffer < 4) {
        pRequest->cbBuffer = 4;
    }
    ALLOCATOR_PROPERTIES actual = {};
    const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) {
        return hr;
    }
    return actual.cbBuffer < pRequest->cbBuffer || actual.cBuffers < pRequest->cBuffers ? E_FAIL
                                                                                        : S_OK;
}

HRESULT NumberedStream::Change(const char* name, HRESULT result) {
    {
        std::lock_guard<std::mutex> lock(m_records);
        m_changeCalls.emplace_back(name);
    }
    // The seeking lock must be free: another thread can take it now. A
    // thread that cannot is left to finish once the lock comes free.
    std::promise<void> taken;
    std::future<void> tookIt = taken.get_future();
    // The check needs a second thread because a critical section lets its owner enter again. The
    // prober owns the promise and a copy of the lock pointer, so it uses none of this call's
    // locals if it is left running.
    std::thread prober([pLock = CSourceSeeking::m_pLock, taken = std::move(taken)]() mutable {
        CAutoLock lock(pLock);
        taken.set_value();
    });
    if (tookIt.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
        prober.join();
    } else {
        // Nothing sets this back to true, so one blocked probe marks the whole test.
        m_seekingLockFree = false;
        prober.detach();
    }
    // The flush begins before the stop so that a thread held up downstream gets free to take the
    // command. A restart answers S_OK whatever result was set.
    if (m_seekRestarts && ThreadExists()) {
        DeliverBeginFlush();
        Stop();
        DeliverEndFlush();
        Run();
        return S_OK;
    }
    return result;
}

HRESULT NumberedStream::ChangeStart() {
    return Change("ChangeStart", m_startResult);
}

HRESULT NumberedStream::ChangeStop() {
    return Change("ChangeStop", m_stopResult);
}

HRESULT NumberedStream::ChangeRate() {
    return Change("ChangeRate", S_OK);
}

// NumberedSource

NumberedSource::NumberedSource(HRESULT* phr)
    : CSource(NAME("Numbered source"), nullptr, CLSID_NumberedSource, phr),
      m_pStream(new NumberedStream(phr, this)) {}

STDMETHODIMP NumberedSource::Pause() {
    ++m_pauses;
    return CSource::Pause();
}

// RecordingPin

namespace {

// The number in a sample's first four bytes; missing ones count as zero.
DWORD NumberOf(const BYTE* pData, size_t length) {
    DWORD number = 0;
    for (size_t i = 0; i < 4 && i < length; ++i) {
        number |= static_cast<DWORD>(pData[i]) << (8 * i);
    }
    return number;
}

// "segment <start ms>", "sample <n>", "eos", "begin-flush", "end-flush".
std::string EntryText(const SinkRecord::Contents& record, const SinkRecord::Entry& entry) {
    switch (entry.event) {
        case SinkRecord::Event::Segment:
            // Whole milliseconds: a start of 20000 units reads "segment 2".
            return "segment " + std::to_string(record.segments[entry.index] / kUnitsPerSample);
        case SinkRecord::Event::Sample: {
            const std::vector<std::uint8_t>& bytes = record.samples[entry.index].bytes;
            return "sample " + std::to_string(NumberOf(bytes.data(), bytes.size()));
        }
        case SinkRecord::Event::BeginFlush:
            return "begin-flush";
        case SinkRecord::Event::EndFlush:
            return "end-flush";
        case SinkRecord::Event::EndOfStream:
            break;
    }
    return "eos";
}

DWORD Milliseconds(std::chrono::seconds timeout) {
    return static_cast<DWORD>(std::chrono::milliseconds(timeout).count());
}

}  // namespace

RecordingPin::RecordingPin(HRESULT* phr, RecordingSink* pFilter, CCritSec* pLock)
    : CRecordingInputPin(NAME("Recording pin"), pFilter, pLock, phr) {}

// A sample that came in while the pin was stopping is still held.
RecordingPin::~RecordingPin() {
    ReleaseHeld();
}

// The base classes connect only on S_OK, so S_FALSE turns a type down too.
HRESULT RecordingPin::CheckMediaType(const CMediaType* pmt) {
    if (m_refuseTypes) {
        return E_FAIL;
    }
    return *pmt->Type() == MEDIATYPE_Audio && *pmt->Subtype() == MEDIASUBTYPE_PCM ? S_OK : S_FALSE;
}

STDMETHODIMP RecordingPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (FAILED(m_typeListFailure)) {
        return m_typeListFailure;
    }
    return CBaseInputPin::EnumMediaTypes(ppEnum);
}

STDMETHODIMP RecordingPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (FAILED(m_getAllocatorFailure)) {
        *ppAllocator = nullptr;
        return m_getAllocatorFailure;
    }
    return CBaseInputPin::GetAllocator(ppAllocator);
}

STDMETHODIMP RecordingPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    *pProps = m_requirements;
    return S_OK;
}

void RecordingPin::RejectSample(int number, HRESULT hr) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_rejectNumber = number;
    m_rejectResult = hr;
}

void RecordingPin::OnReceive(std::function<void(int)> action) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_onReceive = std::move(action);
}

HRESULT RecordingPin::Admit(IMediaSample* pSample) {
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    // The action runs on a copy, with the mutex free: it may stop the graph, which reaches
    // ReleaseHeld, and that takes the same mutex.
    std::function<void(int)> action;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        action = m_onReceive;
    }
    if (action) {
        action(static_cast<int>(NumberOf(pData, pSample->GetActualDataLength())));
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (static_cast<int>(NumberOf(pData, pSample->GetActualDataLength())) == m_rejectNumber) {
        return m_rejectResult;
    }
    if (m_holdSamples) {
        // The reference keeps the buffer from returning to its allocator. With 2 buffers, holding
        // both makes the source wait for a third.
        pSample->AddRef();
        m_held.push_back(pSample);
    }
    return S_OK;
}

HRESULT RecordingPin::Inactive() {
    // The base decommits the allocator first, so buffers released afterwards are not handed out to
    // a waiting source again.
    const HRESULT hr = CBaseInputPin::Inactive();
    ReleaseHeld();
    return hr;
}

void RecordingPin::ReleaseHeld() {
    std::vector<IMediaSample*> held;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Swapping empties the list under the mutex, so each reference is released once and a
        // repeated call finds nothing. The releases follow outside it, as they run allocator code.
        held.swap(m_held);
    }
    for (IMediaSample* pSample : held) {
        pSample->Release();
    }
}

std::vector<std::string> RecordingPin::Timeline() const {
    const SinkRecord::Contents record = Record().Read();
    std::vector<std::string> timeline;
    for (const SinkRecord::Entry& entry : record.entries) {
        timeline.push_back(EntryText(record, entry));
    }
    return timeline;
}

std::vector<RecordingPin::SampleProperties> RecordingPin::Samples() const {
    std::vector<SampleProperties> samples;
    for (const ReceivedSample& sample : Record().Samples()) {
        samples.push_back({static_cast<LONG>(sample.bytes.size()), sample.discontinuity,
                           sample.syncPoint, sample.timeValid});
    }
    return samples;
}

bool RecordingPin::WaitFor(const std::string& entry, std::chrono::seconds timeout) const {
    // Kept across wake-ups so that each entry is turned into text once; this relies on the record
    // only growing during the wait. An entry recorded before the call counts as well.
    size_t named = 0;  // entries before it are not the one
    return Record().WaitUntil(Milliseconds(timeout), [&](const SinkRecord::Contents& record) {
        for (; named < record.entries.size(); ++named) {
            if (EntryText(record, record.entries[named]) == entry) {
                return true;
            }
        }
        return false;
    });
}

// Counts from the start of the record, not from this call: one recorded sample and one refused
// meet a count of 2.
bool RecordingPin::WaitForReceives(size_t count, std::chrono::seconds timeout) const {
    return Record().WaitUntil(Milliseconds(timeout), [count](const SinkRecord::Contents& record) {
        return record.samples.size() + record.refused >= count;
    });
}

// RecordingSink

RecordingSink::RecordingSink(HRESULT* phr)
    : CBaseFilter(NAME("Recording sink"), nullptr, &m_csFilter, CLSID_RecordingSink),
      m_pPin(new RecordingPin(phr, this, &m_csFilter)) {}

RecordingSink::~RecordingSink() {
    // Deleted here, while the lock member that the pin points to still exists.
    delete m_pPin;
}

}  // namespace tavik::test
