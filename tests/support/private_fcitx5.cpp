// SPDX-License-Identifier: MIT
#include "tests/support/private_fcitx5.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include <filesystem>

namespace {

// An input context's properties, (name, value), of which none is needed.
struct Property {
  QString name, value;
};

// Written as a D-Bus structure of two strings, so that a QList<Property> is sent as an array of
// such structures.
QDBusArgument& operator<<(QDBusArgument& arg, const Property& p) {
  arg.beginStructure();
  arg << p.name << p.value;
  arg.endStructure();
  return arg;
}

// The reading counterpart, which qDBusRegisterMetaType needs as well.
const QDBusArgument& operator>>(const QDBusArgument& arg, Property& p) {
  arg.beginStructure();
  arg >> p.name >> p.value;
  arg.endStructure();
  return arg;
}

}  // namespace

// Lets QVariant hold a Property, which the registration and the call arguments below need.
Q_DECLARE_METATYPE(Property)

namespace kt7150::test {
namespace {

const QString kService = QStringLiteral("org.fcitx.Fcitx5");

QDBusMessage Call(const std::string& connection, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& args = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
  call.setArguments(args);
  // If fcitx5 is not on the bus, the call fails instead of the bus starting a service.
  call.setAutoStartService(false);
  // Blocks for up to 5 s; an error or a timeout comes back as an error message, not an exception.
  return QDBusConnection(QString::fromStdString(connection)).call(call, QDBus::Block, 5000);
}

}  // namespace

PrivateFcitx5::PrivateFcitx5(Group group) {
  // Without the tools or the bus, the object stays not running, and the session holds the reason.
  if (!session_.Installed({"dbus-daemon", "fcitx5", "fcitx5-remote"}) || !session_.StartBus()) return;
  const TempFolder& dir = session_.Folder();
  std::string profile =
      "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=keyboard-us\n\n"
      "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n";
  // Chewing is the group's second item, after the keyboard.
  if (group == Group::KeyboardAndChewing) profile += "[Groups/0/Items/1]\nName=chewing\nLayout=\n\n";
  dir.Write("config/fcitx5/profile", profile + "[GroupOrder]\n0=Default\n");
  // No display and no frontend but the bus's own: nothing outside the
  // folder and the bus is touched.
  const std::filesystem::path runtime = dir / "runtime";
  std::filesystem::create_directory(runtime);
  // Owner-only access, as the XDG base directory specification requires of XDG_RUNTIME_DIR.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // Named after the folder, so that two instances never share a connection name.
  connection_ = "kt7150-test-fcitx5-" + dir.Path();
  QDBusConnection::connectToBus(QString::fromStdString(session_.BusAddress()),
                                QString::fromStdString(connection_));
  // The readiness check is retried until an input context has been made and focused, and it leaves
  // that context's path in inputContext_.
  if (!session_.StartDaemon({"fcitx5", "--disable=all", "--enable=dbus,dbusfrontend,keyboard,chewing"},
                            {{"DBUS_SESSION_BUS_ADDRESS", session_.BusAddress()},
                             {"DISPLAY", ""},
                             {"WAYLAND_DISPLAY", ""},
                             {"HOME", dir.Path()},
                             {"XDG_CONFIG_HOME", dir / "config"},
                             {"XDG_DATA_HOME", dir / "data"},
                             {"XDG_CACHE_HOME", dir / "cache"},
                             {"XDG_RUNTIME_DIR", runtime}},
                            "fcitx5.log", [&] { return !(inputContext_ = FocusedInputContext()).empty(); }))
    return;
  // The test's bus address is switched only after fcitx5 is up, and restored when address_ is
  // reset.
  address_.emplace("DBUS_SESSION_BUS_ADDRESS", session_.BusAddress());
  // Without an engine, the context is cleared so that Running() is false and Problem() quotes the
  // log.
  if (Engine().empty()) {
    problem_ = "fcitx5 has no input method in use: " + ReadFile(dir / "fcitx5.log");
    inputContext_.clear();
  }
}

PrivateFcitx5::~PrivateFcitx5() {
  // The environment is restored before the connection is dropped.
  address_.reset();
  if (!connection_.empty()) QDBusConnection::disconnectFromBus(QString::fromStdString(connection_));
}

std::string PrivateFcitx5::FocusedInputContext() {
  qDBusRegisterMetaType<Property>();
  qDBusRegisterMetaType<QList<Property>>();
  const QDBusMessage made =
      Call(connection_, QStringLiteral("/org/freedesktop/portal/inputmethod"),
           QStringLiteral("org.fcitx.Fcitx.InputMethod1"), QStringLiteral("CreateInputContext"),
           {QVariant::fromValue(QList<Property>{})});
  // An error reply, or one without arguments, means no context.
  if (made.type() != QDBusMessage::ReplyMessage || made.arguments().isEmpty()) return "";
  // The first argument of the reply is the new context's object path.
  const QString path = made.arguments().first().value<QDBusObjectPath>().path();
  const QDBusMessage focused =
      Call(connection_, path, QStringLiteral("org.fcitx.Fcitx.InputContext1"), QStringLiteral("FocusIn"));
  // A context counts only once FocusIn has succeeded.
  return focused.type() == QDBusMessage::ReplyMessage ? path.toStdString() : "";
}

std::string PrivateFcitx5::Engine() const {
  const Ran ran = Remote({"-n"});
  // Only the first line of the output is kept, without its newline.
  return ran.status == 0 ? ran.out.substr(0, ran.out.find('\n')) : "";
}

bool PrivateFcitx5::Use(const std::string& engine) const { return Remote({"-s", engine}).status == 0; }

std::string PrivateFcitx5::ZhuyinEngine() const {
  const std::string engine = Engine();
  // Chewing counts only if the switch is accepted and Engine() then says "chewing"; the engine in
  // use before is set again either way.
  const bool chewing = Use("chewing") && Engine() == "chewing";
  Use(engine);
  return chewing ? "chewing" : "";
}

Ran PrivateFcitx5::Remote(std::vector<std::string> args) const {
  // env gives only fcitx5-remote the private bus's address.
  args.insert(args.begin(), {"env", "DBUS_SESSION_BUS_ADDRESS=" + session_.BusAddress(), "fcitx5-remote"});
  return Run(std::move(args));
}

}  // namespace kt7150::test
