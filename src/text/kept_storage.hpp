#pragma once

// The storage of one large byte string, kept when its text or body goes away
// and handed to the next large body instead of fresh memory. Fresh memory is
// cleared by the kernel page by page as it is first written; on the virtual
// machines this runs on that cost as much as reading a 50 MiB body from the
// socket, and varied from run to run by half as much again.
//
// At most one string is kept, the largest given, and only from
// kept_storage_from bytes of capacity up to kept_storage_up_to: the memory
// held for later is bounded by the largest body fetched.

#include <cstddef>
#include <string>
#include <utility>

namespace orvu {

inline constexpr std::size_t kept_storage_from = std::size_t{4} << 20;
inline constexpr std::size_t kept_storage_up_to = std::size_t{128} << 20;

// An empty string with room for at least capacity bytes: the kept one, which is
// then kept no longer, when it has that much room; otherwise an empty string
// with no room to speak of, and the kept one stays. take_kept_storage(0) takes
// whatever is kept. Example:
//     std::string body = take_kept_storage(length);
//     if (body.capacity() < length) body.reserve(length);  // nothing large enough was kept
std::string take_kept_storage(std::size_t capacity);

// Keeps bytes' storage for a later take_kept_storage when its capacity is in
// the kept range and larger than what is kept, whose storage is then freed;
// otherwise bytes is freed as usual. Never throws: it runs in destructors.
void keep_storage(std::string&& bytes) noexcept;

// What a text or a body does as it goes: keep_storage, without a call for the
// many that are too small to be kept.
inline void keep_storage_if_large(std::string& bytes) noexcept {
    if (bytes.capacity() >= kept_storage_from) keep_storage(std::move(bytes));
}

}  // namespace orvu
