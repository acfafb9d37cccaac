// The filter module as a process loads it: the ATTACH and DETACH lines, and
// the table of live filters up to and across the module's unload.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "module_fixture.h"
#include "mp3_source.h"
#include "mpeg_builder.h"
#include "tag_builder.h"

namespace tavik::test {
namespace {

// The address the module's table lines print: the CMP3Source object itself,
// not the interface handed out.
std::string RecordLine(const char* text, IBaseFilter* pFilter) {
    const CMP3Source* pSource = static_cast<CMP3Source*>(static_cast<CBaseFilter*>(pFilter));
    char line[100];
    std::snprintf(line, sizeof(line), "%s0x%X", text,
                  static_cast<unsigned>(reinterpret_cast<UINT_PTR>(pSource)));
    return line;
}

std::string FullLine(IBaseFilter* pFilter) {
    return RecordLine("Record is full, pSrcFlt = ", pFilter);
}
std::string NotFoundLine(IBaseFilter* pFilter) {
    return RecordLine("Record not found, pSrcFlt = ", pFilter);
}
std::string CleanUpLine(IBaseFilter* pFilter) {
    return RecordLine("CleanUpSourceFilterRecord() delete SrcFlt = ", pFilter);
}

// One build of the module: with the file version 1.7.1012.0, or without any.
struct ModuleCase {
    const char* name;
    const char* path;
    bool stamped;
};

void PrintTo(const ModuleCase& c, std::ostream* os) {
    *os << c.name;
}

const ModuleCase kModules[] = {
    {"Stamped", TAVIK_SOURCE_MODULE, true},
    {"Unstamped", TAVIK_SOURCE_MODULE_UNSTAMPED, false},
};

class ModuleTest : public ::testing::TestWithParam<ModuleCase> {
  protected:
    void SetUp() override {
        m_log.emplace();
        m_module = LoadLibraryW(Wide(ToUtf16(GetParam().path)));
        ASSERT_NE(m_module, nullptr);
        WCHAR path[MAX_PATH];
        ASSERT_GT(GetModuleFileNameW(m_module, path, MAX_PATH), 0u);
        m_modulePath = ToUtf8(reinterpret_cast<const char16_t*>(path));
        m_loadLines = m_log->Lines();
        m_log->Clear();
    }
    void TearDown() override {
        if (m_module != nullptr) FreeLibrary(m_module);
    }

    // Unloads the module and hands back what it logged meanwhile.
    Lines Unload() {
        m_log->Clear();
        FreeLibrary(m_module);
        m_module = nullptr;
        return m_log->Lines();
    }

    // The lines a load and an unload of this build write.
    Lines VersionLine(const char* reason) const {
        if (!GetParam().stamped) return {};
        return {std::string(reason) + ": " + m_modulePath + " v1,07,1012,0"};
    }

    IBaseFilter* CreateFilter() {
        using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, LPVOID*);
        const auto getClassObject = Export<GetClassObject>(m_module, "DllGetClassObject");
        EXPECT_NE(getClassObject, nullptr);
        if (getClassObject == nullptr) return nullptr;
        IClassFactory* pFactory = nullptr;
        EXPECT_EQ(
            getClassObject(kSourceClsid, IID_IClassFactory, reinterpret_cast<void**>(&pFactory)),
            S_OK);
        if (pFactory == nullptr) return nullptr;
        IBaseFilter* pFilter = nullptr;
        EXPECT_EQ(
            pFactory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&pFilter)),
            S_OK);
        pFactory->Release();
        return pFilter;
    }

    // A loaded filter shows its deletion by closing its file.
    void LoadFile(IBaseFilter* pFilter) {
        IFileSourceFilter* pFileSource = nullptr;
        ASSERT_EQ(
            pFilter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&pFileSource)),
            S_OK);
        EXPECT_EQ(pFileSource->Load(Wide(m_file.WidePath()), nullptr), S_OK);
        pFileSource->Release();
    }

    std::optional<LogCapture> m_log;
    HMODULE m_module = nullptr;
    std::string m_modulePath;
    Lines m_loadLines;
    const ScratchFile m_file{Frames(FrameSpec{.sampleRate = 48000}, 10)};
};

TEST_P(ModuleTest, LoadAndUnloadWriteTheVersionLineOfAStampedBuild) {
    EXPECT_EQ(m_loadLines, VersionLine("ATTACH"));
    EXPECT_EQ(Unload(), VersionLine("DETACH"));
}

TEST_P(ModuleTest, ThreadNotificationsWriteNothing) {
    using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
    const auto dllMain = Export<Entry>(m_module, "DllMain");
    ASSERT_NE(dllMain, nullptr);
    for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH}) {
        EXPECT_TRUE(dllMain(m_module, reason, nullptr));
    }
    EXPECT_EQ(m_log->Lines(), Lines{});
}

TEST_P(ModuleTest, TableHoldsTenAndTheEleventhLivesUnrecorded) {
    std::vector<IBaseFilter*> recorded;
    for (int i = 0; i < 10; ++i) recorded.push_back(CreateFilter());
    EXPECT_EQ(m_log->Lines(), Lines{});

    IBaseFilter* pExtra = CreateFilter();
    ASSERT_NE(pExtra, nullptr);
    EXPECT_EQ(m_log->Lines(), Lines{FullLine(pExtra)});
    // It works as any other.
    LoadFile(pExtra);
    m_log->Clear();
    const std::string notFound = NotFoundLine(pExtra);
    pExtra->Release();
    EXPECT_EQ(m_log->Lines(), (Lines{"+fclose()", "-fclose()", notFound}));

    // The recorded ones leave silently, and an empty table deletes nothing.
    m_log->Clear();
    for (IBaseFilter* pFilter : recorded) pFilter->Release();
    EXPECT_EQ(m_log->Lines(), Lines{});
    EXPECT_EQ(Unload(), VersionLine("DETACH"));
}

TEST_P(ModuleTest, UnloadDeletesTheFiltersStillAliveInSlotOrder) {
    IBaseFilter* pFirst = CreateFilter();
    IBaseFilter* pSecond = CreateFilter();
    ASSERT_NE(pFirst, nullptr);
    ASSERT_NE(pSecond, nullptr);
    pFirst->Release();
    // The freed first slot is the lowest free one: the newer filter comes first.
    IBaseFilter* pThird = CreateFilter();
    ASSERT_NE(pThird, nullptr);
    LoadFile(pSecond);
    LoadFile(pThird);

    Lines expected = {CleanUpLine(pThird),  "+fclose()", "-fclose()",
                      CleanUpLine(pSecond), "+fclose()", "-fclose()"};
    for (const std::string& line : VersionLine("DETACH")) expected.push_back(line);
    // The filters go with the module; their references are not released.
    EXPECT_EQ(Unload(), expected);
}

INSTANTIATE_TEST_SUITE_P(Builds, ModuleTest, ::testing::ValuesIn(kModules),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace tavik::test
