// A graph streaming a file through the filter while the system suspends and
// resumes, whatever the system's power events come from: the tests of each
// platform's source send the suspend and the resume their own way and check
// the filter's answer here.
#pragma once

#include <optional>

#include "file_ops_probe.h"
#include "log_capture.h"
#include "source_harness.h"

namespace tavik::test {

class StreamingThroughSuspend {
  public:
    // The graph, the filter loaded from a file of 40 numbered frames; the
    // registry's settings must be cleared before it is made.
    StreamingThroughSuspend();
    // Runs it, its sink holding the first sample, until the monitor has
    // registered for the notifications.
    void Start();

    // With the suspend sent: the monitor says so, the sink lets the stream
    // go on, and the filter ends it without touching the file again; the
    // reader's next file access answers its power-off result.
    void ExpectFileAccessRefused();
    // With the resume sent: file access comes back without a new Run, and a
    // seek to the start plays the whole file.
    void ExpectFileAccessRestored();

  private:
    CMP3Reader& Reader() { return *m_graph.Source().Filter()->m_pReader; }
    bool WaitForPowerFlag(LONG value);
    LONG TellUnderThePinsLock();

    const Bytes m_file;
    SourceGraph m_graph;
    std::optional<FileOpsProbe> m_probe;
    std::optional<LogCapture> m_log;
};

}  // namespace tavik::test
