#pragma once

// Two halves of one piece of work done at once, on two cores: a large page is
// converted and matched this way, and the rows of many results are made.

#include <functional>

namespace orvu {

// Runs second on a thread of its own while first runs on this one, and returns
// once both have ended. An exception from either is thrown on here, the
// first's before the second's. Gives false, having run neither, where a second
// thread would not help or cannot be had (a machine of one core, a system out
// of threads); the caller then does the whole in one go. Example:
//     if (!run_two_at_once([&] { sum(0, half); }, [&] { sum(half, end); })) sum(0, end);
bool run_two_at_once(const std::function<void()>& first, const std::function<void()>& second);

// Makes items 0 to count - 1 on two threads at once and takes each on this
// one, in order, once it is made. A helper thread makes them from the first on,
// while this thread takes what is ready and, whenever nothing is, makes from
// the last one back; so neither waits on the other however fast each runs.
// make(from, to) makes the items from from up to to and touches nothing else
// that the other thread does; take(from, to) takes them, always on this
// thread. Gives false, having done nothing, where no helper thread could be had
// (see run_two_at_once). A failure of either is thrown on here once the helper
// has ended; what was taken by then stays taken. Example:
//     if (!make_and_take_in_two(n, make_cells, add_rows)) {
//         make_cells(0, n);
//         add_rows(0, n);
//     }
bool make_and_take_in_two(int count, const std::function<void(int, int)>& make,
                          const std::function<void(int, int)>& take);

}  // namespace orvu
