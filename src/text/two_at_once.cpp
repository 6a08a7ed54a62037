#include "text/two_at_once.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace orvu {

bool run_two_at_once(const std::function<void()>& first, const std::function<void()>& second) {
    if (std::thread::hardware_concurrency() < 2) return false;
    std::exception_ptr second_failure;
    std::thread other;
    try {
        other = std::thread([&] {
            try {
                second();
            } catch (...) {
                second_failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    std::exception_ptr first_failure;
    try {
        first();
    } catch (...) {
        first_failure = std::current_exception();
    }
    other.join();
    if (first_failure) std::rethrow_exception(first_failure);
    if (second_failure) std::rethrow_exception(second_failure);
    return true;
}

namespace {

// Items a thread claims at a time: enough that claiming costs nothing to speak
// of, few enough that neither thread waits long for the other's last.
constexpr int items_per_claim = 256;

struct ItemRange {
    int from, to;
    bool empty() const { return from >= to; }
};

// The items still to be made, claimed a few hundred at a time: by one thread
// from the front, by the other from the back.
class Unclaimed {
  public:
    explicit Unclaimed(int count) : back_(count) {}

    ItemRange from_front() {
        std::lock_guard lock(mutex_);
        const int from = front_;
        front_ = std::min(front_ + items_per_claim, back_);
        return {from, front_};
    }
    ItemRange from_back() {
        std::lock_guard lock(mutex_);
        const int to = back_;
        back_ = std::max(back_ - items_per_claim, front_);
        return {back_, to};
    }

  private:
    std::mutex mutex_;
    int front_ = 0;
    int back_;
};

// Sets the flag when it goes, however its scope ends.
class SetWhenGone {
  public:
    explicit SetWhenGone(std::atomic<bool>& flag) : flag_(flag) {}
    SetWhenGone(const SetWhenGone&) = delete;
    SetWhenGone& operator=(const SetWhenGone&) = delete;
    ~SetWhenGone() { flag_.store(true, std::memory_order_release); }

  private:
    std::atomic<bool>& flag_;
};

}  // namespace

bool make_and_take_in_two(int count, const std::function<void(int, int)>& make,
                          const std::function<void(int, int)>& take) {
    count = std::max(count, 0);
    Unclaimed unclaimed(count);
    std::atomic<int> made_from_front = 0;  // by the helper: every item before it
    std::atomic<bool> helper_ended = false;
    auto helper = [&] {
        const SetWhenGone ended(helper_ended);
        for (ItemRange range = unclaimed.from_front(); !range.empty();
             range = unclaimed.from_front()) {
            make(range.from, range.to);
            made_from_front.store(range.to, std::memory_order_release);
        }
    };
    auto this_thread = [&] {
        int taken = 0;
        int made_from_back = count;  // by this thread: every item from it on
        while (taken < made_from_back) {
            const int ready =
                std::min(made_from_front.load(std::memory_order_acquire), made_from_back);
            if (taken < ready) {
                take(taken, ready);
                taken = ready;
            } else if (const ItemRange range = unclaimed.from_back(); !range.empty()) {
                make(range.from, range.to);
                made_from_back = range.from;
            } else if (helper_ended.load(std::memory_order_acquire) &&
                       made_from_front.load(std::memory_order_acquire) <= taken) {
                return;  // it failed short of its last items
            } else {
                std::this_thread::yield();  // its last items are on their way
            }
        }
        take(made_from_back, count);
    };
    return run_two_at_once(this_thread, helper);
}

}  // namespace orvu
