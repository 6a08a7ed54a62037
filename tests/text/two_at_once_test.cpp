// Two halves of a piece of work at once: both run, on two threads where the
// machine has two cores, and a failure in either comes back to the caller
// only after both have ended.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "text/two_at_once.hpp"

namespace orvu {
namespace {

TEST(RunTwoAtOnce, RunsBothHalvesOnTwoThreads) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a machine of one core";
    std::thread::id first, second;
    ASSERT_TRUE(run_two_at_once([&] { first = std::this_thread::get_id(); },
                                [&] { second = std::this_thread::get_id(); }));
    EXPECT_EQ(first, std::this_thread::get_id());
    EXPECT_NE(second, std::thread::id());
    EXPECT_NE(second, first);
}

TEST(RunTwoAtOnce, AFailureComesBackOnceBothHaveEnded) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a machine of one core";
    const struct {
        const char* what;
        bool first_fails, second_fails;
        const char* thrown;
    } cases[] = {
        {"the first fails", true, false, "first"},
        {"the second fails", false, true, "second"},
        {"both fail: the first's comes back", true, true, "first"},
    };
    for (const auto& c : cases) {
        std::atomic<int> ended = 0;
        // Each half ends only after the other has started (or a while has
        // passed, should they ever run one after the other), so that neither
        // is over before the other's failure is thrown.
        std::atomic<int> started = 0;
        auto half = [&](bool fails, const char* name) {
            ++started;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (started < 2 && std::chrono::steady_clock::now() < give_up) {
            }
            ++ended;
            if (fails) throw std::runtime_error(name);
        };
        std::string thrown = "nothing";
        try {
            run_two_at_once([&] { half(c.first_fails, "first"); },
                            [&] { half(c.second_fails, "second"); });
        } catch (const std::runtime_error& failure) {
            thrown = failure.what();
        }
        EXPECT_EQ(thrown, c.thrown) << c.what;
        EXPECT_EQ(ended, 2) << c.what;
    }
}

// Many items, a count that is no multiple of a claim: each made once, on
// either thread, and taken once, in order, on the calling thread only after
// it was made.
TEST(MakeAndTakeInTwo, TakesEveryItemInOrderOnThisThreadOnceMade) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a machine of one core";
    for (const int count : {0, 1, 255, 10007}) {
        std::vector<std::atomic<int>> made(static_cast<std::size_t>(count));
        std::vector<int> taken;
        bool taken_elsewhere = false;
        bool taken_before_made = false;
        const std::thread::id caller = std::this_thread::get_id();
        ASSERT_TRUE(make_and_take_in_two(
            count,
            [&](int from, int to) {
                for (int item = from; item < to; ++item)
                    ++made[static_cast<std::size_t>(item)];
            },
            [&](int from, int to) {
                taken_elsewhere = taken_elsewhere || std::this_thread::get_id() != caller;
                for (int item = from; item < to; ++item) {
                    taken_before_made =
                        taken_before_made || made[static_cast<std::size_t>(item)] != 1;
                    taken.push_back(item);
                }
            }))
            << count;
        EXPECT_EQ(taken.size(), static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < taken.size(); ++i)
            ASSERT_EQ(taken[i], static_cast<int>(i)) << count;
        EXPECT_TRUE(std::all_of(made.begin(), made.end(), [](const auto& n) { return n == 1; }))
            << count;
        EXPECT_FALSE(taken_elsewhere) << count;
        EXPECT_FALSE(taken_before_made) << count;
    }
}

// A failure to make, on either thread, comes back once the helper has ended,
// and nothing is taken that was not made.
TEST(MakeAndTakeInTwo, AFailureComesBackOnceTheHelperHasEnded) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "a machine of one core";
    constexpr int count = 5000;
    for (const bool helper_fails : {true, false}) {
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<std::atomic<bool>> made(count);
        std::atomic<int> helper_ranges = 0;
        std::atomic<bool> helper_busy = false;
        std::atomic<bool> caller_tried = false;
        bool taken_unmade = false;
        std::string thrown = "nothing";
        auto make = [&](int from, int to) {
            if (std::this_thread::get_id() != caller) {
                helper_busy = true;
                if (++helper_ranges == 2 && helper_fails) {
                    helper_busy = false;
                    throw std::runtime_error("helper");
                }
                // The caller is to make a range of its own before the helper has made them all.
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (!helper_fails && !caller_tried && std::chrono::steady_clock::now() < give_up) {
                }
            } else if (helper_fails) {
                // The helper is to reach its second range, whatever the two threads' pace.
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (helper_ranges < 2 && std::chrono::steady_clock::now() < give_up) {
                }
            } else {
                caller_tried = true;
                throw std::runtime_error("caller");
            }
            for (int item = from; item < to; ++item)
                made[static_cast<std::size_t>(item)] = true;
            helper_busy = false;
        };
        try {
            make_and_take_in_two(count, make, [&](int from, int to) {
                for (int item = from; item < to; ++item)
                    taken_unmade = taken_unmade || !made[static_cast<std::size_t>(item)];
            });
        } catch (const std::runtime_error& failure) {
            thrown = failure.what();
            EXPECT_FALSE(helper_busy) << "thrown while the helper was still making";
        }
        EXPECT_EQ(thrown, helper_fails ? "helper" : "caller");
        EXPECT_FALSE(taken_unmade) << helper_fails;
    }
}

}  // namespace
}  // namespace orvu
