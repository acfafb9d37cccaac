#include "held_file_call.h"

#include <atomic>
#include <cstdlib>

#include <lodrel.h>
#include <lodrel_calls.h>
#include <widetext.h>

namespace tavik::test {
namespace {

std::atomic<HeldFileCall*> g_holder{nullptr};
// The next call into the library is the one held; the others pass.
std::atomic<bool> g_armed{false};

}  // namespace

HeldFileCall::HeldFileCall() : m_released(m_release.get_future().share()) {
    HeldFileCall* none = nullptr;
    if (!g_holder.compare_exchange_strong(none, this)) std::abort();
    FileSourceOps ops{};
    if (!SetupFileSourcePointers(&ops, 4)) std::abort();
    g_armed = true;
    LodrelSetCallHook(Hook);
    // The hook runs before the call's work: a name that opens nothing serves.
    m_thread = std::thread([ops] { ops.pfnOpen(W("held-call-opens-nothing"), "rb"); });
    m_entered.get_future().wait();
}

HeldFileCall::~HeldFileCall() {
    Release();
    m_thread.join();
    LodrelSetCallHook(nullptr);
    g_holder = nullptr;
}

void HeldFileCall::Release() {
    if (m_releasedOnce) return;
    m_releasedOnce = true;
    m_release.set_value();
}

void HeldFileCall::Hook() {
    if (!g_armed.exchange(false)) return;
    HeldFileCall& holder = *g_holder.load();
    holder.m_entered.set_value();
    holder.m_released.wait();
}

}  // namespace tavik::test
