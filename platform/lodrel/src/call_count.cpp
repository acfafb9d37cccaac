#include "call_count.h"

#include <atomic>

#include <lodrel_calls.h>

namespace lodrel {
namespace {

std::atomic<LONG> g_calls{0};
std::atomic<PFN_LODREL_CALLS_ENDED> g_callsEnded{nullptr};
std::atomic<PFN_LODREL_CALL_HOOK> g_hook{nullptr};

}  // namespace

CallInProgress::CallInProgress() {
    g_calls.fetch_add(1);
    if (const PFN_LODREL_CALL_HOOK hook = g_hook.load()) hook();
}

CallInProgress::~CallInProgress() {
    if (g_calls.fetch_sub(1) != 1) return;
    if (const PFN_LODREL_CALLS_ENDED callback = g_callsEnded.load()) callback();
}

}  // namespace lodrel

LODRELAPI LONG LodrelCallsInProgress(void) {
    return lodrel::g_calls.load();
}

LODRELAPI void LodrelSetCallsEndedCallback(PFN_LODREL_CALLS_ENDED callback) {
    lodrel::g_callsEnded.store(callback);
}

LODRELAPI void LodrelSetCallHook(PFN_LODREL_CALL_HOOK hook) {
    lodrel::g_hook.store(hook);
}
