// The module in a player's hands, song after song, in the system's filter
// graph: each cycle creates the filter, loads the file, connects it to a Null
// Renderer, runs to EC_COMPLETE and releases everything without a stop, as
// players do; then the module is unloaded, by COM or by the host itself:
//   module_cycles cofree|freelibrary CYCLES FILE
// cofree: the class comes from CoCreateInstance (the module registers itself
// for the run) and goes with CoFreeUnusedLibrariesEx; freelibrary: the host
// loads the module, asks its class factory and frees it with FreeLibrary.
// Every cycle the filter must go (DllCanUnloadNow S_OK), the file be closed
// and the module unloaded; after the first cycles the next TlsAlloc index,
// the process's threads and its handles must stay where they were. One line a
// fact; exit status 0 when every check held.
#include <windows.h>

#include <dshow.h>
#include <tlhelp32.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tavik_source_identity.h"

using Microsoft::WRL::ComPtr;

// In the SDK's strmiids library, though no header of it names them.
EXTERN_C const CLSID CLSID_NullRenderer;

namespace {

const wchar_t kModuleName[] = L"tavik_source.dll";
constexpr DWORD kPatienceMs = 20000;
// The first cycles may settle what the process keeps for good (Wine's own
// threads, COM's caches); from here on nothing may grow.
constexpr int kSettledCycle = 3;

using CanUnloadNow = HRESULT(STDAPICALLTYPE*)();
using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
using RegisterServer = HRESULT(STDAPICALLTYPE*)();

template <typename Function>
Function Export(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool Fail(int cycle, const char* what, HRESULT hr = S_OK) {
    std::printf("failed cycle %d: %s 0x%08lX\n", cycle, what, static_cast<unsigned long>(hr));
    std::fflush(stdout);
    return false;
}

// What the process holds that a leaking module would make grow.
struct Holdings {
    DWORD nextTlsIndex = 0;
    DWORD threads = 0;
    DWORD handles = 0;
    UINT_PTR nextHandle = 0;

    bool operator==(const Holdings&) const = default;
};

Holdings Measure() {
    Holdings now;
    now.nextTlsIndex = TlsAlloc();
    TlsFree(now.nextTlsIndex);
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) {
            ++now.threads;
        }
    }
    CloseHandle(snapshot);
    GetProcessHandleCount(GetCurrentProcess(), &now.handles);
    // Wine counts no handles; a leak shows there as a new handle's value
    // growing, the lowest free one being taken.
    HANDLE probe = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &probe, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    now.nextHandle = reinterpret_cast<UINT_PTR>(probe);
    CloseHandle(probe);
    return now;
}

void Print(const char* label, int cycle, const Holdings& h) {
    std::printf("%s %d tls %lu threads %lu handles %lu next_handle 0x%llX\n", label, cycle,
                static_cast<unsigned long>(h.nextTlsIndex), static_cast<unsigned long>(h.threads),
                static_cast<unsigned long>(h.handles),
                static_cast<unsigned long long>(h.nextHandle));
}

template <typename Condition>
bool WaitUntil(Condition condition) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > kPatienceMs) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter) {
    ComPtr<IEnumPins> pins;
    ComPtr<IPin> pin;
    if (SUCCEEDED(filter->EnumPins(&pins))) {
        pins->Next(1, &pin, nullptr);
    }
    return pin;
}

bool WaitForCompletion(IMediaEvent* events) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kPatienceMs) {
        long code = 0;
        LONG_PTR first = 0;
        LONG_PTR second = 0;
        if (events->GetEvent(&code, &first, &second, 50) != S_OK) {
            continue;
        }
        events->FreeEventParams(code, first, second);
        if (code == EC_COMPLETE) {
            return true;
        }
        if (code == EC_ERRORABORT || code == EC_USERABORT) {
            return false;
        }
    }
    return false;
}

// Plays the file to its end and lets everything go without a stop, but for
// the renderer: the graph's last reference may go inside the renderer's end
// of stream, and Wine's Null Renderer does not outlive that by itself.
bool PlayOnce(int cycle, IBaseFilter* source, const std::wstring& path,
              ComPtr<IBaseFilter>* renderer) {
    ComPtr<IFileSourceFilter> file;
    HRESULT hr = source->QueryInterface(IID_PPV_ARGS(&file));
    if (SUCCEEDED(hr)) {
        hr = file->Load(path.c_str(), nullptr);
    }
    if (FAILED(hr)) {
        return Fail(cycle, "Load", hr);
    }
    ComPtr<IGraphBuilder> graph;
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
    if (SUCCEEDED(hr)) {
        hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(renderer->ReleaseAndGetAddressOf()));
    }
    if (SUCCEEDED(hr)) {
        hr = graph->AddFilter(source, L"Source");
    }
    if (SUCCEEDED(hr)) {
        hr = graph->AddFilter(renderer->Get(), L"Renderer");
    }
    if (FAILED(hr)) {
        return Fail(cycle, "graph", hr);
    }
    hr = graph->ConnectDirect(FirstPin(source).Get(), FirstPin(renderer->Get()).Get(), nullptr);
    if (FAILED(hr)) {
        return Fail(cycle, "ConnectDirect", hr);
    }
    // No clock: the file plays as fast as it is read.
    ComPtr<IMediaFilter> timing;
    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    graph.As(&timing);
    graph.As(&control);
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf()));
    if (!timing || !control || !events || FAILED(timing->SetSyncSource(nullptr))) {
        return Fail(cycle, "graph interfaces");
    }
    hr = control->Run();
    if (FAILED(hr)) {
        return Fail(cycle, "Run", hr);
    }
    return WaitForCompletion(events.Get()) || Fail(cycle, "no EC_COMPLETE");
}

bool FileClosed(const std::wstring& path) {
    // Only the filter opens it: with it closed, no one shares it.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    CloseHandle(file);
    return true;
}

bool Cycle(int cycle, bool byCom, const std::wstring& path, const std::wstring& modulePath) {
    ComPtr<IBaseFilter> source;
    HMODULE ownLoad = nullptr;
    if (byCom) {
        const HRESULT hr = CoCreateInstance(CLSID_KestrowTavikSource, nullptr, CLSCTX_INPROC_SERVER,
                                            IID_PPV_ARGS(&source));
        if (FAILED(hr)) {
            return Fail(cycle, "CoCreateInstance", hr);
        }
    } else {
        ownLoad = LoadLibraryW(modulePath.c_str());
        const auto getClassObject =
            ownLoad != nullptr ? Export<GetClassObject>(ownLoad, "DllGetClassObject") : nullptr;
        ComPtr<IClassFactory> factory;
        if (getClassObject == nullptr ||
            FAILED(getClassObject(CLSID_KestrowTavikSource, IID_PPV_ARGS(&factory))) ||
            FAILED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&source)))) {
            return Fail(cycle, "class factory");
        }
    }
    const HMODULE module = GetModuleHandleW(kModuleName);
    const auto canUnloadNow =
        module != nullptr ? Export<CanUnloadNow>(module, "DllCanUnloadNow") : nullptr;
    if (canUnloadNow == nullptr) {
        return Fail(cycle, "module not loaded");
    }
    ComPtr<IBaseFilter> renderer;
    if (!PlayOnce(cycle, source.Get(), path, &renderer)) {
        return false;
    }
    source.Reset();
    // The streaming thread ends on its own once the graph has let it go.
    if (!WaitUntil([&] { return canUnloadNow() == S_OK; })) {
        return Fail(cycle, "DllCanUnloadNow stays S_FALSE");
    }
    if (!FileClosed(path)) {
        return Fail(cycle, "the file stays open");
    }
    if (!byCom) {
        FreeLibrary(ownLoad);
    }
    // Without a delay: Wine's CoFreeUnusedLibraries keeps a module of a class
    // that is free-threaded ("Both") for ten minutes after it became unused.
    if (!WaitUntil([byCom] {
            if (byCom) {
                CoFreeUnusedLibrariesEx(0, 0);
            }
            return GetModuleHandleW(kModuleName) == nullptr;
        })) {
        return Fail(cycle, "the module stays loaded");
    }
    return true;
}

// The module's own registration, as regsvr32 would make it, for COM to find.
bool Register(const std::wstring& modulePath, const char* entry) {
    const HMODULE module = LoadLibraryW(modulePath.c_str());
    const auto registerServer = module != nullptr ? Export<RegisterServer>(module, entry) : nullptr;
    const HRESULT hr = registerServer != nullptr ? registerServer() : E_FAIL;
    if (module != nullptr) {
        FreeLibrary(module);
    }
    return SUCCEEDED(hr) || Fail(0, entry, hr);
}

std::wstring Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(size > 0 ? size - 1 : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: module_cycles cofree|freelibrary CYCLES FILE\n");
        return 2;
    }
    const bool byCom = std::string(argv[1]) == "cofree";
    const int cycles = std::atoi(argv[2]);
    // A copy of its own: whether the filter closed the file is seen by
    // opening it unshared, which another program playing it would spoil.
    wchar_t folder[MAX_PATH] = {};
    wchar_t copy[MAX_PATH] = {};
    if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, L"cyc", 0, copy) == 0 ||
        !CopyFileW(Wide(argv[3]).c_str(), copy, FALSE)) {
        std::printf("failed: no copy of %s\n", argv[3]);
        return 1;
    }
    const std::wstring path = copy;
    // The module beside this program's build: found on the DLL search path.
    wchar_t found[MAX_PATH] = {};
    if (SearchPathW(nullptr, kModuleName, nullptr, MAX_PATH, found, nullptr) == 0) {
        std::printf("failed: %ls not on the search path\n", kModuleName);
        return 1;
    }
    const std::wstring modulePath = found;
    // A multithreaded client: there the host sees EC_COMPLETE while the
    // streaming thread is still inside the renderer's end of stream.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        Fail(0, "CoInitializeEx");
        return 1;
    }
    bool ok = !byCom || Register(modulePath, "DllRegisterServer");
    Holdings settled;
    for (int cycle = 1; ok && cycle <= cycles; ++cycle) {
        ok = Cycle(cycle, byCom, path, modulePath);
        if (!ok) {
            break;
        }
        Holdings now = Measure();
        // A streaming thread that has unloaded the module may still be ending.
        if (cycle > kSettledCycle) {
            WaitUntil([&] { return (now = Measure()) == settled; });
        }
        if (cycle == kSettledCycle) {
            settled = now;
        }
        if (cycle <= kSettledCycle || cycle % (cycles / 10 > 0 ? cycles / 10 : 1) == 0 ||
            cycle == cycles) {
            Print("cycle", cycle, now);
        }
        if (cycle > kSettledCycle && !(now == settled)) {
            Print("grown", cycle, now);
            ok = false;
        }
    }
    if (byCom) {
        ok = Register(modulePath, "DllUnregisterServer") && ok;
    }
    CoUninitialize();
    DeleteFileW(copy);
    std::printf("%s\n", ok ? "ok" : "failed");
    return ok ? 0 : 1;
}
