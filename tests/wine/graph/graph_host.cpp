// The graph host: plays one file through our filter in the system's filter
// graph, as a media player would, and prints what it saw, one fact a line:
//   graph_host CONNECTION FILE [stopped:MS | running:MS]
// CONNECTION: "auto" (intelligent connect to a PCM Sample Grabber), "raw"
// (the grabber takes the compressed frames), or a decoder's friendly name
// (connected by hand). The seek goes through the graph's IMediaSeeking, before
// the run or once the first sample has arrived. Exit status 0 when the graph
// played to its end; the caller compares the figures.
#include <windows.h>

#include <dmoreg.h>
#include <winver.h>
#include <dshow.h>
#include <qedit.h>
#include <qnetwork.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "sample_tally.h"
#include "tavik_source_identity.h"

using Microsoft::WRL::ComPtr;

// In the SDK's strmiids library, though no header of it names them.
EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

namespace {

const GUID kSubtypeMpegLayer3 = {
    0x00000055, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Applies separately to the wait for the first sample and to the event loop, so a run with a
// running seek can take nearly twice as long before it gives up.
constexpr DWORD kDeadlineMs = 30000;

// Declared ahead because TakeDebugString, defined before it, converts wide strings with it.
std::string Utf8(const wchar_t* text);

// The debugger output of the process, the module's lines among it:
// OutputDebugString raises an exception for a debugger, which a vectored
// handler takes first. Never destroyed: when COM has not unloaded the module
// before the program ends, its DETACH line comes at process exit, after the
// program's own statics are gone.
struct DebugLines {
    // The handler runs on whichever thread wrote the debug string, so the streaming threads and
    // main can meet here.
    std::mutex lock;
    std::vector<std::string> lines;
};

DebugLines& Debug() {
    static auto* debug = new DebugLines;
    return *debug;
}

LONG CALLBACK TakeDebugString(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    // Two parameters do not yet prove a debug string: an access violation carries two as well. The
    // pointer is therefore read only after the exception code has matched below.
    if (record.NumberParameters < 2 || record.ExceptionInformation[1] == 0) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto text = record.ExceptionInformation[1];
    std::string line;
    if (record.ExceptionCode == DBG_PRINTEXCEPTION_WIDE_C) {
        line = Utf8(reinterpret_cast<const wchar_t*>(text));
    } else if (record.ExceptionCode == DBG_PRINTEXCEPTION_C) {
        line = reinterpret_cast<const char*>(text);
    } else {
        // Exceptions of other kinds go on to the next handler untouched.
        return EXCEPTION_CONTINUE_SEARCH;
    }
    DebugLines& debug = Debug();
    std::lock_guard<std::mutex> hold(debug.lock);
    debug.lines.push_back(line);
    // Ends the search, so the raising call returns to its caller as if a debugger had taken the
    // string.
    return EXCEPTION_CONTINUE_EXECUTION;
}

std::string Utf8(const wchar_t* text) {
    // With length -1 the size includes the terminator: L"é" gives 3, so the string gets 2
    // characters and the second call writes its zero over the string's own. A failed measurement
    // gives 0 and an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring Wide(const char* text) {
    // The reverse of Utf8, with the same handling of the terminator. The input must be UTF-8, the
    // FILE argument and the decoder's name included.
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(size > 0 ? size - 1 : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    return out;
}

[[noreturn]] void Fail(const char* step, HRESULT hr) {
    // Flushed and then ended by std::exit, which does not unwind main: its COM pointers are not
    // released, and the collected debug lines are not printed. Callable from the seek thread too,
    // where it ends the whole process.
    std::printf("failed %s 0x%08lX\n", step, static_cast<unsigned long>(hr));
    std::fflush(stdout);
    std::exit(1);
}

void Check(HRESULT hr, const char* step) {
    // Only failure codes stop the host. Run, for one, may answer S_FALSE while filters are still
    // changing state, and that passes.
    if (FAILED(hr)) {
        Fail(step, hr);
    }
}

ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
    ComPtr<IEnumPins> pins;
    Check(filter->EnumPins(&pins), "EnumPins");
    ComPtr<IPin> pin;
    // Returns the first pin of the wanted direction, connected or not. ReleaseAndGetAddressOf
    // drops the previous pin before Next overwrites the pointer.
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) {
            return pin;
        }
    }
    // Fail does not return, so the function needs no value here.
    Fail("FindPin", E_FAIL);
}

// A filter by its friendly name, among the DirectShow filters and the audio
// decoder DMOs, as the system device enumerator lists them.
ComPtr<IBaseFilter> FilterByName(const std::wstring& name) {
    ComPtr<ICreateDevEnum> devices;
    Check(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                           IID_PPV_ARGS(&devices)),
          "SystemDeviceEnum");
    // DirectShow filters are searched first, so a name found in both categories gives the filter,
    // not the DMO.
    for (const GUID* category : {&CLSID_LegacyAmFilterCategory, &DMOCATEGORY_AUDIO_DECODER}) {
        ComPtr<IEnumMoniker> monikers;
        // An empty category answers S_FALSE and leaves the enumerator null, so a test for failure
        // alone would let a null pointer into the loop.
        if (devices->CreateClassEnumerator(*category, &monikers, 0) != S_OK) {
            continue;
        }
        ComPtr<IMoniker> moniker;
        while (monikers->Next(1, moniker.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
            ComPtr<IPropertyBag> bag;
            if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
                continue;
            }
            VARIANT friendly;
            VariantInit(&friendly);
            // The type is checked before bstrVal is read, and the comparison is finished before
            // VariantClear frees the string. The clear runs whether or not the name matched.
            const bool match = SUCCEEDED(bag->Read(L"FriendlyName", &friendly, nullptr)) &&
                               friendly.vt == VT_BSTR && name == friendly.bstrVal;
            VariantClear(&friendly);
            if (match) {
                ComPtr<IBaseFilter> filter;
                Check(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&filter)),
                      "BindToObject");
                return filter;
            }
        }
    }
    Fail("FilterByName", VFW_E_NOT_FOUND);
}

// The filters the graph holds besides the named ones: the decoder that
// intelligent connect put in.
void PrintInserted(IFilterGraph* graph, const std::vector<IBaseFilter*>& ours) {
    ComPtr<IEnumFilters> filters;
    Check(graph->EnumFilters(&filters), "EnumFilters");
    ComPtr<IBaseFilter> filter;
    while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
        bool known = false;
        // Matched by pointer value, so `ours` must hold the IBaseFilter pointers that were given
        // to AddFilter.
        for (IBaseFilter* own : ours) {
            known = known || own == filter.Get();
        }
        FILTER_INFO info;
        if (!known && SUCCEEDED(filter->QueryFilterInfo(&info))) {
            std::printf("decoder %s\n", Utf8(info.achName).c_str());
            // QueryFilterInfo adds a reference to the graph it returns; kept, it would hold the
            // graph alive after main's own pointers are gone.
            if (info.pGraph != nullptr) {
                info.pGraph->Release();
            }
        }
    }
}

void PrintTags(IBaseFilter* source) {
    ComPtr<IAMMediaContent> content;
    Check(source->QueryInterface(IID_PPV_ARGS(&content)), "IAMMediaContent");
    using Getter = HRESULT (STDMETHODCALLTYPE IAMMediaContent::*)(BSTR*);
    // A table of member pointers gives the tags one fixed order and one way of printing. The call
    // below goes through Get(), since ComPtr itself has no ->* operator.
    const struct {
        const char* name;
        Getter get;
    } tags[] = {
        {"title", &IAMMediaContent::get_Title},
        {"author", &IAMMediaContent::get_AuthorName},
        {"description", &IAMMediaContent::get_Description},
        {"copyright", &IAMMediaContent::get_Copyright},
        {"base_url", &IAMMediaContent::get_BaseURL},
    };
    for (const auto& tag : tags) {
        BSTR text = nullptr;
        const HRESULT hr = (content.Get()->*tag.get)(&text);
        // Any other answer, S_FALSE included, is printed as its code, so each tag yields a line
        // even when the file lacks it. On S_OK the string belongs to the caller and is freed here.
        if (hr == S_OK) {
            std::printf("tag %s %s\n", tag.name, Utf8(text).c_str());
            SysFreeString(text);
        } else {
            std::printf("tag %s 0x%08lX\n", tag.name, static_cast<unsigned long>(hr));
        }
    }
}

void PrintFormat(ISampleGrabber* grabber) {
    AM_MEDIA_TYPE type{};
    Check(grabber->GetConnectedMediaType(&type), "GetConnectedMediaType");
    // Both the format type and the block's size are checked before the cast. A connection with
    // another format prints no line.
    if (type.formattype == FORMAT_WaveFormatEx && type.cbFormat >= sizeof(WAVEFORMATEX)) {
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
        std::printf("format %lu %u %u\n", static_cast<unsigned long>(wave->nSamplesPerSec),
                    wave->nChannels, wave->wBitsPerSample);
    }
    // GetConnectedMediaType fills in a copy whose format block and pUnk belong to the caller.
    // CoTaskMemFree accepts null, pUnk needs the test.
    CoTaskMemFree(type.pbFormat);
    if (type.pUnk != nullptr) {
        type.pUnk->Release();
    }
}

// What COM reads to load the class: the server's path and threading model,
// and the file version of that file as the version API reads it.
void PrintRegistration() {
    // Called before the filter is created, so these lines are printed even when loading the class
    // then fails.
    const std::wstring server = std::wstring(kKestrowTavikSourceClassKey) + L"\\InprocServer32";
    const wchar_t* key = server.c_str();
    wchar_t path[MAX_PATH] = {};
    // In bytes, not characters. RegGetValueW writes the length it used back into it, which is why
    // it is set anew before the second read. A path that does not fit makes the call fail.
    DWORD size = sizeof(path);
    // Registry calls return plain Win32 codes, which are positive and would pass FAILED; the macro
    // turns 2 into 0x80070002.
    Check(HRESULT_FROM_WIN32(
              RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, path, &size)),
          "InprocServer32");
    wchar_t model[32] = {};
    size = sizeof(model);
    Check(HRESULT_FROM_WIN32(RegGetValueW(HKEY_CLASSES_ROOT, key, L"ThreadingModel", RRF_RT_REG_SZ,
                                          nullptr, model, &size)),
          "ThreadingModel");
    std::printf("server %s\nthreading %s\n", Utf8(path).c_str(), Utf8(model).c_str());
    DWORD handle = 0;
    std::vector<BYTE> block(GetFileVersionInfoSizeW(path, &handle));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // A file without version data gives size 0 and an empty block, which ends the test before the
    // other calls. `info` points into `block`, so it holds only as long as the vector does.
    if (block.empty() || !GetFileVersionInfoW(path, 0, block.size(), block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length)) {
        Fail("file version", HRESULT_FROM_WIN32(GetLastError()));
    }
    // Each 32-bit half packs two numbers: 0x00010002 in the MS half prints as 1.2.
    std::printf("file_version %u.%u.%u.%u\n", HIWORD(info->dwFileVersionMS),
                LOWORD(info->dwFileVersionMS), HIWORD(info->dwFileVersionLS),
                LOWORD(info->dwFileVersionLS));
}

void Seek(IMediaSeeking* seeking, LONGLONG ms) {
    // Milliseconds to the graph's 100-nanosecond units: 1500 becomes 15000000. The stop position
    // is left as it was.
    LONGLONG position = ms * 10000;
    Check(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr,
                                AM_SEEKING_NoPositioning),
          "SetPositions");
}

// Borrowed by the seek thread: both this struct and the interface must outlive it, which main
// ensures by joining the thread before its block ends.
struct SeekRequest {
    IMediaSeeking* seeking;
    LONGLONG ms;
};

DWORD WINAPI SeekThread(void* argument) {
    // The thread does not initialize COM itself; it counts as part of the multithreaded apartment
    // that main set up and keeps until the join.
    const auto* request = static_cast<const SeekRequest*>(argument);
    Seek(request->seeking, request->ms);
    return 0;
}

// Events until EC_COMPLETE or the deadline: GetEvent can give up early, so
// the loop keeps its own time. With a seek under way, the graph's end may come
// while SetPositions is still running: the run ends once both are done.
// Returns whether the graph completed.
bool RunToCompletion(IMediaEvent* events, HANDLE seekThread) {
    const DWORD start = GetTickCount();
    bool seekDone = seekThread == nullptr;
    bool completed = false;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 0x200, that is 512 ms.
    while (GetTickCount() - start < kDeadlineMs) {
        // Polled without waiting, so events are still drained during the seek. seekDone never goes
        // back, so "seeked" is printed at most once.
        if (!seekDone && WaitForSingleObject(seekThread, 0) == WAIT_OBJECT_0) {
            seekDone = true;
            std::printf("seeked\n");
        }
        if (completed && seekDone) {
            return true;
        }
        long code = 0;
        LONG_PTR first = 0;
        LONG_PTR second = 0;
        // The 50 ms wait also bounds how late a finished seek is noticed when no events come.
        if (events->GetEvent(&code, &first, &second, 50) != S_OK) {
            continue;
        }
        // The parameters may own resources, so they are freed for each event, used or not. The
        // code is a plain number and stays usable.
        events->FreeEventParams(code, first, second);
        std::printf("event 0x%lX\n", code);
        // An abort ends the loop even with a seek under way; main then waits for the thread.
        if (code == EC_ERRORABORT || code == EC_USERABORT) {
            return false;
        }
        completed = completed || code == EC_COMPLETE;
    }
    std::printf("deadline\n");
    return false;
}

std::vector<BYTE> ReadWhole(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    // Stream buffer iterators take every byte, where formatted ones would skip white space. A file
    // that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: graph_host CONNECTION FILE [stopped:MS | running:MS]\n");
        // 2 marks wrong usage, apart from the 1 of a failed step or an incomplete run.
        return 2;
    }
    const std::string connection = argv[1];
    const std::wstring path = Wide(argv[2]);
    const std::string seek = argc > 3 ? argv[3] : "";
    const bool raw = connection == "raw";
    const bool seekRunning = seek.rfind("running:", 0) == 0;
    // "running:1500" gives 1500. Without a colon, find returns npos and adding 1 wraps to 0, so a
    // bare "1500" is read whole and, lacking the prefix, seeks before the run.
    const LONGLONG seekMs = seek.empty() ? 0 : std::atoll(seek.c_str() + seek.find(':') + 1);

    // A multithreaded client: the class's ThreadingModel decides whether COM
    // hands it the filter itself.
    AddVectoredExceptionHandler(1, TakeDebugString);
    Check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "CoInitializeEx");
    PrintRegistration();
    {
        // The COM pointers live in this block, so that they are released before CoUninitialize
        // below.
        ComPtr<IBaseFilter> source;
        Check(CoCreateInstance(CLSID_KestrowTavikSource, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&source)),
              "CoCreateInstance");
        ComPtr<IFileSourceFilter> file;
        Check(source.As(&file), "IFileSourceFilter");
        Check(file->Load(path.c_str(), nullptr), "Load");

        ComPtr<IGraphBuilder> graph;
        Check(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&graph)),
              "FilterGraph");
        Check(graph->AddFilter(source.Get(), L"Source"), "AddFilter source");

        ComPtr<IBaseFilter> grabberFilter;
        Check(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&grabberFilter)),
              "SampleGrabber");
        ComPtr<ISampleGrabber> grabber;
        Check(grabberFilter.As(&grabber), "ISampleGrabber");
        AM_MEDIA_TYPE wanted{};
        wanted.majortype = MEDIATYPE_Audio;
        // The subtype decides what intelligent connect must do: PCM makes it find a decoder, while
        // the compressed type can be met by the source directly.
        wanted.subtype = raw ? kSubtypeMpegLayer3 : MEDIASUBTYPE_PCM;
        Check(grabber->SetMediaType(&wanted), "SetMediaType");
        Check(grabber->SetBufferSamples(FALSE), "SetBufferSamples");
        // Only a raw run gets the file's bytes, since decoded samples cannot be found in the file.
        // The tally holds the first sample only for a seek during the run.
        SampleTally tally(raw ? ReadWhole(path) : std::vector<BYTE>{}, seekRunning);
        // 1 selects BufferCB; 0 would select SampleCB, which the tally does not implement.
        Check(grabber->SetCallback(&tally, 1), "SetCallback");
        Check(graph->AddFilter(grabberFilter.Get(), L"Grabber"), "AddFilter grabber");

        ComPtr<IBaseFilter> renderer;
        Check(CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER,
                               IID_PPV_ARGS(&renderer)),
              "NullRenderer");
        Check(graph->AddFilter(renderer.Get(), L"Renderer"), "AddFilter renderer");

        const ComPtr<IPin> audioOut = FindPin(source.Get(), PINDIR_OUTPUT);
        const ComPtr<IPin> grabberIn = FindPin(grabberFilter.Get(), PINDIR_INPUT);
        if (connection == "auto" || raw) {
            Check(graph->Connect(audioOut.Get(), grabberIn.Get()), "Connect");
            PrintInserted(graph.Get(), {source.Get(), grabberFilter.Get(), renderer.Get()});
        } else {
            const ComPtr<IBaseFilter> decoder = FilterByName(Wide(connection.c_str()));
            Check(graph->AddFilter(decoder.Get(), L"Decoder"), "AddFilter decoder");
            // ConnectDirect adds no filters of its own, so the named decoder is the one under
            // test. The null type leaves the format to the two pins.
            Check(graph->ConnectDirect(audioOut.Get(), FindPin(decoder.Get(), PINDIR_INPUT).Get(),
                                       nullptr),
                  "ConnectDirect source");
            Check(graph->ConnectDirect(FindPin(decoder.Get(), PINDIR_OUTPUT).Get(), grabberIn.Get(),
                                       nullptr),
                  "ConnectDirect decoder");
            std::printf("decoder %s\n", connection.c_str());
        }
        Check(graph->ConnectDirect(FindPin(grabberFilter.Get(), PINDIR_OUTPUT).Get(),
                                   FindPin(renderer.Get(), PINDIR_INPUT).Get(), nullptr),
              "ConnectDirect renderer");
        // Read only now, because the grabber has no connected type before its input pin is
        // connected.
        PrintFormat(grabber.Get());

        // No clock: the decoders would otherwise pace their output in real time.
        ComPtr<IMediaFilter> timing;
        Check(graph.As(&timing), "IMediaFilter");
        Check(timing->SetSyncSource(nullptr), "SetSyncSource");

        ComPtr<IMediaSeeking> seeking;
        Check(graph.As(&seeking), "IMediaSeeking");
        LONGLONG duration = 0;
        Check(seeking->GetDuration(&duration), "GetDuration");
        std::printf("duration %lld\n", duration);
        PrintTags(source.Get());

        // Done before Run, so the stream starts at the new position instead of being flushed to
        // it.
        if (!seek.empty() && !seekRunning) {
            Seek(seeking.Get(), seekMs);
        }
        ComPtr<IMediaControl> control;
        Check(graph.As(&control), "IMediaControl");
        ComPtr<IMediaEvent> events;
        Check(
            graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.GetAddressOf())),
            "IMediaEvent");
        Check(control->Run(), "Run");

        HANDLE seekThread = nullptr;
        SeekRequest request{seeking.Get(), seekMs};
        if (seekRunning) {
            // The first sample holds the stream until the seek is under way.
            if (WaitForSingleObject(tally.FirstSample(), kDeadlineMs) != WAIT_OBJECT_0) {
                Fail("first sample", E_FAIL);
            }
            // On its own thread because SetPositions may wait for the streaming thread, which the
            // tally is holding; main has to stay free to release it and to drain the events.
            seekThread = CreateThread(nullptr, 0, SeekThread, &request, 0, nullptr);
            tally.ReleaseHold();
        }
        const bool complete = RunToCompletion(events.Get(), seekThread);
        if (seekThread != nullptr) {
            // After a completed run this returns at once. After an abort or the deadline the
            // thread may still be using `request` and `seeking`, so it is waited for without
            // limit.
            WaitForSingleObject(seekThread, INFINITE);
            CloseHandle(seekThread);
        }
        // Stopped before the tally is read, so the figures printed below are final.
        Check(control->Stop(), "Stop");

        std::printf("samples %lld\n", static_cast<long long>(tally.Samples()));
        std::printf("bytes %lld\n", static_cast<long long>(tally.Bytes()));
        // Prints nothing unless the run was raw, as runs are recorded only against the file's
        // bytes.
        for (const DeliveredRun& run : tally.Runs()) {
            std::printf("run %lld %lld\n", static_cast<long long>(run.offset),
                        static_cast<long long>(run.bytes));
        }
        std::printf("%s\n", complete ? "complete" : "incomplete");
        // The tally is a local declared after the graph and the grabber, so it is destroyed before
        // them. Taking it off here keeps the grabber from using it afterwards.
        Check(grabber->SetCallback(nullptr, 1), "SetCallback none");
        std::fflush(stdout);
        if (!complete) {
            return 1;
        }
    }
    CoUninitialize();
    DebugLines& debug = Debug();
    // Released when main returns, so a debug line raised during process exit can still take the
    // lock.
    std::lock_guard<std::mutex> hold(debug.lock);
    for (const std::string& line : debug.lines) {
        // Printed as captured, with no line feed added.
        std::printf("debug %s", line.c_str());
    }
    return 0;
}
