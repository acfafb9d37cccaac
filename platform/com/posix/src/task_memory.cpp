// Task memory over malloc. Each block starts with a header that keeps its
// size, so that CoTaskMemRealloc knows when it grows a block: growing is an
// allocation and may fail, shrinking never does.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <objbase.h>

#include "pal/fault.h"

namespace {

struct alignas(std::max_align_t) BlockHeader {
    SIZE_T size;
};

constexpr SIZE_T kHeader = sizeof(BlockHeader);

BlockHeader* HeaderOf(void* user) {
    return static_cast<BlockHeader*>(user) - 1;
}

bool TooLarge(SIZE_T cb) {
    return cb > SIZE_MAX - kHeader;
}

}  // namespace

WINOLEAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) {
    if (pal::fault::ShouldFail(pal::fault::Site::TaskMemAlloc) || TooLarge(cb)) return nullptr;
    // A zero-byte request still gets a block of its own, as on Windows.
    auto* header = static_cast<BlockHeader*>(std::malloc(kHeader + cb));
    if (header == nullptr) return nullptr;
    header->size = cb;
    return header + 1;
}

WINOLEAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (pv == nullptr) return CoTaskMemAlloc(cb);
    if (cb == 0) {
        CoTaskMemFree(pv);
        return nullptr;
    }
    BlockHeader* header = HeaderOf(pv);
    if (cb > header->size &&
        (pal::fault::ShouldFail(pal::fault::Site::TaskMemAlloc) || TooLarge(cb))) {
        return nullptr;  // the block stays as it was
    }
    auto* moved = static_cast<BlockHeader*>(std::realloc(header, kHeader + cb));
    if (moved == nullptr) return nullptr;
    moved->size = cb;
    return moved + 1;
}

WINOLEAPI_(void) CoTaskMemFree(LPVOID pv) {
    if (pv != nullptr) std::free(HeaderOf(pv));
}
