// Counts, and on request fails, the heap allocations of the calling thread. The platform
// containers allocate with malloc and realloc, and operator new goes through malloc, so watching
// malloc, calloc and realloc sees them all.
//
// Link HeapControl.cpp into the executable. Sanitizer builds own malloc themselves: there the
// control is unavailable and tests that need it skip.
#pragma once

#include <stddef.h>

namespace mmutils::testing {

bool heapControlAvailable();

// Allocations made by this thread since it started.
size_t threadAllocationCount();

// The next count allocations of this thread (after skip successful ones) return null.
void failThreadAllocations(size_t count, size_t skip = 0);
// Failures armed but not yet delivered.
size_t pendingAllocationFailures();

// Counts the allocations of this thread inside a scope.
class ScopedAllocationCount {
  public:
    ScopedAllocationCount() : mStart(threadAllocationCount()) {}
    size_t count() const { return threadAllocationCount() - mStart; }

  private:
    size_t mStart;
};

}  // namespace mmutils::testing
