// File names between the file system's bytes and UTF-16: UTF-8 as its
// characters, every other byte as a lone surrogate U+DC80..U+DCFF, so that
// any name comes back as the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "pal/file_name.h"

namespace {

struct NameCase {
    const char* what;
    std::string bytes;
    std::u16string wide;
};

const NameCase kNames[] = {
    {"ASCII", "song.mp3", u"song.mp3"},
    {"UTF-8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", u"caf\u00E9 \u20AC \U0001F3B5"},
    {"Latin-1", "caf\xE9.mp3", u"caf\xDCE9.mp3"},
    {"two bytes", "bad\xFF\xFEname", u"bad\xDCFF\xDCFEname"},
    {"a cut sequence", "a\xE2\x82", u"a\xDCE2\xDC82"},
    {"an overlong NUL", "\xC0\x80", u"\xDCC0\xDC80"},
    {"an encoded surrogate", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
    {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
    {"a lone continuation", "\x80x", u"\xDC80x"},
};

TEST(FileName, CarriesEveryByteThroughUtf16) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pal::file_name::Wide(c.bytes), c.wide);
        EXPECT_EQ(pal::file_name::Bytes(c.wide), c.bytes);
    }
    // Every byte value, alone and after a lead byte that it may not follow.
    for (int b = 1; b < 256; ++b) {
        for (const std::string& bytes :
             {std::string(1, static_cast<char>(b)), std::string("\xE0") + static_cast<char>(b)}) {
            EXPECT_EQ(pal::file_name::Bytes(pal::file_name::Wide(bytes)), bytes) << b;
        }
    }
}

TEST(FileName, RefusesSurrogatesThatNoBytesStandFor) {
    for (const std::u16string& wide :
         {std::u16string(u"a\xD800"), std::u16string(u"\xDC7F"), std::u16string(u"\xDD00")}) {
        EXPECT_FALSE(pal::file_name::Bytes(wide));
        char out[16];
        EXPECT_EQ(pal::file_name::WriteBytes(wide, out), nullptr);
    }
    EXPECT_EQ(pal::file_name::Bytes(u"\xD83C\xDFB5"), "\xF0\x9F\x8E\xB5") << "a pair is fine";
}

}  // namespace
