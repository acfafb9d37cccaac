// The library as a device maker ships it: the table comes from an export found
// by name, and the library needs nothing but the C library.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#include "file_source_fixture.h"

namespace tavik::test {
namespace {

TEST(LodrelLibrary, ExportsSetupFileSourcePointersByName) {
    void* library = dlopen(TAVIK_LODREL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Setup = BOOL (*)(FileSourceOps*, DWORD);
    const auto setup = reinterpret_cast<Setup>(dlsym(library, "SetupFileSourcePointers"));
    ASSERT_NE(setup, nullptr) << dlerror();
    FileSourceOps ops{};
    EXPECT_EQ(setup(&ops, 4), TRUE);
    EXPECT_NE(ops.pfnRead, nullptr);
    dlclose(library);
}

// DT_NEEDED names of the loaded object whose path ends with suffix.
std::vector<std::string> NeededLibraries(const std::string& suffix) {
    struct Search {
        std::string suffix;
        std::vector<std::string> needed;
        bool found = false;
    } search{suffix, {}, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* search = static_cast<Search*>(data);
            const std::string name = info->dlpi_name;
            if (name.size() < search->suffix.size() ||
                name.compare(name.size() - search->suffix.size(), std::string::npos,
                             search->suffix) != 0) {
                return 0;
            }
            search->found = true;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) {
                    continue;
                }
                const auto* dynamic = reinterpret_cast<const ElfW(Dyn)*>(
                    info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                const char* strings = nullptr;
                for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
                    if (entry->d_tag == DT_STRTAB) {
                        // The loader has relocated the string table's address.
                        strings = reinterpret_cast<const char*>(entry->d_un.d_ptr);
                    }
                }
                for (const ElfW(Dyn)* entry = dynamic;
                     strings != nullptr && entry->d_tag != DT_NULL; ++entry) {
                    if (entry->d_tag == DT_NEEDED) {
                        search->needed.emplace_back(strings + entry->d_un.d_val);
                    }
                }
            }
            return 1;
        },
        &search);
    EXPECT_TRUE(search.found) << suffix << " is not loaded";
    return search.needed;
}

TEST(LodrelLibrary, NeedsOnlyTheCLibrary) {
    // Linking the test loads the library; the sanitizers' runtimes are theirs.
    ASSERT_EQ(SetupFileSourcePointers(nullptr, 4), FALSE);
    for (const std::string& needed : NeededLibraries("/libLodrel.so")) {
        const bool sanitizer = needed.rfind("libasan", 0) == 0 ||
                               needed.rfind("libubsan", 0) == 0 || needed.rfind("libtsan", 0) == 0;
        EXPECT_TRUE(needed == "libc.so.6" || sanitizer) << "libLodrel.so needs " << needed;
    }
}

}  // namespace
}  // namespace tavik::test
