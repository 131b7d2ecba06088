// A counting global allocator for the "allocates nothing per frame" tests. A test
// program that links counting_allocator.cpp routes every operator new through it;
// counting is off until a test starts it.
#pragma once

#include <cstdint>

namespace test_support {

// Counts allocations on every thread from now on, from zero.
void StartCountingAllocations();
// Counts allocations made by the calling thread only, from zero.
void StartCountingAllocationsOnThisThread();
// Stops counting and returns what was counted.
uint64_t StopCountingAllocations();

}  // namespace test_support
