// The registry file: its text, values that survive a round trip through it,
// hand-written and damaged files, and how changes replace it.
#include <windows.h>

#include <unistd.h>

#include <cstring>
#include <set>

#include <widetext.h>

#include "pal/fault.h"
#include "pal/host_controls.h"
#include "registry_test_support.h"

namespace {

// Drives the registry calls against a file that belongs to the running test, then checks the
// file's text, the values read back, or both. The fixture points the store at m_file; WriteText
// plays the part of another writer, and Reopen() drops what the store holds so that later reads
// must come from the file. Unreadable text has to give ERROR_BADDB and a failed write
// ERROR_CANTWRITE, in both cases with the file left unchanged. This header is what a written file
// starts with, and all that remains after Clear().
const std::string kHeader =
    "; Tavik registry: [key] lines, each followed by its values as \"name\"=data\n"
    "; (@ names the default value; data is \"text\", dword:, hex: or hex(type):).\n";

// Compares the whole file, so the order of keys and values, the blank line before a key and the
// digits' case are all fixed here. Parents without values, such as Software and Software\Kestrow,
// get no line of their own; the deeper key implies them.
TEST_F(RegistryFileTest, TheFileReadsLikeARegFile) {
    const std::u16string clsid = W("CLSID\\{2CB115C3-C92A-489E-95FB-02B1358D4C30}");
    HKEY key = CreateKey(HKEY_CLASSES_ROOT, clsid);
    SetValue(key, W(""), REG_SZ, StringData(W("Kestrow Tavik Source Filter")));
    RegCloseKey(key);
    key = CreateKey(HKEY_CLASSES_ROOT, clsid + W("\\InprocServer32"));
    SetValue(key, W(""), REG_SZ, StringData(W("/opt/tavik/libtavik.so")));
    SetValue(key, W("ThreadingModel"), REG_SZ, StringData(W("Both")));
    RegCloseKey(key);
    key = CreateKey(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"));
    SetValue(key, W("LoadByRingTone"), REG_DWORD, DwordData(1));
    SetValue(key, W("Blob"), REG_BINARY, {0x01, 0xAB, 0xFF});
    // REG_NONE has no form of its own and no bytes here, so it is written as hex(0): with nothing
    // after the colon.
    SetValue(key, W("Nothing"), REG_NONE, {});
    RegCloseKey(key);
    // A key with neither values nor subkeys must still get its line, or it would be lost at the
    // next read.
    RegCloseKey(CreateKey(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow")));

    EXPECT_EQ(ReadText(m_file),
              kHeader +
                  "\n[HKEY_CLASSES_ROOT\\CLSID\\{2CB115C3-C92A-489E-95FB-02B1358D4C30}]\n"
                  "@=\"Kestrow Tavik Source Filter\"\n"
                  "\n[HKEY_CLASSES_ROOT\\CLSID\\{2CB115C3-C92A-489E-95FB-02B1358D4C30}"
                  "\\InprocServer32]\n"
                  "@=\"/opt/tavik/libtavik.so\"\n"
                  "\"ThreadingModel\"=\"Both\"\n"
                  "\n[HKEY_CURRENT_USER\\Software\\Kestrow\\RingTone]\n"
                  "\"LoadByRingTone\"=dword:00000001\n"
                  "\"Blob\"=hex:01,ab,ff\n"
                  "\"Nothing\"=hex(0):\n"
                  "\n[HKEY_LOCAL_MACHINE\\Software\\Kestrow\\DirectShow]\n");
}

struct StoredValue {
    const char* what;
    std::u16string name;
    DWORD type;
    // The exact bytes set and expected back, including a terminator if there is one.
    std::vector<BYTE> data;
};

// Unlike StringData, this adds no terminator: "abc" gives 6 bytes, not 8. That allows REG_SZ data
// that is unterminated or ends in a chosen number of zeros.
std::vector<BYTE> Units(const std::u16string& units) {
    std::vector<BYTE> data(units.size() * 2);
    std::memcpy(data.data(), units.data(), data.size());
    return data;
}

// Values whose names and data test every form of the file's text.
const std::vector<StoredValue> kAwkwardValues = {
    {"default value", W(""), REG_SZ, StringData(W("default"))},
    {"quotes and backslashes", W("Quote\"Back\\slash"), REG_SZ,
     StringData(W("C:\\Path \"quoted\""))},
    {"controls", W("Line\nBreak\tTab\r\x7F"), REG_SZ, StringData(W("bell\a"))},
    {"outside ASCII", W("Ünïcödé 🎵"), REG_SZ, StringData(W("Привет 🎵 € ÿ"))},
    {"unpaired surrogates", std::u16string(1, char16_t(0xD800)) + W("lone"), REG_SZ,
     StringData(std::u16string(W("x")) + char16_t(0xDC00) + W("y"))},
    {"inner terminator", W("Inner"), REG_SZ, StringData(std::u16string(W("a\0b"), 3))},
    {"empty text", W("EmptyText"), REG_SZ, StringData(W(""))},
    {"no terminator", W("Unterminated"), REG_SZ, Units(W("abc"))},
    {"odd size", W("Odd"), REG_SZ, {'a', 0, 'b'}},
    {"no bytes", W("NoBytes"), REG_SZ, {}},
    {"short dword", W("ShortDword"), REG_DWORD, {1, 2, 3}},
    {"largest dword", W("BigDword"), REG_DWORD, DwordData(0xFFFFFFFF)},
    {"binary", W("Binary"), REG_BINARY, {0x00, 0x7F, 0x80, 0xFF}},
    {"multi string", W("Multi"), 7, Units(std::u16string(W("a\0b\0\0"), 5))},
    {"odd type", W("OddType"), 0x12345678, {0x42}},
    {"name like a key line", W("[HKEY_LOCAL_MACHINE\\Fake]"), REG_DWORD, DwordData(3)},
    {"semicolon name", W(";not a comment"), REG_DWORD, DwordData(4)},
};

TEST_F(RegistryFileTest, EveryValueSurvivesTheRoundTrip) {
    // The key names hold characters with a meaning in the file: a leading space, a closing
    // bracket, a semicolon, and text outside ASCII.
    const std::u16string path = W("Software\\ Spaced ]\\Ключ 🎵\\;[x]");
    HKEY key = CreateKey(HKEY_CURRENT_USER, path);
    for (const StoredValue& value : kAwkwardValues)
        SetValue(key, value.name, value.type, value.data);
    RegCloseKey(key);
    const std::string written = ReadText(m_file);

    // Without this the queries could be answered from memory and would prove nothing about the
    // file.
    Reopen();
    for (const StoredValue& value : kAwkwardValues) {
        SCOPED_TRACE(value.what);
        const QueriedValue read = QueryValue(HKEY_CURRENT_USER, path, value.name);
        ASSERT_EQ(read.status, ERROR_SUCCESS);
        EXPECT_EQ(read.type, value.type);
        EXPECT_EQ(read.data, value.data);
    }
    // Setting the last value to what it already is makes the store write out what it parsed. Equal
    // text then shows that reading loses nothing and that the order of keys and values is stable.
    key = CreateKey(HKEY_CURRENT_USER, path);
    SetValue(key, kAwkwardValues.back().name, kAwkwardValues.back().type,
             kAwkwardValues.back().data);
    RegCloseKey(key);
    EXPECT_EQ(ReadText(m_file), written) << "reading and writing again changes nothing";
}

TEST_F(RegistryFileTest, AHandWrittenFileIsRead) {
    WriteText(m_file,
              "; written by hand\r\n\r\n"
              "[hkey_current_user\\Software\\Kestrow\\RingTone]\r\n"
              "\"LoadByRingTone\"=dword:0000000A\r\n"
              "\"Blob\"=hex:AB,cd\r\n"
              "   \r\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Kestrow\\DirectShow]\n"
              "@=\"caf\\u00e9\"\n"
              "\"MonitorPowerStatus\"=dword:00000000\n");
    Reopen();
    // The digits are hexadecimal, so 0000000A is 10.
    EXPECT_EQ(
        QueryValue(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"), W("LoadByRingTone")).data,
        DwordData(10));
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, W("Software\\Kestrow\\RingTone"), W("Blob")).data,
              (std::vector<BYTE>{0xAB, 0xCD}));
    EXPECT_EQ(QueryValue(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"), W("")).data,
              StringData(W("café")));
    EXPECT_EQ(
        QueryValue(HKEY_LOCAL_MACHINE, W("Software\\Kestrow\\DirectShow"), W("MonitorPowerStatus"))
            .data,
        DwordData(0));
}

struct DamagedText {
    const char* text;
    std::size_t badLine;  // the first line out of format, from 1
};

// Adds the parameter to the file fixture, so each damaged text gets a fresh folder and registry
// file.
class DamagedFileTest : public RegistryFileTest,
                        public ::testing::WithParamInterface<DamagedText> {};

// A file the registry cannot read is reported, with its first bad line, and
// never overwritten.
TEST_P(DamagedFileTest, IsReportedAndLeftAlone) {
    const std::string text = GetParam().text;
    WriteText(m_file, text);
    HKEY key = nullptr;
    // Both ways in are tried, because creating a key would otherwise write the file and destroy
    // what could not be parsed.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, W("Software"), 0, KEY_READ, &key), ERROR_BADDB);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, W("Software\\New"), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_BADDB);
    EXPECT_EQ(ReadText(m_file), text);
    const pal::host::RegistryFileState state = pal::host::CheckRegistryFile();
    EXPECT_EQ(state.file, m_file.string());
    EXPECT_EQ(state.status, ERROR_BADDB);
    EXPECT_EQ(state.badLine, GetParam().badLine);

    // Clear() must work without being able to read the old contents; it is how the store gets out
    // of the damaged state.
    pal::registry::Clear();
    EXPECT_EQ(ReadText(m_file), kHeader) << "clearing mends the file";
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, W("Software")));
    EXPECT_EQ(pal::host::CheckRegistryFile().status, ERROR_SUCCESS);
    EXPECT_EQ(pal::host::CheckRegistryFile().badLine, 0u);
}

#define KEY_LINE "[HKEY_CURRENT_USER\\Software]\n"
INSTANTIATE_TEST_SUITE_P(
    Texts, DamagedFileTest,
    ::testing::Values(DamagedText{"\"BeforeAnyKey\"=dword:00000001\n" KEY_LINE, 1},
                      DamagedText{"[HKEY_CURRENT_CONFIG\\Other]\n", 1},
                      DamagedText{KEY_LINE "\"x\\q\"=\"1\"\n", 2},
                      DamagedText{KEY_LINE "\"x\"=\"unterminated\n", 2},
                      DamagedText{KEY_LINE "\"x\"=\"text\" trailing\n", 2},
                      DamagedText{KEY_LINE "\"x\"=dword:123\n", 2},
                      DamagedText{KEY_LINE "\"x\"=dword:123456789\n", 2},
                      DamagedText{KEY_LINE "\"x\"=hex:1,02\n", 2},
                      DamagedText{KEY_LINE "\"x\"=hex:01,\n", 2},
                      DamagedText{KEY_LINE "\"x\"=hex():01\n", 2},
                      DamagedText{KEY_LINE "\"x\"=\"\\u12\"\n", 2},
                      DamagedText{KEY_LINE "\"x\"=sz:text\n", 2},
                      DamagedText{KEY_LINE "x=\"unquoted name\"\n", 2},
                      DamagedText{"[HKEY_CURRENT_USER\\\\Empty]\n", 1},
                      DamagedText{"[HKEY_CURRENT_USER\\Trailing\\]\n", 1},
                      DamagedText{"[HKEY_CURRENT_USER\\Bad\xff]\n", 1},
                      DamagedText{"[HKEY_CURRENT_USER\\Overlong\xc0\xaf]\n", 1},
                      DamagedText{"[HKEY_CURRENT_USER\\Surrogate\xed\xa0\x80]\n", 1},
                      DamagedText{"[HKEY_CURRENT_USER\\Cut\xe2\x82]\n", 1},
                      DamagedText{"[HKEY_CURRENT_USER\\Open\n", 1},
                      // Comments, blank lines and CR LF endings count as lines.
                      DamagedText{"; note\n\n" KEY_LINE "\"ok\"=dword:00000001\r\n"
                                  "\"x\"=dword:1\r\n" KEY_LINE,
                                  5}));
#undef KEY_LINE

TEST_F(RegistryFileTest, ReadsMakeNoFileAndTheFirstChangeMakesItsFolders) {
    // None of the folders below the scratch folder exist yet, so a lookup has to treat a missing
    // file as an empty registry.
    const std::filesystem::path deep = m_folder.Path() / "config" / "tavik" / "registry";
    pal::registry::UseFile(deep.string());
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, W("Software")));
    EXPECT_FALSE(std::filesystem::exists(deep.parent_path()));

    RegCloseKey(CreateKey(HKEY_CURRENT_USER, W("Software")));
    EXPECT_TRUE(std::filesystem::exists(deep));
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(deep.parent_path()))
        names.insert(entry.path().filename().string());
    // The lock file stays beside the registry after the change. A set is compared because a
    // directory is listed in no particular order.
    EXPECT_EQ(names, (std::set<std::string>{"registry", "registry.lock"}))
        << "no temporary file stays";
}

// Each change reads the file again under its lock, so a change another
// writer made in between is kept.
TEST_F(RegistryFileTest, AChangeKeepsWhatAnotherWriterAddedMeanwhile) {
    // Shared is the last key in the file, so the line appended below becomes one of its values.
    // The handle stays open across that outside edit, and setting through it must not write back
    // an older view of the file.
    HKEY key = CreateKey(HKEY_CURRENT_USER, W("Software\\Shared"));
    WriteText(m_file, ReadText(m_file) + "\"FromElsewhere\"=dword:00000007\n");
    SetValue(key, W("FromHere"), REG_DWORD, DwordData(8));
    RegCloseKey(key);
    Reopen();
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, W("Software\\Shared"), W("FromElsewhere")).data,
              DwordData(7));
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, W("Software\\Shared"), W("FromHere")).data,
              DwordData(8));
}

TEST_F(RegistryFileTest, ANewOpenSeesTheFileAsItIsNow) {
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, W("Software\\Shared")));
    WriteText(m_file, kHeader + "\n[HKEY_CURRENT_USER\\Software\\Replaced]\n");
    // There is no Reopen() here: the store has to notice the replaced file by itself.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, W("Software\\Shared")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, W("Software\\Replaced")));
}

// Rewritten in place to the same size at once, the file keeps its identity
// and size; only its times (in the file system's ticks) and bytes differ.
TEST_F(RegistryFileTest, AnOpenSeesAChangeOfTheSameSizeMadeAtOnce) {
    // Stopping at 9 keeps the count to one digit after seven zeros, so the file's size never
    // changes.
    for (DWORD value = 1; value <= 9; ++value) {
        WriteText(m_file, kHeader +
                              "\n[HKEY_CURRENT_USER\\Software\\Kestrow]\n\"Count\"=dword:0000000" +
                              std::to_string(value) + "\n");
        EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, W("Software\\Kestrow"), W("Count")).data,
                  DwordData(value));
    }
}

TEST_F(RegistryFileTest, ARefusedWriteLeavesTheFileAsItWas) {
    HKEY key = CreateKey(HKEY_CURRENT_USER, W("Software\\Kestrow"));
    SetValue(key, W("Kept"), REG_DWORD, DwordData(1));
    const std::string before = ReadText(m_file);
    pal::fault::Reset();
    // From here to the next Reset() every registry write fails, which covers all three kinds of
    // change below.
    pal::fault::FailAlways(pal::fault::Site::RegistryWrite, true);
    const std::vector<BYTE> data = DwordData(2);
    EXPECT_EQ(RegSetValueExW(key, W("Kept"), 0, REG_DWORD, data.data(), 4), ERROR_CANTWRITE);
    EXPECT_EQ(RegDeleteValueW(key, W("Kept")), ERROR_CANTWRITE);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, W("Software\\Kestrow")), ERROR_CANTWRITE);
    // Must come before the test ends, or the fault would carry over into later tests. The checks
    // above are EXPECT, not ASSERT, so a failure among them still gets here.
    pal::fault::Reset();
    RegCloseKey(key);
    EXPECT_EQ(ReadText(m_file), before);
    // The refused changes must not linger in memory either: the value is still 1, not 2, and
    // neither it nor its key is gone.
    EXPECT_EQ(QueryValue(HKEY_CURRENT_USER, W("Software\\Kestrow"), W("Kept")).data, DwordData(1));
}

// Relies on the store naming its temporary file after the registry file plus .tmp. and the process
// id. If that naming changes, the folder blocks nothing and the create succeeds.
TEST_F(RegistryFileTest, AFileThatCannotBeReplacedFailsTheChange) {
    RegCloseKey(CreateKey(HKEY_CURRENT_USER, W("Software")));
    // The temporary file's name taken by a folder: the write cannot even begin.
    std::filesystem::create_directory(m_file.string() + ".tmp." + std::to_string(getpid()));
    const std::string before = ReadText(m_file);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, W("Software\\Lost"), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_CANTWRITE);
    EXPECT_EQ(ReadText(m_file), before);
    // The key that could not be saved must not be visible to this process either.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, W("Software\\Lost")));
}

}  // namespace
