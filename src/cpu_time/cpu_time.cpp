/*
 * Gives the calling thread's CPU time so far, from clock_gettime, as one count of nanoseconds.
 */
#include "cpu_time/cpu_time.hpp"

#include <time.h>

namespace orvu {

std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace orvu
