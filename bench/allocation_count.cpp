/*
 * Replaces the program's global new and delete with malloc and free, and counts each request in
 * one atomic counter before it is tried. The throwing forms go through AllocateOrThrow, the
 * nothrow forms straight to Allocate, and both kinds of block end in free. Allocations adds the
 * task-memory calls to that total, so a caller takes a reading before and after its loop and
 * subtracts.
 */
#include "allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "pal/fault.h"

namespace {

std::atomic<std::uint64_t> g_news{0};

void* Allocate(std::size_t size) {
    g_news.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which AllocateOrThrow would take for a failure.
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
    for (;;) {
        if (void* block = Allocate(size)) return block;
        // A handler may free memory, so the loop tries again after it; each retry counts as
        // another request.
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

}  // namespace

namespace tavik::bench {

std::uint64_t Allocations() {
    // The layer counts every CoTaskMemAlloc at its fault injection site once
    // asked to; the first call asks.
    static const bool counting = (pal::fault::Reset(), true);
    (void)counting;
    return g_news.load(std::memory_order_relaxed) +
           pal::fault::CallCount(pal::fault::Site::TaskMemAlloc);
}

}  // namespace tavik::bench

void* operator new(std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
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
