// SPDX-License-Identifier: MIT
#include "ports/device_check.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/advice.h"
#include "core/port_target.h"

namespace ports {
namespace {

namespace fs = std::filesystem;

// Whitespace-separated words; a file that cannot be opened yields an empty vector.
std::vector<std::string> Words(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// Follows links and resolves "." and "..". On an error such as a path that is not there, it
// returns the path as given, so callers still compare by name.
std::string Canonical(const fs::path& path) {
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  return ec ? path.string() : canonical.string();
}

// A device counts as a console when its name matches a console's, or when both resolve under root
// to the same file. A link such as /dev/serial/by-id/... that leads to a console's device is
// therefore caught too.
bool IsConsole(const std::string& path, const std::string& root) {
  const std::string device = Canonical(fs::path(root) / fs::path(path).relative_path());
  for (const std::string& console : ConsoleDevices(root))
    if (console == path || Canonical(fs::path(root) / fs::path(console).relative_path()) == device)
      return true;
  return false;
}

// The kernel's devices that take bytes and print none, by their numbers
// and names: a link or a node of another name is found too.
struct NoPrinter {
  // The device's major number and an inclusive range of minors. For a single device, firstMinor
  // equals lastMinor.
  unsigned deviceMajor, firstMinor, lastMinor;
  const char* name;  // of the first; "tty" + the number for a range
  const char* why;
};

constexpr const char* kConsoleWhy =
    "its messages, and maybe a login, share the line with the receipts; a printer needs a port of its own";
constexpr const char* kSwallowsWhy = "takes every byte and prints none; a printer needs a port of its own";

// Single entries match by exact name or by their own device number; the /dev/tty entry covers
// minors 0 to 63 and matches "/dev/tty" followed by a number in that range.
constexpr NoPrinter kNoPrinters[] = {
    {5, 1, 1, "/dev/console", kConsoleWhy},
    {4, 0, 63, "/dev/tty", kConsoleWhy},
    {1, 3, 3, "/dev/null", kSwallowsWhy},
    {1, 5, 5, "/dev/zero", kSwallowsWhy},
    {5, 2, 2, "/dev/ptmx", "is no printer: each open of it makes a new pseudo-terminal"},
};

// "/dev/tty7" for the range of "/dev/tty" from 0 to 63; not "/dev/tty07".
bool InRange(const std::string& name, const NoPrinter& device) {
  // Rejects names that do not start with the prefix, and the prefix alone, so "/dev/tty" itself is
  // not in the range.
  const std::string prefix = device.name;
  if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) return false;
  unsigned number = 0;
  const char* end = name.data() + name.size();
  // from_chars must consume the whole rest: "/dev/ttyS0" stops at 'S' and fails. A leading '0' is
  // allowed only for 0 itself, so "/dev/tty0" matches and "/dev/tty07" does not; "/dev/tty64" is
  // past lastMinor.
  const auto [past, error] = std::from_chars(name.data() + prefix.size(), end, number);
  return error == std::errc() && past == end && (number == 0 || name[prefix.size()] != '0') &&
         number >= device.firstMinor && number <= device.lastMinor;
}

// The warning for `path` when it is one of kNoPrinters; "" otherwise.
std::string NoPrinterWarning(const std::string& path, const std::string& root) {
  const fs::path inRoot = fs::path(root) / fs::path(path).relative_path();
  const std::string canonical = Canonical(inRoot);
  const std::string top = Canonical(root);
  // The resolved path, made relative to the resolved root and given a leading "/". Under a test
  // root "/tmp/t", "/tmp/t/dev/null" becomes "/dev/null", and a link compares by its target's
  // name.
  const std::string name = "/" + fs::path(canonical).lexically_relative(top).string();
  struct stat st {};
  // stat follows links, and only a character device's numbers are compared, so a regular file
  // named like a device matches only by name.
  const bool node = ::stat(inRoot.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
  for (const NoPrinter& device : kNoPrinters) {
    const bool range = device.firstMinor != device.lastMinor;
    const bool numbered = node && major(st.st_rdev) == device.deviceMajor &&
                          minor(st.st_rdev) >= device.firstMinor && minor(st.st_rdev) <= device.lastMinor;
    if (!numbered && !(range ? InRange(name, device) : name == device.name)) continue;
    // Entries are told apart by pointer: the console text is the only one that gets the console or
    // virtual-console lead-in.
    if (device.why != kConsoleWhy) return path + " " + device.why;
    return path + (range ? " is a virtual console: " : " is the kernel's console: ") + device.why;
  }
  return "";
}

}  // namespace

// console= words come first, then the names in the active file. Names without a leading '/' get
// "/dev/", and a name met twice is kept once. With no comma, find gives npos and substr takes the
// rest of the word.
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
  return path + " is the kernel's console: " + kConsoleWhy;
}

// Checks run in order and the first that applies answers. A value that does not parse is warned of
// without being refused. A target that is not a device, such as a print queue, gets an empty
// check. Only a relative path is refused. Consoles and kNoPrinters are never ready. A
// pseudo-terminal or a missing node only warns.
DeviceCheck CheckDevice(const std::string& value, const std::string& root) {
  const kt7150::ParsedTarget parsed = kt7150::ParseTarget(value);
  if (!parsed.target) return {false, false, "not valid: " + parsed.error};
  const auto* device = std::get_if<kt7150::DeviceTarget>(&*parsed.target);
  // Non-device targets fall through with nothing to warn of.
  if (!device) return {};
  const std::string& path = device->path;
  if (path.front() != '/')
    return {true, false,
            path +
                " is a relative path: it would be opened in whatever folder the program starts in; "
                "give the whole path, e.g. /dev/ttyUSB0"};
  // The console test runs before kNoPrinters, so a console on a serial line such as ttyS0 is
  // caught although no table entry names it.
  if (IsConsole(path, root)) return {false, true, ConsoleWarning(path)};
  if (std::string warning = NoPrinterWarning(path, root); !warning.empty()) return {false, true, warning};
  if (path.rfind("/dev/pts/", 0) == 0)
    return {false, false,
            path +
                " is a pseudo-terminal: once its terminal closes, the number goes to the next "
                "terminal opened"};
  std::error_code ec;
  // A node that is not there gets the same advice an open would give for ENOENT. An error from
  // exists counts as not there.
  if (!fs::exists(fs::path(root) / fs::path(path).relative_path(), ec))
    return {false, false, path + ": " + kt7150::DeviceAdvice(path, {ENOENT, std::generic_category()})};
  return {};
}

}  // namespace ports
