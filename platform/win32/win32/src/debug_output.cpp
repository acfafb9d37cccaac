// The debugger output sink on Windows. OutputDebugString hands its text to
// a debugger by raising DBG_PRINTEXCEPTION_WIDE_C (with the UTF-16 text, on
// systems that have it) or DBG_PRINTEXCEPTION_C (with the text in the ANSI
// code page); while a sink is installed, a vectored handler takes those
// exceptions first, gives the text to the sink and continues the caller.
#include "pal/debug_output.h"

#include <mutex>
#include <string>
#include <vector>

#include <windows.h>

namespace {

std::mutex g_lock;  // serialises the sink's calls and its replacement
pal::debug::Sink g_sink;
PVOID g_handler = nullptr;

// The text of one exception's record, without its terminator. Wide first:
// the narrow form went through the ANSI code page, which loses characters.
std::u16string TextOf(const EXCEPTION_RECORD& record) {
    const ULONG_PTR text = record.ExceptionInformation[1];
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C)
        return std::u16string(reinterpret_cast<const char16_t*>(text));
    const auto* narrow = reinterpret_cast<const char*>(text);
    const int units = MultiByteToWideChar(CP_ACP, 0, narrow, -1, nullptr, 0);
    if (units <= 1) return std::u16string();
    std::vector<WCHAR> wide(units);
    MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide.data(), units);
    return std::u16string(reinterpret_cast<const char16_t*>(wide.data()), units - 1);
}

LONG CALLBACK TakeDebugString(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    const bool debugString = record.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C ||
                             record.ExceptionCode == DBG_PRINTEXCEPTION_C;
    if (!debugString || record.NumberParameters < 2 || record.ExceptionInformation[1] == 0)
        return EXCEPTION_CONTINUE_SEARCH;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_sink) return EXCEPTION_CONTINUE_SEARCH;
    g_sink(TextOf(record));
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

namespace pal::debug {

void SetSink(Sink sink) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_sink = std::move(sink);
    if (g_sink && !g_handler) g_handler = AddVectoredExceptionHandler(1, TakeDebugString);
    if (!g_sink && g_handler) {
        RemoveVectoredExceptionHandler(g_handler);
        g_handler = nullptr;
    }
}

}  // namespace pal::debug
