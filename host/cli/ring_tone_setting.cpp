#include "ring_tone_setting.h"

#include <widetext.h>

#include "hresult_text.h"

namespace tavik::cli {
namespace {

const WCHAR kKey[] = W("Software\\Kestrow\\RingTone");
const WCHAR kValue[] = W("LoadByRingTone");

HRESULT Refused(LSTATUS status, std::string* error) {
    const HRESULT hr = HRESULT_FROM_WIN32(status);
    *error = "cannot set LoadByRingTone: " + RegistrationFailureReason(hr);
    return hr;
}

}  // namespace

HRESULT RingToneSetting::SwitchOn(std::string* error) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &key, &disposition);
    if (status != ERROR_SUCCESS) return Refused(status, error);
    m_createdKey = disposition == REG_CREATED_NEW_KEY;
    DWORD bytes = 0;
    m_hadValue =
        RegQueryValueExW(key, kValue, nullptr, &m_oldType, nullptr, &bytes) == ERROR_SUCCESS;
    if (m_hadValue) {
        m_oldData.resize(bytes);
        m_hadValue = RegQueryValueExW(key, kValue, nullptr, &m_oldType, m_oldData.data(), &bytes) ==
                     ERROR_SUCCESS;
        m_oldData.resize(bytes);
    }
    const DWORD on = 1;
    status =
        RegSetValueExW(key, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegCloseKey(key);
    m_switched = true;
    if (status != ERROR_SUCCESS) {
        Restore();
        return Refused(status, error);
    }
    return S_OK;
}

void RingToneSetting::Restore() {
    if (!m_switched) return;
    m_switched = false;
    if (m_createdKey) {
        RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
        return;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    if (m_hadValue) {
        RegSetValueExW(key, kValue, 0, m_oldType, m_oldData.data(),
                       static_cast<DWORD>(m_oldData.size()));
    } else {
        RegDeleteValueW(key, kValue);
    }
    RegCloseKey(key);
}

}  // namespace tavik::cli
