#pragma once

// The web tests' fixture: quick time-outs and trust in the test CA while a
// test runs; the process's fetch settings come back afterwards, with no waiter.

#include <gtest/gtest.h>

#include <chrono>

#include "loopback/test_server.hpp"
#include "web/fetch.hpp"

namespace orvu {

class QuickFetchTest : public testing::Test {
  protected:
    explicit QuickFetchTest(std::chrono::seconds stall = std::chrono::seconds(1)) : stall_(stall) {}
    void SetUp() override {
        saved_ = fetch_timeouts();
        set_fetch_timeouts({std::chrono::milliseconds(3000), stall_});
        set_extra_ca_file(test::test_ca_file());
    }
    void TearDown() override {
        set_fetch_timeouts(saved_);
        set_extra_ca_file("");
        set_fetch_waiter(nullptr);
    }

  private:
    std::chrono::seconds stall_;
    FetchTimeouts saved_;
};

}  // namespace orvu
