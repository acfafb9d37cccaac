/*
 * Runs the playback wait as one loop in ticks of up to 100 ms: draw the status, take a key, ask
 * the graph whether it has ended. The loop has two modes, switched by `suspended`. While the graph
 * streams, keys act on it through Act and WaitForCompletion reports the end; after a suspend,
 * PlayOnWhenReady does the waiting until the graph streams again.
 */
#include "player_loop.h"

#include <evcode.h>

#include <algorithm>

#include "interruption.h"
#include "player_status.h"
#include "status_line.h"
#include "terminal_keys.h"

namespace tavik::cli {
namespace {

// How often the status line moves, and Ctrl-C is looked at.
const DWORD kTickMilliseconds = 100;
// Graph times count 100-ns units, so a 10 s jump is 100,000,000.
const int64_t kSecond = 10000000;

int64_t Position(graph::FilterGraph& graph) {
    LONGLONG position = 0;
    return SUCCEEDED(graph.GetCurrentPosition(&position)) ? position : 0;
}

void SeekTo(graph::FilterGraph& graph, int64_t target, int64_t duration) {
    // Back10 at 4 s asks for -6 s and lands on 0; Forward60 near the end lands on the duration.
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    LONGLONG position = std::clamp<int64_t>(target, 0, std::max<int64_t>(0, duration));
    graph.SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                       AM_SEEKING_NoPositioning);
}

// Acts on one key; true when it quits.
bool Act(PlayerKey key, graph::FilterGraph& graph, int64_t duration) {
    const int64_t position = Position(graph);
    switch (key) {
        case PlayerKey::PauseResume:
            if (graph.State() == State_Running) {
                graph.Pause();
            } else {
                graph.Run();
            }
            break;
        case PlayerKey::Back10:
            SeekTo(graph, position - 10 * kSecond, duration);
            break;
        case PlayerKey::Forward10:
            SeekTo(graph, position + 10 * kSecond, duration);
            break;
        case PlayerKey::Back60:
            SeekTo(graph, position - 60 * kSecond, duration);
            break;
        case PlayerKey::Forward60:
            SeekTo(graph, position + 60 * kSecond, duration);
            break;
        case PlayerKey::Start:
            SeekTo(graph, 0, duration);
            break;
        case PlayerKey::Help:
            StatusLine::Instance().WriteAbove(kKeysHelp);
            break;
        case PlayerKey::Quit:
            return true;
        case PlayerKey::None:
            break;
    }
    return false;
}

}  // namespace

PlayerEnd WaitWhilePlaying(graph::FilterGraph& graph, int64_t duration, bool showStatus,
                           PlayOnResume& resume) {
    PlayerEnd end;
    // Keys whenever stdin is a terminal, wherever stdout and stderr go.
    TerminalKeys keys;
    // Declared after `keys`, so destroyed before it: on return the status line is cleared first,
    // then the terminal gets its own settings back.
    PlayerStatus status(showStatus, duration);
    bool suspended = false;
    for (;;) {
        if (keys.TakeContinued()) status.Redraw();
        const PlayerState state = suspended                       ? PlayerState::Suspended
                                  : graph.State() == State_Paused ? PlayerState::Paused
                                                                  : PlayerState::Playing;
        status.Update(Position(graph), state);
        if (suspended) {
            // Only q counts meanwhile: there is nothing to pause or seek in.
            if (keys.Active() && keys.Next(0) == PlayerKey::Quit) {
                end.quit = true;
                return end;
            }
            // WaitForCompletion isn't called in this mode, so the end code is set here by hand.
            if (render::Interrupted()) {
                graph.Abort();
                end.code = EC_USERABORT;
                return end;
            }
            // Supplies this mode's tick, as Next(0) doesn't wait for a first key. False keeps the
            // loop suspended for another turn.
            suspended = !resume.PlayOnWhenReady(graph, kTickMilliseconds);
            continue;
        }
        HRESULT waited = E_ABORT;
        if (keys.Active()) {
            const PlayerKey key = keys.Next(kTickMilliseconds);
            if (key != PlayerKey::None && Act(key, graph, duration)) {
                end.quit = true;
                return end;
            }
            // The tick was already spent waiting for a key, so this only looks; without keys the
            // call below does the waiting.
            waited = graph.WaitForCompletion(0, &end.code);
        } else {
            waited = graph.WaitForCompletion(kTickMilliseconds, &end.code);
        }
        // E_ABORT means the time ran out with the run still going. Another result ends the wait,
        // unless `resume` puts the end down to a suspend.
        if (waited != E_ABORT) {
            if (!resume.EndedBySuspend(graph, end.code)) return end;
            suspended = true;
        }
        // No return here: the end is picked up by WaitForCompletion on a later turn, which also
        // fills end.code.
        if (render::Interrupted()) graph.Abort();
    }
}

}  // namespace tavik::cli
