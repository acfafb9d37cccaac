// IAMMediaContent on the loaded file's tags: which text each property gives,
// the artist-then-album fall-back, and the answers without text or file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <windows.h>
// After windows.h, which declares what it needs.
#include <oleauto.h>
#include <widetext.h>

#include "log_capture.h"
#include "pal/fault.h"
#include "source_harness.h"
#include "test_data.h"

namespace tavik::test {
namespace {

using Getter = std::function<HRESULT(IAMMediaContent*, BSTR*)>;

const std::vector<std::pair<const char*, Getter>>& TagGetters() {
    static const std::vector<std::pair<const char*, Getter>> getters = {
        {"AuthorName", [](IAMMediaContent* p, BSTR* b) { return p->get_AuthorName(b); }},
        {"Title", [](IAMMediaContent* p, BSTR* b) { return p->get_Title(b); }},
        {"Description", [](IAMMediaContent* p, BSTR* b) { return p->get_Description(b); }},
        {"Copyright", [](IAMMediaContent* p, BSTR* b) { return p->get_Copyright(b); }},
        {"BaseURL", [](IAMMediaContent* p, BSTR* b) { return p->get_BaseURL(b); }},
    };
    return getters;
}

// The properties expected to answer E_NOTIMPL whether a file is loaded or not, unlike the tag
// getters, which change to VFW_E_NOT_FOUND once a file without the text is loaded.
const std::vector<std::pair<const char*, Getter>>& UnsupportedGetters() {
    static const std::vector<std::pair<const char*, Getter>> getters = {
        {"Rating", [](IAMMediaContent* p, BSTR* b) { return p->get_Rating(b); }},
        {"LogoURL", [](IAMMediaContent* p, BSTR* b) { return p->get_LogoURL(b); }},
        {"LogoIconURL", [](IAMMediaContent* p, BSTR* b) { return p->get_LogoIconURL(b); }},
        {"WatermarkURL", [](IAMMediaContent* p, BSTR* b) { return p->get_WatermarkURL(b); }},
        {"MoreInfoURL", [](IAMMediaContent* p, BSTR* b) { return p->get_MoreInfoURL(b); }},
        {"MoreInfoBannerImage",
         [](IAMMediaContent* p, BSTR* b) { return p->get_MoreInfoBannerImage(b); }},
        {"MoreInfoBannerURL",
         [](IAMMediaContent* p, BSTR* b) { return p->get_MoreInfoBannerURL(b); }},
        {"MoreInfoText", [](IAMMediaContent* p, BSTR* b) { return p->get_MoreInfoText(b); }},
    };
    return getters;
}

// A marker that shows whether a getter wrote its out-argument.
BSTR Untouched() {
    // Static, so each call returns the same address and a caller can compare pointers. It is a
    // plain array and not an allocated BSTR, so it must not reach SysFreeString.
    static OLECHAR marker[] = W("untouched");
    return marker;
}

// The getter's text, or nothing with the result in *phr.
std::optional<std::u16string> Text(const Getter& getter, IAMMediaContent* pContent, HRESULT* phr) {
    BSTR text = Untouched();
    *phr = getter(pContent, &text);
    // Any result but S_OK must leave the argument alone. The out-of-memory test therefore calls
    // its getter directly, because there a null is written along with the error.
    if (*phr != S_OK) {
        EXPECT_EQ(text, Untouched()) << "the out-argument was written";
        return std::nullopt;
    }
    // The length comes from the BSTR itself, so a null character inside the text would not cut it
    // short. An empty text gives an empty string, which callers can tell from nullopt.
    std::u16string result(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
    SysFreeString(text);
    return result;
}

class MediaContentTest : public ::testing::Test {
  protected:
    // Reset before and after, so that a fault armed by a test that ended early does not hit the
    // next one.
    void SetUp() override { pal::fault::Reset(); }
    void TearDown() override { pal::fault::Reset(); }

    // Loads a file of the tags around a few frames.
    void LoadTagged(const Bytes& front, const Bytes& back = {}) {
        // Held by the fixture and not by this function, so the file object is still there while
        // the test body uses the source.
        m_file = std::make_unique<ScratchFile>(Concat({front, Frames(Cbr48k(), 10), back}));
        ASSERT_EQ(m_source.Load(m_file->WidePath()), S_OK);
        m_content = m_source.MediaContent();
        ASSERT_TRUE(m_content);
    }
    // An unknown name fails the test and leaves *phr as the caller set it, so a misspelt property
    // in a table row cannot pass for a property without text.
    std::optional<std::u16string> Get(const char* name, HRESULT* phr) {
        for (const auto& [getterName, getter] : TagGetters()) {
            if (std::string(getterName) == name) return Text(getter, m_content.Get(), phr);
        }
        ADD_FAILURE() << name;
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the content interface is released before the
    // source it came from.
    SourceFilter m_source;
    std::unique_ptr<ScratchFile> m_file;
    ComPtr<IAMMediaContent> m_content;
};

// Without a file the tag getters cannot be told from the unsupported ones: both lists must give
// E_NOTIMPL and leave the argument unwritten. The dispatch methods succeed all the same.
TEST_F(MediaContentTest, BeforeLoadEveryGetterIsNotImplementedAndDispatchAnswersOk) {
    const ComPtr<IAMMediaContent> content = m_source.MediaContent();
    ASSERT_TRUE(content);
    for (const auto* list : {&TagGetters(), &UnsupportedGetters()}) {
        for (const auto& [name, getter] : *list) {
            HRESULT hr = S_OK;
            EXPECT_EQ(Text(getter, content.Get(), &hr), std::nullopt) << name;
            EXPECT_EQ(hr, E_NOTIMPL) << name;
        }
    }
    // Starts at a value other than the expected 0, so the check below proves that the method wrote
    // it.
    UINT count = 7;
    EXPECT_EQ(content->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    // Just a pointer that is not null, to show that GetTypeInfo clears it; it is not dereferenced.
    ITypeInfo* pInfo = reinterpret_cast<ITypeInfo*>(&count);
    EXPECT_EQ(content->GetTypeInfo(0, 0, &pInfo), S_OK);
    EXPECT_EQ(pInfo, nullptr);
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(W("Title"))};
    EXPECT_EQ(content->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    EXPECT_EQ(content->Invoke(0, IID_NULL, 0, 0, NULL, NULL, NULL, NULL), S_OK);
}

// Loaded or not, the out-arguments come back safe to use: no names, no
// result, no exception. Only the optional ones of Invoke may be null.
TEST_F(MediaContentTest, DispatchWritesItsOutArgumentsAndRefusesNullOnes) {
    const ComPtr<IAMMediaContent> before = m_source.MediaContent();
    ASSERT_TRUE(before);
    LoadTagged({});
    for (IAMMediaContent* content : {before.Get(), m_content.Get()}) {
        // None of the start values equals DISPID_UNKNOWN, which is -1, so each of the three
        // entries has to be written, not only the first.
        DISPID ids[3] = {7, 8, 9};
        LPOLESTR names[] = {const_cast<LPOLESTR>(W("Title")), const_cast<LPOLESTR>(W("AuthorName")),
                            const_cast<LPOLESTR>(W("x"))};
        EXPECT_EQ(content->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
        EXPECT_EQ(ids[0], DISPID_UNKNOWN);
        EXPECT_EQ(ids[1], DISPID_UNKNOWN);
        EXPECT_EQ(ids[2], DISPID_UNKNOWN);

        VARIANT result;
        // An integer variant owns no memory, so Invoke may overwrite it with VT_EMPTY without
        // anything to free.
        result.vt = VT_I4;
        result.lVal = 42;
        EXCEPINFO exception;
        // The fill makes every field nonzero, so the S_OK and null checks below hold only if
        // Invoke cleared the structure.
        std::memset(&exception, 0xA5, sizeof(exception));
        UINT argError = 3;
        DISPPARAMS params = {};
        EXPECT_EQ(content->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &params, &result,
                                  &exception, &argError),
                  S_OK);
        EXPECT_EQ(result.vt, VT_EMPTY);
        EXPECT_EQ(exception.scode, S_OK);
        EXPECT_EQ(exception.bstrDescription, nullptr);
        EXPECT_EQ(exception.bstrSource, nullptr);
        EXPECT_EQ(exception.bstrHelpFile, nullptr);
        EXPECT_EQ(exception.pfnDeferredFillIn, nullptr);

        EXPECT_EQ(content->GetTypeInfoCount(NULL), E_POINTER);
        EXPECT_EQ(content->GetTypeInfo(0, 0, NULL), E_POINTER);
        EXPECT_EQ(content->GetIDsOfNames(IID_NULL, names, 1, 0, NULL), E_POINTER);
    }
}

// Separates the two kinds of refusal: VFW_E_NOT_FOUND for a property the file has no text for,
// E_NOTIMPL for one that is not supported with any file.
TEST_F(MediaContentTest, FileWithoutTagsHasNoText) {
    LoadTagged({});
    for (const auto& [name, getter] : TagGetters()) {
        HRESULT hr = S_OK;
        EXPECT_EQ(Text(getter, m_content.Get(), &hr), std::nullopt) << name;
        EXPECT_EQ(hr, VFW_E_NOT_FOUND) << name;
    }
    for (const auto& [name, getter] : UnsupportedGetters()) {
        HRESULT hr = S_OK;
        EXPECT_EQ(Text(getter, m_content.Get(), &hr), std::nullopt) << name;
        EXPECT_EQ(hr, E_NOTIMPL) << name;
    }
}

// One property of one tagged file: the text it gives, or VFW_E_NOT_FOUND.
struct PropertyCase {
    // Also becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    Bytes front;  // ID3v2
    Bytes back;   // ID3v1
    const char* property;
    // nullopt expects VFW_E_NOT_FOUND, while an empty string expects S_OK with an empty text.
    std::optional<std::u16string> text;
};

// Test names and failure messages show the case, not its bytes.
void PrintTo(const PropertyCase& c, std::ostream* os) {
    *os << c.name;
}

// MediaContentTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PropertyTest : public MediaContentTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyTest, GivesTheTagsText) {
    const PropertyCase& c = GetParam();
    LoadTagged(c.front, c.back);
    // Neither of the two results expected below, so a getter that was not reached shows up as a
    // failure.
    HRESULT hr = E_UNEXPECTED;
    EXPECT_EQ(Get(c.property, &hr), c.text);
    EXPECT_EQ(hr, c.text ? S_OK : VFW_E_NOT_FOUND);
}

// Builds an ID3v2 tag from pairs of frame id and text, in the order given.
Bytes V23(std::initializer_list<std::pair<const char*, const char*>> frames) {
    Id3v2Builder tag(3);
    for (const auto& [id, text] : frames) tag.Text(id, 0, Chars(text));
    return tag.Build();
}

// The four arguments have the same type, so swapped ones still compile: title, artist, album,
// comment. Other fields of the tag keep their defaults.
Id3v1Tag V1(const char* title, const char* artist, const char* album, const char* comment) {
    Id3v1Tag tag;
    tag.title = title;
    tag.artist = artist;
    tag.album = album;
    tag.comment = comment;
    return tag;
}

INSTANTIATE_TEST_SUITE_P(
    Tags, PropertyTest,
    ::testing::Values(
        PropertyCase{"ArtistBeforeAlbum",
                     V23({{"TPE1", "Artist"}, {"TALB", "Album"}}),
                     {},
                     "AuthorName",
                     u"Artist"},
        PropertyCase{"AlbumWithoutArtist", V23({{"TALB", "Album"}}), {}, "AuthorName", u"Album"},
        PropertyCase{
            "EmptyV1ArtistIsAnArtist", {}, V1("", "", "Album", "").Build(), "AuthorName", u""},
        PropertyCase{"Title", V23({{"TIT2", "Title"}}), {}, "Title", u"Title"},
        PropertyCase{
            "V1TitleEndsAtItsPadding", {}, V1("Short", "", "", "").Build(), "Title", u"Short"},
        PropertyCase{"OddSizedUtf16TitleHasNoText",
                     Id3v2Builder(3)
                         .Text("TIT2", 1, Concat({Utf16(u"Odd", true, true), Bytes{0x41}}))
                         .Build(),
                     V1("V1 title", "", "", "").Build(), "Title", std::nullopt},
        PropertyCase{"Description", V23({{"TIT3", "Subtitle"}}), {}, "Description", u"Subtitle"},
        PropertyCase{
            "V1CommentDescribes", {}, V1("", "", "", "Comment").Build(), "Description", u"Comment"},
        PropertyCase{
            "Copyright", V23({{"TCOP", "2026 Kestrow"}}), {}, "Copyright", u"2026 Kestrow"},
        PropertyCase{"BaseUrlFromXcom",
                     V23({{"XCOM", "http://example.test/"}}),
                     {},
                     "BaseURL",
                     u"http://example.test/"},
        PropertyCase{"NoXcomNoBaseUrl", V23({{"TIT2", "Title"}}), {}, "BaseURL", std::nullopt},
        PropertyCase{"NoCopyright", V23({{"TIT2", "Title"}}), V1("T", "A", "B", "C").Build(),
                     "Copyright", std::nullopt}),
    [](const ::testing::TestParamInfo<PropertyCase>& info) { return info.param.name; });

TEST_F(MediaContentTest, RatingIsNotImplementedWithAFileLoaded) {
    LoadTagged(V23({{"TIT2", "Title"}}));
    BSTR text = Untouched();
    EXPECT_EQ(m_content->get_Rating(&text), E_NOTIMPL);
    EXPECT_EQ(text, Untouched());
}

TEST_F(MediaContentTest, NullOutArgumentIsRefused) {
    LoadTagged(V23({{"TIT2", "Title"}}));
    // Calls the getters directly, since Text passes the address of a real variable. The title is
    // the only frame in the file, so the null check has to come before the search for a text: the
    // other four must answer E_POINTER too, not VFW_E_NOT_FOUND.
    for (const auto& [name, getter] : TagGetters()) {
        EXPECT_EQ(getter(m_content.Get(), nullptr), E_POINTER) << name;
    }
}

TEST_F(MediaContentTest, CopyWithoutMemoryLeavesANullText) {
    LoadTagged(V23({{"TIT2", "Title"}}));
    BSTR text = Untouched();
    // Armed after the load, whose own allocations would otherwise use up the fault.
    pal::fault::FailNth(pal::fault::Site::TaskMemAlloc, 1);
    EXPECT_EQ(m_content->get_Title(&text), E_OUTOFMEMORY);
    // The marker must be replaced by null here, so a caller that frees the text whatever the
    // result does no harm: SysFreeString accepts null.
    EXPECT_EQ(text, nullptr);
}

TEST_F(MediaContentTest, FaceSharesTheFiltersReferenceCount) {
    const ComPtr<IAMMediaContent> content = m_source.MediaContent();
    // AddRef returns the new count. If this call on the filter gives 3, the next one, on the
    // content interface, must give 4; a separate count for that interface would break the
    // sequence. The two Release calls undo both.
    const ULONG before = m_source.Base()->AddRef();
    const ULONG after = content->AddRef();
    EXPECT_EQ(after, before + 1);
    content->Release();
    m_source.Base()->Release();
}

// Files written by real taggers, with the texts taken from the taggers' own listings.
std::string ListingValue(const std::string& listing, const std::string& prefix) {
    std::ifstream in(TestData("tags/" + listing));
    std::string line;
    while (std::getline(in, line)) {
        // Searching backwards from position 0 matches only at the start of the line. With the
        // prefix "TIT2=", the line "TIT2=Song" gives "Song", and the first such line wins.
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    // The failure is needed because TaggerFileTest::Get also returns an empty string when it has
    // no text, and two empty strings would compare equal.
    ADD_FAILURE() << prefix << " not in " << listing;
    return "";
}

class TaggerFileTest : public ::testing::Test {
  protected:
    void Load(const std::string& name) {
        ASSERT_EQ(m_source.Load(ToUtf16(TestData("tags/" + name))), S_OK);
        m_content = m_source.MediaContent();
    }
    // Converts to UTF-8 to compare with the bytes of the listing. A missing text becomes an empty
    // string, but the check of hr has failed the test by then.
    std::string Get(const Getter& getter) {
        HRESULT hr = E_UNEXPECTED;
        const std::optional<std::u16string> text = Text(getter, m_content.Get(), &hr);
        EXPECT_EQ(hr, S_OK);
        return text ? ToUtf8(*text) : "";
    }

    SourceFilter m_source;
    ComPtr<IAMMediaContent> m_content;
};

TEST_F(TaggerFileTest, Mid3v2Utf8Frames) {
    const std::string name = "mid3v2-v24-utf8-fields.mp3";
    Load(name);
    const std::string listing = name + ".mid3v2.txt";
    EXPECT_EQ(Get(TagGetters()[0].second), ListingValue(listing, "TPE1="));
    EXPECT_EQ(Get(TagGetters()[1].second), ListingValue(listing, "TIT2="));
    EXPECT_EQ(Get(TagGetters()[2].second), ListingValue(listing, "TIT3="));
    EXPECT_EQ(Get(TagGetters()[3].second), ListingValue(listing, "TCOP="));
}

TEST_F(TaggerFileTest, EyeD3TitleWithAnId3v1Tag) {
    const std::string name = "eyed3-v24-title-and-v1.mp3";
    Load(name);
    // One file is checked against two listings: the title against the main one, the artist against
    // that of the ID3v1 tag.
    EXPECT_EQ(Get(TagGetters()[1].second), ListingValue(name + ".eyeD3.txt", "title: "));
    EXPECT_EQ(Get(TagGetters()[0].second), ListingValue(name + ".eyeD3-v1.txt", "artist: "));
}

}  // namespace
}  // namespace tavik::test
