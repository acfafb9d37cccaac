// Critical sections over a recursive mutex: the owner may enter again, as on
// Windows, and must leave as often as it entered.
#include <mutex>

#include <windows.h>

namespace {

std::recursive_mutex& Lock(LPCRITICAL_SECTION section) {
    return *static_cast<std::recursive_mutex*>(section->Impl);
}

}  // namespace

WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    lpCriticalSection->Impl = new std::recursive_mutex;
}

WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    delete &Lock(lpCriticalSection);
    lpCriticalSection->Impl = nullptr;
}

WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    Lock(lpCriticalSection).lock();
}

WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    return Lock(lpCriticalSection).try_lock() ? TRUE : FALSE;
}

WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
    Lock(lpCriticalSection).unlock();
}
