// The wait of `play` while it plays aloud: the status line and the keys on a
// terminal, acted on through the graph as a player's buttons would.
#pragma once

#include <windows.h>

#include <cstdint>

#include "filter_graph.h"
#include "play_on_resume.h"

namespace tavik::cli {

struct PlayerEnd {
    LONG code = 0;      // the event that ended the run, as WaitForCompletion gives it
    bool quit = false;  // the user stopped it with q
};

// Until the run completes or fails, the user quits or the run is interrupted
// (then the graph is aborted). Keys come from stdin when it is a terminal;
// `showStatus`: the status line on stderr. A run that a suspend ended
// waits, "Suspended", until `resume` plays it on.
PlayerEnd WaitWhilePlaying(graph::FilterGraph& graph, int64_t duration, bool showStatus,
                           PlayOnResume& resume);

}  // namespace tavik::cli
