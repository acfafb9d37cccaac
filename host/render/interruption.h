// The run's interruption: Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, or an output
// pipe whose reader went away. The handlers only set a flag and make a
// descriptor readable, so that every wait of the run (the player's loop, an
// open that waits for a reader, the sound server's waits) can poll for the
// interruption beside what it waits for, and then end the run as Ctrl-C does:
// the terminal restored and no partial output left.
#pragma once

namespace tavik::render {

// While one exists, those signals interrupt the run instead of ending the
// process; SIGPIPE is ignored, and a write that fails with EPIPE interrupts
// (Interrupt(SIGPIPE)). A signal that was ignored when the command started
// stays ignored (as under nohup). One at a time.
class InterruptionCatcher {
  public:
    InterruptionCatcher();
    ~InterruptionCatcher();
    InterruptionCatcher(const InterruptionCatcher&) = delete;
    InterruptionCatcher& operator=(const InterruptionCatcher&) = delete;
};

// The signal that interrupted the run, the first if several did; 0 until one
// does. Safe in a signal handler, as is Interrupt.
int InterruptingSignal();
inline bool Interrupted() {
    return InterruptingSignal() != 0;
}
// Interrupts the run as `signal` would have.
void Interrupt(int signal);

// A descriptor that is readable once the run is interrupted and stays so;
// poll it, never read it.
int InterruptionDescriptor();
// Waits up to `milliseconds` (-1: for ever) for the interruption; true once interrupted.
bool WaitForInterruption(int milliseconds);

// Clears the interruption, for a process that runs again after one (a test).
void ResetInterruption();

}  // namespace tavik::render
