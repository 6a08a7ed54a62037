#pragma once

// The CPU time of the calling thread: what a pattern run's time limit counts.

#include <chrono>

namespace orvu {

std::chrono::nanoseconds thread_cpu_time();

}  // namespace orvu
