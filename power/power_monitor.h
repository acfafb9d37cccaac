// The power-state monitor: a thread that follows the device's power
// notifications and switches a reader's power flag off while the device
// suspends or runs unattended, and on again when it powers on. Every guarded
// file access of the reader reads that flag.
#pragma once

#include <atomic>

#include <windows.h>

// The registry setting MonitorPowerStatus of HKEY_LOCAL_MACHINE
// Software\Kestrow\DirectShow; 1 when it cannot be read. Zero turns the
// monitor off.
void ReadMonitorPowerStatus(DWORD* value);

class CPowerMonitor {
  public:
    // The flag is the reader's, which outlives the monitor.
    explicit CPowerMonitor(std::atomic<LONG>* pbPowerOn);
    ~CPowerMonitor();

    CPowerMonitor(const CPowerMonitor&) = delete;
    CPowerMonitor& operator=(const CPowerMonitor&) = delete;

    // Starts the thread when MonitorPowerStatus allows and none is started.
    void Start();
    // Asks the thread to end and waits for it; nothing when none was started.
    void Stop();

    // The running (or ended but not yet stopped) thread, or null.
    HANDLE m_hThread;
    // Set by the thread as its last touch of the monitor, at a normal end.
    HANDLE m_hDone;
    // Written by Stop, read by the thread whenever it wakes.
    std::atomic<LONG> m_bStop;
    // Set by Stop after m_bStop, so that the thread, which sleeps on it and
    // its queue, wakes at once; made by Start and closed by Stop, or at once
    // when the thread cannot be created.
    HANDLE m_hStopEvent;

  private:
    static DWORD WINAPI ThreadProc(LPVOID parameter);
    void CloseStopEvent();
    // The thread's work, up to the done event.
    DWORD Watch();
    // Applies one notification to the power flag.
    void FollowNotification(const BYTE* message, DWORD size);

    std::atomic<LONG>* const m_pbPowerOn;
    // The module of this code, held by the running thread (see Start).
    HMODULE m_hModule;
};
