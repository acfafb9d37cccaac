#include "file_access.h"

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <lodrel_calls.h>

namespace pal::power {
namespace {

struct FileAccessWatch {
    std::mutex lock;
    std::condition_variable changed;
    unsigned abandoned = 0;  // guarded by lock; counts AbandonFileAccessWaits
};

FileAccessWatch& Watch() {
    static FileAccessWatch* watch = new FileAccessWatch;  // lives until exit
    return *watch;
}

void CallsEnded() {
    FileAccessWatch& watch = Watch();
    std::lock_guard<std::mutex> hold(watch.lock);
    watch.changed.notify_all();
}

// The library's count, when a module of this process has loaded it: the
// layer never loads it itself.
struct FileLibrary {
    decltype(&LodrelCallsInProgress) callsInProgress = nullptr;
    decltype(&LodrelSetCallsEndedCallback) setCallsEnded = nullptr;
};

FileLibrary LoadedFileLibrary() {
    FileLibrary library;
    void* module = dlopen("libLodrel.so", RTLD_LAZY | RTLD_NOLOAD);
    if (!module) return library;
    library.callsInProgress =
        reinterpret_cast<decltype(&LodrelCallsInProgress)>(dlsym(module, "LodrelCallsInProgress"));
    library.setCallsEnded = reinterpret_cast<decltype(&LodrelSetCallsEndedCallback)>(
        dlsym(module, "LodrelSetCallsEndedCallback"));
    // Loaded by another module, which keeps it while its reader's calls run.
    dlclose(module);
    if (!library.callsInProgress || !library.setCallsEnded) return {};
    return library;
}

}  // namespace

bool WaitForFileAccessToStop(DWORD timeoutMs) {
    const FileLibrary library = LoadedFileLibrary();
    if (!library.callsInProgress) return true;
    FileAccessWatch& watch = Watch();
    library.setCallsEnded(CallsEnded);
    bool stopped = false;
    {
        std::unique_lock<std::mutex> hold(watch.lock);
        const unsigned abandoned = watch.abandoned;
        watch.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
            return library.callsInProgress() == 0 || watch.abandoned != abandoned;
        });
        stopped = library.callsInProgress() == 0;
    }
    library.setCallsEnded(nullptr);
    return stopped;
}

void AbandonFileAccessWaits() {
    FileAccessWatch& watch = Watch();
    std::lock_guard<std::mutex> hold(watch.lock);
    ++watch.abandoned;
    watch.changed.notify_all();
}

}  // namespace pal::power
