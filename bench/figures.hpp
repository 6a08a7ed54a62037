#pragma once

// Figures of repeated runs on a shared, noisy machine: each side of a
// comparison is run in turn, and what is printed is the median and the range.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include <time.h>

namespace orvu::bench {

// The values of repeated runs, in the order they came.
class Series {
  public:
    explicit Series(std::vector<double> values = {}) : values_(std::move(values)) {}

    void add(double value) { values_.push_back(value); }
    const std::vector<double>& values() const { return values_; }
    double last() const { return values_.back(); }
    // The middle value; of an even count, the mean of the two in the middle.
    double median() const {
        const std::vector<double> in_order = sorted();
        const std::size_t middle = in_order.size() / 2;
        return in_order.size() % 2 ? in_order[middle]
                                   : (in_order[middle - 1] + in_order[middle]) / 2;
    }
    double low() const { return sorted().front(); }
    double high() const { return sorted().back(); }
    bool empty() const { return values_.empty(); }

  private:
    std::vector<double> sorted() const {
        std::vector<double> sorted = values_;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    std::vector<double> values_;
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of the calling thread, in seconds.
inline double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// FNV-1a over bytes, to tell two programs' rows apart without printing them.
inline std::uint64_t fnv1a(std::string_view bytes, std::uint64_t hash = 0xcbf29ce484222325u) {
    for (char byte : bytes) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3u;
    }
    return hash;
}

}  // namespace orvu::bench
