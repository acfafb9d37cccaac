// CMediaType and the AM_MEDIA_TYPE helpers: each copy owns its format
// block and its reference on pUnk, and nothing leaks (run under ASan).
#include <gtest/gtest.h>
#include <streams.h>

#include <ostream>

#include <cstring>
#include <functional>

#include "graph_fixture.h"
#include "pal/fault.h"

namespace tavik::test {
namespace {

// An IUnknown that only counts its references.
class CountingUnknown : public IUnknown {
  public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_cRef); }
    // Nothing is deleted at 0, because the tests keep this object on the stack. They read the
    // count even after the last release.
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_cRef); }
    LONG m_cRef = 0;
};

// ASSERT_NE returns only from this helper and needs it to be void; the calling test goes on. The
// values wrap at 256: with first = 7, byte 248 is 255 and byte 249 is 0.
void FillFormat(CMediaType* pmt, ULONG length, BYTE first) {
    BYTE* p = pmt->AllocFormatBuffer(length);
    ASSERT_NE(p, nullptr);
    for (ULONG i = 0; i < length; ++i) {
        p[i] = static_cast<BYTE>(first + i);
    }
}

class MediaTypeTest : public DirectShowTest {
  protected:
    // Clearing the faults in the destructor also covers a test that an ASSERT ends early, so no
    // allocation failure carries over to the next test.
    ~MediaTypeTest() override { pal::fault::Reset(); }
};

// An empty type has no major type, which makes it both invalid and partially specified. Its sample
// size is 1 rather than 0, since 0 would mean samples of variable size.
TEST_F(MediaTypeTest, ANewTypeIsEmptyWithFixedSizeSamples) {
    CMediaType mt;
    EXPECT_FALSE(mt.IsValid());
    EXPECT_TRUE(mt.IsPartiallySpecified());
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 1u);
    EXPECT_EQ(mt.Format(), nullptr);
    EXPECT_EQ(mt.FormatLength(), 0u);
    CMediaType audio(&MEDIATYPE_Audio);
    EXPECT_TRUE(audio.IsValid());
    EXPECT_EQ(*audio.Type(), MEDIATYPE_Audio);
}

class FormatLengthTest : public MediaTypeTest, public ::testing::WithParamInterface<ULONG> {};

TEST_P(FormatLengthTest, ACopyHasAFormatBlockOfItsOwn) {
    CMediaType original;
    MakeNumberedType(&original);
    // MakeNumberedType brings a format block with it. Dropping it leaves the case of length 0 with
    // no block at all, and the other cases with just the bytes filled in here.
    original.ResetFormatBuffer();
    if (GetParam() != 0) {
        FillFormat(&original, GetParam(), 7);
    }

    CMediaType copied(original);
    CMediaType assigned;
    FillFormat(&assigned, 3, 1);  // replaced, and freed, by the assignment
    assigned = original;
    for (const CMediaType* pCopy : {&copied, &assigned}) {
        EXPECT_TRUE(*pCopy == original);
        EXPECT_EQ(pCopy->FormatLength(), GetParam());
        if (GetParam() != 0) {
            // Equal bytes at different addresses show a deep copy. If the block were shared, the
            // destructors would free it twice.
            EXPECT_NE(pCopy->Format(), original.Format());
            EXPECT_EQ(std::memcmp(pCopy->Format(), original.Format(), GetParam()), 0);
        } else {
            EXPECT_EQ(pCopy->Format(), nullptr);
        }
    }

    AM_MEDIA_TYPE* pCreated = CreateMediaType(&original);
    ASSERT_NE(pCreated, nullptr);
    // The comparison is a member of CMediaType, so the plain structure is copied into a temporary
    // first. The temporary frees only its own block, and pCreated stays intact for
    // DeleteMediaType.
    EXPECT_TRUE(CMediaType(*pCreated) == original);
    DeleteMediaType(pCreated);
}

INSTANTIATE_TEST_SUITE_P(Lengths, FormatLengthTest, ::testing::Values(0u, 1u, 30u, 1000u));

// An assignment that freed the target's block before copying would lose the source here, because
// both are the same object. The last byte, 5 + 29 = 34, shows that the contents survive to the
// end.
TEST_F(MediaTypeTest, SelfAssignmentKeepsTheFormat) {
    CMediaType mt;
    FillFormat(&mt, 30, 5);
    CMediaType& same = mt;
    mt = same;
    ASSERT_NE(mt.Format(), nullptr);
    EXPECT_EQ(mt.FormatLength(), 30u);
    EXPECT_EQ(mt.Format()[29], 5 + 29);
}

struct Difference {
    const char* name;
    std::function<void(CMediaType*)> change;
    bool equal;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const Difference& c, std::ostream* os) {
    *os << c.name;
}

class EqualityTest : public MediaTypeTest, public ::testing::WithParamInterface<Difference> {};

TEST_P(EqualityTest, ComparesTypesAndFormatBytes) {
    CMediaType a;
    MakeNumberedType(&a);
    // The two types start out equal and b has its own format block, so a change made through b
    // cannot reach a.
    CMediaType b(a);
    GetParam().change(&b);
    EXPECT_EQ(a == b, GetParam().equal);
    EXPECT_EQ(a != b, !GetParam().equal);
}

// The FormatLength case leaves 17 bytes that still agree with the original, so the length alone
// must make the types differ. FormatByte flips one bit at index 17, which needs a numbered format
// of at least 18 bytes.
INSTANTIATE_TEST_SUITE_P(
    Differences, EqualityTest,
    ::testing::Values(
        Difference{"Nothing", [](CMediaType*) {}, true},
        // The sample size and compression are not part of the comparison.
        Difference{"SampleSize", [](CMediaType* mt) { mt->SetSampleSize(99); }, true},
        Difference{"MajorType", [](CMediaType* mt) { mt->SetType(&MEDIATYPE_Stream); }, false},
        Difference{"Subtype", [](CMediaType* mt) { mt->SetSubtype(&MEDIASUBTYPE_MPEGLAYER3); },
                   false},
        Difference{"FormatType", [](CMediaType* mt) { mt->SetFormatType(&FORMAT_None); }, false},
        Difference{"FormatLength", [](CMediaType* mt) { mt->ReallocFormatBuffer(17); }, false},
        Difference{"FormatByte", [](CMediaType* mt) { mt->Format()[17] ^= 1; }, false}),
    [](const ::testing::TestParamInfo<Difference>& info) { return info.param.name; });

TEST_F(MediaTypeTest, CopiesReferenceTheUnknownAndFreeingReleasesIt) {
    CountingUnknown unknown;
    AM_MEDIA_TYPE plain = {};
    plain.majortype = MEDIATYPE_Audio;
    // This structure is filled in by hand without an AddRef and is never freed, so the count stays
    // 0 until a copy is made.
    plain.pUnk = &unknown;
    {
        CMediaType copy(plain);
        EXPECT_EQ(unknown.m_cRef, 1);
        AM_MEDIA_TYPE* pCreated = CreateMediaType(&copy);
        EXPECT_EQ(unknown.m_cRef, 2);
        DeleteMediaType(pCreated);
        EXPECT_EQ(unknown.m_cRef, 1);
    }
    EXPECT_EQ(unknown.m_cRef, 0);

    AM_MEDIA_TYPE target = {};
    // The target has to be empty beforehand, since CopyMediaType overwrites it without freeing
    // what it held.
    ASSERT_EQ(CopyMediaType(&target, &plain), S_OK);
    EXPECT_EQ(unknown.m_cRef, 1);
    // FreeMediaType releases what the structure holds but not the structure, which is on the stack
    // here. DeleteMediaType also frees the structure itself and is meant for results of
    // CreateMediaType.
    FreeMediaType(target);
    EXPECT_EQ(target.pUnk, nullptr);
    EXPECT_EQ(unknown.m_cRef, 0);
}

TEST_F(MediaTypeTest, FreeMediaTypeLeavesNoFormat) {
    CMediaType mt;
    FillFormat(&mt, 30, 0);
    // The destructor frees the type once more at the end of the test, so the pointer and length
    // must be cleared here or the block would be freed twice.
    FreeMediaType(mt);
    EXPECT_EQ(mt.Format(), nullptr);
    EXPECT_EQ(mt.FormatLength(), 0u);
    DeleteMediaType(nullptr);
}

TEST_F(MediaTypeTest, AFailedCopyHasNoFormatAndHoldsNoReference) {
    CountingUnknown unknown;
    CMediaType original;
    MakeNumberedType(&original);
    original.pUnk = &unknown;
    // The pointer was stored directly, so its reference is added by hand; the destructor of
    // original releases it. The unknown is declared first and therefore outlives each type that
    // refers to it.
    unknown.AddRef();

    // Allocation fails only from here on, after original has received its format block.
    pal::fault::FailAlways(pal::fault::Site::TaskMemAlloc, true);
    HRESULT hr = S_OK;
    // A constructor has no return value, so the failure is reported through hr.
    CMediaType copy(original, &hr);
    EXPECT_EQ(hr, E_OUTOFMEMORY);
    EXPECT_EQ(copy.Format(), nullptr);
    EXPECT_EQ(copy.FormatLength(), 0u);
    EXPECT_EQ(copy.pUnk, nullptr);
    EXPECT_EQ(CreateMediaType(&original), nullptr);
    CMediaType assigned;
    EXPECT_EQ(assigned.Set(original), E_OUTOFMEMORY);
    EXPECT_EQ(assigned.Format(), nullptr);
    pal::fault::FailAlways(pal::fault::Site::TaskMemAlloc, false);
    // The one reference left is original's own: none of the three failed copies kept one.
    EXPECT_EQ(unknown.m_cRef, 1);
}

TEST_F(MediaTypeTest, FormatBuffersAreReusedOnlyAtTheSameLength) {
    CMediaType mt;
    FillFormat(&mt, 30, 1);
    BYTE* const first = mt.Format();
    // A request for the current length returns the same block with its bytes untouched, which the
    // loop below relies on.
    EXPECT_EQ(mt.AllocFormatBuffer(30), first);
    // The block is replaced by a longer one, so the pointer in first must not be used after this
    // call.
    BYTE* const longer = mt.ReallocFormatBuffer(40);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(mt.FormatLength(), 40u);
    // The bytes the two blocks share come along.
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(longer[i], 1 + i);
    }
    // A request for 0 bytes returns null but keeps the block of 40, so a null result does not mean
    // that the type has lost its format.
    EXPECT_EQ(mt.AllocFormatBuffer(0), nullptr);
    EXPECT_EQ(mt.FormatLength(), 40u);
}

TEST_F(MediaTypeTest, AFormatBlockThatCannotGrowStaysAsItWas) {
    CMediaType mt;
    FillFormat(&mt, 30, 1);
    BYTE* const before = mt.Format();
    // The fault is set after FillFormat, so it strikes the request for 64 bytes. The new block has
    // to be obtained before the old one is given up, otherwise the failure would lose the format.
    pal::fault::FailNth(pal::fault::Site::TaskMemAlloc, 1);
    EXPECT_EQ(mt.AllocFormatBuffer(64), nullptr);
    EXPECT_EQ(mt.Format(), before);
    EXPECT_EQ(mt.FormatLength(), 30u);
}

TEST_F(MediaTypeTest, SampleSizeZeroMeansVariableSize) {
    CMediaType mt;
    mt.SetSampleSize(384);
    EXPECT_TRUE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 384u);
    mt.SetSampleSize(0);
    EXPECT_FALSE(mt.IsFixedSize());
    EXPECT_EQ(mt.GetSampleSize(), 0u);
    mt.SetTemporalCompression(TRUE);
    EXPECT_TRUE(mt.IsTemporalCompressed());
}

struct PartialCase {
    const char* name;
    std::function<void(CMediaType*)> makePartial;
    bool matches;
};

void PrintTo(const PartialCase& c, std::ostream* os) {
    *os << c.name;
}

class PartialTypeTest : public MediaTypeTest, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialTypeTest, MatchesEveryFieldThePartialTypeGives) {
    CMediaType full;
    MakeNumberedType(&full);
    EXPECT_FALSE(full.IsPartiallySpecified());
    CMediaType partial;
    // The partial type starts empty and gets only the fields its case sets. A field left empty
    // matches anything, which is why the case that sets nothing matches too.
    GetParam().makePartial(&partial);
    EXPECT_EQ(full.MatchesPartial(&partial), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Partials, PartialTypeTest,
    ::testing::Values(
        PartialCase{"Nothing", [](CMediaType*) {}, true},
        PartialCase{"MajorType", [](CMediaType* p) { p->SetType(&MEDIATYPE_Audio); }, true},
        PartialCase{"OtherMajorType", [](CMediaType* p) { p->SetType(&MEDIATYPE_Stream); }, false},
        PartialCase{"Subtype", [](CMediaType* p) { p->SetSubtype(&MEDIASUBTYPE_PCM); }, true},
        PartialCase{"OtherSubtype", [](CMediaType* p) { p->SetSubtype(&MEDIASUBTYPE_MPEGLAYER3); },
                    false},
        PartialCase{"SameFormat", [](CMediaType* p) { MakeNumberedType(p); }, true},
        PartialCase{"OtherFormatBytes",
                    [](CMediaType* p) {
                        MakeNumberedType(p);
                        // Once a format type is given, the format bytes count as well, so one
                        // flipped bit is enough to prevent a match.
                        p->Format()[0] ^= 1;
                    },
                    false}),
    [](const ::testing::TestParamInfo<PartialCase>& info) { return info.param.name; });

TEST_F(MediaTypeTest, TheLayerThreeSubtypeIsTheWaveTagAsAGuid) {
    EXPECT_EQ(MEDIASUBTYPE_MPEGLAYER3.Data1, static_cast<DWORD>(WAVE_FORMAT_MPEGLAYER3));
    // The subtypes made from wave format tags share all but Data1. Putting the layer three tag,
    // 0x55, in place of PCM's 1 gives the other GUID.
    GUID fromTag = MEDIASUBTYPE_PCM;
    fromTag.Data1 = WAVE_FORMAT_MPEGLAYER3;
    EXPECT_EQ(MEDIASUBTYPE_MPEGLAYER3, fromTag);
}

}  // namespace
}  // namespace tavik::test
