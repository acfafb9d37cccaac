// Linked into test programs only: routes the nothrow forms of new, which the
// system uses for its objects, through the fault injection site ObjectNew.
// Every form of new and delete is replaced together, over malloc and free,
// so that sanitizers see one consistent allocator.
#include <cstdlib>
#include <new>

#include "pal/fault.h"

namespace {

void* Allocate(std::size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* block = Allocate(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void* AllocateObject(std::size_t size) noexcept {
    if (pal::fault::ShouldFail(pal::fault::Site::ObjectNew)) return nullptr;
    return Allocate(size);
}

}  // namespace

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateObject(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateObject(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    std::free(block);
}
