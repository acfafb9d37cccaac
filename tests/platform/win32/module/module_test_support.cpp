/*
 * Collects what the probe libraries report, in the order of their calls, and holds the answer
 * their DllMain gives to an attach. Probes call in while they are loaded and unloaded, and the
 * tests read the journal afterwards. With the echo on, each event also goes to stderr.
 */
#include "module_test_support.h"

#include <unistd.h>

#include "probe_journal.h"

namespace {

BOOL g_attachAnswer = TRUE;
bool g_echo = false;

}  // namespace

std::vector<ProbeEvent>& Journal() {
    static auto* journal = new std::vector<ProbeEvent>;  // probes report from static destructors
    return *journal;
}

std::vector<std::string> JournalEvents() {
    std::vector<std::string> events;
    for (const ProbeEvent& entry : Journal()) events.push_back(entry.event);
    return events;
}

void SetAttachAnswer(BOOL answer) {
    g_attachAnswer = answer;
}

void EchoJournalToStderr() {
    g_echo = true;
}

extern "C" void ModuleProbeRecord(const char* event, HINSTANCE instance, LPCWSTR fileName) {
    Journal().push_back(ProbeEvent{event, instance, fileName ? fileName : u""});
    if (!g_echo) return;
    const std::string line = std::string(event) + "\n";
    // One direct write per line needs no flush, which suits reports made while the process is
    // exiting.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

extern "C" BOOL ModuleProbeAttachAnswer(void) {
    return g_attachAnswer;
}

std::string ModuleFileName(HMODULE module) {
    WCHAR path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    return tavik::test::ToUtf8(std::u16string(path, length));
}
