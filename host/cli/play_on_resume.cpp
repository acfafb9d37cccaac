#include "play_on_resume.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include <evcode.h>
#include <msgqueue.h>
#include <pm.h>

#include "pal/host_controls.h"
#include "tavik_source_identity.h"

namespace tavik::cli {
namespace {

constexpr DWORD kMessageBytes = 1024;
constexpr LONGLONG kUnitsPerMs = 10000;

}  // namespace

void PlayOnResume::Subscribe() {
    MSGQUEUEOPTIONS options{};
    options.dwSize = sizeof options;
    options.dwFlags = MSGQUEUE_ALLOW_BROKEN;
    options.cbMaxMessage = kMessageBytes;
    options.bReadAccess = TRUE;
    m_queue = CreateMsgQueue(nullptr, &options);
    if (m_queue) m_notifications = RequestPowerNotifications(m_queue, PBT_TRANSITION);
    // What came before the subscription: the resume may have come already.
    m_powerOn = pal::host::PowerIsOn();
}

PlayOnResume::~PlayOnResume() {
    if (m_notifications) StopPowerNotifications(m_notifications);
    if (m_queue) CloseMsgQueue(m_queue);
}

bool PlayOnResume::EndedBySuspend(graph::FilterGraph& graph, LONG code) {
    if (code != EC_ERRORABORT) return false;
    const std::vector<graph::GraphEvent> events = graph.Events();
    for (size_t i = events.size(); i-- > m_suspendEvent;) {
        if (events[i].code != EC_ERRORABORT) continue;
        if (static_cast<HRESULT>(events[i].param1) != kStreamDeviceSuspended) return false;
        // Once: the queue stays, whether the subscription worked or not.
        if (!m_queue) Subscribe();
        if (!m_notifications) return false;
        m_suspendEvent = i;
        // A stream played on before the filter has heard of the resume ends
        // again at once; that is still the same suspend.
        FollowPower(0);
        if (m_offSeen) ++m_suspends;
        m_offSeen = false;
        return true;
    }
    return false;
}

void PlayOnResume::FollowPower(DWORD timeoutMs) {
    if (WaitForSingleObject(m_queue, timeoutMs) != WAIT_OBJECT_0) return;
    BYTE message[kMessageBytes];
    DWORD size = 0;
    DWORD flags = 0;
    while (ReadMsgQueue(m_queue, message, sizeof message, &size, 0, &flags)) {
        if (size < offsetof(POWER_BROADCAST, Length)) continue;
        DWORD states = 0;
        std::memcpy(&states, message + offsetof(POWER_BROADCAST, Flags), sizeof states);
        // As the monitor reads them: off states win over POWER_STATE_ON.
        if ((states & (POWER_STATE_SUSPEND | POWER_STATE_UNATTENDED)) != 0) {
            m_powerOn = false;
            m_offSeen = true;
        } else if ((states & POWER_STATE_ON) != 0) {
            m_powerOn = true;
        }
    }
}

bool PlayOnResume::PlayOnWhenReady(graph::FilterGraph& graph, DWORD timeoutMs) {
    FollowPower(timeoutMs);
    if (!m_powerOn || !RendererPlayedOut(graph)) return false;
    PlayOn(graph);
    return true;
}

bool PlayOnResume::RendererPlayedOut(graph::FilterGraph& graph) const {
    // The stream's end went downstream behind the abort; the renderer
    // reports it once it has played out what came before, which the seek
    // would otherwise flush away.
    const std::vector<graph::GraphEvent> events = graph.Events();
    for (size_t i = m_suspendEvent + 1; i < events.size(); ++i) {
        if (events[i].code == EC_COMPLETE || events[i].code == EC_ERRORABORT) return true;
    }
    return false;
}

// The segment's start and the frames delivered since, to the next whole
// millisecond: the filter turns milliseconds into the frame that holds them.
void PlayOnResume::PlayOn(graph::FilterGraph& graph) {
    const render::DeliveryCounts counts = m_delivered();
    const double ms = static_cast<double>(counts.segmentStart) / kUnitsPerMs +
                      counts.secondsSinceSegment * 1000.0;
    LONGLONG position = static_cast<LONGLONG>(std::ceil(ms)) * kUnitsPerMs;
    graph.SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                       AM_SEEKING_NoPositioning);
}

}  // namespace tavik::cli
