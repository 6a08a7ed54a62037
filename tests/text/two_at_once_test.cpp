// Two halves of a piece of work at once: both run, on two threads where the
// machine has two cores, and a failure in either comes back to the caller
// only after both have ended.

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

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

}  // namespace
}  // namespace orvu
