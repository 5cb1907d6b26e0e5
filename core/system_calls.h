// SPDX-License-Identifier: MIT
#pragma once
// Every system call the device and TCP links make goes through this table,
// so that a test can make any of them fail on cue (EINTR, EAGAIN, a short
// write, EIO, ENOSPC, EPIPE) without a device. A call fails as the system's
// does: -1 with errno set.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

namespace kt7150 {

struct SystemCalls {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  ssize_t (*read)(int fd, void* buffer, size_t size);
  ssize_t (*write)(int fd, const void* bytes, size_t size);
  int (*poll)(pollfd* fds, nfds_t count, int timeout);
  int (*ioctl)(int fd, unsigned long request, void* argument);
  int (*stat)(const char* path, struct stat* info);
  int (*fstat)(int fd, struct stat* info);
  int (*tcgetattr)(int fd, termios* settings);
  int (*tcsetattr)(int fd, int when, const termios* settings);
  int (*tcdrain)(int fd);
  int (*tcflush)(int fd, int queue);
  int (*flock)(int fd, int operation);
  int (*socket)(int domain, int type, int protocol);
  int (*connect)(int fd, const sockaddr* address, socklen_t size);
  int (*shutdown)(int fd, int how);
  int (*getsockopt)(int fd, int level, int name, void* value, socklen_t* size);
  int (*setsockopt)(int fd, int level, int name, const void* value, socklen_t size);
};

// The system's own calls.
extern const SystemCalls kSystemCalls;

// The calls in force: kSystemCalls unless a test put others in.
const SystemCalls& System();
// For tests: `calls` (nullptr: the system's own) from now on; returns the
// table that was in force.
const SystemCalls* UseSystemCalls(const SystemCalls* calls);

}  // namespace kt7150
