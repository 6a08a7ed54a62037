#include "sites/freed_memory.hpp"

#include <cstdlib>  // names the C library, so that __GLIBC__ is known below

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvu {

void hand_back_freed_memory() {
#if defined(__GLIBC__)
    // Its result only says whether anything was given back.
    malloc_trim(0);
#endif
}

}  // namespace orvu
