// How the probe libraries report to the test program: each call of their
// DllMain and the life of their static object go into the program's journal.
#pragma once

#include <windows.h>

extern "C" {
// Defined and exported by the test program; called by the probes.
void ModuleProbeRecord(const char* event, HINSTANCE instance, LPCWSTR fileName);
// What a probe's DllMain answers to DLL_PROCESS_ATTACH.
BOOL ModuleProbeAttachAnswer(void);
}
