// SPDX-License-Identifier: MIT
#include "ports/device_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/advice.h"

namespace ports {
namespace {

namespace fs = std::filesystem;

// dir is relative to root; prefix is the name's start before a device number; kind is the text
// shown for a match.
struct Pattern {
  const char* dir;
  const char* prefix;
  const char* kind;
};

// In the order a printer is most likely to be found.
constexpr Pattern kPatterns[] = {
    {"dev/usb", "lp", "USB printer"},           {"dev", "lp", "parallel port"},
    {"dev", "ttyUSB", "USB serial adapter"},    {"dev", "ttyACM", "USB serial device"},
    {"dev", "rfcomm", "Bluetooth serial port"}, {"dev", "ttyS", "serial port"},
};

std::string BrlttyAdvice() {
  return "brltty takes USB serial adapters for braille displays; if you have none: " +
         kt7150::AsAdmin("apt remove brltty") + " (or " +
         kt7150::AsAdmin("systemctl mask brltty-udev.service") + "), then plug the adapter in again";
}

// Empty text is not all digits. The cast to unsigned char keeps isdigit's argument in range for
// bytes above 127.
bool AllDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The number after the prefix, or -1 when the rest is not all digits or
// too large to be a device's.
long Number(const std::string& name, const std::string& prefix) {
  // "lp0" with prefix "lp" gives 0; "lp" alone, "lpx" or "ttyUSB1a" give -1. A number too big for
  // long makes from_chars fail, which also gives -1.
  if (name.compare(0, prefix.size(), prefix) != 0 || !AllDigits(name.substr(prefix.size()))) return -1;
  long number = -1;
  const char* end = name.data() + name.size();
  const auto [past, error] = std::from_chars(name.data() + prefix.size(), end, number);
  return error == std::errc() && past == end ? number : -1;
}

// An unreadable or missing file gives "", which IsRealUart treats as no UART.
std::string FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The 8250 driver makes a ttyS for every port it might have; only those
// whose UART it found report a type other than 0.
bool IsRealUart(const std::string& root, const std::string& name) {
  const std::string type = FirstLine(fs::path(root) / "sys/class/tty" / name / "type");
  return !type.empty() && type != "0";
}

std::string Canonical(const fs::path& path) {
  std::error_code ec;
  fs::path canonical = fs::canonical(path, ec);
  return ec ? path.string() : canonical.string();
}

// Who holds each device open, from every /proc/PID/fd we may read.
std::map<std::string, std::vector<std::string>> Holders(const std::string& root,
                                                        std::vector<std::string>& takers) {
  // Finds holders by reading each process's fd links under root/proc. When root is "/", this
  // process is skipped so its own open files are not listed. Folders that cannot be read, usually
  // other users' fd folders, are skipped through the error codes. Keys are the link targets as
  // read, so each program is listed once per device however many descriptors it holds.
  std::map<std::string, std::vector<std::string>> holders;
  std::error_code ec;
  const bool self = fs::equivalent(root, "/", ec);
  for (const fs::directory_entry& process : fs::directory_iterator(fs::path(root) / "proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (!AllDigits(pid) || (self && pid == std::to_string(::getpid()))) continue;
    const std::string program = FirstLine(process.path() / "comm");
    const std::string who = program + " (pid " + pid + ")";
    // A brltty process is recorded as a taker whether or not it holds any device found.
    if (program == "brltty") takers.push_back(who);
    std::error_code denied;
    for (const fs::directory_entry& fd : fs::directory_iterator(process.path() / "fd", denied)) {
      std::error_code unreadable;
      const fs::path target = fs::read_symlink(fd.path(), unreadable);
      if (unreadable) continue;
      std::vector<std::string>& list = holders[target.string()];
      if (std::find(list.begin(), list.end(), who) == list.end()) list.push_back(who);
    }
  }
  return holders;
}

void Diagnose(FoundDevice& device) {
  // O_NONBLOCK keeps the open from waiting on a serial line's carrier, and O_NOCTTY keeps the
  // device from becoming this process's controlling terminal. The descriptor is closed at once:
  // only whether open succeeds matters.
  const int fd = ::open(device.path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  // errno is saved before close or strerror can change it.
  const int err = errno;
  if (fd >= 0) {
    ::close(fd);
    device.mayOpen = true;
  } else {
    // On failure mayOpen stays false and reason holds the system's text.
    device.reason = std::strerror(err);
    // A link found here that leads nowhere is the list's own finding.
    const std::string advice =
        err == ENOENT ? "" : kt7150::DeviceAdvice(device.path, {err, std::generic_category()});
    if (!advice.empty()) device.advice.push_back(advice);
  }
  // Advice is added in a fixed order: the open failure, brltty, shared use, then the stable name.
  // list prints it in that order.
  for (const std::string& holder : device.holders)
    if (holder.rfind("brltty ", 0) == 0) device.advice.push_back(BrlttyAdvice());
  // The warning about garbled receipts applies only when the open succeeded and another program
  // holds the device.
  if (!device.holders.empty() && device.mayOpen)
    device.advice.push_back("a receipt sent while another program uses it may be garbled or taken");
  if (!device.stableName.empty())
    device.advice.push_back(
        "set it as " + device.stableName +
        ": that name stays when the adapter is plugged in again, where the number may change");
}

// A USB printer's device ID, as the printer class driver read it.
std::string UsbPrinterModel(const std::string& root, const std::string& name) {
  // The file is read from sysfs by the device's name, so a missing file gives "" and no model.
  return ModelOf(FirstLine(fs::path(root) / "sys/class/usbmisc" / name / "device/ieee1284_id"));
}

}  // namespace

std::string ModelOf(const std::string& deviceId) {
  // Trailing white space is no part of the ID, as udev reads it.
  const std::string id = deviceId.substr(0, deviceId.find_last_not_of(" \t\r\n") + 1);
  std::map<std::string, std::string> fields;
  size_t start = 0;
  while (start < id.size()) {
    // Each field runs to the next ';' or to the end. A trailing ';' sets start to the size, which
    // ends the loop.
    const size_t end = std::min(id.find(';', start), id.size());
    // One space may follow the semicolon, as some printers write it.
    const size_t from = start + (start > 0 && id.compare(start, 1, " ") == 0 ? 1 : 0);
    const std::string field = id.substr(from, end - from);
    // Fields without ':' are skipped. emplace keeps the first value of a repeated key.
    if (const size_t colon = field.find(':'); colon != std::string::npos)
      fields.emplace(field.substr(0, colon), field.substr(colon + 1));
    start = end + 1;
  }
  // The short key wins when both forms are present.
  auto value = [&](const char* shortKey, const char* longKey) {
    auto it = fields.find(shortKey);
    if (it == fields.end()) it = fields.find(longKey);
    return it == fields.end() ? std::string() : it->second;
  };
  const std::string maker = value("MFG", "MANUFACTURER");
  const std::string model = value("MDL", "MODEL");
  // "MFG:ACME;MDL:X1; CMD:ESC;\n" gives "ACME X1". With only a maker it gives "ACME", with only a
  // model "X1", and with neither "".
  return maker + (maker.empty() || model.empty() ? "" : " ") + model;
}

// Maps each /dev/serial/by-id link's resolved target to the link's path, so a found device can be
// offered its stable name. The device list follows kPatterns' order, and within a pattern the
// number order.
Scan ScanDevices(const std::string& root) {
  Scan scan;
  std::map<std::string, std::string> stable;
  std::error_code ec;
  for (const fs::directory_entry& link : fs::directory_iterator(fs::path(root) / "dev/serial/by-id", ec))
    stable[Canonical(link.path())] = link.path().string();
  const std::map<std::string, std::vector<std::string>> holders = Holders(root, scan.takers);

  for (const Pattern& pattern : kPatterns) {
    std::vector<std::pair<long, fs::path>> found;
    std::error_code missing;
    // A directory that is not there yields no entries through the error code, so a missing pattern
    // folder adds nothing.
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(root) / pattern.dir, missing)) {
      const std::string name = entry.path().filename().string();
      const long number = Number(name, pattern.prefix);
      // Skips names without a plain number after the prefix, and directories.
      if (number < 0 || fs::is_directory(entry.path(), missing)) continue;
      // Only ttyS ports whose UART was found are listed, leaving out the 8250 driver's unused
      // ports.
      if (std::string(pattern.prefix) == "ttyS" && !IsRealUart(root, name)) continue;
      found.emplace_back(number, entry.path());
    }
    // Sorting the (number, path) pairs orders ttyUSB2 before ttyUSB10, where name order would not.
    std::sort(found.begin(), found.end());
    for (const auto& [number, path] : found) {
      FoundDevice device;
      device.path = path.string();
      device.kind = pattern.kind;
      if (std::string(pattern.dir) == "dev/usb")
        device.model = UsbPrinterModel(root, path.filename().string());
      // Stable names and holders are keyed by resolved paths, so the device's path is resolved
      // before the lookups.
      const std::string canonical = Canonical(path);
      if (auto it = stable.find(canonical); it != stable.end()) device.stableName = it->second;
      if (auto it = holders.find(canonical); it != holders.end()) device.holders = it->second;
      Diagnose(device);
      scan.devices.push_back(std::move(device));
    }
  }
  return scan;
}

}  // namespace ports
