#pragma once

// A setting that any thread may read or replace at any time, such as a limit
// or the function a maintainer's tool is told of each run through.

#include <mutex>
#include <utility>

namespace orvu {

template <typename Value>
class Guarded {
  public:
    Guarded() = default;
    explicit Guarded(Value first) : value_(std::move(first)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    // A copy, so that the caller uses it (calls a reporter, say) without the lock.
    Value get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

    void set(Value value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }

  private:
    mutable std::mutex mutex_;
    Value value_{};
};

}  // namespace orvu
