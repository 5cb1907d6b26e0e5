// SPDX-License-Identifier: MIT
#include "settings/ports_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/port_target.h"
#include "core/port_values.h"

namespace settings {
namespace {

[[noreturn]] void Refuse(const QString& text) { throw std::runtime_error(text.toStdString()); }

const kt7150::SettingKey kCodePageKey{"", kt7150::kCodePageField};

// Checks one value as the file spells it and puts it into `ports`.
void Apply(const QString& file, const PortKey& key, const QString& value, kt7150::PortSettings& ports) {
  const QString invalid = file + ": " + ShownKey(key) + "=" + ShownValue(value) + " is not valid";
  // Past the NUL the system would see another value than the one checked.
  if (value.contains(QChar(0))) Refuse(invalid + ": it holds a NUL character");
  if (key == PortKey(kCodePageKey)) {
    try {
      kt7150::CodePage page(value.toStdString());
    } catch (const std::invalid_argument& e) {
      Refuse(
          invalid + " (" + QString::fromStdString(e.what()) +
          "); accepted: an 8-bit code page that iconv knows, e.g. CP437 or WINDOWS-1252 (iconv -l lists them)");
    }
    ports.codePage = value.toStdString();
    return;
  }
  try {
    kt7150::ApplyPortValue(key, value.toStdString(), ports);
  } catch (const std::invalid_argument& e) {
    Refuse(file + ": " + QString::fromStdString(e.what()));
  }
}

QString ValueText(const QString& file, const PortKey& key, const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return value.toString();
  if (value.typeId() == QMetaType::QStringList)
    Refuse(file + ": " + ShownKey(key) + "=" + ShownValue(value.toStringList().join(",")) +
           " is not valid: a value with a comma goes in double quotes");
  Refuse(file + ": " + ShownKey(key) + " is not valid: it must be plain text");
}

// Far more than three ports' settings take; the file is read for every job.
constexpr qint64 kLargestFile = 64 * 1024;

// HOME, else the account's home: without HOME the file is still the user's.
QString Home() {
  const QString home = qEnvironmentVariable("HOME");
  if (QDir::isAbsolutePath(home)) return home;
  std::vector<char> buffer(16384);
  passwd account{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &account, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return QFile::decodeName(found->pw_dir);
  Refuse("cannot find the settings file: HOME is not set and user " + QString::number(::getuid()) +
         " has no home folder in the account database; set HOME or XDG_CONFIG_HOME");
}

QString SystemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// QSettings drops a byte that is not UTF-8 without a word, so a hand-edited
// value would name another device. Comments are not read, so they may hold
// anything.
void CheckUtf8(const QString& file, const QByteArray& text) {
  QString section;
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    const QByteArray line = lines[n].trimmed();
    if (line.startsWith('[') && line.endsWith(']')) section = QString::fromUtf8(line.mid(1, line.size() - 2));
    if (line.startsWith(';') || line.startsWith('#')) continue;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(line));
    if (!utf8.hasError()) continue;
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
      Refuse(file + ": line " + QString::number(n + 1) + " is not UTF-8 text; save the file as UTF-8");
    const QString key = QString::fromUtf8(line.left(eq).trimmed());
    const bool top = section.isEmpty() || section == "General";
    Refuse(file + ": " + ShownKey(PortKey({top ? "" : section.toStdString(), key.toStdString()})) +
           " is not valid: it is not UTF-8 text; save the file as UTF-8");
  }
}

// QSettings says neither why a file cannot be read nor that it would wait
// for ever on a FIFO, so the file is looked at before QSettings opens it.
// Nothing there is no failure.
void CheckReadable(const QString& file) {
  QFileInfo info(file);
  if (!info.exists()) return;
  if (!info.isFile()) Refuse("cannot read " + file + ": not a regular file");
  QFile probe(file);
  if (!probe.open(QIODevice::ReadOnly)) Refuse("cannot read " + file + ": " + probe.errorString());
  if (probe.size() > kLargestFile)
    Refuse("cannot read " + file + ": it holds " + QString::number(probe.size()) + " bytes, more than the " +
           QString::number(kLargestFile) + " a settings file may hold");
  CheckUtf8(file, probe.read(kLargestFile));
}

void CheckRead(const QString& file, const QSettings& settings) {
  if (settings.status() == QSettings::AccessError) Refuse("cannot read " + file);
  if (settings.status() == QSettings::FormatError)
    Refuse("cannot read " + file + ": not in INI format ([PORT] lines, each followed by key=value lines)");
}

// QSettings objects of one file in one process share what they have read,
// and each new one reads a changed file again: reading it one at a time
// keeps every read whole when several threads read while it changes.
std::mutex& FileMutex() {
  static std::mutex mutex;
  return mutex;
}

// A write takes milliseconds: a lock held for longer than this is held by
// a writer that is stuck, and waiting on would hang the user's command.
constexpr std::chrono::seconds kLockWait{5};

// One wait for all of a write's locks, said once.
class LockWait {
 public:
  explicit LockWait(const Waiting& waiting) : waiting_(waiting) {}
  // False once the time is up; else says `what` the first time and naps.
  bool Wait(const QString& what) {
    if (std::chrono::steady_clock::now() >= deadline_) return false;
    if (!said_ && waiting_)
      waiting_("waiting for " + what + " (at most " + QString::number(kLockWait.count()) + " s)");
    said_ = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
  }

 private:
  const Waiting& waiting_;
  const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kLockWait;
  bool said_ = false;
};

// "pid 812 (kt7150-ports)" for the process holding a flock(2) lock on
// `fd`'s file, from /proc/locks; "another program" when it cannot be told.
QString FlockHolder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "another program";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, device;
    fields >> number >> kind >> advisory >> mode >> pid >> device;
    unsigned deviceMajor = 0, deviceMinor = 0;
    unsigned long long inode = 0;
    if (kind != "FLOCK" || std::sscanf(device.c_str(), "%x:%x:%llu", &deviceMajor, &deviceMinor, &inode) != 3)
      continue;
    if (inode != st.st_ino || deviceMajor != major(st.st_dev) || deviceMinor != minor(st.st_dev)) continue;
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string program;
    std::getline(comm, program);
    return "pid " + QString::fromStdString(pid) +
           (program.empty() ? "" : " (" + ShownValue(QString::fromStdString(program)) + ")");
  }
  return "another program";
}

// Held by every writer of the file for its whole read, change and write,
// so that no two writers start from the same file. A lock of flock(2) goes
// with its holder, also when the holder is killed. Not QSettings' own
// ports.conf.lock, which it takes for its write alone.
class WriteLock {
 public:
  WriteLock(const QString& file, LockWait& wait) {
    const QString folder = QFileInfo(file).absolutePath();
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), made);
    if (made)
      Refuse("cannot write " + file + ": cannot make the folder " + folder + ": " +
             QString::fromStdString(made.message()));
    const QString name = folder + "/ports.lock";
    fd_ = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) Refuse("cannot write " + file + ": cannot open " + name + ": " + SystemReason());
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const QString reason = SystemReason();
      if (errno == EWOULDBLOCK && wait.Wait(name + ", which " + FlockHolder(fd_) + " holds")) continue;
      const QString held = errno == EWOULDBLOCK
                               ? FlockHolder(fd_) + " has held it for " + QString::number(kLockWait.count()) +
                                     " s; once that program ends, set again"
                               : reason;
      ::close(fd_);
      Refuse("cannot write " + file + ": cannot lock " + name + ": " + held);
    }
  }
  ~WriteLock() { ::close(fd_); }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  int fd_ = -1;
};

// QSettings' write waits for ever on its lock file, ports.conf.lock: a
// folder in its place, or a lock left by a program still running. Our own
// writers hold the WriteLock when they take it, so with that held the lock
// file is only there when something else left it: it is taken here once
// and let go, waiting in our own time, before QSettings is let near it.
void CheckQtLock(const QString& file, LockWait& wait) {
  const QString name = file + ".lock";
  QLockFile lock(name);
  while (!lock.tryLock(0)) {
    if (QFileInfo(name).isDir()) Refuse("cannot write " + file + ": " + name + " is a folder; remove it");
    if (lock.error() == QLockFile::PermissionError)
      Refuse("cannot write " + file + ": cannot make " + name + ": Permission denied");
    qint64 pid = 0;
    QString host, program;
    const QString holder = lock.getLockInfo(&pid, &host, &program)
                               ? "pid " + QString::number(pid) + " (" + ShownValue(program) + ")"
                               : QString("another program");
    if (!wait.Wait(name + ", which " + holder + " holds"))
      Refuse("cannot write " + file + ": " + holder + " has held " + name + " for " +
             QString::number(kLockWait.count()) + " s; once that program ends, set again");
  }
  lock.unlock();
}

// What a write killed midway leaves: a save file of QSettings where the
// system has no unnamed files, "ports.conf." and six letters, mixed case as
// it makes them (so a hand-made ports.conf.backup stays). Only called with
// the lock held, when no writer of ours is between its start and its end.
void RemoveLeftovers(const QString& file) {
  static const QRegularExpression leftover("^ports\\.conf\\.(?=[a-zA-Z]*[A-Z])[a-zA-Z]{6}$");
  const QFileInfo info(file);
  for (const QFileInfo& entry :
       QDir(info.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
    struct stat st {};
    const QByteArray path = QFile::encodeName(entry.absoluteFilePath());
    if (leftover.match(entry.fileName()).hasMatch() && ::lstat(path.constData(), &st) == 0 &&
        S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      ::unlink(path.constData());
  }
}

// The file as it would be after the change, every value checked: a value
// refused anywhere in it refuses the change, so a write never ends in a
// failure. Setting a refused value anew mends it.
void CheckChanged(const QString& path, const QSettings& file,
                  const std::vector<std::pair<PortKey, QString>>& values) {
  std::map<PortKey, QString> changed;
  try {
    for (const auto& [key, value] : values) changed.insert_or_assign(key, value);
    for (const QString& name : file.allKeys())
      if (const PortKey key(name); !changed.count(key))
        changed.insert_or_assign(key, ValueText(path, key, file.value(name)));
    kt7150::PortSettings checked;
    for (const auto& [key, value] : changed) Apply(path, key, value, checked);
  } catch (const std::runtime_error& e) {
    Refuse(QString::fromStdString(e.what()) + " (nothing was written: mend that value first)");
  }
}

// QSettings keeps the reason a write failed to itself, and waits for ever
// on a lock file it cannot write, so a save file of our own, as large as the
// new file, is written first and dropped: a full disk or a folder the user
// may not write is named with the system's reason before QSettings starts.
void CheckWritable(const QString& path, const std::vector<std::pair<PortKey, QString>>& values) {
  qint64 size = QFileInfo(path).size() + 16;
  for (const auto& [key, value] : values) size += QString(key).toUtf8().size() + value.toUtf8().size() + 16;
  QSaveFile probe(path);
  const bool written =
      probe.open(QIODevice::WriteOnly) && probe.write(QByteArray(size, '\n')) == size && probe.flush();
  const QString reason = probe.errorString();
  probe.cancelWriting();
  if (!written) Refuse("cannot write " + path + ": " + reason);
}

}  // namespace

PortKey::PortKey(const QString& fileKey) {
  const qsizetype slash = fileKey.indexOf('/');
  if (slash >= 0) port = fileKey.left(slash).toStdString();
  field = fileKey.mid(slash + 1).toStdString();
}

PortKey::operator QString() const {
  const QString name = QString::fromStdString(field);
  return port.empty() ? name : QString::fromStdString(port) + "/" + name;
}

std::vector<PortKey> PortKeys() {
  const std::vector<kt7150::SettingKey> keys = kt7150::SettingKeys();
  return {keys.begin(), keys.end()};
}

QString ShownKey(const PortKey& key) { return QString::fromStdString(kt7150::ShownKey(key)); }

QString ValueOf(const kt7150::PortSettings& ports, const PortKey& key) {
  if (key == PortKey(kCodePageKey)) return QString::fromStdString(ports.codePage);
  const kt7150::PortSetting* setting = ports.Find(key.port);
  if (!setting) return {};
  if (key.field == kt7150::kDeviceField) return QString::fromStdString(setting->device.Text());
  const kt7150::LineKey* line = kt7150::FindLineKey(key.field);
  return line ? QString::fromStdString(line->get(setting->line)) : QString();
}

QString PortsFile() {
  // A relative folder would depend on where a program was started; the XDG
  // rules say to ignore it.
  const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (QDir::isAbsolutePath(config)) return config + "/kt7150/ports.conf";
  return Home() + "/.config/kt7150/ports.conf";
}

QString SystemPortsFile(const QString& root) { return QDir::cleanPath(root + "/etc/kt7150/ports.conf"); }

const char* OriginName(Origin origin) {
  switch (origin) {
    case Origin::SystemFile: return "system's file";
    case Origin::File: return "user's file";
    case Origin::Environment: return "environment";
    default: return "default";
  }
}

QString ShownValue(const QString& value) {
  return QString::fromStdString(kt7150::ShownValue(value.toStdString()));
}

// `path`'s values over what `resolved` holds so far.
void ReadFile(const QString& path, Origin origin, ResolvedPorts& resolved) {
  CheckReadable(path);
  QSettings file(path, QSettings::IniFormat);
  CheckRead(path, file);
  for (const QString& name : file.allKeys()) {
    const PortKey key(name);
    Apply(path, key, ValueText(path, key, file.value(name)), resolved.ports);
    resolved.origins.insert_or_assign(key, origin);
  }
}

ResolvedPorts ResolvePorts(const QString& root) {
  ResolvedPorts resolved;
  resolved.file = PortsFile();
  resolved.fileExists = QFileInfo::exists(resolved.file);
  resolved.systemFile = SystemPortsFile(root);
  resolved.systemFileExists = QFileInfo::exists(resolved.systemFile);
  for (const PortKey& key : PortKeys()) resolved.origins.insert_or_assign(key, Origin::Default);

  std::lock_guard lock(FileMutex());
  ReadFile(resolved.systemFile, Origin::SystemFile, resolved);
  ReadFile(resolved.file, Origin::File, resolved);
  for (const PortKey key : kt7150::ApplyEnvironment(resolved.ports))
    resolved.origins.insert_or_assign(key, Origin::Environment);
  return resolved;
}

kt7150::PortSettings ReadPortSettings() { return ResolvePorts().ports; }

void WritePort(const QString& port, const std::vector<std::pair<QString, QString>>& values,
               const QString& path, const Waiting& waiting) {
  // No port: the keys at the top of the file.
  std::vector<std::pair<PortKey, QString>> keyed;
  for (const auto& [field, value] : values)
    keyed.emplace_back(kt7150::SettingKey{port.toStdString(), field.toStdString()}, value);
  kt7150::PortSettings checked;
  for (const auto& [key, value] : keyed) Apply(path, key, value, checked);
  std::lock_guard lock(FileMutex());
  LockWait wait(waiting);
  const WriteLock writing(path, wait);
  RemoveLeftovers(path);
  // What cannot be read is not overwritten. A QSettings made here, with the
  // lock held, reads the file as it is now.
  CheckReadable(path);
  QSettings file(path, QSettings::IniFormat);
  CheckRead(path, file);
  CheckChanged(path, file, keyed);
  CheckWritable(path, keyed);
  CheckQtLock(path, wait);
  for (const auto& [key, value] : keyed) file.setValue(QString(key), value);
  file.sync();
  if (file.status() != QSettings::NoError) Refuse("cannot write " + path);
}

}  // namespace settings
