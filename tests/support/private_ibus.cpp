// SPDX-License-Identifier: MIT
#include "tests/support/private_ibus.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace kt7150::test {
namespace {

// Waits until `ready` holds; false once `program` has ended or the bound,
// only against a hang, has passed.
bool Await(ChildProcess& program, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (program.WaitFor(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The first line a program wrote into `file`, once it is whole.
std::string FirstLine(const std::filesystem::path& file) {
  const std::string text = ReadFile(file);
  const size_t end = text.find('\n');
  return end == std::string::npos ? "" : text.substr(0, end);
}

void Stop(std::optional<ChildProcess>& program) {
  if (!program) return;
  program->Signal(SIGTERM);
  program->Wait();
  program.reset();
}

}  // namespace

PrivateIBus::PrivateIBus() {
  for (const char* tool : {"Xvfb", "dbus-daemon", "ibus-daemon", "ibus"}) {
    if (std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) != 0) {
      problem_ = std::string(tool) + " is not installed (tools/install-deps --tests installs it)";
      return;
    }
  }
  const std::string displayFile = dir_ / "display", busFile = dir_ / "bus", log = dir_ / "ibus.log";
  xvfb_.emplace(
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"},
      ChildOptions{.outFile = displayFile, .errFile = dir_ / "xvfb.log"});
  if (!Await(*xvfb_, [&] { return !FirstLine(displayFile).empty(); })) {
    problem_ = "Xvfb did not start: " + ReadFile(dir_ / "xvfb.log");
    return;
  }
  display_ = ":" + FirstLine(displayFile);
  bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
               ChildOptions{.outFile = busFile, .errFile = dir_ / "dbus.log"});
  if (!Await(*bus_, [&] { return !FirstLine(busFile).empty(); })) {
    problem_ = "dbus-daemon did not start: " + ReadFile(dir_ / "dbus.log");
    return;
  }
  const std::string socket = dir_ / "ibus";
  ibus_.emplace(std::vector<std::string>{"ibus-daemon", "--panel=disable", "--emoji-extension=disable",
                                         "--config=disable", "--single", "--cache=none",
                                         "--address=unix:path=" + socket},
                ChildOptions{.outFile = log,
                             .errFile = log,
                             .environment = {{"DISPLAY", display_},
                                             {"DBUS_SESSION_BUS_ADDRESS", FirstLine(busFile)},
                                             {"XDG_CONFIG_HOME", dir_ / "config"},
                                             {"XDG_CACHE_HOME", dir_ / "cache"},
                                             {"HOME", dir_.Path()}}});
  address_.emplace("IBUS_ADDRESS", "unix:path=" + socket);
  if (!Await(*ibus_, [&] { return Ibus({"list-engine"}).status == 0; })) {
    problem_ = "ibus-daemon did not start: " + ReadFile(log);
    Stop(ibus_);
  }
}

PrivateIBus::~PrivateIBus() {
  address_.reset();
  Stop(ibus_);
  Stop(bus_);
  Stop(xvfb_);
}

std::string PrivateIBus::Engine() const {
  const Ran ran = Ibus({"engine"});
  return ran.status == 0 ? ran.out.substr(0, ran.out.find('\n')) : "";
}

bool PrivateIBus::Use(const std::string& engine) const { return Ibus({"engine", engine}).status == 0; }

std::string PrivateIBus::EngineList() const { return Ibus({"list-engine"}).out; }

// On the display: setting a keyboard engine sets the display's keyboard.
Ran PrivateIBus::Ibus(std::vector<std::string> args) const {
  args.insert(args.begin(), {"env", "DISPLAY=" + display_, "ibus"});
  return Run(std::move(args));
}

}  // namespace kt7150::test
