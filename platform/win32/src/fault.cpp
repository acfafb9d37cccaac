/*
 * Decides at each named site whether a call is to fail, from per-site atomics that need no lock.
 * ShouldFail counts nothing until FailNth, FailAlways or Reset has set g_armed, which then stays
 * set.
 */
#include "pal/fault.h"

#include <atomic>

namespace pal::fault {
namespace {

constexpr int kSites = static_cast<int>(Site::Count);

struct SiteState {
    std::atomic<unsigned> calls{0};
    std::atomic<unsigned> failAt{0};  // call number that fails, 0 for none
    std::atomic<bool> always{false};
};

SiteState g_sites[kSites];
std::atomic<bool> g_armed{false};  // any site armed or counting asked for

SiteState& State(Site site) {
    return g_sites[static_cast<int>(site)];
}

bool CountAndTest(Site site) {
    SiteState& state = State(site);
    const unsigned call = state.calls.fetch_add(1, std::memory_order_relaxed) + 1;
    if (state.always.load(std::memory_order_relaxed)) return true;
    const unsigned at = state.failAt.load(std::memory_order_relaxed);
    return at != 0 && call == at;
}

}  // namespace

void FailNth(Site site, unsigned n) {
    SiteState& state = State(site);
    // n counts from the calls made so far: after 5 calls, n = 2 stores 7, so the sixth call
    // passes, the seventh fails and later ones pass again.
    state.failAt.store(n == 0 ? 0 : state.calls.load() + n);
    g_armed.store(true);
}

void FailAlways(Site site, bool on) {
    State(site).always.store(on);
    g_armed.store(true);
}

unsigned CallCount(Site site) {
    return State(site).calls.load();
}

void Reset() {
    for (SiteState& state : g_sites) {
        state.calls.store(0);
        state.failAt.store(0);
        state.always.store(false);
    }
    g_armed.store(true);  // keep counting from here on
}

bool ShouldFail(Site site) {
    if (!g_armed.load(std::memory_order_relaxed)) return false;
    bool fail = CountAndTest(site);
    // CountAndTest stands left of the || so that AnyAllocation counts this call even when the site
    // itself already fails.
    if (site == Site::TaskMemAlloc || site == Site::ObjectNew)
        fail = CountAndTest(Site::AnyAllocation) || fail;
    return fail;
}

}  // namespace pal::fault
