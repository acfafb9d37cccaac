/*
 * Draws the progress bar from the renderer's delivery counts: Update works out the position,
 * ProgressText formats it with a bar of fixed width, and StatusLine puts it on the terminal.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "status_line.h"

namespace tavik::cli {
namespace {

const int kBarWidth = 30;

std::string Clock(int64_t units) {
    // Tenths are cut, and minutes run on past 59: 36012500000 units show as 60:01.2.
    const int64_t tenths = units / 1000000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

}  // namespace

std::string ProgressText(int64_t position, int64_t duration, uint64_t samples) {
    const double fraction =
        duration > 0
            ? std::clamp(static_cast<double>(position) / static_cast<double>(duration), 0.0, 1.0)
            : 0.0;
    const int filled = static_cast<int>(fraction * kBarWidth);
    return Clock(position) + " / " + Clock(duration) + " [" +
           std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] " +
           std::to_string(samples) + " samples";
}

void Progress::Update(const render::DeliveryCounts& counts) {
    if (!m_shown) return;
    // Seconds become 100-ns units here: 2.5 seconds into a segment that starts at 100000000 gives
    // 125000000.
    const int64_t position =
        counts.segmentStart + static_cast<int64_t>(counts.secondsSinceSegment * 1.0e7);
    StatusLine::Instance().Show(ProgressText(position, m_duration, counts.samples));
}

void Progress::Clear() {
    if (m_shown) StatusLine::Instance().Clear();
}

}  // namespace tavik::cli
