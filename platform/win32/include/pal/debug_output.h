// Where OutputDebugStringW goes. On POSIX by default nowhere, unless the
// environment variable TAVIK_DEBUG_OUTPUT asks for "stderr" or "file:PATH"
// (UTF-8 text, appended); on Windows by default to the debugger, as always.
// Tests install a sink of their own and read every string exactly.
#pragma once

#include <functional>
#include <string>

namespace pal::debug {

// Receives each string passed to OutputDebugStringW, as given (UTF-16).
using Sink = std::function<void(const std::u16string& text)>;

// Installs the process-wide sink; an empty function restores the default (on
// POSIX chosen from TAVIK_DEBUG_OUTPUT again at that moment, and at the
// process's first output). Calls to the sink are serialised.
void SetSink(Sink sink);

}  // namespace pal::debug
