// A run of the filter with platform faults armed: the faults are set up and
// cleared around it, and its log is captured, its release included.
#pragma once

#include <string>
#include <vector>

#include "graph_run.h"
#include "log_capture.h"
#include "pal/fault.h"

namespace tavik::reliability {

// Hands a new run to `play`, with every fault site reset so that `play` arms
// the fault it wants; resets them again before the run is released, so that
// the release itself runs unharmed. The lines logged.
template <typename Play>
std::vector<std::string> RunUnderFaults(RendererRun::Wiring wiring, Play play) {
    test::LogCapture log;
    {
        RendererRun run(wiring);
        pal::fault::Reset();
        play(run);
        pal::fault::Reset();
    }
    return log.Lines();
}

}  // namespace tavik::reliability
