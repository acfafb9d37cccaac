// The terminal's stderr as the command shares it: a status line that the
// progress bar redraws in place, and whole lines (the filter's log) that go
// above it without tearing it.
#pragma once

#include <mutex>
#include <string>

namespace tavik::cli {

class StatusLine {
  public:
    static StatusLine& Instance();

    // Replaces the status line.
    void Show(const std::string& text);
    // Takes the status line away.
    void Clear();
    // Writes text that ends in a line feed above the status line.
    void WriteAbove(const std::string& text);

  private:
    std::mutex m_lock;
    std::string m_shown;
};

// Sends the filter's debugger output to stderr, above the status line.
void ShowDiagnosticLog();

}  // namespace tavik::cli
