#include "interruption.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <mutex>

namespace tavik::render {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the handlers use it");

std::atomic<int> g_signal{0};
// The self-pipe: its write end for the handlers, -1 until it exists.
std::atomic<int> g_wakeWrite{-1};
int g_wakeRead = -1;
std::once_flag g_wakeMade;

void MakeWakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    g_wakeRead = ends[0];
    g_wakeWrite.store(ends[1]);
}

void OnSignal(int signal) {
    Interrupt(signal);
}

const int kCaught[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct Previous {
    struct sigaction actions[std::size(kCaught)];
    struct sigaction pipe;
};
Previous g_previous;

}  // namespace

int InterruptingSignal() {
    return g_signal.load();
}

void Interrupt(int signal) {
    const int saved = errno;
    int none = 0;
    g_signal.compare_exchange_strong(none, signal);
    const int wake = g_wakeWrite.load();
    // One byte is enough: the pipe stays readable. A full pipe has one already.
    if (wake >= 0 && write(wake, "", 1) < 0) {
    }
    errno = saved;
}

int InterruptionDescriptor() {
    std::call_once(g_wakeMade, MakeWakePipe);
    // An interruption that came before the pipe existed.
    if (Interrupted()) Interrupt(InterruptingSignal());
    return g_wakeRead;
}

bool WaitForInterruption(int milliseconds) {
    pollfd wake{InterruptionDescriptor(), POLLIN, 0};
    while (!Interrupted() && poll(&wake, 1, milliseconds) < 0 && errno == EINTR) {
    }
    return Interrupted();
}

void ResetInterruption() {
    const int wake = InterruptionDescriptor();
    g_signal.store(0);
    char bytes[64];
    while (read(wake, bytes, sizeof bytes) > 0) {
    }
}

InterruptionCatcher::InterruptionCatcher() {
    InterruptionDescriptor();
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait that the signal breaks returns and looks at the flag.
    for (size_t i = 0; i < std::size(kCaught); ++i) {
        sigaction(kCaught[i], nullptr, &g_previous.actions[i]);
        if (g_previous.actions[i].sa_handler != SIG_IGN) sigaction(kCaught[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &g_previous.pipe);
}

InterruptionCatcher::~InterruptionCatcher() {
    for (size_t i = 0; i < std::size(kCaught); ++i)
        sigaction(kCaught[i], &g_previous.actions[i], nullptr);
    sigaction(SIGPIPE, &g_previous.pipe, nullptr);
}

}  // namespace tavik::render
