#pragma once

// The processes a test or the start-up benchmark started, the browser
// engine's helpers among them, as /proc lists them.

#include <vector>

namespace orvu::app::test {

// This process and every process below it.
std::vector<int> process_family();
// How many of them are the browser engine's helper processes.
int engine_process_count();

}  // namespace orvu::app::test
