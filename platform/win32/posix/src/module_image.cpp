/*
 * Looks up mapped images by walking the dynamic loader's list. FindFirst turns the loader's
 * entries into Image values and stops at the first one its visitor accepts, so the lookups differ
 * just in the test they pass. FindOwnExport goes the other way as well, from a symbol's address
 * back to the image that holds it.
 */
#include "module_image.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "pal/file_name.h"

namespace pal::module {
namespace {

std::string ExecutablePath() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink adds no terminator, so its result sets the length; on failure the path is empty.
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

// The lowest page of an image's loadable segments, where the loader maps
// its ELF header.
HMODULE BaseOf(const dl_phdr_info& info) {
    const auto page = static_cast<ElfW(Addr)>(sysconf(_SC_PAGESIZE));
    ElfW(Addr) lowest = ~ElfW(Addr){0};
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && segment.p_vaddr < lowest) lowest = segment.p_vaddr;
    }
    // The segment's address is rounded down to its page: with 4096-byte pages, a lowest address of
    // 0x1234 gives dlpi_addr + 0x1000.
    return reinterpret_cast<HMODULE>(info.dlpi_addr + (lowest & ~(page - 1)));
}

bool HoldsAddress(const dl_phdr_info& info, const void* address) {
    const auto value = reinterpret_cast<ElfW(Addr)>(address);
    for (ElfW(Half) i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info.dlpi_phdr[i];
        const ElfW(Addr) start = info.dlpi_addr + segment.p_vaddr;
        // value >= start comes first so that the subtraction cannot wrap. p_memsz also covers
        // zero-filled data that has no bytes in the file.
        if (segment.p_type == PT_LOAD && value >= start && value - start < segment.p_memsz)
            return true;
    }
    return false;
}

// Calls visit for each image, the program first, until it answers true;
// gives that image.
std::optional<Image> FindFirst(
    const std::function<bool(const dl_phdr_info&, const Image&)>& visit) {
    struct Search {
        const std::function<bool(const dl_phdr_info&, const Image&)>& visit;
        std::optional<Image> found;
        bool first = true;
    } search{visit, std::nullopt};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) -> int {
            auto& search = *static_cast<Search*>(data);
            const bool program = search.first;
            search.first = false;
            // The program is let through with an empty name, because its path comes from
            // ExecutablePath; other images without a name are skipped.
            if (!program && (!info->dlpi_name || !*info->dlpi_name)) return 0;
            Image image{BaseOf(*info), program ? ExecutablePath() : info->dlpi_name, program};
            if (!search.visit(*info, image)) return 0;
            search.found = std::move(image);
            return 1;
        },
        &search);
    return search.found;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    // Device and inode are compared, so symbolic links and different spellings of a path match. A
    // path that stat cannot reach matches nothing.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string FileName(const std::string& path) {
    // Without a slash, find_last_of gives npos, and npos + 1 is 0, so the whole string is kept.
    return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

std::optional<Image> FindImage(HMODULE base) {
    return FindFirst([&](const dl_phdr_info&, const Image& image) { return image.base == base; });
}

std::optional<Image> ImageContaining(const void* address) {
    return FindFirst(
        [&](const dl_phdr_info& info, const Image&) { return HoldsAddress(info, address); });
}

std::optional<Image> FindImageByName(const std::string& name) {
    const bool isPath = name.find('/') != std::string::npos;
    return FindFirst([&](const dl_phdr_info&, const Image& image) {
        return isPath ? SameFile(image.path, name) : FileName(image.path) == name;
    });
}

const Image& ProgramImage() {
    static const Image program =
        *FindFirst([](const dl_phdr_info&, const Image& image) { return image.program; });
    return program;
}

void* FindOwnExport(const Image& image, const char* name) {
    // RTLD_NOLOAD gives a handle just for a library that is already loaded; a null path stands for
    // the program.
    void* library = dlopen(image.program ? nullptr : image.path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!library) return nullptr;
    void* symbol = dlsym(library, name);
    // Drops the reference taken above. The symbol stays valid for as long as the image itself
    // remains loaded.
    dlclose(library);
    if (!symbol) return nullptr;
    // dlsym also searches the libraries an image depends on, so a symbol found in one of those is
    // turned down here.
    const std::optional<Image> owner = ImageContaining(symbol);
    return owner && owner->base == image.base ? symbol : nullptr;
}

std::string FileNameBytes(LPCWSTR name) {
    return file_name::Bytes(name).value_or("");
}

}  // namespace pal::module
