// The storage of a large text or body, kept when it goes away and handed to
// the next large body: only large storage is kept, only the largest, and it is
// given only to a body it has room for.

#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "text/kept_storage.hpp"
#include "text/text.hpp"

namespace orvu {
namespace {

constexpr std::size_t mib = std::size_t{1} << 20;

std::string with_room(std::size_t capacity) {
    std::string bytes;
    bytes.reserve(capacity);
    bytes = "some bytes";
    return bytes;
}

// Each test starts with nothing kept, whatever ran before it in this process.
class KeptStorageTest : public ::testing::Test {
  protected:
    void SetUp() override { take_kept_storage(0); }
    void TearDown() override { take_kept_storage(0); }
};

TEST_F(KeptStorageTest, KeepsLargeStorageForABodyItHasRoomFor) {
    const struct {
        const char* what;
        std::size_t kept_capacity;
        std::size_t asked;
        bool given;
    } cases[] = {
        {"large, asked for less", 6 * mib, 5 * mib, true},
        {"large, asked for as much", 6 * mib, 6 * mib, true},
        {"large, asked for more: kept on", 6 * mib, 7 * mib, false},
        {"too small to keep", kept_storage_from / 2, 1024, false},
        {"too large to keep", kept_storage_up_to + mib, 5 * mib, false},
    };
    for (const auto& c : cases) {
        std::string bytes = with_room(c.kept_capacity);
        const char* storage = bytes.data();
        const std::size_t capacity = bytes.capacity();
        keep_storage(std::move(bytes));
        const std::string taken = take_kept_storage(c.asked);
        EXPECT_EQ(taken.data() == storage, c.given) << c.what;
        if (c.given) {
            EXPECT_TRUE(taken.empty()) << c.what;
            EXPECT_EQ(taken.capacity(), capacity) << c.what;
        }
        const bool still_kept = take_kept_storage(0).data() == storage;
        EXPECT_EQ(still_kept, !c.given && c.kept_capacity >= kept_storage_from &&
                                  c.kept_capacity <= kept_storage_up_to)
            << c.what;
    }
}

TEST_F(KeptStorageTest, KeepsOnlyTheLargest) {
    for (const bool larger_first : {true, false}) {
        std::string larger = with_room(8 * mib);
        std::string smaller = with_room(5 * mib);
        const char* larger_storage = larger.data();
        if (larger_first) {
            keep_storage(std::move(larger));
            keep_storage(std::move(smaller));
        } else {
            keep_storage(std::move(smaller));
            keep_storage(std::move(larger));
        }
        EXPECT_EQ(take_kept_storage(5 * mib).data(), larger_storage) << larger_first;
        EXPECT_GT(kept_storage_from, take_kept_storage(0).capacity()) << "one kept at most";
    }
}

TEST_F(KeptStorageTest, ATextOrBodyGoingAwayGivesItsStorage) {
    const char* text_storage = nullptr;
    {
        const Text page = Text::adopt(with_room(6 * mib));
        text_storage = page.c_str();
        const Text copy = page;  // room for its own bytes only: not kept
    }
    EXPECT_EQ(take_kept_storage(6 * mib).data(), text_storage);

    const char* body_storage = nullptr;
    {
        Bytes body(with_room(6 * mib));
        body_storage = body.data();
        const Bytes moved = std::move(body);  // the storage goes away once, with moved
    }
    EXPECT_EQ(take_kept_storage(6 * mib).data(), body_storage);
    EXPECT_EQ(take_kept_storage(0).capacity(), std::string().capacity());
}

TEST_F(KeptStorageTest, ThreadsKeepAndTakeAtOnce) {
    auto keep_and_take = [] {
        for (int round = 0; round < 200; ++round) {
            keep_storage(with_room(kept_storage_from + static_cast<std::size_t>(round)));
            const std::string taken = take_kept_storage(kept_storage_from);
            EXPECT_TRUE(taken.empty());
        }
    };
    std::thread other(keep_and_take);
    keep_and_take();
    other.join();
}

}  // namespace
}  // namespace orvu
