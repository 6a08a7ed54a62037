#pragma once

// Two halves of one piece of work done at once, on two cores: a large page is
// converted, matched and cut into cells this way.

#include <functional>

namespace orvu {

// Runs second on a thread of its own while first runs on this one, and returns
// once both have ended. An exception from either is thrown on here, the
// first's before the second's. Gives false, having run neither, where a second
// thread would not help or cannot be had (a machine of one core, a system out
// of threads); the caller then does the whole in one go. Example:
//     if (!run_two_at_once([&] { sum(0, half); }, [&] { sum(half, end); })) sum(0, end);
bool run_two_at_once(const std::function<void()>& first, const std::function<void()>& second);

}  // namespace orvu
