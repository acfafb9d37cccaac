// How fast a notification travels through a queue and how quickly the power
// monitor reacts to it and stops.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include <windows.h>
#include <msgqueue.h>
#include <pm.h>

#include "mp3_reader.h"
#include "pal/power_manager.h"

namespace {

void WaitForPowerFlag(const CMP3Reader& reader, LONG value) {
    while (reader.m_bPowerOn.load() != value) std::this_thread::yield();
}

void BM_MsgQueueWriteRead(benchmark::State& state) {
    MSGQUEUEOPTIONS options = {sizeof(options), MSGQUEUE_ALLOW_BROKEN, 0, 1024, TRUE};
    HANDLE reader = CreateMsgQueue(nullptr, &options);
    options.bReadAccess = FALSE;
    HANDLE writer = OpenMsgQueue(nullptr, reader, &options);
    BYTE message[28] = {1};
    BYTE buffer[4096];
    DWORD size = 0;
    DWORD flags = 0;
    for (auto _ : state) {
        WriteMsgQueue(writer, message, sizeof(message), 0, 0);
        ReadMsgQueue(reader, buffer, sizeof(buffer), &size, 0, &flags);
    }
    CloseMsgQueue(writer);
    CloseMsgQueue(reader);
}
BENCHMARK(BM_MsgQueueWriteRead);

// From a suspend broadcast until file access is off, and back on.
void BM_MonitorReaction(benchmark::State& state) {
    CMP3Reader reader;
    reader.StartPowerMonitor();
    pal::power::WaitForRegistrations(1, INFINITE);
    for (auto _ : state) {
        pal::power::Suspend();
        WaitForPowerFlag(reader, 0);
        pal::power::On();
        WaitForPowerFlag(reader, 1);
    }
    reader.StopPowerMonitor();
}
BENCHMARK(BM_MonitorReaction)->Unit(benchmark::kMillisecond);

// A stop of a monitor that has been listening for a while: the stop event
// wakes the thread, then the clean-up.
void BM_MonitorStop(benchmark::State& state) {
    CMP3Reader reader;
    for (auto _ : state) {
        state.PauseTiming();
        reader.StartPowerMonitor();
        pal::power::WaitForRegistrations(1, INFINITE);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        state.ResumeTiming();
        reader.StopPowerMonitor();
    }
}
BENCHMARK(BM_MonitorStop)->Unit(benchmark::kMillisecond);

}  // namespace
