// The filter module's identity, as players, the `tavik` command and the tests
// see it: the class it serves, the filter's name, the results Load gives for
// a file it cannot take, and the registry keys and values it reads.
#pragma once

#include <windows.h>

#include <objbase.h>
#include <widetext.h>

// {2CB115C3-C92A-489E-95FB-02B1358D4C30}
inline constexpr CLSID CLSID_KestrowTavikSource = {
    0x2CB115C3, 0xC92A, 0x489E, {0x95, 0xFB, 0x02, 0xB1, 0x35, 0x8D, 0x4C, 0x30}};
// The class's key under HKEY_CLASSES_ROOT, which registration writes.
inline constexpr WCHAR kKestrowTavikSourceClassKey[] =
    W("CLSID\\{2CB115C3-C92A-489E-95FB-02B1358D4C30}");

// The filter's object name, which is also its registered friendly name.
inline constexpr WCHAR g_wszKestrowTavikSource[] = W("Kestrow Tavik Source Filter");

// Results of IFileSourceFilter::Load besides S_OK and VFW_E_UNSUPPORTED_STREAM
// (not MPEG audio).
inline constexpr HRESULT kLoadNoReader = static_cast<HRESULT>(0xC00D11B0);    // out of memory
inline constexpr HRESULT kLoadCannotOpen = static_cast<HRESULT>(0xC00D11D2);  // file not opened
inline constexpr HRESULT kLoadFileOpenFailed =
    static_cast<HRESULT>(0xC00D001D);  // NS_E_FILE_OPEN_FAILED

// The EC_ERRORABORT result of a stream that the device's suspend ended: the
// power went while frames were being read, and file access stays refused
// until it returns. Delivery stopped after the last whole frame delivered;
// a seek or a new run goes on from there. The filter's own FACILITY_ITF code.
inline constexpr HRESULT kStreamDeviceSuspended = static_cast<HRESULT>(0x8004A001);

// HKEY_LOCAL_MACHINE: 0 turns the power monitor off; absent means on.
inline constexpr WCHAR kPowerSettingKey[] = W("Software\\Kestrow\\DirectShow");
inline constexpr WCHAR kPowerSettingValue[] = W("MonitorPowerStatus");
// HKEY_LOCAL_MACHINE, beside the power setting, read at Load: nonzero reads the
// file's layout exactly (tag frames, frame counts, tags at the end, free
// format); absent or 0 keeps the default reading.
inline constexpr WCHAR kExactLayoutSettingKey[] = W("Software\\Kestrow\\DirectShow");
inline constexpr WCHAR kExactLayoutSettingValue[] = W("ExactLayout");
// HKEY_CURRENT_USER: nonzero delivers one frame per sample; absent means off.
inline constexpr WCHAR kRingToneSettingKey[] = W("Software\\Kestrow\\RingTone");
inline constexpr WCHAR kRingToneSettingValue[] = W("LoadByRingTone");
