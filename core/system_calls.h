// SPDX-License-Identifier: MIT
#pragma once
// The system calls under the links go through this table, so that a test
// can make them fail on cue without a device. A call fails as the system's
// does.

#ifdef _WIN32
#include <windows.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#endif

namespace kt7150 {

#ifdef _WIN32
// On Windows, what a port's drain and its failures ask of it: how much is
// still queued, the flush of its last bytes, its lines. FALSE, with
// GetLastError set, on failure.
struct SystemCalls {
  BOOL(WINAPI* clearCommError)(HANDLE port, DWORD* errors, COMSTAT* status);
  BOOL(WINAPI* flushFileBuffers)(HANDLE file);
  BOOL(WINAPI* getCommModemStatus)(HANDLE port, DWORD* lines);
};
#else
// Every call the device and TCP links make (EINTR, EAGAIN, a short write,
// EIO, ENOSPC, EPIPE on cue): -1 with errno set on failure.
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
#endif

// The system's own calls.
extern const SystemCalls kSystemCalls;

// The calls in force: kSystemCalls unless a test put others in.
const SystemCalls& System();
// For tests: `calls` (nullptr: the system's own) from now on; returns the
// table that was in force.
const SystemCalls* UseSystemCalls(const SystemCalls* calls);

}  // namespace kt7150
