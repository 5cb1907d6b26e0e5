// SPDX-License-Identifier: MIT
#pragma once
// The failure records the windows show, numbered in the style of the
// component errors they stand in for.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kt7150 {

enum FailureNumber : int32_t {
  kInvalidArgument = 5,       // e.g. an unknown code page setting
  kFileNotFound = 53,         // ENOENT, ENXIO, ENODEV: no such device
  kDeviceIoError = 57,        // any other system failure
  kPermissionDenied = 70,     // EACCES, EPERM, EROFS
  kPathAccessError = 75,      // EISDIR, ENOTDIR, ENOTTY: not a device of that kind
  kInvalidPortNumber = 8002,  // a port number or name that maps to no device
  kPortAlreadyOpen = 8005,    // opening, or changing the port, while open
  kPortNotOpen = 8012,        // writing or closing a device that is not open
  kTimedOut = 8020,           // no progress for the stall limit
};

struct Failure {
  int32_t number = 0;
  std::string source;
  std::string description;
  std::string helpFile;
  int32_t helpContext = 0;
  // What the user can do about it; "" when nothing is known to help.
  std::string advice = "";
};

class ChannelError : public std::runtime_error {
 public:
  explicit ChannelError(Failure failure)
      : std::runtime_error(failure.description), failure_(std::move(failure)) {}
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
};

}  // namespace kt7150
