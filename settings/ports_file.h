// SPDX-License-Identifier: MIT
#pragma once
// The settings kept for the ports: ports.conf, an INI file with a [LPT1],
// [COM1] and [COM2] section and a code page at the top, the user's own and
// one for every account of the machine. Each value comes from its
// environment variable when that is set, else from the user's file, else
// from the system's, else from the default.

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "core/port_settings.h"

namespace settings {

// $XDG_CONFIG_HOME/kt7150/ports.conf, ~/.config/kt7150/ports.conf when that
// is unset or not an absolute path. Without HOME, the account's home; throws
// std::runtime_error when there is none.
QString PortsFile();
// /etc/kt7150/ports.conf under `root` ("/" but in tests): every account's,
// below the user's own.
QString SystemPortsFile(const QString& root = "/");

// A setting's key, which is also what the file spells as "COM1/baud" (the
// field in the port's section) or "codepage" (at the top): converting to
// and from that spelling is the one place where it is made or taken apart.
struct PortKey : kt7150::SettingKey {
  PortKey(kt7150::SettingKey key) : SettingKey(std::move(key)) {}
  PortKey(const QString& fileKey);
  operator QString() const;
  auto operator<=>(const PortKey&) const = default;
};

// Every key the file may hold, in the order a person reads them: codepage,
// then each port's.
std::vector<PortKey> PortKeys();
// "[COM1] baud" for a port's key, "codepage" for the one at the top.
QString ShownKey(const PortKey& key);
// A value as the file spells it; "" for a code page left to the locale.
QString ValueOf(const kt7150::PortSettings& ports, const PortKey& key);
// A value to print: control characters and the backslash escaped as in C,
// so that no value can start a line of its own.
QString ShownValue(const QString& value);

enum class Origin { Default, SystemFile, File, Environment };
// "default", "system's file", "user's file", "environment"
const char* OriginName(Origin origin);

struct ResolvedPorts {
  QString file;  // the user's
  bool fileExists = false;
  QString systemFile;
  bool systemFileExists = false;
  kt7150::PortSettings ports;
  // Where each value came from.
  std::map<PortKey, Origin> origins;
};

// Reads the files with a QSettings of their own, so any thread may call it;
// the system's file under `root`. Throws std::runtime_error naming the file,
// the key and the accepted values when a file cannot be read or holds a
// value that is not valid (also one that is not UTF-8 or holds a NUL), and
// naming its size when it is larger than 64 KiB. A file that is not there
// is no failure.
ResolvedPorts ResolvePorts(const QString& root = "/");

// What a job takes: the ports as they are set now.
kt7150::PortSettings ReadPortSettings();

// Told once what a write waits for, when another holds the file's lock.
using Waiting = std::function<void(const QString&)>;

// Sets `values` (key, value) in `port`'s section of `file`, at the top of
// the file when `port` is empty, and keeps everything else the file holds.
// Every value of the file as it would be is checked first; nothing is
// written when one is refused. Writers in any process take turns on a lock
// beside the file, and each reads the file anew while it holds it; a lock
// held for more than a few seconds fails the write, naming its holder.
// Comments in the file are not kept.
void WritePort(const QString& port, const std::vector<std::pair<QString, QString>>& values,
               const QString& file = PortsFile(), const Waiting& waiting = {});

}  // namespace settings
