// What a renderer has been handed, counted on the streaming thread and read
// from any other (the progress display reads it while the stream runs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tavik::render {

struct DeliveryCounts {
    uint64_t samples = 0;
    uint64_t bytes = 0;
    uint64_t frames = 0;
    int minFramesPerSample = 0;  // 0 before the first sample
    int maxFramesPerSample = 0;
    // Bytes at the ends of samples that make no whole frame.
    uint64_t unframedBytes = 0;
    // Playing time of the frames delivered since the last new segment.
    double secondsSinceSegment = 0;
    int64_t segmentStart = 0;  // 100-ns units, as the last NewSegment gave it
    uint64_t endsOfStream = 0;
    uint64_t flushes = 0;
};

class DeliveryStats {
  public:
    // Counts one sample of `size` bytes.
    void CountSample(const uint8_t* data, size_t size);
    void CountNewSegment(int64_t start);
    void CountFlush();
    void CountEndOfStream();

    DeliveryCounts Snapshot() const;

  private:
    mutable std::mutex m_lock;
    DeliveryCounts m_counts;
    size_t m_freeFormatBytes = 0;  // a free-format stream's frame length, once seen
};

}  // namespace tavik::render
