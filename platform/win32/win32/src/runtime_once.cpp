// On 32-bit x86 the statically linked libgcc registers each DLL's unwind
// tables at load behind a pthread_once, and winpthreads' pthread_once keeps a
// TLS slot and two handles for the calling thread in every copy of it, never
// given back: each load of a DLL kept them after its unload. The DLL's link
// sends the runtime's pthread_once here (--wrap), to the system's one-time
// initialisation, which holds nothing once done.
#include <windows.h>

#include <pthread.h>

#include <cerrno>

static_assert(sizeof(pthread_once_t) == sizeof(INIT_ONCE) &&
                  alignof(pthread_once_t) >= alignof(INIT_ONCE),
              "a pthread_once_t holds an INIT_ONCE");
static_assert(PTHREAD_ONCE_INIT == 0, "an unstarted pthread_once_t reads as INIT_ONCE_STATIC_INIT");

namespace {

BOOL CALLBACK RunRoutine(PINIT_ONCE, PVOID routine, PVOID*) {
    reinterpret_cast<void (*)()>(routine)();
    return TRUE;
}

}  // namespace

extern "C" int __wrap_pthread_once(pthread_once_t* once, void (*routine)()) {
    return InitOnceExecuteOnce(reinterpret_cast<PINIT_ONCE>(once), RunRoutine,
                               reinterpret_cast<PVOID>(routine), nullptr)
               ? 0
               : EINVAL;
}
