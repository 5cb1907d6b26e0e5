// SPDX-License-Identifier: MIT
#include "core/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace kt7150 {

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

}  // namespace kt7150
