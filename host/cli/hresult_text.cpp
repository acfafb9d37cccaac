/*
 * Turns HRESULTs into short reasons for messages. Each public function first handles the codes
 * that mean something particular in its own context, then hands the rest to CommonReason, which
 * passes wrapped Win32 errors on to SystemReason. The same code can therefore read differently:
 * E_FAIL is a refused file on loading, a failed source on streaming, and a failed filter
 * elsewhere. Unknown codes still get a text, so callers that need the exact value show HresultHex
 * beside it.
 */
#include "hresult_text.h"

#include <vfwmsgs.h>

#include <cstdio>

#include "tavik_source_identity.h"

namespace tavik::cli {
namespace {

// Win32 errors that reach the command through HRESULT_FROM_WIN32.
std::string SystemReason(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
            return "file not found";
        case ERROR_PATH_NOT_FOUND:
            return "path not found";
        case ERROR_ACCESS_DENIED:
            return "access denied";
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return "not enough memory";
        case ERROR_MOD_NOT_FOUND:
            return "the module cannot be loaded";
        case ERROR_PROC_NOT_FOUND:
            return "the module lacks the entry point";
        case ERROR_CANTWRITE:
            return "cannot write";
        case ERROR_CANTREAD:
            return "read error";
        default:
            // The number is kept so that the error can be looked up: ERROR_BADDB gives "system
            // error 1009".
            return "system error " + std::to_string(code);
    }
}

std::string CommonReason(HRESULT hr) {
    switch (hr) {
        case E_OUTOFMEMORY:
            return "not enough memory";
        case E_POINTER:
            return "a null pointer was passed";
        case E_NOTIMPL:
            return "not implemented";
        case E_FAIL:
            return "the filter failed";
        case VFW_E_TYPE_NOT_ACCEPTED:
        case VFW_E_NO_ACCEPTABLE_TYPES:
            return "no media type both pins accept";
        case VFW_E_NOT_CONNECTED:
            return "the pin is not connected";
        case VFW_E_ALREADY_CONNECTED:
            return "the pin is already connected";
        case VFW_E_SIZENOTSET:
        case VFW_E_NO_ALLOCATOR:
            return "no allocator could be agreed";
        case VFW_E_WRONG_STATE:
            return "the filter is in the wrong state";
        default:
            break;
    }
    // Matches failure codes of the Win32 facility, whose low 16 bits are the system error:
    // 0x80070005 passes and HRESULT_CODE yields 5, "access denied". E_OUTOFMEMORY has this form
    // too but is caught by the switch above.
    if ((static_cast<unsigned long>(hr) & 0xFFFF0000ul) == 0x80070000ul) {
        return SystemReason(HRESULT_CODE(hr));
    }
    return "failed";
}

}  // namespace

std::string HresultHex(HRESULT hr) {
    // Ten characters and the terminator fit. The cast makes a negative HRESULT print as its eight
    // hex digits.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string LoadFailureReason(HRESULT hr) {
    switch (hr) {
        case VFW_E_UNSUPPORTED_STREAM:
            return "not a valid MPEG audio stream";
        case kLoadCannotOpen:
            return "cannot open the file";
        case kLoadFileOpenFailed:
            return "the file could not be read";
        case kLoadNoReader:
            return "not enough memory for the reader";
        case E_FAIL:
            return "the filter refused the file";
        default:
            return CommonReason(hr);
    }
}

std::string RegistrationFailureReason(HRESULT hr) {
    // Comes before CommonReason, which would say only "cannot write" without naming the registry.
    if (hr == HRESULT_FROM_WIN32(ERROR_CANTWRITE)) return "the registry cannot be written";
    return CommonReason(hr);
}

std::string StreamFailureReason(HRESULT hr) {
    switch (hr) {
        case E_FAIL:
            return "the source failed while streaming";
        case E_POINTER:
            return "the source had no buffer to stream with";
        case kStreamDeviceSuspended:
            return "the device was suspended";
        default:
            return CommonReason(hr);
    }
}

}  // namespace tavik::cli
