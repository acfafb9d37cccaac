// The power-state monitor: a thread per running reader that follows the
// device's power notifications and switches the reader's file access off while
// the device suspends or runs unattended. CMP3Reader::StartPowerMonitor and
// CMP3Reader::StopPowerMonitor (declared with the reader) drive it.
#pragma once

#include <windows.h>

// The registry setting MonitorPowerStatus of HKEY_LOCAL_MACHINE
// Software\Kestrow\DirectShow; 1 when it cannot be read. Zero turns the
// monitor off.
void ReadMonitorPowerStatus(DWORD* value);

// The monitor thread; its parameter is the CMP3Reader it watches for.
DWORD WINAPI PowerMonitorThread(LPVOID parameter);
