// The module tests' view of the probes: their files and what they reported.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "log_capture.h"

struct ProbeEvent {
    std::string event;  // "stamped construct", "stamped DllMain(DLL_PROCESS_ATTACH, null)", ...
    HINSTANCE instance;
    std::u16string fileName;  // what GetModuleFileNameW gave inside DllMain
};

std::vector<ProbeEvent>& Journal();
std::vector<std::string> JournalEvents();
void SetAttachAnswer(BOOL answer);
// The journal also goes to stderr, line by line, for a test in a child process.
void EchoJournalToStderr();

// The libraries and programs, from the build.
inline const std::string kStampedProbe = MODULE_PROBE_STAMPED;
inline const std::string kPlainProbe = MODULE_PROBE_PLAIN;
inline const std::string kBareProbe = MODULE_PROBE_BARE;
inline const std::string kTestProgram = MODULE_TESTS_PROGRAM;
inline const std::string kPlatformLibrary = TAVIK_PAL_LIBRARY;

inline std::u16string Wide(const std::string& text) {
    return tavik::test::ToUtf16(text);
}

// An export as the function it is; void (*)() is the one function type
// every other converts to without a warning.
template <typename Function>
Function ExportAs(FARPROC proc) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

// GetModuleFileNameW into a buffer of MAX_PATH, as UTF-8.
std::string ModuleFileName(HMODULE module);
