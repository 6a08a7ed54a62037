#include "text/kept_storage.hpp"

#include <memory>
#include <mutex>
#include <new>
#include <system_error>

namespace orvu {

namespace {

struct Kept {
    std::mutex mutex;
    std::string bytes;
};

// Never destroyed: texts that are static themselves may be destroyed at exit
// after it would have been, and give their storage here.
Kept& kept() {
    alignas(Kept) static unsigned char room[sizeof(Kept)];
    static Kept* const built = std::construct_at(reinterpret_cast<Kept*>(room));
    return *built;
}

}  // namespace

std::string take_kept_storage(std::size_t capacity) {
    std::string taken;
    Kept& store = kept();
    std::lock_guard lock(store.mutex);
    if (store.bytes.capacity() >= capacity) {
        taken.swap(store.bytes);
        taken.clear();
    }
    return taken;
}

void keep_storage(std::string&& bytes) noexcept {
    const std::size_t capacity = bytes.capacity();
    if (capacity < kept_storage_from || capacity > kept_storage_up_to) return;
    std::string freed;  // freed after the lock is let go
    try {
        Kept& store = kept();
        std::lock_guard lock(store.mutex);
        if (capacity <= store.bytes.capacity()) return;
        freed.swap(store.bytes);
        store.bytes.swap(bytes);
    } catch (const std::system_error&) {
        // The lock could not be had: bytes is freed as it would have been.
    }
}

}  // namespace orvu
