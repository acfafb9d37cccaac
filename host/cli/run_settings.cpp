/*
 * Switches on either setting through one helper, which hands the platform layer a DWORD of 1 as a
 * value for this process. The two differ only in root, key, value and the name used in the error
 * text.
 */
#include "run_settings.h"

#include <widetext.h>

#include "hresult_text.h"
#include "pal/host_controls.h"
#include "tavik_source_identity.h"

namespace tavik::cli {
namespace {

HRESULT TurnOnForThisRun(HKEY root, LPCWSTR key, LPCWSTR value, const char* name,
                         std::string* error) {
    const DWORD on = 1;
    const auto* bytes = reinterpret_cast<const BYTE*>(&on);
    const LSTATUS status =
        pal::host::SetProcessValue(root, key, value, REG_DWORD, {bytes, bytes + sizeof on});
    // `error` is left untouched on success.
    if (status == ERROR_SUCCESS) return S_OK;
    // Makes a failure HRESULT of the Win32 code: 5, access denied, becomes 0x80070005.
    const HRESULT hr = HRESULT_FROM_WIN32(status);
    *error = std::string("cannot set ") + name + ": " + RegistrationFailureReason(hr);
    return hr;
}

}  // namespace

HRESULT UseRingToneForThisRun(std::string* error) {
    return TurnOnForThisRun(HKEY_CURRENT_USER, kRingToneSettingKey, kRingToneSettingValue,
                            "LoadByRingTone", error);
}

HRESULT UseExactLayoutForThisRun(std::string* error) {
    return TurnOnForThisRun(HKEY_LOCAL_MACHINE, kExactLayoutSettingKey, kExactLayoutSettingValue,
                            "ExactLayout", error);
}

}  // namespace tavik::cli
