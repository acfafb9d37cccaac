// CMemAllocator and CMediaSample: properties, commit and decommit, the wait
// for a free sample, sample lifetimes and fields.
#include <gtest/gtest.h>
#include <streams.h>

#include <ostream>

#include <future>

#include "graph_fixture.h"
#include "pal/fault.h"

namespace tavik::test {
namespace {

// Drives a CMemAllocator through its IMemAllocator interface and checks status codes, granted
// sizes and object counts. The usual path is SetProperties, Commit, GetBuffer, Release of the
// sample, then Decommit, and several tests leave that order on purpose to see the refusal. The
// fixture owns one allocator reference for the whole test. The two async tests put a second thread
// into GetBuffer against a one-buffer pool. The sample tests start one step further on, with the
// only buffer of a committed allocator already in hand.
class AllocatorTest : public DirectShowTest {
  protected:
    // m_hr is declared before m_pAlloc, so it already holds S_OK when the constructor gets its
    // address. A new base-class object starts with a count of zero; the AddRef makes the fixture
    // its owner.
    AllocatorTest() : m_pAlloc(new CMemAllocator(NAME("test allocator"), nullptr, &m_hr)) {
        m_pAlloc->AddRef();
    }
    // Runs even when a failed ASSERT ended the test body early, so the reference and the fault
    // settings do not depend on how the test finished.
    ~AllocatorTest() override {
        m_pAlloc->Release();
        pal::fault::Reset();
    }

    // The default alignment is 1 because the allocator refuses 0 with VFW_E_BADALIGN. The granted
    // sizes are dropped; tests that need them call SetProperties themselves.
    HRESULT SetUpBuffers(LONG count, LONG size, LONG align = 1, LONG prefix = 0) {
        ALLOCATOR_PROPERTIES request = {count, size, align, prefix};
        ALLOCATOR_PROPERTIES actual = {};
        return m_pAlloc->SetProperties(&request, &actual);
    }

    HRESULT m_hr = S_OK;
    // Holds one reference that the destructor releases without a null check, so a test that gives
    // it up must store another allocator here.
    IMemAllocator* m_pAlloc;
};

struct PropertiesCase {
    const char* name;
    // Fields in order are count, size, alignment and prefix.
    ALLOCATOR_PROPERTIES request;
    HRESULT expected;
    // Compared only when expected is S_OK; the refused cases leave it empty.
    ALLOCATOR_PROPERTIES actual;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const PropertiesCase& c, std::ostream* os) {
    *os << c.name;
}

class AllocatorPropertiesTest : public AllocatorTest,
                                public ::testing::WithParamInterface<PropertiesCase> {};

// The unit that gets rounded is prefix plus data, and the prefix is then taken off again to give
// the granted size. For 101 bytes with a prefix of 4 and an alignment of 8, the slot is 105,
// rounded up to 112, so cbBuffer becomes 108.
TEST_P(AllocatorPropertiesTest, RoundsEachSlotToTheAlignment) {
    ALLOCATOR_PROPERTIES request = GetParam().request;
    ALLOCATOR_PROPERTIES actual = {};
    ASSERT_EQ(m_pAlloc->SetProperties(&request, &actual), GetParam().expected);
    // A refused request grants nothing, so there is nothing to commit.
    if (GetParam().expected != S_OK) {
        return;
    }
    EXPECT_EQ(actual.cBuffers, GetParam().actual.cBuffers);
    EXPECT_EQ(actual.cbBuffer, GetParam().actual.cbBuffer);
    EXPECT_EQ(actual.cbAlign, GetParam().actual.cbAlign);
    EXPECT_EQ(actual.cbPrefix, GetParam().actual.cbPrefix);
    ALLOCATOR_PROPERTIES read = {};
    ASSERT_EQ(m_pAlloc->GetProperties(&read), S_OK);
    EXPECT_EQ(read.cbBuffer, actual.cbBuffer);

    // Every sample's prefix starts on the alignment and its size is the
    // granted size.
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    // The samples are held together rather than taken one by one, so the checks reach every slot
    // and not one slot handed out repeatedly.
    std::vector<IMediaSample*> samples(static_cast<size_t>(actual.cBuffers));
    for (IMediaSample*& pSample : samples) {
        // With AM_GBF_NOWAIT a pool that is one sample short fails here instead of hanging the
        // test.
        ASSERT_EQ(m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
        BYTE* p = nullptr;
        ASSERT_EQ(pSample->GetPointer(&p), S_OK);
        // GetPointer gives the start of the data, which lies cbPrefix bytes past the start of the
        // slot.
        EXPECT_EQ((reinterpret_cast<UINT_PTR>(p) - actual.cbPrefix) % actual.cbAlign, 0u);
        EXPECT_EQ(pSample->GetSize(), actual.cbBuffer);
    }
    for (IMediaSample* pSample : samples) {
        pSample->Release();
    }
    EXPECT_EQ(m_pAlloc->Decommit(), S_OK);
}

// 1925 rounds up to 1936, which is 121 times 16. A size of 100 with a prefix of 4 makes 104,
// already a multiple of 8, so it is granted unchanged. The last four requests are refused, two for
// their alignment and two for a negative number.
INSTANTIATE_TEST_SUITE_P(
    Requests, AllocatorPropertiesTest,
    ::testing::Values(PropertiesCase{"Unaligned", {4, 1925, 1, 0}, S_OK, {4, 1925, 1, 0}},
                      PropertiesCase{"AlignedUp", {2, 1925, 16, 0}, S_OK, {2, 1936, 16, 0}},
                      PropertiesCase{"WithPrefix", {3, 100, 8, 4}, S_OK, {3, 100, 8, 4}},
                      PropertiesCase{"PrefixRoundsTheSlot", {3, 101, 8, 4}, S_OK, {3, 108, 8, 4}},
                      PropertiesCase{"NoAlignment", {1, 10, 0, 0}, VFW_E_BADALIGN, {}},
                      PropertiesCase{"AlignmentNotAPowerOfTwo", {1, 10, 12, 0}, VFW_E_BADALIGN, {}},
                      PropertiesCase{"NegativeSize", {1, -10, 1, 0}, E_INVALIDARG, {}},
                      PropertiesCase{"NegativeCount", {-1, 10, 1, 0}, E_INVALIDARG, {}}),
    [](const ::testing::TestParamInfo<PropertiesCase>& info) { return info.param.name; });

TEST_F(AllocatorTest, HandsOutNoBufferUntilCommitted) {
    ASSERT_EQ(SetUpBuffers(1, 16), S_OK);
    // Starts as a non-null dummy so that the null found afterwards must have been written by the
    // failing GetBuffer.
    IMediaSample* pSample = reinterpret_cast<IMediaSample*>(1);
    EXPECT_EQ(m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
    EXPECT_EQ(pSample, nullptr);
}

TEST_F(AllocatorTest, CommitNeedsSizes) {
    EXPECT_EQ(m_pAlloc->Commit(), VFW_E_SIZENOTSET);
    // SetProperties accepts a count of zero, but Commit still treats the sizes as not set.
    ASSERT_EQ(SetUpBuffers(0, 16), S_OK);
    EXPECT_EQ(m_pAlloc->Commit(), VFW_E_SIZENOTSET);
}

TEST_F(AllocatorTest, PropertiesAreFixedWhileCommitted) {
    ASSERT_EQ(SetUpBuffers(1, 16), S_OK);
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    EXPECT_EQ(SetUpBuffers(2, 16), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(m_pAlloc->Decommit(), S_OK);
    // No sample is out, so the Decommit is complete at once and new sizes are accepted.
    EXPECT_EQ(SetUpBuffers(2, 16), S_OK);
}

TEST_F(AllocatorTest, WithoutAFreeBufferNoWaitTimesOut) {
    ASSERT_EQ(SetUpBuffers(1, 16), S_OK);
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pFirst = nullptr;
    ASSERT_EQ(m_pAlloc->GetBuffer(&pFirst, nullptr, nullptr, 0), S_OK);
    IMediaSample* pSecond = nullptr;
    // This thread holds the only buffer, so the same call without the flag would wait for a
    // release that could never come.
    EXPECT_EQ(m_pAlloc->GetBuffer(&pSecond, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    pFirst->Release();
    EXPECT_EQ(m_pAlloc->GetBuffer(&pSecond, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    pSecond->Release();
}

TEST_F(AllocatorTest, AReleasedSampleWakesAWaitingGetBuffer) {
    ASSERT_EQ(SetUpBuffers(1, 16), S_OK);
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pHeld = nullptr;
    ASSERT_EQ(m_pAlloc->GetBuffer(&pHeld, nullptr, nullptr, 0), S_OK);
    // std::launch::async forces a real second thread; a deferred task would not run until get(),
    // after the release. If the thread is slow and asks after the release, the result is still
    // S_OK.
    auto waiter = std::async(std::launch::async, [this] {
        IMediaSample* pSample = nullptr;
        const HRESULT hr = m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0);
        if (pSample != nullptr) {
            pSample->Release();
        }
        return hr;
    });
    // Must come before get(), which would otherwise block on a waiter whose buffer is still held
    // here.
    pHeld->Release();
    EXPECT_EQ(waiter.get(), S_OK);
}

TEST_F(AllocatorTest, DecommitWakesAWaitingGetBuffer) {
    ASSERT_EQ(SetUpBuffers(1, 16), S_OK);
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pHeld = nullptr;
    ASSERT_EQ(m_pAlloc->GetBuffer(&pHeld, nullptr, nullptr, 0), S_OK);
    auto waiter = std::async(std::launch::async, [this] {
        IMediaSample* pSample = nullptr;
        return m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0);
    });
    // Whether the waiter is already blocked or only calls GetBuffer after this line, it gets
    // VFW_E_NOT_COMMITTED, so the test does not depend on timing.
    ASSERT_EQ(m_pAlloc->Decommit(), S_OK);
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);
    pHeld->Release();
}

TEST_F(AllocatorTest, AnOutstandingSampleKeepsTheAllocator) {
    ASSERT_EQ(SetUpBuffers(2, 16), S_OK);
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    IMediaSample* pSample = nullptr;
    ASSERT_EQ(m_pAlloc->GetBuffer(&pSample, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(m_pAlloc->Decommit(), S_OK);
    // The memory stays while the sample is out; recommitting gets it back.
    BYTE* p = nullptr;
    ASSERT_EQ(pSample->GetPointer(&p), S_OK);
    // Byte 15 is the last of the 16 requested, written after the Decommit to show that the full
    // buffer is still usable.
    p[15] = 0x5A;
    ASSERT_EQ(m_pAlloc->Commit(), S_OK);
    ASSERT_EQ(m_pAlloc->Decommit(), S_OK);
    // The test's own reference goes first; the sample's keeps the allocator.
    m_pAlloc->AddRef();
    // Release returns the remaining count, so the AddRef and Release pair reads it without
    // changing it: one for the fixture and one for the outstanding sample.
    EXPECT_EQ(m_pAlloc->Release(), 2u);
    const LONG objects = CBaseObject::ObjectsActive();
    m_pAlloc->Release();
    EXPECT_EQ(CBaseObject::ObjectsActive(), objects);
    pSample->Release();
    // The sample's reference was the last one, so its release takes the allocator with it and the
    // count drops by exactly one.
    EXPECT_EQ(CBaseObject::ObjectsActive(), objects - 1);
    // The fixture's destructor will release m_pAlloc, which now points at a deleted object, so a
    // fresh allocator with one reference takes its place.
    m_pAlloc = new CMemAllocator(NAME("replacement"), nullptr, &m_hr);
    m_pAlloc->AddRef();
}

TEST_F(AllocatorTest, NoMemoryFailsTheCommit) {
    ASSERT_EQ(SetUpBuffers(2, 16), S_OK);
    // The first object allocation of this Commit fails.
    pal::fault::FailNth(pal::fault::Site::ObjectNew, 1);
    EXPECT_EQ(m_pAlloc->Commit(), E_OUTOFMEMORY);
    // A sample that cannot be made fails it too, and nothing is left over.
    pal::fault::FailNth(pal::fault::Site::ObjectNew, 3);
    EXPECT_EQ(m_pAlloc->Commit(), E_OUTOFMEMORY);
    // The sizes set at the start survive both failures, so the retry needs no new SetProperties.
    EXPECT_EQ(m_pAlloc->Commit(), S_OK);
}

// Holds the only sample of a one-buffer, 64-byte pool. A test that releases m_pSample has to fill
// it again or set it to null, because TearDown releases whatever is there.
class SampleTest : public AllocatorTest {
  protected:
    void SetUp() override {
        ASSERT_EQ(SetUpBuffers(1, 64), S_OK);
        ASSERT_EQ(m_pAlloc->Commit(), S_OK);
        ASSERT_EQ(m_pAlloc->GetBuffer(&m_pSample, nullptr, nullptr, 0), S_OK);
    }
    void TearDown() override {
        // Null when SetUp stopped before GetBuffer succeeded; TearDown still runs in that case.
        if (m_pSample != nullptr) {
            m_pSample->Release();
        }
    }
    IMediaSample* m_pSample = nullptr;
};

TEST_F(SampleTest, TheActualLengthStaysInTheBuffer) {
    EXPECT_EQ(m_pSample->SetActualDataLength(64), S_OK);
    EXPECT_EQ(m_pSample->GetActualDataLength(), 64);
    // The valid range is 0 to 64, both ends included. Values outside it are refused with the same
    // code, and the stored length stays at 64.
    EXPECT_EQ(m_pSample->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(m_pSample->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(m_pSample->GetActualDataLength(), 64);
    EXPECT_EQ(m_pSample->SetActualDataLength(0), S_OK);
}

TEST_F(SampleTest, TimesAreSetClearedAndReadBack) {
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    EXPECT_EQ(m_pSample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME s = 100;
    REFERENCE_TIME e = 200;
    ASSERT_EQ(m_pSample->SetTime(&s, &e), S_OK);
    EXPECT_EQ(m_pSample->GetTime(&start, &end), S_OK);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(end, 200);
    ASSERT_EQ(m_pSample->SetTime(&s, nullptr), S_OK);
    EXPECT_EQ(m_pSample->GetTime(&start, &end), VFW_S_NO_STOP_TIME);
    // Without a stop time GetTime still fills the end, with the start plus one: 100 gives 101. The
    // success code VFW_S_NO_STOP_TIME tells the two cases apart.
    EXPECT_EQ(end, 101);
    ASSERT_EQ(m_pSample->SetTime(nullptr, nullptr), S_OK);
    EXPECT_EQ(m_pSample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);

    LONGLONG mediaStart = 0;
    LONGLONG mediaEnd = 0;
    // Media times are kept apart from stream times: setting the latter above did not mark these as
    // set.
    EXPECT_EQ(m_pSample->GetMediaTime(&mediaStart, &mediaEnd), VFW_E_MEDIA_TIME_NOT_SET);
    LONGLONG ms = 3;
    LONGLONG me = 4;
    ASSERT_EQ(m_pSample->SetMediaTime(&ms, &me), S_OK);
    EXPECT_EQ(m_pSample->GetMediaTime(&mediaStart, &mediaEnd), S_OK);
    EXPECT_EQ(mediaStart, 3);
    EXPECT_EQ(mediaEnd, 4);
}

TEST_F(SampleTest, FlagsAreSetAndCleared) {
    // The answers are S_OK for yes and S_FALSE for no. Both are success codes, so SUCCEEDED cannot
    // tell them apart.
    EXPECT_EQ(m_pSample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(m_pSample->IsPreroll(), S_FALSE);
    EXPECT_EQ(m_pSample->IsDiscontinuity(), S_FALSE);
    m_pSample->SetSyncPoint(TRUE);
    m_pSample->SetPreroll(TRUE);
    m_pSample->SetDiscontinuity(TRUE);
    EXPECT_EQ(m_pSample->IsSyncPoint(), S_OK);
    EXPECT_EQ(m_pSample->IsPreroll(), S_OK);
    EXPECT_EQ(m_pSample->IsDiscontinuity(), S_OK);
    m_pSample->SetDiscontinuity(FALSE);
    EXPECT_EQ(m_pSample->IsDiscontinuity(), S_FALSE);
    // Clearing one flag leaves the others as they were.
    EXPECT_EQ(m_pSample->IsSyncPoint(), S_OK);
}

TEST_F(SampleTest, ASampleComesBackFromTheAllocatorClean) {
    m_pSample->SetDiscontinuity(TRUE);
    REFERENCE_TIME s = 1;
    m_pSample->SetTime(&s, &s);
    CMediaType mt;
    MakeNumberedType(&mt);
    ASSERT_EQ(m_pSample->SetMediaType(&mt), S_OK);
    m_pSample->Release();
    // The pool has one buffer, so this must be the sample just released. Storing it in m_pSample
    // leaves TearDown a valid reference.
    ASSERT_EQ(m_pAlloc->GetBuffer(&m_pSample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(m_pSample->IsDiscontinuity(), S_FALSE);
    REFERENCE_TIME start = 0;
    REFERENCE_TIME end = 0;
    EXPECT_EQ(m_pSample->GetTime(&start, &end), VFW_E_SAMPLE_TIME_NOT_SET);
    AM_MEDIA_TYPE* pType = reinterpret_cast<AM_MEDIA_TYPE*>(1);
    EXPECT_EQ(m_pSample->GetMediaType(&pType), S_FALSE);
    EXPECT_EQ(pType, nullptr);
}

TEST_F(SampleTest, AMediaTypeTravelsAsACopy) {
    CMediaType mt;
    MakeNumberedType(&mt);
    ASSERT_EQ(m_pSample->SetMediaType(&mt), S_OK);
    AM_MEDIA_TYPE* pType = nullptr;
    ASSERT_EQ(m_pSample->GetMediaType(&pType), S_OK);
    EXPECT_TRUE(CMediaType(*pType) == mt);
    // Different format pointers show a deep copy, so deleting the returned type cannot free the
    // block that mt still owns.
    EXPECT_NE(pType->pbFormat, mt.Format());
    DeleteMediaType(pType);
    ASSERT_EQ(m_pSample->SetMediaType(nullptr), S_OK);
    EXPECT_EQ(m_pSample->GetMediaType(&pType), S_FALSE);
}

TEST_F(SampleTest, AnswersOnlyItsOwnInterfaces) {
    void* pv = nullptr;
    ASSERT_EQ(m_pSample->QueryInterface(IID_IMediaSample, &pv), S_OK);
    EXPECT_EQ(pv, m_pSample);
    // Drops the reference that the successful QueryInterface added. pv keeps its old value, so the
    // null below comes from the failed query.
    m_pSample->Release();
    EXPECT_EQ(m_pSample->QueryInterface(IID_IMemAllocator, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
}

}  // namespace
}  // namespace tavik::test
