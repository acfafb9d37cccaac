/*
 * Keeps running delivery totals under one mutex, so that Snapshot copies them out without ever
 * showing a half-counted sample.
 */
#include "delivery_stats.h"

#include <algorithm>

#include "mpeg_frame.h"

namespace tavik::render {

void DeliveryStats::CountSample(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    const FrameSplit split = SplitIntoFrames(data, size, m_freeFormatBytes);
    // Read before the increment: the first sample sets the minimum, which std::min would otherwise
    // hold at its initial 0.
    const bool first = m_counts.samples == 0;
    ++m_counts.samples;
    m_counts.bytes += size;
    m_counts.frames += static_cast<uint64_t>(split.frames);
    m_counts.minFramesPerSample =
        first ? split.frames : std::min(m_counts.minFramesPerSample, split.frames);
    m_counts.maxFramesPerSample =
        first ? split.frames : std::max(m_counts.maxFramesPerSample, split.frames);
    // Splitting stops where no whole frame follows: 1000 bytes starting with just two 417-byte
    // frames add 166.
    m_counts.unframedBytes += size - split.framedBytes;
    m_counts.secondsSinceSegment += split.seconds;
}

void DeliveryStats::CountNewSegment(int64_t start) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_counts.segmentStart = start;
    m_counts.secondsSinceSegment = 0;
}

void DeliveryStats::CountFlush() {
    std::lock_guard<std::mutex> hold(m_lock);
    // The playing time stays; only a new segment zeroes it.
    ++m_counts.flushes;
}

void DeliveryStats::CountEndOfStream() {
    std::lock_guard<std::mutex> hold(m_lock);
    ++m_counts.endsOfStream;
}

DeliveryCounts DeliveryStats::Snapshot() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_counts;
}

}  // namespace tavik::render
