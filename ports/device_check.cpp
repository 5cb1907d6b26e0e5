// SPDX-License-Identifier: MIT
#include "ports/device_check.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/advice.h"
#include "core/port_target.h"

namespace ports {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Words(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string Canonical(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  return ec ? path.string() : canonical.string();
}

bool IsConsole(const std::string& path, const std::string& root) {
  const std::string device = Canonical(fs::path(root) / fs::path(path).relative_path());
  for (const std::string& console : ConsoleDevices(root))
    if (console == path || Canonical(fs::path(root) / fs::path(console).relative_path()) == device)
      return true;
  return false;
}

}  // namespace

std::vector<std::string> ConsoleDevices(const std::string& root) {
  std::vector<std::string> devices;
  auto add = [&](std::string name) {
    if (name.empty()) return;
    if (name.front() != '/') name = "/dev/" + name;
    if (std::find(devices.begin(), devices.end(), name) == devices.end()) devices.push_back(name);
  };
  // console=ttyS0,115200n8: the name ends at its options.
  for (const std::string& word : Words(fs::path(root) / "proc/cmdline"))
    if (word.rfind("console=", 0) == 0) add(word.substr(8, word.find(',') - 8));
  for (const std::string& name : Words(fs::path(root) / "sys/class/tty/console/active")) add(name);
  return devices;
}

std::string ConsoleWarning(const std::string& path) {
  return path +
         " is the kernel's console: its messages, and maybe a login, share the line with the receipts; "
         "a printer needs a port of its own";
}

DeviceCheck CheckDevice(const std::string& value, const std::string& root) {
  const kt7150::ParsedTarget parsed = kt7150::ParseTarget(value);
  if (!parsed.target) return {false, false, "not valid: " + parsed.error};
  const auto* device = std::get_if<kt7150::DeviceTarget>(&*parsed.target);
  if (!device) return {};
  const std::string& path = device->path;
  if (path.front() != '/')
    return {true, false,
            path +
                " is a relative path: it would be opened in whatever folder the program starts in; "
                "give the whole path, e.g. /dev/ttyUSB0"};
  if (IsConsole(path, root)) return {false, true, ConsoleWarning(path)};
  if (path.rfind("/dev/pts/", 0) == 0)
    return {false, false,
            path +
                " is a pseudo-terminal: once its terminal closes, the number goes to the next "
                "terminal opened"};
  std::error_code ec;
  if (!fs::exists(fs::path(root) / fs::path(path).relative_path(), ec))
    return {false, false, path + ": " + kt7150::DeviceAdvice(path, {ENOENT, std::generic_category()})};
  return {};
}

}  // namespace ports
