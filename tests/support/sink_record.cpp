/*
 * Keeps one Contents under m_lock as the log of a stream. The recording methods hand their change
 * to Update, which applies it under the lock and wakes the waiters, whose predicates are then
 * tested again. Readers get copies, so a test can examine them while the streaming thread goes on
 * recording.
 */
#include "sink_record.h"

#include <utility>

namespace tavik::test {
namespace {

using Contents = SinkRecord::Contents;
using Event = SinkRecord::Event;

void Add(Contents& c, Event event, std::size_t index) {
    c.entries.push_back({event, index});
}

}  // namespace

ReceivedSample ReadSample(IMediaSample* pSample) {
    ReceivedSample received;
    BYTE* pData = nullptr;
    pSample->GetPointer(&pData);
    received.bytes.assign(pData, pData + pSample->GetActualDataLength());
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    // A sample with a start but no stop time answers with a success code other than S_OK, and
    // still counts as timed.
    received.timeValid = pSample->GetTime(&start, &end) != VFW_E_SAMPLE_TIME_NOT_SET;
    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    received.mediaTimeValid = pSample->GetMediaTime(&mediaStart, &mediaEnd) == S_OK;
    // "No" is S_FALSE here, which SUCCEEDED would take for a yes.
    received.discontinuity = pSample->IsDiscontinuity() == S_OK;
    received.syncPoint = pSample->IsSyncPoint() == S_OK;
    return received;
}

template <typename Change>
void SinkRecord::Update(Change change) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        change(m_contents);
    }
    // Notified after the lock is released, so a woken waiter does not at once block on it.
    m_changed.notify_all();
}

void SinkRecord::Sample(ReceivedSample sample) {
    Update([&](Contents& c) {
        // The index is taken before the push: with two samples held, the entry gets 2, the place
        // the new sample then takes.
        Add(c, Event::Sample, c.samples.size());
        c.samples.push_back(std::move(sample));
    });
}

void SinkRecord::Refused() {
    Update([](Contents& c) { ++c.refused; });
}

void SinkRecord::Segment(REFERENCE_TIME start) {
    Update([&](Contents& c) {
        // The three vectors go together, since entries hold indices into the other two. A flush
        // just before this segment thus leaves the entries but stays in the flush count.
        if (m_keep == Keep::LatestRun) {
            c.entries.clear();
            c.samples.clear();
            c.segments.clear();
        }
        Add(c, Event::Segment, c.segments.size());
        c.segments.push_back(start);
    });
}

void SinkRecord::BeginFlush() {
    Update([](Contents& c) {
        Add(c, Event::BeginFlush, 0);
        ++c.flushes;
    });
}

void SinkRecord::EndFlush() {
    Update([](Contents& c) { Add(c, Event::EndFlush, 0); });
}

void SinkRecord::EndOfStream() {
    Update([](Contents& c) {
        Add(c, Event::EndOfStream, 0);
        ++c.endsOfStream;
    });
}

void SinkRecord::Clear() {
    Update([](Contents& c) { c = Contents{}; });
}

SinkRecord::Contents SinkRecord::Read() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_contents;
}

std::vector<ReceivedSample> SinkRecord::Samples() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_contents.samples;
}

std::vector<std::uint8_t> SinkRecord::Bytes() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::uint8_t> bytes;
    for (const ReceivedSample& sample : m_contents.samples) {
        bytes.insert(bytes.end(), sample.bytes.begin(), sample.bytes.end());
    }
    return bytes;
}

std::vector<REFERENCE_TIME> SinkRecord::Segments() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_contents.segments;
}

int SinkRecord::Flushes() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_contents.flushes;
}

int SinkRecord::EndsOfStream() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_contents.endsOfStream;
}

bool SinkRecord::WaitForSamples(std::size_t count, DWORD timeoutMs) const {
    // At least `count`, so samples that came before the wait began suffice. Under Keep::LatestRun
    // a new segment starts this number from zero again.
    return WaitUntil(timeoutMs, [count](const Contents& c) { return c.samples.size() >= count; });
}

bool SinkRecord::WaitForEndsOfStream(int count, DWORD timeoutMs) const {
    return WaitUntil(timeoutMs, [count](const Contents& c) { return c.endsOfStream >= count; });
}

}  // namespace tavik::test
