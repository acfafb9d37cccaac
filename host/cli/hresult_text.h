// HRESULTs as the command shows them: "0x%08X", and the reason in words.
#pragma once

#include <windows.h>

#include <string>

namespace tavik::cli {

std::string HresultHex(HRESULT hr);

// Why IFileSourceFilter::Load refused a file.
std::string LoadFailureReason(HRESULT hr);

// Why DllRegisterServer or DllUnregisterServer failed, or another registry write.
std::string RegistrationFailureReason(HRESULT hr);

// Why a stream ended with EC_ERRORABORT, or why a graph step failed.
std::string StreamFailureReason(HRESULT hr);

}  // namespace tavik::cli
