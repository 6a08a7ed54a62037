#pragma once

// Two contenders timed in turns on a shared, noisy machine: each round runs
// both, the one that goes first alternating, so that a busy spell of the
// machine falls on both alike. Figures are medians with their ranges.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace orvu::bench {

struct Samples {
    std::vector<double> values;

    double median() const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
    double min() const { return *std::min_element(values.begin(), values.end()); }
    double max() const { return *std::max_element(values.begin(), values.end()); }
};

inline double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Pair {
    Samples ours, theirs;
};

inline Pair interleaved_seconds(int rounds, const std::function<void()>& ours,
                                const std::function<void()>& theirs) {
    Pair pair;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            pair.ours.values.push_back(seconds_of(ours));
            pair.theirs.values.push_back(seconds_of(theirs));
        } else {
            pair.theirs.values.push_back(seconds_of(theirs));
            pair.ours.values.push_back(seconds_of(ours));
        }
    }
    return pair;
}

inline Samples ratios(const Pair& pair) {
    Samples ratios;
    for (std::size_t i = 0; i < pair.ours.values.size(); ++i)
        ratios.values.push_back(pair.ours.values[i] / pair.theirs.values[i]);
    return ratios;
}

inline void print_milliseconds(const char* name, const Samples& samples) {
    std::printf("  %-24s median %7.1f ms, range %.1f-%.1f ms  (", name, samples.median() * 1e3,
                samples.min() * 1e3, samples.max() * 1e3);
    for (std::size_t i = 0; i < samples.values.size(); ++i)
        std::printf("%s%.1f", i ? " " : "", samples.values[i] * 1e3);
    std::printf(")\n");
}

inline void print_comparison(const char* what, const Pair& pair, const char* their_name) {
    std::printf("%s, %zu interleaved runs each:\n", what, pair.ours.values.size());
    print_milliseconds("ours", pair.ours);
    print_milliseconds(their_name, pair.theirs);
    const Samples per_run = ratios(pair);
    std::printf("  ratio ours/theirs: %.2f of the medians; per run median %.2f, range %.2f-%.2f\n",
                pair.ours.median() / pair.theirs.median(), per_run.median(), per_run.min(),
                per_run.max());
}

}  // namespace orvu::bench
