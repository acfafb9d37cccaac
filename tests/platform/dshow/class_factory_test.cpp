// The module side of the base classes: factory templates, the class factory
// behind DllGetClassObject, the live-object count behind DllCanUnloadNow,
// aggregation, and DllEntryPoint. This program is the module: it defines the
// template table.
#include <gtest/gtest.h>
#include <streams.h>

#include <ostream>

#include <utility>
#include <vector>

#include "graph_fixture.h"
#include "pal/fault.h"

namespace tavik::test {
namespace {

// Plays the part of a COM server module inside the test program and checks how the base classes
// create, count and unload its objects. The class table links a class identifier to a creation
// function and an optional init routine; DllGetClassObject looks a class up there and returns a
// factory, whose CreateInstance calls that function. Two identifiers are in the table and the
// third is left out to test the refusal. The failing class takes its behaviour from globals, so a
// test sets them before creating anything and the fixture puts them back. Live objects and server
// locks together decide whether the module may unload.
const CLSID CLSID_Aggregatable = {
    0x6B1C3E10, 0x2F4A, 0x4C7E, {0x9A, 0x51, 0x3D, 0x8E, 0x20, 0x11, 0x7C, 0x10}};
const CLSID CLSID_Failing = {
    0x6B1C3E10, 0x2F4A, 0x4C7E, {0x9A, 0x51, 0x3D, 0x8E, 0x20, 0x11, 0x7C, 0x11}};
const CLSID CLSID_Unserved = {
    0x6B1C3E10, 0x2F4A, 0x4C7E, {0x9A, 0x51, 0x3D, 0x8E, 0x20, 0x11, 0x7C, 0x12}};

// An object that may live inside an outer one; IPersist is its interface.
class AggregatableObject : public CUnknown, public IPersist {
  public:
    // A null pUnk makes the object its own owner; otherwise its public IUnknown calls go to the
    // outer object.
    AggregatableObject(LPUNKNOWN pUnk, HRESULT* phr)
        : CUnknown(NAME("Aggregatable object"), pUnk, phr) {}

    // Supplies the public QueryInterface, AddRef and Release, which forward to the owner. The
    // class therefore extends only the non-delegating query.
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IPersist) {
            // The cast picks the IPersist part of an object with several bases. GetInterface
            // stores the pointer and adds the caller's reference.
            return GetInterface(static_cast<IPersist*>(this), ppv);
        }
        // Left to the base class, IID_IUnknown yields the object's own IUnknown, the one an outer
        // object must hold.
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID* pClassID) override {
        *pClassID = CLSID_Aggregatable;
        return S_OK;
    }

    static CUnknown* WINAPI CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
        // The object starts with a count of zero; the class factory takes the first reference.
        return new AggregatableObject(pUnk, phr);
    }
};

// How the failing class fails: the object it returns (or none) and the
// status it reports.
bool g_failWithObject = false;
// S_OK means that CreateFailing reports nothing and leaves the caller's status alone.
HRESULT g_failStatus = S_OK;

// Status and object are independent, so a call can return null with no reason, null with a reason,
// or a real object together with a failure.
CUnknown* WINAPI CreateFailing(LPUNKNOWN pUnk, HRESULT* phr) {
    if (g_failStatus != S_OK) {
        *phr = g_failStatus;
    }
    return g_failWithObject ? new AggregatableObject(pUnk, phr) : nullptr;
}

// Keeps the calls in order. The identifier is stored as a pointer, so later comparisons are of
// addresses, not of GUID values.
std::vector<std::pair<BOOL, const CLSID*>> g_initCalls;

void WINAPI RecordInit(BOOL bLoading, const CLSID* rclsid) {
    g_initCalls.emplace_back(bLoading, rclsid);
}

}  // namespace
}  // namespace tavik::test

// Has to be at global scope under this name, since the base classes' DllGetClassObject and
// DllEntryPoint link to it. Only the first entry has an init routine.
CFactoryTemplate g_Templates[] = {
    {W("Aggregatable"), &tavik::test::CLSID_Aggregatable,
     tavik::test::AggregatableObject::CreateInstance, tavik::test::RecordInit, nullptr},
    {W("Failing"), &tavik::test::CLSID_Failing, tavik::test::CreateFailing, nullptr, nullptr},
};
// Taken from the array size, here 2, so a new entry is counted without a second edit.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

namespace tavik::test {
namespace {

// An outer object that counts its references and hands IPersist on to the
// object it aggregates.
class CountingOuter : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        // Answers with the outer object itself, which gives the whole aggregate one identity.
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        if (riid == IID_IPersist && m_pInner != nullptr) {
            // No AddRef here: the inner object's interface counts on its owner, so this call
            // already raises m_cRef.
            return m_pInner->QueryInterface(riid, ppv);
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    // Never deletes, because the object lives on the test's stack; the count is there to be read.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }
    IUnknown* m_pInner = nullptr;  // the inner object's own IUnknown
    LONG m_cRef = 1;
};

class ClassFactoryTest : public DirectShowTest {
  protected:
    // The failure settings are globals shared by the tests in this program, so they are put back
    // even after an early exit.
    ~ClassFactoryTest() override {
        g_failWithObject = false;
        g_failStatus = S_OK;
        pal::fault::Reset();
    }

    // The caller owns the returned reference. EXPECT is used because a fatal ASSERT cannot return
    // from a function that has a result, so a failure is recorded and null comes back.
    IClassFactory* Factory(const CLSID& clsid) {
        IClassFactory* pFactory = nullptr;
        EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)),
                  S_OK);
        return pFactory;
    }
};

struct ClassObjectCase {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const ClassObjectCase& c, std::ostream* os) {
    *os << c.name;
}

class ClassObjectTest : public ClassFactoryTest,
                        public ::testing::WithParamInterface<ClassObjectCase> {};

TEST_P(ClassObjectTest, ServesTheTemplatesClasses) {
    // A non-null dummy, so that the failing cases prove the output was cleared.
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(DllGetClassObject(*GetParam().clsid, *GetParam().iid, &pv), GetParam().expected);
    if (GetParam().expected == S_OK) {
        ASSERT_NE(pv, nullptr);
        // COM interfaces begin with IUnknown, so the pointer can be released without knowing which
        // one was asked for.
        static_cast<IUnknown*>(pv)->Release();
    } else {
        EXPECT_EQ(pv, nullptr);
    }
}

// The failing class still gets a factory, because its creation function does not run until
// CreateInstance.
INSTANTIATE_TEST_SUITE_P(
    Classes, ClassObjectTest,
    ::testing::Values(ClassObjectCase{"Factory", &CLSID_Aggregatable, &IID_IClassFactory, S_OK},
                      ClassObjectCase{"Unknown", &CLSID_Failing, &IID_IUnknown, S_OK},
                      ClassObjectCase{"OtherInterface", &CLSID_Aggregatable, &IID_IPersist,
                                      E_NOINTERFACE},
                      ClassObjectCase{"OtherClass", &CLSID_Unserved, &IID_IClassFactory,
                                      CLASS_E_CLASSNOTAVAILABLE}),
    [](const ::testing::TestParamInfo<ClassObjectCase>& info) { return info.param.name; });

TEST_F(ClassFactoryTest, NoMemoryForAFactory) {
    // The factory is the first object allocated by the call, so it is the one that fails.
    pal::fault::FailNth(pal::fault::Site::ObjectNew, 1);
    void* pv = nullptr;
    EXPECT_EQ(DllGetClassObject(CLSID_Aggregatable, IID_IClassFactory, &pv), E_OUTOFMEMORY);
    EXPECT_EQ(pv, nullptr);
}

TEST_F(ClassFactoryTest, TheModuleUnloadsOnlyWithNothingAlive) {
    // Also a precondition: an object left alive by an earlier test would show up here.
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    IClassFactory* pFactory = Factory(CLSID_Aggregatable);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);

    IPersist* pObject = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&pObject)),
              S_OK);
    // The lock belongs to the module, not to this factory. It outlives the Release below and is
    // undone later through a different factory.
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    pFactory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the object and the lock

    pObject->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the lock
    pFactory = Factory(CLSID_Aggregatable);
    ASSERT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST_F(ClassFactoryTest, CreatesAnObjectWithOneReferenceForTheCaller) {
    IClassFactory* pFactory = Factory(CLSID_Aggregatable);
    IPersist* pObject = nullptr;
    ASSERT_EQ(pFactory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&pObject)),
              S_OK);
    pFactory->Release();
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(pObject->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_Aggregatable);
    const LONG objects = CBaseObject::ObjectsActive();
    // Zero shows that the caller's reference was the only one and that the factory kept none for
    // itself.
    EXPECT_EQ(pObject->Release(), 0u);
    EXPECT_EQ(CBaseObject::ObjectsActive(), objects - 1);
}

TEST_F(ClassFactoryTest, AnAggregatedObjectForwardsToItsOuterObject) {
    IClassFactory* pFactory = Factory(CLSID_Aggregatable);
    CountingOuter outer;
    void* pv = nullptr;
    // An outer object gets only the inner one's own IUnknown.
    EXPECT_EQ(pFactory->CreateInstance(&outer, IID_IPersist, &pv), E_NOINTERFACE);
    // IUnknown is the only interface accepted here, because any other would already count on the
    // outer object before it knows the inner one.
    ASSERT_EQ(pFactory->CreateInstance(&outer, IID_IUnknown, &pv), S_OK);
    pFactory->Release();
    outer.m_pInner = static_cast<IUnknown*>(pv);
    // Creating the inner object adds no reference to the outer one; otherwise the two would keep
    // each other alive.
    EXPECT_EQ(outer.m_cRef, 1);

    // Through the outer object: the inner's interface counts on the outer.
    IPersist* pPersist = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IPersist, reinterpret_cast<void**>(&pPersist)), S_OK);
    // The inner object's AddRef went to the outer one, from 1 to 2. The identity query below
    // raises it to 3, and the two releases bring it back to 1.
    EXPECT_EQ(outer.m_cRef, 2);
    // The aggregate's identity is the outer object.
    IUnknown* pIdentity = nullptr;
    ASSERT_EQ(pPersist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)), S_OK);
    EXPECT_EQ(pIdentity, &outer);
    pIdentity->Release();
    pPersist->Release();
    EXPECT_EQ(outer.m_cRef, 1);

    // The inner's own IUnknown stays its identity and owns its lifetime.
    IUnknown* pInnerAgain = nullptr;
    ASSERT_EQ(outer.m_pInner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pInnerAgain)),
              S_OK);
    EXPECT_EQ(pInnerAgain, outer.m_pInner);
    pInnerAgain->Release();
    // The inner object's own IUnknown does not forward, so this reaches zero and deletes the
    // object while the outer count stays at 1.
    EXPECT_EQ(outer.m_pInner->Release(), 0u);
    outer.m_pInner = nullptr;
}

// The first two values configure CreateFailing; expected is what the factory has to pass on.
struct FailedCreation {
    const char* name;
    bool withObject;
    HRESULT status;
    HRESULT expected;
};

void PrintTo(const FailedCreation& c, std::ostream* os) {
    *os << c.name;
}

class FailedCreationTest : public ClassFactoryTest,
                           public ::testing::WithParamInterface<FailedCreation> {};

TEST_P(FailedCreationTest, ReportsTheFailureAndKeepsNothing) {
    g_failWithObject = GetParam().withObject;
    g_failStatus = GetParam().status;
    // Getting the factory succeeds in these cases; the failure belongs to CreateInstance.
    IClassFactory* pFactory = Factory(CLSID_Failing);
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IPersist, &pv), GetParam().expected);
    EXPECT_EQ(pv, nullptr);
    pFactory->Release();
}

// A null object with no reported reason is taken as lack of memory. A reported status wins over
// that default, with or without an object.
INSTANTIATE_TEST_SUITE_P(
    Failures, FailedCreationTest,
    ::testing::Values(FailedCreation{"NoObject", false, S_OK, E_OUTOFMEMORY},
                      FailedCreation{"NoObjectWithStatus", false, E_ACCESSDENIED, E_ACCESSDENIED},
                      // An object whose construction reported a failure is deleted.
                      FailedCreation{"ObjectWithFailure", true, VFW_E_NEEDOWNER, VFW_E_NEEDOWNER}),
    [](const ::testing::TestParamInfo<FailedCreation>& info) { return info.param.name; });

TEST_F(ClassFactoryTest, DllEntryPointRecordsTheModuleAndRunsTheInitRoutines) {
    g_initCalls.clear();
    // An invented handle, which is only stored and compared.
    auto* const module = reinterpret_cast<HINSTANCE>(0x1234);
    EXPECT_TRUE(DllEntryPoint(module, DLL_PROCESS_ATTACH, nullptr));
    EXPECT_EQ(g_hInst, module);
    EXPECT_TRUE(DllEntryPoint(module, DLL_THREAD_ATTACH, nullptr));
    EXPECT_TRUE(DllEntryPoint(module, DLL_THREAD_DETACH, nullptr));
    EXPECT_TRUE(DllEntryPoint(module, DLL_PROCESS_DETACH, nullptr));
    // Only the template that has an init routine; loading, then unloading.
    ASSERT_EQ(g_initCalls.size(), 2u);
    EXPECT_EQ(g_initCalls[0], std::make_pair(BOOL{TRUE}, &CLSID_Aggregatable));
    // A size of 2 shows that the thread notifications ran no routine; the flag goes from TRUE to
    // FALSE in the order of the process events.
    EXPECT_EQ(g_initCalls[1], std::make_pair(BOOL{FALSE}, &CLSID_Aggregatable));
    // Removes the invented handle from the global before other tests run.
    g_hInst = nullptr;
}

TEST_F(ClassFactoryTest, ObjectsActiveCountsEveryBaseObject) {
    // Measured as a difference, so the test does not need a program with no live objects.
    const LONG before = CBaseObject::ObjectsActive();
    {
        HRESULT hr = S_OK;
        Owned<NumberedSource> source(new NumberedSource(&hr));
        // The filter, and its pin with its seeking part.
        EXPECT_EQ(CBaseObject::ObjectsActive(), before + 3);
    }
    // The end of the inner scope gives up the source, and its three counted objects go together.
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
}

}  // namespace
}  // namespace tavik::test
