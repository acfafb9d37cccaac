// Connecting a CSourceStream to a CBaseInputPin: the media type they agree
// on, the allocator they settle on, and the connections that must fail.
#include <gtest/gtest.h>
#include <streams.h>

#include <ostream>

#include <functional>

#include "graph_fixture.h"

namespace tavik::test {
namespace {

// Connects a numbered source to a recording sink and reads back what the two pins settled: the
// peer, the media type and the allocator. Connect first looks for a type both accept, then offers
// the sink's allocator, then one made by the output pin, and DecideBufferSize may refuse either.
// The stream records its buffer size calls and the sink the allocator it was told about, so the
// tests can compare both ends. Failed attempts must leave both pins unconnected. Later tests ask
// the source pin for its types by position and through an enumerator.
bool SameRequest(const ALLOCATOR_PROPERTIES& a, const ALLOCATOR_PROPERTIES& b) {
    return a.cBuffers == b.cBuffers && a.cbBuffer == b.cbBuffer && a.cbAlign == b.cbAlign &&
           a.cbPrefix == b.cbPrefix;
}

// ConnectionMediaType fills mt with a format block the caller must free. CMediaType makes its own
// copy, so mt can be freed before the return. If the call fails, mt is still all zero and freeing
// it does nothing.
CMediaType ConnectionType(IPin* pPin) {
    AM_MEDIA_TYPE mt = {};
    EXPECT_EQ(pPin->ConnectionMediaType(&mt), S_OK);
    CMediaType type(mt);
    FreeMediaType(mt);
    return type;
}

using ConnectionTest = SourceSinkTest;

TEST_F(ConnectionTest, BothPinsAgreeOnTheSourceType) {
    ASSERT_EQ(Connect(), S_OK);
    CMediaType expected;
    MakeNumberedType(&expected);
    EXPECT_TRUE(ConnectionType(SourcePin()) == expected);
    EXPECT_TRUE(ConnectionType(SinkPin()) == expected);

    IPin* pPeer = nullptr;
    ASSERT_EQ(SourcePin()->ConnectedTo(&pPeer), S_OK);
    EXPECT_EQ(pPeer, SinkPin());
    // ConnectedTo adds a reference to the peer, which has to go before pPeer is used again.
    pPeer->Release();
    ASSERT_EQ(SinkPin()->ConnectedTo(&pPeer), S_OK);
    EXPECT_EQ(pPeer, SourcePin());
    pPeer->Release();
}

TEST_F(ConnectionTest, ASinkThatCannotListItsTypesTakesTheSourceType) {
    // A sink without a usable list is no reason to stop: the output pin goes on to its own types.
    Sink()->FailTypeList(VFW_E_NOT_CONNECTED);
    ASSERT_EQ(Connect(), S_OK);
    CMediaType expected;
    MakeNumberedType(&expected);
    EXPECT_TRUE(ConnectionType(SinkPin()) == expected);
}

TEST_F(ConnectionTest, TheDownstreamAllocatorComesFirstWithTheDownstreamRequest) {
    // The fields are count, size, alignment and prefix, in that order.
    Sink()->SetRequirements({3, 100, 0, 0});
    ASSERT_EQ(Connect(), S_OK);
    const auto calls = Stream()->BufferSizeCalls();
    // One call means that the first allocator was accepted and no second one was tried.
    ASSERT_EQ(calls.size(), 1u);
    // An alignment of 0 asks for none, which is an alignment of 1.
    EXPECT_TRUE(SameRequest(calls[0].request, {3, 100, 1, 0}));
    EXPECT_EQ(calls[0].allocator, Sink()->NotifiedAllocator());
}

TEST_F(ConnectionTest, ARefusedDownstreamAllocatorLeadsToAnOwnOneWithTheSameRequest) {
    Sink()->SetRequirements({0, 16, 4, 8});
    // Fails the first DecideBufferSize call; the second goes through.
    Stream()->FailDecideBufferSize(1, E_FAIL);
    ASSERT_EQ(Connect(), S_OK);
    const auto calls = Stream()->BufferSizeCalls();
    ASSERT_EQ(calls.size(), 2u);
    // Different pointers show that the second attempt used a new allocator, not the refused one
    // again.
    EXPECT_NE(calls[0].allocator, calls[1].allocator);
    // An alignment of 4 is passed on as it is; only 0 is replaced by 1.
    EXPECT_TRUE(SameRequest(calls[0].request, {0, 16, 4, 8}));
    // The failed first call changed its copy of the request; the second
    // still gets what the downstream pin asked for.
    EXPECT_TRUE(SameRequest(calls[1].request, {0, 16, 4, 8}));
    EXPECT_EQ(Sink()->NotifiedAllocator(), calls[1].allocator);
}

TEST_F(ConnectionTest, WithoutADownstreamAllocatorOnlyAnOwnOneIsTried) {
    Sink()->RefuseOwnAllocator(E_NOTIMPL);
    ASSERT_EQ(Connect(), S_OK);
    const auto calls = Stream()->BufferSizeCalls();
    // The sink offers nothing, so the single call is already for the output pin's own allocator,
    // and the sink is told about that one.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Sink()->NotifiedAllocator(), calls[0].allocator);
}

TEST_F(ConnectionTest, NoAllocatorThatTakesTheSizesFailsTheConnection) {
    Sink()->RefuseOwnAllocator(E_NOTIMPL);
    Stream()->FailDecideBufferSize(1, E_OUTOFMEMORY);
    // There is no other allocator to fall back on, so the error from the sizes becomes the result
    // of Connect.
    EXPECT_EQ(Connect(), E_OUTOFMEMORY);
    IPin* pPeer = nullptr;
    // By now the pins had agreed on a type, so both sides have to be undone, not only the
    // source's.
    EXPECT_EQ(SourcePin()->ConnectedTo(&pPeer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(SinkPin()->ConnectedTo(&pPeer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(pPeer, nullptr);
}

TEST_F(ConnectionTest, ConnectingTwiceIsRefused) {
    ASSERT_EQ(Connect(), S_OK);
    EXPECT_EQ(Connect(), VFW_E_ALREADY_CONNECTED);
}

TEST_F(ConnectionTest, APausedSourceDoesNotConnect) {
    // Pausing the source alone is enough, although the sink's filter is still stopped.
    ASSERT_EQ(m_source->Pause(), S_OK);
    EXPECT_EQ(Connect(), VFW_E_NOT_STOPPED);
}

TEST_F(ConnectionTest, DisconnectingWaitsForTheStop) {
    ASSERT_EQ(Connect(), S_OK);
    ASSERT_EQ(PauseGraph(), S_OK);
    EXPECT_EQ(SourcePin()->Disconnect(), VFW_E_NOT_STOPPED);
    StopGraph();
    EXPECT_EQ(SourcePin()->Disconnect(), S_OK);
    // Disconnecting an unconnected pin is not an error, but S_FALSE tells the caller that nothing
    // was done.
    EXPECT_EQ(SourcePin()->Disconnect(), S_FALSE);
    // Left uninitialised, so the empty type seen below must have been written by the failing call.
    AM_MEDIA_TYPE mt;
    EXPECT_EQ(SourcePin()->ConnectionMediaType(&mt), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(mt.majortype, GUID_NULL);
    EXPECT_EQ(mt.pbFormat, nullptr);
}

// An empty function means that the step is skipped: the sink keeps its default behaviour, or
// Connect gets no type.
struct FailedConnection {
    const char* name;
    std::function<void(RecordingPin*)> setUpSink;
    std::function<void(CMediaType*)> proposedType;  // none: Connect without a type
    HRESULT expected;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const FailedConnection& c, std::ostream* os) {
    *os << c.name;
}

class FailedConnectionTest : public SourceSinkTest,
                             public ::testing::WithParamInterface<FailedConnection> {};

TEST_P(FailedConnectionTest, LeavesBothPinsUnconnected) {
    const FailedConnection& c = GetParam();
    // The sink has to be set up first, because Connect asks it for its types and its approval
    // straight away.
    if (c.setUpSink) {
        c.setUpSink(Sink());
    }
    if (c.proposedType) {
        CMediaType mt;
        c.proposedType(&mt);
        // The local type is destroyed at the end of this block, after Connect has returned.
        EXPECT_EQ(Connect(&mt), c.expected);
    } else {
        EXPECT_EQ(Connect(), c.expected);
    }
    IPin* pPeer = nullptr;
    EXPECT_EQ(SourcePin()->ConnectedTo(&pPeer), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(SinkPin()->ConnectedTo(&pPeer), VFW_E_NOT_CONNECTED);
}

// The two codes depend on how the search ended. With no type or a partial one, the pins run
// through candidates and report that none was acceptable. A complete type is tried once, so its
// refusal is reported directly.
INSTANTIATE_TEST_SUITE_P(
    Connections, FailedConnectionTest,
    ::testing::Values(FailedConnection{"SinkRefusesEveryType",
                                       [](RecordingPin* p) { p->RefuseTypes(true); }, nullptr,
                                       VFW_E_NO_ACCEPTABLE_TYPES},
                      // The sink's unlisted types say nothing about why.
                      FailedConnection{"SinkCannotListItsTypesAndRefusesEveryType",
                                       [](RecordingPin* p) {
                                           p->FailTypeList(VFW_E_NOT_CONNECTED);
                                           p->RefuseTypes(true);
                                       },
                                       nullptr, VFW_E_NO_ACCEPTABLE_TYPES},
                      // A partial type that none of the offered types matches.
                      FailedConnection{"PartialTypeOfAnotherMajorType", nullptr,
                                       [](CMediaType* mt) { mt->SetType(&MEDIATYPE_Stream); },
                                       VFW_E_NO_ACCEPTABLE_TYPES},
                      // A full type that the source does not offer is tried alone.
                      FailedConnection{"FullTypeTheSourceRefuses", nullptr,
                                       [](CMediaType* mt) {
                                           MakeNumberedType(mt);
                                           // The rest of the type stays filled in, so it still
                                           // counts as complete and no candidates are searched.
                                           mt->SetSubtype(&MEDIASUBTYPE_MPEG1Audio);
                                       },
                                       VFW_E_TYPE_NOT_ACCEPTED}),
    [](const ::testing::TestParamInfo<FailedConnection>& info) { return info.param.name; });

TEST_F(ConnectionTest, TwoOutputPinsDoNotConnect) {
    HRESULT hr = S_OK;
    Owned<NumberedSource> other(new NumberedSource(&hr));
    // Both ends are output pins, so the direction check refuses them before any type is discussed.
    EXPECT_EQ(SourcePin()->Connect(static_cast<IPin*>(other->Stream()), nullptr),
              VFW_E_INVALID_DIRECTION);
    IPin* pPeer = nullptr;
    EXPECT_EQ(SourcePin()->ConnectedTo(&pPeer), VFW_E_NOT_CONNECTED);
}

TEST_F(ConnectionTest, QueryAcceptAnswersWhatCheckMediaTypeAccepts) {
    CMediaType offered;
    MakeNumberedType(&offered);
    EXPECT_EQ(SourcePin()->QueryAccept(&offered), S_OK);
    CMediaType other(offered);
    // The copy differs from the offered type in its subtype alone, which is enough for a refusal.
    other.SetSubtype(&MEDIASUBTYPE_MPEG1Audio);
    // A refusal is S_FALSE, a success code, so callers have to compare with S_OK.
    EXPECT_EQ(SourcePin()->QueryAccept(&other), S_FALSE);
}

// The positional GetMediaType of CSourceStream.
struct TypePosition {
    int position;
    HRESULT expected;
};

void PrintTo(const TypePosition& c, std::ostream* os) {
    *os << "position " << c.position;
}

class MediaTypePositionTest : public SourceSinkTest,
                              public ::testing::WithParamInterface<TypePosition> {};

TEST_P(MediaTypePositionTest, AnswersByPosition) {
    CMediaType mt;
    // The call goes through the base class's virtual function, so a one-argument GetMediaType in a
    // derived class cannot hide the positional one.
    CBasePin* pPin = Stream();
    EXPECT_EQ(pPin->GetMediaType(GetParam().position, &mt), GetParam().expected);
    if (GetParam().expected == S_OK) {
        CMediaType expected;
        MakeNumberedType(&expected);
        EXPECT_TRUE(mt == expected);
    } else {
        // Outside the list the output keeps its default state, without a major type.
        EXPECT_FALSE(mt.IsValid());
    }
}

// The source has one type, at position 0. A position past the end gives a success code, so a loop
// that tests only for failure would not stop; a negative one is an error.
INSTANTIATE_TEST_SUITE_P(Positions, MediaTypePositionTest,
                         ::testing::Values(TypePosition{-1, E_INVALIDARG}, TypePosition{0, S_OK},
                                           TypePosition{1, VFW_S_NO_MORE_ITEMS},
                                           TypePosition{7, VFW_S_NO_MORE_ITEMS}));

class MediaTypeEnumerationTest : public SourceSinkTest {
  protected:
    // The enumerator is made before the test body, so it holds the type version of that moment.
    void SetUp() override { ASSERT_EQ(SourcePin()->EnumMediaTypes(&m_pEnum), S_OK); }
    void TearDown() override { m_pEnum->Release(); }

    IEnumMediaTypes* m_pEnum = nullptr;
};

TEST_F(MediaTypeEnumerationTest, GivesTheOneTypeThenNoMore) {
    AM_MEDIA_TYPE* types[3] = {};
    ULONG fetched = 0;
    ASSERT_EQ(m_pEnum->Next(1, types, &fetched), S_OK);
    ASSERT_EQ(fetched, 1u);
    CMediaType expected;
    MakeNumberedType(&expected);
    EXPECT_TRUE(CMediaType(*types[0]) == expected);
    // The caller owns what Next returns, both the structure and its format block.
    DeleteMediaType(types[0]);
    EXPECT_EQ(m_pEnum->Next(1, types, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    ASSERT_EQ(m_pEnum->Reset(), S_OK);
    // Asks for three where one exists. S_FALSE means fewer than asked, not none, so the count says
    // how much has to be freed.
    EXPECT_EQ(m_pEnum->Next(3, types, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    DeleteMediaType(types[0]);
}

TEST_F(MediaTypeEnumerationTest, SeveralTypesNeedACount) {
    AM_MEDIA_TYPE* types[2] = {};
    // Without a count the caller could not tell how many entries were filled, so the request is
    // refused before the array is touched.
    EXPECT_EQ(m_pEnum->Next(2, types, nullptr), E_INVALIDARG);
    EXPECT_EQ(types[0], nullptr);
}

TEST_F(MediaTypeEnumerationTest, SkipsAndClones) {
    EXPECT_EQ(m_pEnum->Skip(1), S_OK);
    // The first skip has already passed the only type, so there is nothing left to skip.
    EXPECT_EQ(m_pEnum->Skip(1), S_FALSE);
    // A clone takes over the current position; without the reset it would start at the end and
    // return nothing.
    ASSERT_EQ(m_pEnum->Reset(), S_OK);
    IEnumMediaTypes* pClone = nullptr;
    ASSERT_EQ(m_pEnum->Clone(&pClone), S_OK);
    AM_MEDIA_TYPE* pType = nullptr;
    // The count may be null when one type is asked for, because the result alone tells whether it
    // came.
    EXPECT_EQ(pClone->Next(1, &pType, nullptr), S_OK);
    DeleteMediaType(pType);
    pClone->Release();
}

TEST_F(MediaTypeEnumerationTest, NoticesAChangeOfTheTypes) {
    // The enumerator compares the version it saved with the pin's current one, so this makes it
    // stale although the type itself is the same.
    Stream()->IncrementTypeVersion();
    AM_MEDIA_TYPE* pType = nullptr;
    EXPECT_EQ(m_pEnum->Next(1, &pType, nullptr), VFW_E_ENUM_OUT_OF_SYNC);
    // Takes over the new version and goes back to the start, after which Next works again.
    ASSERT_EQ(m_pEnum->Reset(), S_OK);
    EXPECT_EQ(m_pEnum->Next(1, &pType, nullptr), S_OK);
    DeleteMediaType(pType);
}

}  // namespace
}  // namespace tavik::test
