// What a test's sink received, in the order it came: each sample (its bytes,
// whether it had times, its flags), each new segment's start, flushes and
// ends of stream. The streaming thread records while the test reads and
// waits.
#pragma once

#include <streams.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tavik::test {

struct ReceivedSample {
    std::vector<std::uint8_t> bytes;
    bool timeValid = false;
    bool mediaTimeValid = false;
    bool discontinuity = false;
    bool syncPoint = false;
};

// The sample's actual data, whether its times are set, and its flags.
ReceivedSample ReadSample(IMediaSample* pSample);

class SinkRecord {
  public:
    enum class Event { Segment, Sample, BeginFlush, EndFlush, EndOfStream };
    struct Entry {
        Event event;
        // A segment's place in `segments`, a sample's in `samples`.
        std::size_t index;
    };
    struct Contents {
        std::vector<Entry> entries;  // in the order they came
        std::vector<ReceivedSample> samples;
        std::vector<REFERENCE_TIME> segments;  // their starts
        // Samples that came and that the sink refused; they are not recorded.
        std::size_t refused = 0;
        int flushes = 0;  // begun
        int endsOfStream = 0;
    };
    // Each streaming run starts with a new segment. A record keeps the events
    // of every run, or only of the latest, so that a long test's memory stays
    // bounded; the counts are of every run either way.
    enum class Keep { AllRuns, LatestRun };

    explicit SinkRecord(Keep keep = Keep::AllRuns) : m_keep(keep) {}

    void Sample(ReceivedSample sample);
    void Refused();
    void Segment(REFERENCE_TIME start);
    void BeginFlush();
    void EndFlush();
    void EndOfStream();
    // Forgets everything, counts included.
    void Clear();

    Contents Read() const;
    std::vector<ReceivedSample> Samples() const;
    // Every recorded byte, in order.
    std::vector<std::uint8_t> Bytes() const;
    std::vector<REFERENCE_TIME> Segments() const;
    int Flushes() const;
    int EndsOfStream() const;

    // Waits until `done(contents)` holds; false when the time ran out.
    template <typename Predicate>
    bool WaitUntil(DWORD timeoutMs, Predicate done) const {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                  [&] { return done(m_contents); });
    }
    bool WaitForSamples(std::size_t count, DWORD timeoutMs) const;
    bool WaitForEndsOfStream(int count, DWORD timeoutMs) const;

  private:
    // Makes the change under the lock, then wakes the waiters.
    template <typename Change>
    void Update(Change change);

    const Keep m_keep;
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    Contents m_contents;
};

}  // namespace tavik::test
