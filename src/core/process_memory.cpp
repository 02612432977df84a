#include "core/process_memory.hpp"

#include <cstdint>

#include <malloc.h>
#include <sys/mman.h>

namespace process_memory {

void keep_freed_memory_for_reuse()
{
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

void reserve_large_text(std::string& text, std::size_t size)
{
    text.reserve(size);
#ifdef MADV_HUGEPAGE
    // Only whole large pages inside the room can be backed so; the advice is a wish, and a refusal (no large pages
    // on this system) leaves ordinary pages, so its answer is of no interest.
    constexpr std::uintptr_t large_page = std::uintptr_t { 2 } << 20;
    auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    auto first = (begin + large_page - 1) & ~(large_page - 1);
    auto last = (begin + text.capacity()) & ~(large_page - 1);
    if (last > first)
        (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}
