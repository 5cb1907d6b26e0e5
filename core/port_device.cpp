// SPDX-License-Identifier: MIT
#include "core/port_device.h"

#include <initializer_list>

#include "core/advice.h"
#include "core/port_target.h"
#include "core/quoted_if_blank.h"
#include "core/trace.h"

namespace kt7150 {
namespace {

// By the code's condition, so that Windows' own numbers count alike.
int32_t NumberFor(std::error_code ec) {
  using std::errc;
  // Compares by std::errc condition, so a system code from any platform that maps to one of the
  // conditions matches.
  const auto any = [&](std::initializer_list<errc> conditions) {
    for (errc condition : conditions)
      if (ec == condition) return true;
    return false;
  };
  // Traced: timed_out gives kTimedOut, ENOENT or ENXIO gives kFileNotFound, and a code matching
  // none of the lists, such as a broken pipe, falls through to kDeviceIoError.
  if (ec == errc::timed_out) return kTimedOut;
  if (any({errc::no_such_file_or_directory, errc::no_such_device_or_address, errc::no_such_device}))
    return kFileNotFound;
  if (any({errc::permission_denied, errc::operation_not_permitted, errc::read_only_file_system}))
    return kPermissionDenied;
  if (any({errc::is_a_directory, errc::not_a_directory, errc::inappropriate_io_control_operation}))
    return kPathAccessError;
  return kDeviceIoError;
}

}  // namespace

const std::string& PortDevice::Subject() const { return name_.path.empty() ? portName_ : name_.path; }

// Every failure of the port ends here: it is traced under the subject, then thrown with this
// device's source.
void PortDevice::Fail(int32_t number, std::string description, std::string advice) const {
  Trace(Subject(), "failed, " + std::to_string(number) + ": " + description);
  throw ChannelError({number, source_, std::move(description), "", 0, std::move(advice)});
}

std::string PortDevice::Reason(const LinkError& error) const {
  // Example: "timed out, no progress for 10 s; the printer reports: paper out".
  const std::string says = error.printerSays.empty() ? "" : "; the printer reports: " + error.printerSays;
  return LinkReason(error, stall_) + says;
}

std::string PortDevice::Describe(const char* step, const LinkError& error) const {
  // A failed part of the step replaces the caller's step, giving e.g. "cannot configure
  // /dev/ttyS0: ..." rather than "cannot open".
  return std::string("cannot ") + (error.step ? error.step : step) + " " + QuotedIfBlank(name_.path) + ": " +
         Reason(error);
}

void PortDevice::FailLink(const char* step, const LinkError& error) const {
  Fail(NumberFor(error.code), Describe(step, error), name_.advice(name_.path, error.code));
}

void PortDevice::FailBroken() const {
  // Repeats the first lasting failure's number and reason without touching the link, so every
  // later write names the same cause.
  Fail(broken_->number, "not sent to " + QuotedIfBlank(name_.path) + ", because: " + broken_->reason);
}

void PortDevice::FailNotOpen(const char* step) const {
  std::string description = std::string("cannot ") + step + " " + QuotedIfBlank(portName_);
  if (!name_.path.empty()) description += " (" + QuotedIfBlank(name_.path) + ")";
  description += ": port is not open";
  if (!whyNotOpen_.empty()) description += ", because " + whyNotOpen_;
  Fail(kPortNotOpen, std::move(description));
}

void PortDevice::Open(const std::string& portName, const PortSetting* setting, DeviceAccess access) {
  // Refused before any state is reset, so the open link and its name stay as they were.
  if (IsOpen())
    Fail(kPortAlreadyOpen, "cannot open " + QuotedIfBlank(portName) + " (" + QuotedIfBlank(name_.path) +
                               "): port already open");
  portName_ = portName;
  // Cleared before anything can fail, so no broken state or name from the last Open outlives it;
  // each failure below records `whyNotOpen_` for later steps.
  broken_.reset();
  name_ = {};
  if (!setting) {
    whyNotOpen_ = "no device stands for " + QuotedIfBlank(portName);
    Fail(kInvalidPortNumber, whyNotOpen_);
  }
  const ParsedTarget& parsed = setting->device.Parsed();
  if (!parsed.target) {
    whyNotOpen_ = "cannot open " + QuotedIfBlank(portName) + ": " + parsed.error;
    Fail(kInvalidArgument, whyNotOpen_, SettingAdvice());
  }
  const auto start = TraceStart();
  // `name_` is taken before the error check so that Describe and the advice name the target that
  // failed.
  OpenedLink opened = open_(*parsed.target, {access, setting->line, stall_});
  name_ = std::move(opened.name);
  if (opened.error) {
    whyNotOpen_ = Describe(name_.open, opened.error);
    FailLink(name_.open, opened.error);
  }
  // Set only on success, so IsOpen stays false after any failed Open.
  link_ = std::move(opened.link);
  whyNotOpen_.clear();
  Trace(Subject(), [&] { return std::string(name_.open) + " as " + portName_ + " in " + TookSince(start); });
}

void PortDevice::Write(std::string_view bytes) {
  if (!IsOpen()) FailNotOpen("write");
  if (broken_) FailBroken();
  const auto start = TraceStart();
  if (LinkError error = link_->Write(bytes)) {
    // Only a lasting failure sticks; a passing one fails this write alone and the next write tries
    // the link again.
    if (error.lasting) broken_ = Broken{NumberFor(error.code), Reason(error)};
    FailLink(name_.write, error);
  }
  Trace(Subject(), [&] { return "write " + std::to_string(bytes.size()) + " bytes in " + TookSince(start); });
}

void PortDevice::Close(bool drain) {
  if (!IsOpen()) FailNotOpen("close");
  // Moved out first, so the port counts as closed whether Finish fails, FailBroken throws or all
  // goes well.
  std::unique_ptr<PortLink> link = std::move(link_);
  if (broken_) {
    Trace(Subject(), "abort");
    // Nothing undelivered is sent, then the close fails naming the stuck failure, so a cut-off
    // receipt never finishes normally.
    link->Abort();
    FailBroken();
  }
  const auto start = TraceStart();
  if (LinkError error = link->Finish(drain)) FailLink(name_.finish, error);
  Trace(Subject(),
        [&] { return std::string("finish") + (drain ? " with drain" : "") + " in " + TookSince(start); });
}

}  // namespace kt7150
