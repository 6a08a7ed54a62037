#pragma once

// Two contenders timed in turns on a shared, noisy machine: each round runs
// both, the one that goes first alternating, so that a busy spell of the
// machine falls on both alike. Figures are medians with their ranges.

#include <chrono>
#include <cstdio>
#include <functional>

#include "figures.hpp"

namespace orvu::bench {

inline double seconds_of(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return seconds_since(start);
}

struct Pair {
    Series ours, theirs;
};

inline Pair interleaved_seconds(int rounds, const std::function<void()>& ours,
                                const std::function<void()>& theirs) {
    Pair pair;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            pair.ours.add(seconds_of(ours));
            pair.theirs.add(seconds_of(theirs));
        } else {
            pair.theirs.add(seconds_of(theirs));
            pair.ours.add(seconds_of(ours));
        }
    }
    return pair;
}

inline Series ratios(const Pair& pair) {
    Series ratios;
    for (std::size_t i = 0; i < pair.ours.values().size(); ++i)
        ratios.add(pair.ours.values()[i] / pair.theirs.values()[i]);
    return ratios;
}

inline void print_milliseconds(const char* name, const Series& seconds) {
    std::printf("  %-24s median %7.1f ms, range %.1f-%.1f ms  (", name, seconds.median() * 1e3,
                seconds.low() * 1e3, seconds.high() * 1e3);
    for (std::size_t i = 0; i < seconds.values().size(); ++i)
        std::printf("%s%.1f", i ? " " : "", seconds.values()[i] * 1e3);
    std::printf(")\n");
}

inline void print_comparison(const char* what, const Pair& pair, const char* their_name) {
    std::printf("%s, %zu interleaved runs each:\n", what, pair.ours.values().size());
    print_milliseconds("ours", pair.ours);
    print_milliseconds(their_name, pair.theirs);
    const Series per_run = ratios(pair);
    std::printf("  ratio ours/theirs: %.2f of the medians; per run median %.2f, range %.2f-%.2f\n",
                pair.ours.median() / pair.theirs.median(), per_run.median(), per_run.low(),
                per_run.high());
}

}  // namespace orvu::bench
