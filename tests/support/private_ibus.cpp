// SPDX-License-Identifier: MIT
#include "tests/support/private_ibus.h"

namespace kt7150::test {

// IBus needs a display as well as a bus; without either the object is left not running.
PrivateIBus::PrivateIBus(Engines engines) {
  if (!session_.Installed({"Xvfb", "dbus-daemon", "ibus-daemon", "ibus"}) || !session_.StartDisplay() ||
      !session_.StartBus())
    return;
  const TempFolder& dir = session_.Folder();
  std::map<std::string, std::string> environment = {{"DISPLAY", session_.Display()},
                                                    {"DBUS_SESSION_BUS_ADDRESS", session_.BusAddress()},
                                                    {"XDG_CONFIG_HOME", dir / "config"},
                                                    {"XDG_CACHE_HOME", dir / "cache"},
                                                    {"HOME", dir.Path()}};
  // The keyboards are the engines of IBus's own component.
  if (engines == Engines::KeyboardsOnly) {
    // With only a link to simple.xml in the component path, the daemon loads no other installed
    // engines.
    dir.Link("components/simple.xml", "/usr/share/ibus/component/simple.xml");
    environment["IBUS_COMPONENT_PATH"] = dir / "components";
  }
  const std::string socket = dir / "ibus";
  // Set before the daemon starts, so the ibus commands of the readiness check reach this daemon's
  // socket.
  address_.emplace("IBUS_ADDRESS", "unix:path=" + socket);
  if (!session_.StartDaemon({"ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                             "--config=disable", "--single", "--cache=none", "--address=unix:path=" + socket},
                            environment, "ibus.log", [&] { return Ibus({"list-engine"}).status == 0; }))
    address_.reset();
}

PrivateIBus::~PrivateIBus() { address_.reset(); }

std::string PrivateIBus::Engine() const {
  const Ran ran = Ibus({"engine"});
  // Only the first line of the output is kept, without its newline.
  return ran.status == 0 ? ran.out.substr(0, ran.out.find('\n')) : "";
}

bool PrivateIBus::Use(const std::string& engine) const { return Ibus({"engine", engine}).status == 0; }

std::string PrivateIBus::ZhuyinEngine() const {
  const std::string engines = Ibus({"list-engine"}).out;
  for (const char* engine : {"chewing", "zhuyin"})
    if (engines.find(std::string(" ") + engine + " - ") != std::string::npos) return engine;
  return "";
}

// On the display: setting a keyboard engine sets the display's keyboard.
Ran PrivateIBus::Ibus(std::vector<std::string> args) const {
  // DISPLAY is passed so the command reaches the private display.
  args.insert(args.begin(), {"env", "DISPLAY=" + session_.Display(), "ibus"});
  return Run(std::move(args));
}

}  // namespace kt7150::test
