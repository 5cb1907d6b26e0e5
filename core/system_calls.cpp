// SPDX-License-Identifier: MIT
#include "core/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>

namespace kt7150 {
namespace {

// Read on every call, from any thread; a test swaps it while no link runs.
std::atomic<const SystemCalls*> inForce{&kSystemCalls};

}  // namespace

// The variadic and overloaded calls get fixed signatures here.
const SystemCalls kSystemCalls{
    [](const char* path, int flags) { return ::open(path, flags); },
    ::close,
    ::read,
    ::write,
    ::poll,
    [](int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); },
    [](const char* path, struct stat* info) { return ::stat(path, info); },
    [](int fd, struct stat* info) { return ::fstat(fd, info); },
    ::tcgetattr,
    ::tcsetattr,
    ::tcdrain,
    ::tcflush,
    ::flock,
    ::socket,
    ::connect,
    ::shutdown,
    ::getsockopt,
    ::setsockopt,
};

const SystemCalls& System() { return *inForce.load(std::memory_order_acquire); }

const SystemCalls* UseSystemCalls(const SystemCalls* calls) {
  return inForce.exchange(calls ? calls : &kSystemCalls, std::memory_order_acq_rel);
}

}  // namespace kt7150
