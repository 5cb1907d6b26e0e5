// SPDX-License-Identifier: MIT
#pragma once
// The job behind every pitch button: one receipt through the chosen port.
//
// How the core reports failure. Below the channels nothing throws: system
// calls (device_io.h, serial_line.h, printer_state.h) return a
// std::error_code; a link to the printer (PortLink: a device file, a TCP
// connection, a CUPS job) returns a LinkError, the code with the server's or
// a closer reason, the step that failed and what the printer itself reports;
// parsing a setting says what is wrong without throwing (ParsedTarget,
// ParseEndpoint, LineKey::set). The channels (PortDevice, SerialComm,
// ParallelPort) throw ChannelError, a std::runtime_error that carries a
// Failure: a number in the style of the component errors (FailureNumber),
// the source, a description naming the port's device, HOST:PORT or queue and
// the system's or server's reason, and the way out. Descriptions are written
// in the channels alone (PortDevice, and SerialComm for its port number),
// the way out in advice.h, which kt7150-ports says the same way. A code page
// refused in itself throws std::invalid_argument naming the setting
// (CodePage, PortSettings::Page); a device setting that names no printer
// throws nothing where it is read, but keeps its reason (DeviceSetting) and
// is refused at Open as a ChannelError, kInvalidArgument. Above the core,
// the settings file's reader (settings/ports_file.h) throws std::runtime_error
// naming the file, the key and the accepted values. PrintReceipt follows the
// behaviour's policy. A job that stops at its first failure (pitchdemo)
// catches what opening, building the receipt, writing and closing throw and
// shows kStoppedJobMessage with the failure as details; it lets out, as they
// are, what reading the settings (JobDevices::settings) and choosing the
// serial port (ChannelError) throw, for the window's own failure display. A
// job that resumes after failures (KT7150) lets nothing of its own out: it
// keeps each failure, any exception that is not a ChannelError becoming
// kInvalidArgument by "KT7150", and shows one message once the caption is
// back, its texts made here (FailureText, FailureDetails). kt7150-ports
// turns what reaches its main into a message and an exit status. The virtual
// printer throws std::system_error for a system call that failed, with what
// it was doing, std::runtime_error for what has no system reason (an image
// that cannot be saved, a folder that is not the user's alone) and
// std::logic_error for a misuse; at start-up they end it with a message,
// later they end only the receipt or the connection they hit, named on
// standard error.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/printer_channels.h"
#include "core/receipt_stream.h"

namespace kt7150 {

inline constexpr const char* kSerialBusyCaption = "KT7150 Printing ...";
inline constexpr const char* kParallelBusyCaption = "KT7150 Printing...LPT1";
// The whole report of a job that stops at its first failure.
inline constexpr const char* kStoppedJobMessage = "Error ";

// What a job compares the port box's text against, a name for each port
// of kPortNames, in its order.
using PortNames = std::array<std::string, kPortNames.size()>;
// The ports' own names, as kPortNames spells them.
PortNames FixedPortNames();

struct Message {
  std::string text;
  std::string title;  // empty: the application's title
  std::string helpFile;
  int32_t helpContext = 0;
  // Shown on request under the text: what failed and what to do about it.
  std::string details = "";
  bool operator==(const Message&) const = default;
};

// What the job needs of its window. Texts are UTF-8.
class WindowAccess {
 public:
  virtual ~WindowAccess() = default;
  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string PortText() const = 0;
  virtual std::string BodyText() const = 0;
  // Compared against when the port names are the ones stored by the window.
  virtual PortNames StoredPortNames() const { return FixedPortNames(); }
  virtual void ShowMessage(const Message& message) = 0;
  // The window's serial component, which outlives the job.
  virtual SerialControl& Serial() = 0;
};

// The serial component seen as a channel: open, write, close.
class SerialChannel final : public Channel {
 public:
  explicit SerialChannel(SerialControl& comm) : comm_(comm) {}
  void Open() override { comm_.SetPortOpen(true); }
  void Write(std::string_view bytes) override { comm_.Output(bytes); }
  void Close() override { comm_.SetPortOpen(false); }
  bool IsOpen() const override { return comm_.PortOpen(); }

 private:
  SerialControl& comm_;
};

// A receipt's steps as a job that stops at its first failure takes them:
// open, write each piece, close. The pieces are built once the channel is
// open, so that a device that cannot be opened is the failure told. A failing
// step closes what was opened and throws on.
void SendStopping(Channel& channel, const std::function<std::vector<Piece>()>& pieces);

using ParallelFactory = std::function<std::unique_ptr<Channel>(const std::string& portName, ParallelAccess,
                                                               const PortSettings& ports)>;

// What the job reaches besides its window; tests replace the parts.
struct JobDevices {
  LocalTimeSource clock = SystemClock;
  ParallelFactory parallel = [](const std::string& name, ParallelAccess access, const PortSettings& ports) {
    return std::make_unique<ParallelPort>(name, access, kStallTimeout, ports);
  };
  // Called once at the start of every job that uses a port, so that changed
  // settings apply from the next receipt on. A failure it throws is the
  // job's: it ends the job before anything is shown or sent.
  std::function<PortSettings()> settings = EnvironmentSettings;
};

void PrintReceipt(const Behaviour& behaviour, char pitch, WindowAccess& window,
                  const JobDevices& devices = {});

// The report of a job that resumes after failures: "Error # ", the number,
// " was generated by ", the source, CR, the description.
std::string FailureText(const Failure& failure);

// A failure's description, then its way out when it has one, a line each.
std::string FailureDetails(const Failure& failure);

}  // namespace kt7150
