// CBaseFilter and CSource as a graph sees them: interfaces, identity, the
// pins and their identifiers, graph membership, events and the clock.
#include <gtest/gtest.h>
#include <streams.h>

#include <ostream>

#include <string>

#include "graph_fixture.h"

namespace tavik::test {
namespace {

using FilterTest = SourceSinkTest;

// The iid member points at one of the IID constants, which have static storage, so a case can be
// copied freely and stays valid for the whole run.
struct InterfaceCase {
    const char* name;
    const IID* iid;
    HRESULT expected;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const InterfaceCase& c, std::ostream* os) {
    *os << c.name;
}

class FilterInterfaceTest : public SourceSinkTest,
                            public ::testing::WithParamInterface<InterfaceCase> {};

TEST_P(FilterInterfaceTest, AnswersItsInterfaces) {
    // The pointer starts as a non-null dummy, so the null check after a refusal shows that
    // QueryInterface cleared it. Starting from nullptr, that check would pass even if the call
    // never wrote to it.
    void* pv = reinterpret_cast<void*>(1);
    EXPECT_EQ(m_source->QueryInterface(*GetParam().iid, &pv), GetParam().expected);
    if (GetParam().expected == S_OK) {
        ASSERT_NE(pv, nullptr);
        // A successful query adds a reference, which has to be given back. The cast holds for
        // whichever interface was asked for, because each COM interface begins with the three
        // IUnknown methods.
        static_cast<IUnknown*>(pv)->Release();
    } else {
        EXPECT_EQ(pv, nullptr);
    }
}

// The last two interfaces belong to pins, not to the filter, so the filter has to refuse them. The
// names become part of the test names and must therefore be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Interfaces, FilterInterfaceTest,
    ::testing::Values(InterfaceCase{"IUnknown", &IID_IUnknown, S_OK},
                      InterfaceCase{"IPersist", &IID_IPersist, S_OK},
                      InterfaceCase{"IMediaFilter", &IID_IMediaFilter, S_OK},
                      InterfaceCase{"IBaseFilter", &IID_IBaseFilter, S_OK},
                      InterfaceCase{"IAMovieSetup", &IID_IAMovieSetup, S_OK},
                      InterfaceCase{"IPin", &IID_IPin, E_NOINTERFACE},
                      InterfaceCase{"IMediaSeeking", &IID_IMediaSeeking, E_NOINTERFACE}),
    [](const ::testing::TestParamInfo<InterfaceCase>& info) { return info.param.name; });

// COM compares objects by their IUnknown pointer. Pointers to two other interfaces of one object
// may differ, so the test asks for IUnknown by two routes, from the filter and from its
// IAMovieSetup, and compares only those answers.
TEST_F(FilterTest, EveryFaceHasTheSameIdentity) {
    IUnknown* pFromFilter = nullptr;
    IUnknown* pFromSetup = nullptr;
    IAMovieSetup* pSetup = nullptr;
    ASSERT_EQ(m_source->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pFromFilter)), S_OK);
    ASSERT_EQ(m_source->QueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&pSetup)), S_OK);
    ASSERT_EQ(pSetup->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pFromSetup)), S_OK);
    EXPECT_EQ(pFromFilter, pFromSetup);
    pFromSetup->Release();
    pSetup->Release();
    pFromFilter->Release();
}

TEST_F(FilterTest, APinCountsItsReferencesOnTheFilter) {
    // AddRef returns the new count, so this value already includes the reference taken here. If it
    // is 2, the pin's AddRef gives 3, the pin's Release gives 2 and the filter's own Release gives
    // 1. A pin with a count of its own would break that sequence.
    const ULONG before = m_source->AddRef();
    EXPECT_EQ(SourcePin()->AddRef(), before + 1);
    EXPECT_EQ(SourcePin()->Release(), before);
    EXPECT_EQ(m_source->Release(), before - 1);
}

TEST_F(FilterTest, ThePinAnswersItsInterfaces) {
    for (const IID* iid : {&IID_IPin, &IID_IQualityControl, &IID_IMediaSeeking, &IID_IUnknown}) {
        void* pv = nullptr;
        EXPECT_EQ(SourcePin()->QueryInterface(*iid, &pv), S_OK);
        static_cast<IUnknown*>(pv)->Release();
    }
    void* pv = nullptr;
    EXPECT_EQ(SourcePin()->QueryInterface(IID_IMemInputPin, &pv), E_NOINTERFACE);
    // IMemInputPin is how samples are delivered to an input pin, so only the sink's pin offers it.
    // The source's refusal just above gave no reference, which leaves this one to release.
    EXPECT_EQ(SinkPin()->QueryInterface(IID_IMemInputPin, &pv), S_OK);
    static_cast<IUnknown*>(pv)->Release();
}

TEST_F(FilterTest, KnowsItsClassAndStartsStopped) {
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(m_source->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_NumberedSource);
    // The state starts at a value other than the expected one, so the comparison fails if GetState
    // succeeds without writing it.
    FILTER_STATE state = State_Running;
    ASSERT_EQ(m_source->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(m_source->GetPinCount(), 1);
    EXPECT_EQ(m_source->QueryVendorInfo(nullptr), E_NOTIMPL);
}

// S_FALSE is a success code: a caller testing with SUCCEEDED goes on, and one comparing with S_OK
// can tell that nothing was registered.
TEST_F(FilterTest, WithoutSetupDataRegistrationHasNothingToDo) {
    EXPECT_EQ(m_source->Register(), S_FALSE);
    EXPECT_EQ(m_source->Unregister(), S_FALSE);
}

TEST_F(FilterTest, QueryFilterInfoGivesTheNameAndAReferencedGraph) {
    const LONG before = m_graph.References();
    FILTER_INFO info = {};
    ASSERT_EQ(m_source->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.achName)), u"source");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&m_graph));
    EXPECT_EQ(m_graph.References(), before + 1);
    // The graph pointer in the record carries a reference that now belongs to the caller, hence
    // the count of before + 1 above.
    info.pGraph->Release();

    // Leaving the graph clears both the name and the graph pointer. The record is reused with its
    // old contents, so the checks below also show that the second call overwrites them. With a
    // null graph there is nothing to release afterwards.
    ASSERT_EQ(m_graph.RemoveFilter(m_source.get()), S_OK);
    ASSERT_EQ(m_source->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.achName[0], 0);
    EXPECT_EQ(info.pGraph, nullptr);
}

TEST_F(FilterTest, ALongNameIsCutToTheRecord) {
    // MAX_FILTER_NAME is 128 and includes the terminator, so of these 300 characters the first 127
    // are kept.
    const std::u16string longName(300, u'n');
    // The filter is already in the graph as "source"; joining again directly replaces that name.
    ASSERT_EQ(m_source->JoinFilterGraph(&m_graph, reinterpret_cast<LPCWSTR>(longName.c_str())),
              S_OK);
    FILTER_INFO info = {};
    ASSERT_EQ(m_source->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.achName)),
              longName.substr(0, MAX_FILTER_NAME - 1));
    info.pGraph->Release();
}

// The fixture has joined two filters by now, yet the graph's count is still 0. A graph holds
// references on its filters, so counted references back to it would form a cycle that nothing
// releases.
TEST_F(FilterTest, JoiningAGraphHoldsNoReferenceOnIt) {
    EXPECT_EQ(m_graph.References(), 0);
}

TEST_F(FilterTest, EventsGoToTheGraph) {
    EXPECT_EQ(m_source->NotifyEvent(EC_USER, 1, 2), S_OK);
    // A completion names the filter that sends it.
    EXPECT_EQ(m_source->NotifyEvent(EC_COMPLETE, S_OK, 7), S_OK);
    const auto events = m_graph.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].code, EC_USER);
    EXPECT_EQ(events[0].param1, 1);
    EXPECT_EQ(events[0].param2, 2);
    EXPECT_EQ(events[1].code, EC_COMPLETE);
    // The 7 passed as the second parameter has been replaced by the filter's IBaseFilter pointer.
    // The cast to IBaseFilter matters, since another base of the same object may have a different
    // address. EC_USER's parameters, 1 and 2, went through unchanged.
    EXPECT_EQ(events[1].param2,
              reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_source.get())));

    ASSERT_EQ(m_graph.RemoveFilter(m_source.get()), S_OK);
    // Outside a graph there is nobody to take the event, and the caller learns that from
    // E_NOTIMPL.
    EXPECT_EQ(m_source->NotifyEvent(EC_USER, 0, 0), E_NOTIMPL);
}

struct PinIdCase {
    const char* name;
    const char16_t* id;
    HRESULT expected;
};

void PrintTo(const PinIdCase& c, std::ostream* os) {
    *os << c.name;
}

class FindPinTest : public SourceSinkTest, public ::testing::WithParamInterface<PinIdCase> {};

// A source's pins are numbered from 1.
TEST_P(FindPinTest, FindsPinsByNumber) {
    // The dummy start value shows that FindPin clears its result on each failure, including the
    // null identifier that gives E_POINTER.
    IPin* pPin = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(m_source->FindPin(reinterpret_cast<LPCWSTR>(GetParam().id), &pPin),
              GetParam().expected);
    if (GetParam().expected == S_OK) {
        EXPECT_EQ(pPin, SourcePin());
        pPin->Release();
    } else {
        EXPECT_EQ(pPin, nullptr);
    }
}

// The whole identifier has to be a number: "01" is read as 1 and finds the pin, while "1x" is
// refused although it starts with a valid number. "Out" is the pin's name, which the source does
// not accept as an identifier.
INSTANTIATE_TEST_SUITE_P(Ids, FindPinTest,
                         ::testing::Values(PinIdCase{"One", u"1", S_OK},
                                           PinIdCase{"LeadingZero", u"01", S_OK},
                                           PinIdCase{"Two", u"2", VFW_E_NOT_FOUND},
                                           PinIdCase{"Zero", u"0", VFW_E_NOT_FOUND},
                                           PinIdCase{"Empty", u"", VFW_E_NOT_FOUND},
                                           PinIdCase{"PinName", u"Out", VFW_E_NOT_FOUND},
                                           PinIdCase{"NumberAndMore", u"1x", VFW_E_NOT_FOUND},
                                           PinIdCase{"Null", nullptr, E_POINTER}),
                         [](const ::testing::TestParamInfo<PinIdCase>& info) {
                             return info.param.name;
                         });

TEST_F(FilterTest, AFilterFindsItsPinsByName) {
    IPin* pPin = nullptr;
    ASSERT_EQ(m_sink->FindPin(W("In"), &pPin), S_OK);
    EXPECT_EQ(pPin, SinkPin());
    pPin->Release();
    // The sink goes by name, so the number that works on the source finds nothing here. The failed
    // call hands out no reference to release.
    EXPECT_EQ(m_sink->FindPin(W("1"), &pPin), VFW_E_NOT_FOUND);
}

TEST_F(FilterTest, PinsDescribeThemselves) {
    LPWSTR id = nullptr;
    // QueryId allocates the string with the COM task allocator and the caller frees it. The
    // identifier is what FindPin accepts, so for the source it is "1" although the pin's name is
    // "Out".
    ASSERT_EQ(SourcePin()->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(id)), u"1");
    CoTaskMemFree(id);
    ASSERT_EQ(SinkPin()->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(id)), u"In");
    CoTaskMemFree(id);

    PIN_INFO info = {};
    ASSERT_EQ(SourcePin()->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.achName)), u"Out");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(m_source.get()));
    // The filter pointer in PIN_INFO comes with a reference for the caller to release.
    info.pFilter->Release();
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    ASSERT_EQ(SinkPin()->QueryDirection(&dir), S_OK);
    EXPECT_EQ(dir, PINDIR_INPUT);
}

TEST_F(FilterTest, EnumeratesPinsAndNoticesNewOnes) {
    IEnumPins* pEnum = nullptr;
    ASSERT_EQ(m_source->EnumPins(&pEnum), S_OK);
    IPin* pins[2] = {};
    ULONG fetched = 0;
    // Asking for two pins when there is one gives S_FALSE, and fetched tells how many entries are
    // valid and need releasing.
    ASSERT_EQ(pEnum->Next(2, pins, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(pins[0], SourcePin());
    pins[0]->Release();
    // The enumerator already stands at the end, so there is no pin left to skip.
    EXPECT_EQ(pEnum->Skip(1), S_FALSE);

    // A second pin: the enumerator is out of date until it is reset.
    HRESULT hr = S_OK;
    // The constructor adds the stream to the filter's pins, as the count on the next line shows.
    auto* pSecond = new NumberedStream(&hr, m_source.get());
    EXPECT_EQ(m_source->GetPinCount(), 2);
    EXPECT_EQ(pEnum->Next(1, pins, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    // Reset takes up the changed set of pins and returns to the start, so the next call delivers
    // the first pin again along with the new one.
    ASSERT_EQ(pEnum->Reset(), S_OK);
    ASSERT_EQ(pEnum->Next(2, pins, &fetched), S_OK);
    EXPECT_EQ(pins[1], static_cast<IPin*>(pSecond));
    // Pin references are counted on the filter, so both must be returned while the pins exist,
    // before the second one is deleted below.
    pins[0]->Release();
    pins[1]->Release();

    LPWSTR id = nullptr;
    ASSERT_EQ(pSecond->QueryId(&id), S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(id)), u"2");
    CoTaskMemFree(id);

    // A pin leaves the filter when it is deleted.
    delete pSecond;
    EXPECT_EQ(m_source->GetPinCount(), 1);
    pEnum->Release();
}

// A reference clock that only counts its references.
class CountingClock : public IReferenceClock {
  public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    // Release never deletes, because the clock is a local variable of the test. The count starts
    // at 0 and so shows only the references that others hold.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }
    STDMETHODIMP GetTime(REFERENCE_TIME* pTime) override { return E_NOTIMPL; }
    STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
    LONG m_cRef = 0;
};

TEST_F(FilterTest, HoldsItsClockUntilAnotherComes) {
    CountingClock clock;
    ASSERT_EQ(m_source->SetSyncSource(&clock), S_OK);
    EXPECT_EQ(clock.m_cRef, 1);
    IReferenceClock* pClock = nullptr;
    ASSERT_EQ(m_source->GetSyncSource(&pClock), S_OK);
    EXPECT_EQ(pClock, &clock);
    // One reference is the filter's and the other came with pClock.
    EXPECT_EQ(clock.m_cRef, 2);
    pClock->Release();
    // The filter must let go of the clock before the test returns, because the clock is destroyed
    // then while the fixture's filter still exists.
    ASSERT_EQ(m_source->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(clock.m_cRef, 0);
    ASSERT_EQ(m_source->GetSyncSource(&pClock), S_OK);
    EXPECT_EQ(pClock, nullptr);
}

// S_OK means that Receive may block and S_FALSE that it does not, so a test with SUCCEEDED could
// not tell the two apart.
TEST_F(FilterTest, ARendererMayBlockInReceive) {
    IMemInputPin* pInput = nullptr;
    ASSERT_EQ(SinkPin()->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&pInput)), S_OK);
    EXPECT_EQ(pInput->ReceiveCanBlock(), S_OK);
    pInput->Release();
}

// End of stream and flushes travel downstream into input pins, so an output pin answers these
// calls with an error.
TEST_F(FilterTest, ThePinsRefuseInputCallsOnAnOutput) {
    EXPECT_EQ(SourcePin()->EndOfStream(), E_UNEXPECTED);
    EXPECT_EQ(SourcePin()->BeginFlush(), E_UNEXPECTED);
    EXPECT_EQ(SourcePin()->EndFlush(), E_UNEXPECTED);
}

TEST_F(FilterTest, QualityMessagesAreNotHandledByTheBase) {
    IQualityControl* pQuality = nullptr;
    ASSERT_EQ(SinkPin()->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&pQuality)),
              S_OK);
    // A proportion of 1000 stands for the normal rate, so this message asks for 90 percent of it.
    EXPECT_EQ(pQuality->Notify(m_source.get(), Quality{Famine, 900, 0, 0}), E_NOTIMPL);
    EXPECT_EQ(pQuality->SetSink(nullptr), S_OK);
    pQuality->Release();
}

}  // namespace
}  // namespace tavik::test
