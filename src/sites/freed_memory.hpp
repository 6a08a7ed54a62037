#pragma once

// Gives the memory a large page's run has freed back to the system: the C
// library keeps freed blocks for later use, so without this a process that once
// read a page of tens of MiB would go on holding most of it. Does nothing where
// the C library offers no way to do so.
namespace orvu {

void hand_back_freed_memory();

// A list of this many rows or more hands back what it freed once it is
// emptied; real result and link lists hold a few hundred.
inline constexpr int large_list_rows = 10000;

}  // namespace orvu
