// SPDX-License-Identifier: MIT
#include "settings/profile_win32.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "core/codepage.h"
#include "core/port_values.h"
#include "core/win32_error.h"

namespace settings {
namespace {

[[noreturn]] void Refuse(const std::string& text) { throw std::runtime_error(text); }

std::string Reason() { return kt7150::LastWin32Error().message(); }

// Far more than three ports' settings take; the file is read for every job.
constexpr DWORD kLargestFile = 64 * 1024;
// QSettings keeps the keys at the top of the file in this section.
constexpr const char* kTopSection = "General";

// The strings of a profile function's list: each ends in a NUL, the list
// in another.
std::vector<std::string> Strings(const std::vector<char>& list) {
  std::vector<std::string> strings;
  for (const char* at = list.data(); *at; at += strings.back().size() + 1) strings.emplace_back(at);
  return strings;
}

// A list or value as large as the file may be: no value read is cut short.
std::vector<char> Buffer() { return std::vector<char>(kLargestFile + 2); }

std::vector<std::string> Sections(const std::string& file) {
  std::vector<char> list = Buffer();
  GetPrivateProfileSectionNamesA(list.data(), static_cast<DWORD>(list.size()), file.c_str());
  return Strings(list);
}

std::vector<std::string> Keys(const std::string& file, const std::string& section) {
  std::vector<char> list = Buffer();
  GetPrivateProfileStringA(section.c_str(), nullptr, "", list.data(), static_cast<DWORD>(list.size()),
                           file.c_str());
  return Strings(list);
}

std::string Value(const std::string& file, const std::string& section, const std::string& key) {
  std::vector<char> value = Buffer();
  GetPrivateProfileStringA(section.c_str(), key.c_str(), "", value.data(), static_cast<DWORD>(value.size()),
                           file.c_str());
  return value.data();
}

kt7150::SettingKey KeyOf(const std::string& section, const std::string& field) {
  return {section == kTopSection ? "" : section, field};
}

std::string SectionOf(const kt7150::SettingKey& key) { return key.port.empty() ? kTopSection : key.port; }

// Checks one value as the file spells it and puts it into `ports`; a code
// page as the Linux file has it refused, naming the file.
void Apply(const std::string& file, const kt7150::SettingKey& key, const std::string& value,
           kt7150::PortSettings& ports) {
  if (key == kt7150::SettingKey{"", kt7150::kCodePageField}) {
    try {
      kt7150::CodePage page(value);
    } catch (const std::invalid_argument& e) {
      Refuse(file + ": " + kt7150::ShownKey(key) + "=" + kt7150::ShownValue(value, kt7150::Backslash::Kept) +
             " is not valid (" + e.what() +
             "); accepted: an 8-bit code page that Windows has, e.g. CP437 or WINDOWS-1252");
    }
    ports.codePage = value;
    return;
  }
  try {
    kt7150::ApplyPortValue(key, value, ports);
  } catch (const std::invalid_argument& e) {
    Refuse(file + ": " + e.what());
  }
}

// Nothing there is no failure.
bool CheckReadable(const std::string& file) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &info)) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
    SetLastError(error);
    Refuse("cannot read " + file + ": " + Reason());
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    Refuse("cannot read " + file + ": not a regular file");
  if (info.nFileSizeHigh != 0 || info.nFileSizeLow > kLargestFile)
    Refuse("cannot read " + file + ": it holds " +
           std::to_string((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow) +
           " bytes, more than the " + std::to_string(kLargestFile) + " a settings file may hold");
  return true;
}

// Every value the file holds, by key.
std::map<kt7150::SettingKey, std::string> ReadAll(const std::string& file) {
  std::map<kt7150::SettingKey, std::string> values;
  if (!CheckReadable(file)) return values;
  for (const std::string& section : Sections(file))
    for (const std::string& field : Keys(file, section))
      values.insert_or_assign(KeyOf(section, field), Value(file, section, field));
  return values;
}

std::string Folder(const std::string& file) { return file.substr(0, file.find_last_of("\\/")); }

// A write takes milliseconds: a lock held for longer is held by a writer
// that is stuck, and waiting on would hang the user's command.
constexpr std::chrono::seconds kLockWait{5};

// Held by every writer of the file for its whole read, change and write. A
// lock of LockFileEx goes with its handle, also when its holder is killed.
class WriteLock {
 public:
  WriteLock(const std::string& file, const ProfileWaiting& waiting) {
    const std::string folder = Folder(file);
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      Refuse("cannot write " + file + ": cannot make the folder " + folder + ": " + Reason());
    const std::string name = folder + "\\ports.lock";
    handle_ = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE)
      Refuse("cannot write " + file + ": cannot open " + name + ": " + Reason());
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    bool said = false;
    OVERLAPPED whole{};
    while (!LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
      const DWORD error = GetLastError();
      if (error == ERROR_LOCK_VIOLATION && std::chrono::steady_clock::now() < deadline) {
        if (!said && waiting)
          waiting("waiting for " + name + ", which another program holds (at most " +
                  std::to_string(kLockWait.count()) + " s)");
        said = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      SetLastError(error);
      const std::string held = error == ERROR_LOCK_VIOLATION
                                   ? "another program has held it for " + std::to_string(kLockWait.count()) +
                                         " s; once that program ends, set again"
                                   : Reason();
      CloseHandle(handle_);
      Refuse("cannot write " + file + ": cannot lock " + name + ": " + held);
    }
  }
  ~WriteLock() { CloseHandle(handle_); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The new file beside the old one, removed unless it took the old one's
// place.
class NewFile {
 public:
  explicit NewFile(const std::string& file) : name_(file + ".new") {}
  ~NewFile() {
    if (!placed_) DeleteFileA(name_.c_str());
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  const std::string& Name() const { return name_; }
  void Place(const std::string& file) {
    if (!MoveFileExA(name_.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      Refuse("cannot write " + file + ": " + Reason());
    placed_ = true;
  }

 private:
  std::string name_;
  bool placed_ = false;
};

}  // namespace

std::string ProfileFile() {
  const char* appData = std::getenv("APPDATA");
  if (!appData || !*appData) Refuse("cannot find the settings file: APPDATA is not set");
  return std::string(appData) + "\\kt7150\\ports.conf";
}

ProfilePorts ReadProfile(const std::string& file) {
  ProfilePorts read;
  read.file = file;
  for (const kt7150::SettingKey& key : kt7150::SettingKeys())
    read.origins.insert_or_assign(key, ProfileOrigin::Default);
  const std::map<kt7150::SettingKey, std::string> values = ReadAll(file);
  read.fileExists = CheckReadable(file);
  for (const auto& [key, value] : values) {
    Apply(file, key, value, read.ports);
    read.origins.insert_or_assign(key, ProfileOrigin::File);
  }
  for (const kt7150::SettingKey& key : kt7150::ApplyEnvironment(read.ports))
    read.origins.insert_or_assign(key, ProfileOrigin::Environment);
  return read;
}

void WriteProfile(const std::string& port, const std::vector<std::pair<std::string, std::string>>& values,
                  const std::string& file, const ProfileWaiting& waiting) {
  kt7150::PortSettings checked;
  for (const auto& [field, value] : values) Apply(file, {port, field}, value, checked);
  const WriteLock lock(file, waiting);
  std::map<kt7150::SettingKey, std::string> changed = ReadAll(file);
  for (const auto& [field, value] : values) changed.insert_or_assign(kt7150::SettingKey{port, field}, value);
  try {
    kt7150::PortSettings whole;
    for (const auto& [key, value] : changed) Apply(file, key, value, whole);
  } catch (const std::runtime_error& e) {
    Refuse(std::string(e.what()) + " (nothing was written: mend that value first)");
  }
  NewFile next(file);
  if (!CopyFileA(file.c_str(), next.Name().c_str(), FALSE) && GetLastError() != ERROR_FILE_NOT_FOUND)
    Refuse("cannot write " + file + ": " + Reason());
  for (const auto& [field, value] : values)
    if (!WritePrivateProfileStringA(SectionOf({port, field}).c_str(), field.c_str(), value.c_str(),
                                    next.Name().c_str()))
      Refuse("cannot write " + file + ": " + Reason());
  next.Place(file);
}

}  // namespace settings
