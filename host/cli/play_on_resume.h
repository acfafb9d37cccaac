// A run that the device's suspend ended, played on once the power is back:
// the platform layer's power notifications, one subscription for the run,
// say when; the run goes on where delivery stopped.
#pragma once

#include <windows.h>

#include <functional>

#include "delivery_stats.h"
#include "filter_graph.h"

namespace tavik::cli {

class PlayOnResume {
  public:
    using Delivered = std::function<render::DeliveryCounts()>;

    // `delivered` tells where delivery stopped.
    explicit PlayOnResume(Delivered delivered) : m_delivered(std::move(delivered)) {}
    ~PlayOnResume();
    PlayOnResume(const PlayOnResume&) = delete;
    PlayOnResume& operator=(const PlayOnResume&) = delete;

    // Whether the run, ended with `code`, ended because of a suspend and can
    // be played on; the suspends behind such ends are counted. The first
    // subscribes to the power notifications (while the filter's monitor is
    // still subscribed, so that the layer's source goes on as it was).
    bool EndedBySuspend(graph::FilterGraph& graph, LONG code);
    // Waits up to timeoutMs for the power to be back and the renderer to
    // have played out what it was given before the suspend; then seeks to
    // where delivery stopped, so that the graph streams again, and is true.
    bool PlayOnWhenReady(graph::FilterGraph& graph, DWORD timeoutMs);

    int Suspends() const { return m_suspends; }

  private:
    void Subscribe();
    // Reads what the notifications say until none waits, for up to timeoutMs.
    void FollowPower(DWORD timeoutMs);
    bool RendererPlayedOut(graph::FilterGraph& graph) const;
    void PlayOn(graph::FilterGraph& graph);

    const Delivered m_delivered;
    HANDLE m_queue = nullptr;
    HANDLE m_notifications = nullptr;
    bool m_powerOn = true;
    bool m_offSeen = true;      // a suspend not yet counted: the first is known by its end
    size_t m_suspendEvent = 0;  // the index of the abort among the graph's events
    int m_suspends = 0;
};

}  // namespace tavik::cli
