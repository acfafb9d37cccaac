/*
 * Sets the ring tone value to 1 through the platform layer and turns a refusal into an HRESULT
 * with words.
 */
#include "ring_tone_setting.h"

#include <widetext.h>

#include "hresult_text.h"
#include "pal/host_controls.h"
#include "tavik_source_identity.h"

namespace tavik::cli {

HRESULT UseRingToneForThisRun(std::string* error) {
    const DWORD on = 1;
    // REG_DWORD data goes in as the number's bytes in memory order. On success `error` stays
    // untouched.
    const auto* bytes = reinterpret_cast<const BYTE*>(&on);
    const LSTATUS status =
        pal::host::SetProcessValue(HKEY_CURRENT_USER, kRingToneSettingKey, kRingToneSettingValue,
                                   REG_DWORD, {bytes, bytes + sizeof on});
    if (status == ERROR_SUCCESS) return S_OK;
    const HRESULT hr = HRESULT_FROM_WIN32(status);
    *error = "cannot set LoadByRingTone: " + RegistrationFailureReason(hr);
    return hr;
}

}  // namespace tavik::cli
