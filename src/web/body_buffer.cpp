#include "web/body_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "text/kept_storage.hpp"

namespace orvu {

namespace {

constexpr std::uintptr_t huge_page_size = std::uintptr_t{2} << 20;
// A body of unknown length grows from here, doubling.
constexpr std::size_t first_growth = std::size_t{64} << 10;

// Only whole huge pages inside the area are advised: the memory around it may
// belong to other allocations. The advice is a hint; a kernel without
// transparent huge pages just ignores it.
void advise_huge_pages(char* data, std::size_t size) {
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + huge_page_size - 1) & ~(huge_page_size - 1);
    const std::uintptr_t last = (start + size) & ~(huge_page_size - 1);
    if (last > first) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

}  // namespace

void BodyBuffer::reserve(std::size_t capacity) {
    if (capacity <= bytes_.capacity()) return;
    if (capacity >= kept_storage_from) {
        std::string kept = take_kept_storage(capacity);
        if (kept.capacity() >= capacity) {
            kept.append(bytes_);
            bytes_.swap(kept);
            return;  // advised when it was first reserved
        }
    }
    bytes_.reserve(capacity);
    if (bytes_.capacity() >= huge_page_threshold) {
        advise_huge_pages(bytes_.data(), bytes_.capacity());
    }
}

void BodyBuffer::expect(std::size_t length) {
    reserve(length);
}

void BodyBuffer::append(std::string_view bytes) {
    const std::size_t needed = bytes_.size() + bytes.size();
    if (needed > bytes_.capacity()) {
        reserve(std::max({needed, 2 * bytes_.capacity(), first_growth}));
    }
    bytes_.append(bytes);
}

}  // namespace orvu
