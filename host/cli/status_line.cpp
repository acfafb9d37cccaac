/*
 * Lets the status line and the log share stderr: one lock covers each write, and m_shown remembers
 * the line on display so that it can be redrawn.
 */
#include "status_line.h"

#include <cstdio>

#include "pal/host_controls.h"
#include "wide_text.h"

namespace tavik::cli {
namespace {

// Carriage return, then erase to the end of the line.
const char kEraseLine[] = "\r\033[K";

}  // namespace

StatusLine& StatusLine::Instance() {
    // The object is never deleted, so its lock and text outlive static destructors.
    static StatusLine* line = new StatusLine;  // used by the log until the process ends
    return *line;
}

void StatusLine::Show(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_lock);
    std::fprintf(stderr, "%s%s", kEraseLine, text.c_str());
    std::fflush(stderr);
    m_shown = text;
}

void StatusLine::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    // With no line on display nothing is written, so repeated calls do no harm.
    if (m_shown.empty()) return;
    std::fprintf(stderr, "%s", kEraseLine);
    std::fflush(stderr);
    m_shown.clear();
}

void StatusLine::WriteAbove(const std::string& text) {
    std::lock_guard<std::mutex> hold(m_lock);
    // The text's closing line feed gives the redrawn status a row of its own.
    if (!m_shown.empty()) std::fputs(kEraseLine, stderr);
    std::fputs(text.c_str(), stderr);
    if (!m_shown.empty()) std::fputs(m_shown.c_str(), stderr);
    std::fflush(stderr);
}

void ShowDiagnosticLog() {
    pal::debug::SetSink(
        [](const std::u16string& text) { StatusLine::Instance().WriteAbove(Utf16ToUtf8(text)); });
}

}  // namespace tavik::cli
