// SPDX-License-Identifier: MIT
#include "forms/input_method.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QStandardPaths>

#include <utility>

namespace forms {
namespace {

const char* const kNameProperty = "ImeName";
const QString kZhuyin = QString::fromUtf8("\u6CE8\u97F3");

// A framework that does not answer within this keeps the window waiting no
// longer.
constexpr int kDeadlineMs = 1000;
// Switching starts the engine when it is not running yet.
constexpr int kSwitchDeadlineMs = 10000;

// Never starts a service that is not running.
QDBusMessage MethodCall(const QString& service, const QString& path, const QString& interface,
                        const QString& method, const QVariantList& args) {
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
  call.setArguments(args);
  call.setAutoStartService(false);
  return call;
}

// Each framework's own connection, by a name of its own, so that one made
// while another is still kept is a new one; it goes when its last user
// does, a call still under way included.
class Bus {
 public:
  explicit Bus(const QString& address)
      : name_(QStringLiteral("kt7150-input-method-%1").arg(++count_)),
        bus_(QDBusConnection::connectToBus(address, name_)) {}
  ~Bus() { QDBusConnection::disconnectFromBus(name_); }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  bool Connected() const { return bus_.isConnected(); }

  // The reply's arguments; empty for an error or no answer in time.
  QVariantList Call(const QString& service, const QString& path, const QString& interface,
                    const QString& method, const QVariantList& args = {}) {
    const QDBusMessage reply =
        bus_.call(MethodCall(service, path, interface, method, args), QDBus::Block, kDeadlineMs);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QVariantList{};
  }

  // Switching to an engine that is not running yet starts it, which can take
  // seconds: the call is then not waited for, and the connection stays
  // until its answer comes.
  static void Switch(const std::shared_ptr<Bus>& bus, InputMethodFramework::Answer answer,
                     const QString& service, const QString& path, const QString& interface,
                     const QString& method, const QVariantList& args) {
    if (answer == InputMethodFramework::Answer::Awaited) {
      bus->Call(service, path, interface, method, args);
      return;
    }
    auto* watcher = new QDBusPendingCallWatcher(
        bus->bus_.asyncCall(MethodCall(service, path, interface, method, args), kSwitchDeadlineMs), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [bus, watcher] { watcher->deleteLater(); });
  }

  QVariant Property(const QString& service, const QString& path, const QString& interface,
                    const QString& property) {
    const QVariantList reply = Call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                    QStringLiteral("Get"), {interface, property});
    QVariant value = reply.isEmpty() ? QVariant() : reply.first();
    // A property of type "v" comes wrapped twice.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
      value = value.value<QDBusVariant>().variant();
    return value;
  }

 private:
  static inline int count_ = 0;
  QString name_;
  QDBusConnection bus_;
};

// The session bus as libdbus finds it, read anew each time: a bus address
// taken once would outlive a change of the environment.
QString SessionBusAddress() {
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  if (!address.isEmpty()) return address;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty() && QFile::exists(runtime + "/bus")) return "unix:path=" + runtime + "/bus";
  return {};
}

// IBus runs a bus of its own. Its daemon writes the address into a file
// named for the machine and the display, under the configuration folder;
// IBUS_ADDRESS and IBUS_ADDRESS_FILE name another.
QString IBusAddressFile() {
  const QString file = qEnvironmentVariable("IBUS_ADDRESS_FILE");
  if (!file.isEmpty()) return file;
  QString host = QStringLiteral("unix"), number = QStringLiteral("0");
  const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
  if (!wayland.isEmpty()) {
    number = wayland;
  } else {
    // [host]:number[.screen]
    const QString display = qEnvironmentVariable("DISPLAY");
    const qsizetype colon = display.indexOf(':');
    if (colon < 0) return {};
    if (colon > 0) host = display.left(colon);
    number = display.mid(colon + 1).section('.', 0, 0);
  }
  const QString machine = QString::fromLatin1(QDBusConnection::localMachineId());
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/ibus/bus/" + machine +
         "-" + host + "-" + number;
}

QString IBusAddress() {
  const QString address = qEnvironmentVariable("IBUS_ADDRESS");
  if (!address.isEmpty()) return address;
  const QString name = IBusAddressFile();
  QFile file(name);
  if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray& line : file.read(4096).split('\n'))
    if (line.startsWith("IBUS_ADDRESS=")) return QString::fromUtf8(line.mid(13).trimmed());
  return {};
}

// An IBus engine description: ("IBusEngineDesc", attachments, name, long
// name, and further fields that vary with the version).
InputMethodEngine IBusEngine(const QVariant& value) {
  if (value.metaType() != QMetaType::fromType<QDBusArgument>()) return {};
  const QDBusArgument arg = value.value<QDBusArgument>();
  if (!arg.currentSignature().startsWith(QStringLiteral("(sa{sv}ss"))) return {};
  InputMethodEngine engine;
  QString type;
  arg.beginStructure();
  arg >> type;
  arg.asVariant();
  arg >> engine.name >> engine.longName;
  while (!arg.atEnd()) arg.asVariant();
  arg.endStructure();
  return engine;
}

class IBus final : public InputMethodFramework {
 public:
  explicit IBus(const QString& address) : bus_(std::make_shared<Bus>(address)) {}
  bool Answers() const { return bus_->Connected(); }

  std::vector<InputMethodEngine> Engines() override {
    std::vector<InputMethodEngine> engines;
    const QVariant all = Get(QStringLiteral("Engines"));
    if (all.metaType() != QMetaType::fromType<QDBusArgument>()) return engines;
    const QDBusArgument arg = all.value<QDBusArgument>();
    if (arg.currentSignature() != QStringLiteral("av")) return engines;
    arg.beginArray();
    while (!arg.atEnd()) {
      QDBusVariant item;
      arg >> item;
      InputMethodEngine engine = IBusEngine(item.variant());
      if (!engine.name.isEmpty()) engines.push_back(std::move(engine));
    }
    arg.endArray();
    return engines;
  }

  QString Current() override { return IBusEngine(Get(QStringLiteral("GlobalEngine"))).name; }

  void Use(const QString& engine, Answer answer) override {
    Bus::Switch(bus_, answer, kService, kPath, kService, QStringLiteral("SetGlobalEngine"), {engine});
  }

 private:
  static inline const QString kService = QStringLiteral("org.freedesktop.IBus");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/IBus");

  QVariant Get(const QString& property) { return bus_->Property(kService, kPath, kService, property); }

  std::shared_ptr<Bus> bus_;
};

class Fcitx5 final : public InputMethodFramework {
 public:
  explicit Fcitx5(const QString& address) : bus_(std::make_shared<Bus>(address)) {}
  bool Answers() {
    if (!bus_->Connected()) return false;
    const QVariantList owned =
        bus_->Call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                   QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {kService});
    return !owned.isEmpty() && owned.first().toBool();
  }

  // Those of the input method group in use, in its order: Fcitx 5 switches
  // to no other, installed or not.
  std::vector<InputMethodEngine> Engines() override {
    std::vector<InputMethodEngine> engines;
    const QHash<QString, QString> installed = Installed();
    const QVariantList group = Call(QStringLiteral("CurrentInputMethodGroup"));
    if (group.isEmpty()) return engines;
    // (layout, [(input method, layout)])
    const QVariantList info = Call(QStringLiteral("InputMethodGroupInfo"), {group.first()});
    if (info.size() != 2 || info[1].metaType() != QMetaType::fromType<QDBusArgument>()) return engines;
    const QDBusArgument arg = info[1].value<QDBusArgument>();
    if (arg.currentSignature() != QStringLiteral("a(ss)")) return engines;
    arg.beginArray();
    while (!arg.atEnd()) {
      QString name, layout;
      arg.beginStructure();
      arg >> name >> layout;
      arg.endStructure();
      if (const auto found = installed.constFind(name); found != installed.cend())
        engines.push_back({name, *found});
    }
    arg.endArray();
    return engines;
  }

  QString Current() override {
    const QVariantList reply = Call(QStringLiteral("CurrentInputMethod"));
    return reply.isEmpty() ? QString() : reply.first().toString();
  }

  void Use(const QString& engine, Answer answer) override {
    Bus::Switch(bus_, answer, kService, kPath, kInterface, QStringLiteral("SetCurrentIM"), {engine});
  }

 private:
  static inline const QString kService = QStringLiteral("org.fcitx.Fcitx5");
  static inline const QString kPath = QStringLiteral("/controller");
  static inline const QString kInterface = QStringLiteral("org.fcitx.Fcitx.Controller1");

  QVariantList Call(const QString& method, const QVariantList& args = {}) {
    return bus_->Call(kService, kPath, kInterface, method, args);
  }

  // The long name of each input method installed, by its name.
  QHash<QString, QString> Installed() {
    QHash<QString, QString> installed;
    const QVariantList reply = Call(QStringLiteral("AvailableInputMethods"));
    if (reply.isEmpty() || reply.first().metaType() != QMetaType::fromType<QDBusArgument>()) return installed;
    // (unique name, name, native name, icon, label, language, configurable)
    const QDBusArgument arg = reply.first().value<QDBusArgument>();
    if (arg.currentSignature() != QStringLiteral("a(ssssssb)")) return installed;
    arg.beginArray();
    while (!arg.atEnd()) {
      QString name, longName, nativeName, icon, label, language;
      bool configurable = false;
      arg.beginStructure();
      arg >> name >> longName >> nativeName >> icon >> label >> language >> configurable;
      arg.endStructure();
      installed.insert(name, longName);
    }
    arg.endArray();
    return installed;
  }

  std::shared_ptr<Bus> bus_;
};

// The input method the focused widget, or the control it is part of, names.
QString NamedInputMethod(QWidget* widget) {
  for (; widget; widget = widget->parentWidget())
    if (QVariant name = widget->property(kNameProperty); name.isValid()) return name.toString();
  return {};
}

// Follows the focus through the whole program: moving between two controls
// that name the same input method switches nothing.
class FocusSwitch final : public QObject {
 public:
  explicit FocusSwitch(QObject* parent) : QObject(parent) {
    connect(qApp, &QApplication::focusChanged, this, &FocusSwitch::FocusChanged);
  }

  static void Ensure() {
    static QPointer<FocusSwitch> theSwitch;
    if (!theSwitch) theSwitch = new FocusSwitch(qApp);
  }

 private:
  void FocusChanged(QWidget*, QWidget* now) {
    const QString wanted = NamedInputMethod(now);
    if (wanted == inside_) return;
    inside_ = wanted;
    // The engine that was in use is running: its answer comes at once, and
    // it is in use again before a control switches once more.
    if (switched_) switched_->Use(previous_, InputMethodFramework::Answer::Awaited);
    switched_.reset();
    if (wanted == kZhuyin) SwitchOn(IsZhuyin);
  }

  void SwitchOn(bool (*counts)(const InputMethodEngine&)) {
    for (std::unique_ptr<InputMethodFramework>& framework : RunningFrameworks()) {
      // With no engine in use (Fcitx 5 has one only for an input context
      // that has the focus) there would be none to come back to.
      const QString current = framework->Current();
      if (current.isEmpty()) continue;
      const std::vector<InputMethodEngine> engines = framework->Engines();
      const InputMethodEngine* wanted = nullptr;
      for (const InputMethodEngine& engine : engines) {
        if (engine.name == current && counts(engine)) return;
        if (!wanted && counts(engine)) wanted = &engine;
      }
      if (!wanted || counts({current, {}})) continue;
      framework->Use(wanted->name, InputMethodFramework::Answer::NotAwaited);
      previous_ = current;
      switched_ = std::move(framework);
      return;
    }
  }

  QString inside_;
  std::unique_ptr<InputMethodFramework> switched_;
  QString previous_;
};

}  // namespace

bool IsZhuyin(const InputMethodEngine& engine) {
  if (engine.name == QLatin1String("chewing") || engine.name == QLatin1String("zhuyin")) return true;
  for (const QString& text : {engine.name, engine.longName})
    for (const QString& word : {QStringLiteral("zhuyin"), QStringLiteral("bopomofo"), kZhuyin})
      if (text.contains(word, Qt::CaseInsensitive)) return true;
  return false;
}

std::vector<std::unique_ptr<InputMethodFramework>> RunningFrameworks() {
  std::vector<std::unique_ptr<InputMethodFramework>> running;
  if (const QString address = IBusAddress(); !address.isEmpty()) {
    auto ibus = std::make_unique<IBus>(address);
    if (ibus->Answers()) running.push_back(std::move(ibus));
  }
  if (const QString address = SessionBusAddress(); !address.isEmpty()) {
    auto fcitx = std::make_unique<Fcitx5>(address);
    if (fcitx->Answers()) running.push_back(std::move(fcitx));
  }
  return running;
}

void SwitchInputMethodWhileFocused(QWidget* control, const QString& name) {
  control->setProperty(kNameProperty, name);
  FocusSwitch::Ensure();
}

}  // namespace forms
