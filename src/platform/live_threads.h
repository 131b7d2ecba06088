// Internal to the platform layer: processor time of a thread that the thread module
// knows to be alive. The module's registry of live threads guards the query, so a handle
// whose thread has exited reads 0 instead of touching a freed thread descriptor.
#pragma once

#include <pthread.h>

#include <cstdint>

namespace platform {

// Kernel + user time of the thread [ns]; 0 when it is not a live thread of this layer.
uint64_t LiveThreadCpuNs(pthread_t native);

}  // namespace platform
