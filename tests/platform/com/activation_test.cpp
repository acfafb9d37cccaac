/*
 * Activates classes of a real in-process server module through CoCreateInstance and
 * CoGetClassObject and checks results, object counts and the time of loading and unloading. The
 * fixture enters the multithreaded apartment and writes the registry entries that lead COM to the
 * module. The server reports its load, its unload and its unload queries to the debugger output,
 * which the fixture's log capture collects, so tests compare whole sequences of lines. Interface
 * pointers have to be released before COM is closed on the last thread, because that step unloads
 * the module holding their code.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <oaidl.h>
#include <objbase.h>
#include <widetext.h>

#include "log_capture.h"

// Defines the GUIDs of the headers that follow.
#include <initguid.h>

#include "test_server.h"

namespace {

using tavik::test::AsUtf16;
using tavik::test::AsWide;
using tavik::test::ToUtf16;
using tavik::test::ToUtf8;

// Classes registered by single tests.
DEFINE_GUID(CLSID_Unregistered, 0x6E1D2A50, 0x53B7, 0x4C1E, 0x9A, 0x61, 0x3F, 0x0C, 0x55, 0x8B,
            0x21, 0xD4);
// The failure cases write their broken entries under this id, and TearDown removes it again even
// if a test ends early.
DEFINE_GUID(CLSID_Registered, 0x6E1D2A51, 0x53B7, 0x4C1E, 0x9A, 0x61, 0x3F, 0x0C, 0x55, 0x8B, 0x21,
            0xD4);

// The buffer fits the registry form exactly: 32 digits, 4 hyphens and 2 braces make 38 characters,
// and the terminator is the 39th.
std::basic_string<WCHAR> ClassKey(REFCLSID clsid) {
    OLECHAR guid[39];
    StringFromGUID2(clsid, guid, 39);
    return std::basic_string<WCHAR>(W("CLSID\\")) + guid;
}

std::basic_string<WCHAR> ServerKey(REFCLSID clsid) {
    return ClassKey(clsid) + W("\\InprocServer32");
}

// Creates missing parent keys too, so asking for a server key also makes the class key above it.
// ASSERT_EQ returns from the enclosing function, which therefore has to return void. The caller
// closes the key.
void CreateKey(const std::basic_string<WCHAR>& name, HKEY* key) {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, key, nullptr),
              ERROR_SUCCESS);
}

// A null value name addresses the key's default value. For text, `bytes` has to include the
// terminating zero.
void SetDefaultValue(HKEY key, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetValueExW(key, nullptr, 0, type, static_cast<const BYTE*>(data), bytes),
              ERROR_SUCCESS);
}

// What a class's InprocServer32 key holds.
enum class Entry { None, KeyOnly, Path, EmptyPath, NumberValue };

// Writes one registration state, from nothing at all to a complete entry. `path` matters for
// Entry::Path alone. Existing keys are opened rather than replaced, so a test that needs a clean
// state calls Unregister first.
void Register(REFCLSID clsid, Entry entry, const std::string& path = {}) {
    HKEY key = nullptr;
    switch (entry) {
        case Entry::None:
            return;
        case Entry::KeyOnly:
            CreateKey(ClassKey(clsid), &key);
            break;
        case Entry::Path: {
            const std::basic_string<WCHAR> wide = AsWide<WCHAR>(ToUtf16(path));
            CreateKey(ServerKey(clsid), &key);
            // The size is in bytes and counts the terminator: a path of 20 characters takes (20 +
            // 1) * 2 = 42 bytes.
            SetDefaultValue(key, REG_SZ, wide.c_str(),
                            static_cast<DWORD>((wide.size() + 1) * sizeof(OLECHAR)));
            // Without it Windows loads the server into the main apartment and
            // hands the test's multithreaded apartment a proxy.
            ASSERT_EQ(RegSetValueExW(key, W("ThreadingModel"), 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(W("Both")), sizeof(W("Both"))),
                      ERROR_SUCCESS);
            break;
        }
        case Entry::EmptyPath:
            CreateKey(ServerKey(clsid), &key);
            // The value exists but holds just a terminator, which differs from KeyOnly, where the
            // server key itself is absent.
            SetDefaultValue(key, REG_SZ, W(""), sizeof(OLECHAR));
            break;
        case Entry::NumberValue: {
            // A number where a path belongs lets a test tell an unreadable registration from an
            // absent one.
            const DWORD number = 7;
            CreateKey(ServerKey(clsid), &key);
            SetDefaultValue(key, REG_DWORD, &number, sizeof number);
            break;
        }
    }
    if (key != nullptr) RegCloseKey(key);
}

// The server key goes first, since RegDeleteKeyW does not delete a key that still has subkeys.
// Results are ignored because TearDown also calls this for classes that a test never registered.
void Unregister(REFCLSID clsid) {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, ServerKey(clsid).c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, ClassKey(clsid).c_str());
}

const std::string kServerPath = TAVIK_COM_TEST_SERVER;

class Activation : public ::testing::Test {
  protected:
    void SetUp() override {
        // S_OK, and not S_FALSE, means that COM was closed on this thread before, so the one
        // CoUninitialize in TearDown closes it again.
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        Register(CLSID_TestProbe, Entry::Path, kServerPath);
        // Points to the same module as the probe class, so a failure to create it comes from the
        // server's DllGetClassObject and not from the registry lookup.
        Register(CLSID_TestNotServed, Entry::Path, kServerPath);
    }

    void TearDown() override {
        CoUninitialize();  // the last thread leaving COM unloads what is loaded
        for (REFCLSID clsid : {CLSID_TestProbe, CLSID_TestNotServed, CLSID_Registered}) {
            Unregister(clsid);
        }
    }

    // The caller owns the one reference returned. A failed activation is recorded but does not
    // stop the test, as a function with a result cannot use ASSERT_EQ; callers check for null
    // before they use the probe.
    static ITestProbe* CreateProbe() {
        ITestProbe* probe = nullptr;
        EXPECT_EQ(CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_INPROC_SERVER, IID_ITestProbe,
                                   reinterpret_cast<void**>(&probe)),
                  S_OK);
        return probe;
    }

    // The lines of the test server so far.
    std::vector<std::string> ServerLines() const {
        std::vector<std::string> lines = m_log.Lines();
        std::erase_if(lines,
                      [](const std::string& line) { return !line.starts_with("test server:"); });
        return lines;
    }

    // Brings a wide constant of the server into the UTF-8 form in which captured lines are
    // compared.
    static std::string Line(const WCHAR* text) { return ToUtf8(AsUtf16(text)); }

  private:
    // Built with the fixture, before SetUp and the first activation, so the first attach line is
    // captured.
    tavik::test::LogCapture m_log;
};

TEST_F(Activation, LoadsTheServerOnceForAllItsObjects) {
    ITestProbe* first = CreateProbe();
    ITestProbe* second = CreateProbe();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // DllGetClassObject makes a counted factory for an activation. A count of 2 instead of 3 or 4
    // shows that those factories were released.
    EXPECT_EQ(first->LiveObjects(), 2) << "the class factories are gone, the two probes remain";
    EXPECT_EQ(ServerLines(), std::vector<std::string>{Line(kServerAttach)});
    second->Release();
    first->Release();
}

TEST_F(Activation, FreeUnusedLibrariesUnloadsOnlyAnUnusedServer) {
    ITestProbe* probe = CreateProbe();
    ASSERT_NE(probe, nullptr);
    // The probe keeps the count at 1, so the server answers S_FALSE and stays loaded.
    CoFreeUnusedLibraries();
    EXPECT_EQ(ServerLines(),
              (std::vector<std::string>{Line(kServerAttach), Line(kServerCannotUnload)}));
    EXPECT_EQ(probe->LiveObjects(), 1) << "the server is still there";

    probe->Release();
    // With the count at 0 the first call gets S_OK and unloads the module. The second adds no
    // line, because no server is loaded that could be asked.
    CoFreeUnusedLibraries();
    CoFreeUnusedLibraries();  // nothing left to ask
    EXPECT_EQ(ServerLines(),
              (std::vector<std::string>{Line(kServerAttach), Line(kServerCannotUnload),
                                        Line(kServerCanUnload), Line(kServerDetach)}));

    probe = CreateProbe();
    ASSERT_NE(probe, nullptr) << "an unloaded server is loaded again when needed";
    // The counter lives in the module, so it starts from zero with the new load and the probe is
    // the one object counted.
    EXPECT_EQ(probe->LiveObjects(), 1);
    EXPECT_EQ(ServerLines().back(), Line(kServerAttach));
    probe->Release();
}

TEST_F(Activation, HeldClassFactoryKeepsTheServerLoaded) {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(CLSID_TestProbe, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_NE(factory, nullptr);
    // No probe exists yet. The factory alone makes the count 1 and has to keep the module loaded,
    // or the CreateInstance call below would run unloaded code.
    CoFreeUnusedLibraries();
    ITestProbe* probe = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestProbe, reinterpret_cast<void**>(&probe)),
              S_OK);
    // The held factory and the new probe.
    EXPECT_EQ(probe->LiveObjects(), 2);
    probe->Release();
    factory->Release();
    CoFreeUnusedLibraries();
    EXPECT_EQ(ServerLines(),
              (std::vector<std::string>{Line(kServerAttach), Line(kServerCannotUnload),
                                        Line(kServerCanUnload), Line(kServerDetach)}));
}

// Runs both activation functions on each row and expects the same code from them. Rows with
// Entry::None write nothing and rely on what SetUp registered, or on the class being absent.
TEST_F(Activation, FailuresAreReportedWithTheirCodesAndNoObject) {
    struct Case {
        const char* name;
        const CLSID& clsid;
        Entry entry;
        std::string path;
        DWORD context;
        HRESULT expected;
    };
    // An empty path counts as not registered, while a value of the wrong type is a registry read
    // error. A module that cannot be found and one that is no server have separate codes as well.
    // The last row names a class that is registered correctly, but its context leaves out the
    // in-process server.
    const Case kCases[] = {
        {"not registered",
         CLSID_Unregistered,
         Entry::None,
         {},
         CLSCTX_INPROC_SERVER,
         REGDB_E_CLASSNOTREG},
        {"class key without server key",
         CLSID_Registered,
         Entry::KeyOnly,
         {},
         CLSCTX_INPROC_SERVER,
         REGDB_E_CLASSNOTREG},
        {"empty module path",
         CLSID_Registered,
         Entry::EmptyPath,
         {},
         CLSCTX_INPROC_SERVER,
         REGDB_E_CLASSNOTREG},
        {"module path not text",
         CLSID_Registered,
         Entry::NumberValue,
         {},
         CLSCTX_INPROC_SERVER,
         REGDB_E_READREGDB},
        {"module missing", CLSID_Registered, Entry::Path, kServerPath + ".missing",
         CLSCTX_INPROC_SERVER, CO_E_DLLNOTFOUND},
        {"module is not a server", CLSID_Registered, Entry::Path, TAVIK_PAL_LIBRARY,
         CLSCTX_INPROC_SERVER, CO_E_ERRORINDLL},
        {"server does not serve the class",
         CLSID_TestNotServed,
         Entry::None,
         {},
         CLSCTX_INPROC_SERVER,
         CLASS_E_CLASSNOTAVAILABLE},
        {"no in-process server asked for",
         CLSID_TestProbe,
         Entry::None,
         {},
         CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_HANDLER,
         REGDB_E_CLASSNOTREG},
    };
    for (const Case& entry : kCases) {
        SCOPED_TRACE(entry.name);
        Register(entry.clsid, entry.entry, entry.path);
        // Starts out non-null, so a null afterwards proves that the failing call cleared the
        // output. It is set again before the second call for the same reason.
        void* object = &object;
        EXPECT_EQ(CoCreateInstance(entry.clsid, nullptr, entry.context, IID_IUnknown, &object),
                  entry.expected);
        EXPECT_EQ(object, nullptr);
        object = &object;
        EXPECT_EQ(CoGetClassObject(entry.clsid, entry.context, nullptr, IID_IClassFactory, &object),
                  entry.expected);
        EXPECT_EQ(object, nullptr);
        // Removes this row's keys, which the next row would otherwise inherit, since Register adds
        // to what is there.
        Unregister(CLSID_Registered);
    }
}

TEST_F(Activation, TheServersRefusalsArePassedOn) {
    void* object = &object;
    // The class is found and a probe is made, but its QueryInterface does not know IDispatch. The
    // factory then drops its own reference, which destroys the probe.
    EXPECT_EQ(CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_ALL, IID_IDispatch, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    ITestProbe* outer = CreateProbe();
    ASSERT_NE(outer, nullptr);
    object = &object;
    // Aggregation requires asking for IUnknown, so the interface id is acceptable here and the
    // outer object is the reason for the refusal.
    EXPECT_EQ(CoCreateInstance(CLSID_TestProbe, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(object, nullptr);
    object = &object;
    // The class object is a factory, which does not answer for the interface of the objects it
    // makes.
    EXPECT_EQ(
        CoGetClassObject(CLSID_TestProbe, CLSCTX_INPROC_SERVER, nullptr, IID_ITestProbe, &object),
        E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(outer->LiveObjects(), 1) << "nothing was left behind by the refusals";
    outer->Release();
    // Without an output pointer there is nothing to clear, so the code is all that can be checked.
    EXPECT_EQ(
        CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
        E_POINTER);
    EXPECT_EQ(
        CoGetClassObject(CLSID_TestProbe, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, nullptr),
        E_POINTER);
}

TEST_F(Activation, AThreadWithoutComIsRefused) {
    // The fixture's thread is in the multithreaded apartment, but that does not cover a new thread
    // that has not called CoInitializeEx itself.
    std::thread([] {
        void* object = &object;
        EXPECT_EQ(
            CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
        object = &object;
        EXPECT_EQ(CoGetClassObject(CLSID_TestProbe, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, &object),
                  CO_E_NOTINITIALIZED);
        EXPECT_EQ(object, nullptr);
    }).join();
    EXPECT_TRUE(ServerLines().empty()) << "nothing was loaded";
}

TEST_F(Activation, TheLastThreadLeavingComUnloadsTheServers) {
    std::thread([] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CreateProbe()->Release();
        CoUninitialize();
    }).join();
    // The worker closed COM for itself alone, so the module stays loaded although no object is
    // left.
    EXPECT_EQ(ServerLines(), std::vector<std::string>{Line(kServerAttach)})
        << "this thread is still in COM";
    CoUninitialize();
    EXPECT_EQ(ServerLines(), (std::vector<std::string>{Line(kServerAttach), Line(kServerDetach)}));
    // Opens COM again so that the CoUninitialize in TearDown has a matching call.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
}

// Four threads make 100 probes each while a fifth keeps asking for unloads, so loads, unloads and
// activations overlap in changing order. An unload during an activation would show as a failed
// call or a crash.
TEST_F(Activation, ConcurrentActivationsAndUnloadsKeepTheServerConsistent) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread sweeper([&] {
        while (!done.load()) CoFreeUnusedLibraries();
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&] {
            if (CoInitializeEx(nullptr, COINIT_MULTITHREADED) != S_OK) ++failures;
            for (int round = 0; round < kRounds; ++round) {
                ITestProbe* probe = nullptr;
                // The order of the conditions matters: a failed call leaves no probe to ask. Other
                // threads' probes and factories count too, so the count has a lower bound but no
                // exact value.
                if (CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_INPROC_SERVER, IID_ITestProbe,
                                     reinterpret_cast<void**>(&probe)) != S_OK ||
                    probe->LiveObjects() < 1) {
                    ++failures;
                    continue;
                }
                probe->Release();
            }
            CoUninitialize();
        });
    }
    // The sweeper is stopped after the workers are done, which keeps unloads going through all
    // rounds.
    for (std::thread& worker : workers) worker.join();
    done.store(true);
    sweeper.join();
    // Unloads a server whose last probe was released after the sweeper's final pass. This thread
    // is still in COM, so the workers' leaving did not do it.
    CoFreeUnusedLibraries();

    EXPECT_EQ(failures.load(), 0);
    const std::vector<std::string> lines = ServerLines();
    const auto attaches = std::count(lines.begin(), lines.end(), Line(kServerAttach));
    const auto detaches = std::count(lines.begin(), lines.end(), Line(kServerDetach));
    // How often the module is reloaded depends on scheduling, so the number of loads is not fixed.
    EXPECT_GE(attaches, 1);
    EXPECT_EQ(attaches, detaches) << "every load was undone once, nothing is left loaded";
}

}  // namespace
