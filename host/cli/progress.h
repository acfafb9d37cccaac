// The progress bar of `play`: position against duration and the samples
// delivered, on the terminal's status line, at most a few times a second.
#pragma once

#include <cstdint>

#include "delivery_stats.h"

namespace tavik::cli {

class Progress {
  public:
    // Shows nothing unless `shown`; `duration` in 100-ns units, 0 if unknown.
    Progress(bool shown, int64_t duration) : m_shown(shown), m_duration(duration) {}
    ~Progress() { Clear(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void Update(const render::DeliveryCounts& counts);
    void Clear();

  private:
    const bool m_shown;
    const int64_t m_duration;
};

// The bar's text for a position and a duration (both 100-ns units).
std::string ProgressText(int64_t position, int64_t duration, uint64_t samples);

}  // namespace tavik::cli
