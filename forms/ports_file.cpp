/*
 * Reads and writes the port settings file, an INI file under the user's configuration folder. Each
 * key must pass Apply against kt7150's port names and line keys before it counts, and the first
 * refusal throws std::runtime_error. Its text names the file, shows the key as the file spells it,
 * and says what is accepted. ResolvePorts starts from the defaults, lays the file over them and
 * then the environment, and records where each key's value came from. WritePort checks every value
 * before it touches the file, and both hold one process-wide mutex while QSettings reads or
 * writes.
 */
#include "ports_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>
#include <stdexcept>

#include "port_target.h"

namespace forms {
namespace {

// Every refusal leaves through here, so callers catch one exception type whose text is ready to
// show.
[[noreturn]] void Refuse(const QString& text) { throw std::runtime_error(text.toStdString()); }

QString NameOf(const kt7150::PortName& port) { return QString::fromUtf8(port.name.data(), port.name.size()); }

// Lists every known port as its section heading, comma-separated, for the message about an unknown
// section.
QString Sections() {
  QStringList names;
  for (const kt7150::PortName& port : kt7150::kPortNames)
    names << "[" + NameOf(port) + "]";
  return names.join(", ");
}

// Every port takes device; only a serial port also takes each line key, in kLineKeys order.
// PortKeys splits this text back on ", ", so both must keep that separator.
QString KeysOf(const kt7150::PortName& port) {
  QStringList keys{"device"};
  if (port.serial)
    for (const kt7150::LineKey& key : kt7150::kLineKeys) keys << key.name;
  return keys.join(", ");
}

// Checks one value as the file spells it and puts it into `ports`.
void Apply(const QString& file, const QString& key, const QString& value, kt7150::PortSettings& ports) {
  // QSettings hands keys over as "PORT/name"; messages show them as the file spells them, "[PORT]
  // name".
  const QString where = file + ": " + ShownKey(key);
  const QString invalid = where + "=" + value + " is not valid";
  if (key == "codepage") {
    // The code page is checked by constructing one and dropping it; only the text is stored.
    try {
      kt7150::CodePage page(value.toStdString());
    } catch (const std::invalid_argument& e) {
      Refuse(invalid + " (" + QString::fromStdString(e.what()) +
             "); accepted: an 8-bit code page that iconv knows, e.g. CP437 or WINDOWS-1252 (iconv -l lists them)");
    }
    ports.codePage = value.toStdString();
    return;
  }
  // A key without a slash lies outside any section, where codepage alone is allowed.
  const qsizetype slash = key.indexOf('/');
  if (slash < 0) Refuse(where + " is not a setting; at the top of the file there is only codepage");
  const kt7150::PortName* port = kt7150::FindPortName(key.left(slash).toStdString());
  if (!port) Refuse(file + ": [" + key.left(slash) + "] is not a port; the sections are " + Sections());
  const QString name = key.mid(slash + 1);
  kt7150::PortSetting& setting = *ports.Find(port->name);
  // The device is checked by parsing it as a port target, but the text is stored, not the parsed
  // target.
  if (name == "device") {
    const kt7150::ParsedTarget parsed = kt7150::ParseTarget(value.toStdString());
    if (!parsed.target) Refuse(where + " is not valid: " + QString::fromStdString(parsed.error));
    setting.device = value.toStdString();
    return;
  }
  // A non-serial port takes no line keys, so any name but device is refused for it, just as an
  // unknown line key is refused for a serial port.
  const kt7150::LineKey* line = port->serial ? kt7150::FindLineKey(name.toStdString()) : nullptr;
  if (!line)
    Refuse(where + " is not a setting; " + NameOf(*port) + " takes " + KeysOf(*port));
  // The line key's own setter parses the value; false means refused, and the message then lists
  // what that key accepts.
  if (!line->set(setting.line, value.toStdString()))
    Refuse(invalid + "; accepted: " + QString::fromUtf8(line->accepted));
}

// QSettings reads an unquoted value with commas as a string list; that case is refused with a hint
// about quoting rather than joined back together.
QString ValueText(const QString& file, const QString& key, const QVariant& value) {
  if (value.typeId() == QMetaType::QString) return value.toString();
  if (value.typeId() == QMetaType::QStringList)
    Refuse(file + ": " + ShownKey(key) + "=" + value.toStringList().join(",") +
           " is not valid: a value with a comma goes in double quotes");
  Refuse(file + ": " + ShownKey(key) + " is not valid: it must be plain text");
}

// QSettings says neither why a file cannot be read nor that it would wait
// for ever on a FIFO, so the file is looked at before QSettings opens it.
// Nothing there is no failure.
void CheckReadable(const QString& file) {
  QFileInfo info(file);
  if (!info.exists()) return;
  if (!info.isFile()) Refuse("cannot read " + file + ": not a regular file");
  QFile probe(file);
  // Only the outcome of the open matters; the probe closes when it leaves scope.
  if (!probe.open(QIODevice::ReadOnly)) Refuse("cannot read " + file + ": " + probe.errorString());
}

// Turns QSettings' two failure states into messages; NoError passes, including a file that does
// not exist.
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

}  // namespace

// Every key the file may hold, spelled as QSettings spells it: codepage, then PORT/device for each
// port, plus PORT/ and each line key for serial ports. ResolvePorts seeds every origin from this
// list.
QStringList PortKeys() {
  QStringList keys{"codepage"};
  for (const kt7150::PortName& port : kt7150::kPortNames)
    for (const QString& key : KeysOf(port).split(", "))
      keys << NameOf(port) + "/" + key;
  return keys;
}

// For example "P/device" becomes "[P] device"; codepage stays as it is.
QString ShownKey(const QString& key) {
  const qsizetype slash = key.indexOf('/');
  return slash < 0 ? key : "[" + key.left(slash) + "] " + key.mid(slash + 1);
}

// An unknown port or line key gives an empty string rather than a throw; section('/', 1) takes
// everything after the first slash.
QString ValueOf(const kt7150::PortSettings& ports, const QString& key) {
  if (key == "codepage") return QString::fromStdString(ports.codePage);
  const kt7150::PortSetting* setting = ports.Find(key.section('/', 0, 0).toStdString());
  const QString name = key.section('/', 1);
  if (!setting) return {};
  if (name == "device") return QString::fromStdString(setting->device);
  const kt7150::LineKey* line = kt7150::FindLineKey(name.toStdString());
  return line ? QString::fromStdString(line->get(setting->line)) : QString();
}

QString PortsFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/kt7150/ports.conf";
}

// Anything other than File or Environment, Default included, is named "default".
const char* OriginName(Origin origin) {
  switch (origin) {
    case Origin::File: return "file";
    case Origin::Environment: return "environment";
    default: return "default";
  }
}

// Each layer overwrites the origins of the keys it sets: defaults, then the file, then the
// environment. A key set in both the file and the environment therefore reports environment.
ResolvedPorts ResolvePorts() {
  ResolvedPorts resolved;
  resolved.file = PortsFile();
  resolved.fileExists = QFileInfo::exists(resolved.file);
  for (const QString& key : PortKeys()) resolved.origins[key] = Origin::Default;

  // The lock covers the checks, the QSettings object's whole life and every read from it.
  std::lock_guard lock(FileMutex());
  CheckReadable(resolved.file);
  QSettings file(resolved.file, QSettings::IniFormat);
  CheckRead(resolved.file, file);
  // A key that Apply refuses throws out of the loop, and the caller receives no partly filled
  // result.
  for (const QString& key : file.allKeys()) {
    Apply(resolved.file, key, ValueText(resolved.file, key, file.value(key)), resolved.ports);
    resolved.origins[key] = Origin::File;
  }
  for (const std::string& key : kt7150::ApplyEnvironment(resolved.ports))
    resolved.origins[QString::fromStdString(key)] = Origin::Environment;
  return resolved;
}

// DesktopDevices hands this out as the settings source, so each job reads the file as it stands
// then.
kt7150::PortSettings ReadPortSettings() { return ResolvePorts().ports; }

kt7150::JobDevices DesktopDevices() {
  kt7150::JobDevices devices;
  devices.settings = ReadPortSettings;
  return devices;
}

// Writes several keys of one port, or of the top of the file when the port is empty, in one go.
void WritePort(const QString& port, const std::vector<std::pair<QString, QString>>& values) {
  const QString path = PortsFile();
  kt7150::PortSettings checked;
  // No port: the keys at the top of the file.
  auto full = [&](const QString& key) { return port.isEmpty() ? key : port + "/" + key; };
  // Every value is checked into a scratch set first, so one bad value throws before the file is
  // touched and none of the values is written.
  for (const auto& [key, value] : values) Apply(path, full(key), value, checked);
  // What cannot be read is not overwritten.
  std::lock_guard lock(FileMutex());
  CheckReadable(path);
  QSettings file(path, QSettings::IniFormat);
  CheckRead(path, file);
  // Only the given keys change; the file's other keys and sections stay as QSettings read them.
  for (const auto& [key, value] : values) file.setValue(full(key), value);
  file.sync();
  if (file.status() == QSettings::NoError) return;
  // QSettings keeps the reason to itself; a save file of our own finds it.
  QSaveFile probe(path);
  const bool opened = probe.open(QIODevice::WriteOnly);
  // Cancelling leaves the real file as it was; the probe only wanted the open's error.
  probe.cancelWriting();
  // When the probe opens without trouble, the reason stays unknown and the message gives none.
  Refuse("cannot write " + path + (opened ? QString() : ": " + probe.errorString()));
}

}  // namespace forms
