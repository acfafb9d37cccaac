/*
 * Logs one line with the module's path and file version when the module is loaded or unloaded. The
 * path leads to the version resource, which is copied into task memory and queried for its fixed
 * block. A step that fails ends the routine without a line, so a missing version never disturbs
 * the caller.
 */
#include <objbase.h>
#include <widetext.h>

#include "log_message.h"
#include "module_entry.h"

namespace {

constexpr int kLineChars = 520;

// Task memory for the version block, freed on every path.
class VersionBlock {
  public:
    explicit VersionBlock(DWORD size) : m_pData(CoTaskMemAlloc(size)) {}
    ~VersionBlock() { CoTaskMemFree(m_pData); }
    VersionBlock(const VersionBlock&) = delete;
    VersionBlock& operator=(const VersionBlock&) = delete;
    void* Data() const { return m_pData; }

  private:
    void* const m_pData;
};

}  // namespace

void LogModuleVersion(HINSTANCE hInstance, DWORD dwReason) {
    if (hInstance == nullptr) {
        return;
    }
    WCHAR path[MAX_PATH];
    if (GetModuleFileNameW(hInstance, path, MAX_PATH) == 0) {
        return;
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0) {
        return;
    }
    VersionBlock block(size);
    if (block.Data() == nullptr) {
        return;
    }
    // `VerQueryValueW` points this into `block`'s memory, so `block` has to outlive the formatting
    // below.
    VS_FIXEDFILEINFO* pInfo = nullptr;
    UINT infoLength = 0;
    if (!GetFileVersionInfoW(path, 0, size, block.Data()) ||
        !VerQueryValueW(block.Data(), W("\\"), reinterpret_cast<LPVOID*>(&pInfo), &infoLength) ||
        pInfo == nullptr) {
        return;
    }
    LPCWSTR format = nullptr;
    if (dwReason == DLL_PROCESS_ATTACH) {
        format = W("ATTACH: %s v%d,%02d,%04d,%d");
    } else if (dwReason == DLL_PROCESS_DETACH) {
        format = W("DETACH: %s v%d,%02d,%04d,%d");
    } else {
        return;
    }
    WCHAR line[kLineChars];
    // Each half of the two version DWORDs is one field: 0x00010002 and 0x00030004 give
    // "v1,02,0003,4".
    wsprintfW(line, format, path, HIWORD(pInfo->dwFileVersionMS), LOWORD(pInfo->dwFileVersionMS),
              HIWORD(pInfo->dwFileVersionLS), LOWORD(pInfo->dwFileVersionLS));
    LogMessage(line);
}
