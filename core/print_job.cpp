#include "print_job.h"

#include <optional>
#include <vector>

namespace kt7150 {
namespace {

std::vector<Piece> Build(bool serial, char pitch, const Behaviour& behaviour,
                         const WindowAccess& window, const JobDevices& devices,
                         const PortSettings& ports) {
  auto build = serial ? BuildSerialStream : BuildParallelStream;
  return build(pitch, window.BodyText(), behaviour, devices.clock, ports.Page());
}

// A failure that is not the channel's own, as the job reports it.
Failure JobFailure(const std::exception& e) { return {kInvalidArgument, "KT7150", e.what(), "", 0}; }

// The first failing step ends the job. Whatever was opened is closed again
// and the caption restored, so that one failure does not leave the port open
// and every later job failing.
void SendStoppingAtFailure(const Behaviour& behaviour, char pitch, bool serial, Channel& channel,
                           WindowAccess& window, const std::string& caption,
                           const JobDevices& devices, const PortSettings& ports) {
  try {
    SendStopping(channel, [&] { return Build(serial, pitch, behaviour, window, devices, ports); });
  } catch (const std::exception& e) {
    const ChannelError* failed = dynamic_cast<const ChannelError*>(&e);
    const Failure failure = failed ? failed->failure() : JobFailure(e);
    window.SetCaption(caption);
    window.ShowMessage({kStoppedJobMessage, "", "", 0, FailureDetails(failure)});
    return;
  }
  window.SetCaption(caption);
}

// Every step runs whatever failed before it; the most recent failure is the
// one reported, and the first one, usually its cause, is what it says.
class ResumeMode {
 public:
  // Returns whether the step went through.
  template <typename Step>
  bool operator()(Step step) {
    try {
      step();
      return true;
    } catch (const ChannelError& e) {
      Keep(e.failure());
    } catch (const std::exception& e) {
      Keep(JobFailure(e));
    }
    return false;
  }
  const std::optional<Failure>& First() const { return first_; }
  const std::optional<Failure>& Last() const { return last_; }

 private:
  void Keep(const Failure& failure) {
    if (!first_) first_ = failure;
    last_ = failure;
  }
  std::optional<Failure> first_;
  std::optional<Failure> last_;
};

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

// The most recent failure's number and source, the first one's description
// with what became of the receipt and the way out.
void ReportFailure(WindowAccess& window, const Failure& first, const Failure& last, bool anythingSent) {
  Failure shown = last;
  shown.description = first.description + (anythingSent ? "; the receipt may be incomplete" : "; nothing was sent");
  if (!first.advice.empty()) shown.description += ". " + Capitalised(first.advice);
  std::string details = first.description;
  if (last.description != first.description)
    details += "\nthe most recent failure, # " + std::to_string(last.number) + " by " + last.source + ": " +
               last.description;
  if (!first.advice.empty()) details += "\n" + first.advice;
  window.ShowMessage({FailureText(shown), "Error", last.helpFile, last.helpContext, details});
}

void SendResumingAfterFailure(const Behaviour& behaviour, char pitch, bool serial,
                              Channel& channel, WindowAccess& window, const std::string& caption,
                              const JobDevices& devices, const PortSettings& ports,
                              ResumeMode& resume) {
  std::vector<Piece> pieces;
  resume([&] { channel.Open(); });
  resume([&] { pieces = Build(serial, pitch, behaviour, window, devices, ports); });
  bool anythingSent = false;
  for (const Piece& piece : pieces)
    anythingSent = resume([&] { channel.Write(WireBytes(piece)); }) || anythingSent;
  resume([&] { channel.Close(); });
  window.SetCaption(caption);
  if (resume.Last()) ReportFailure(window, *resume.First(), *resume.Last(), anythingSent);
}

// Without its settings no port can be used: a job that stops at its first
// failure lets it reach the window's own display, whose text says what is
// wrong; the other reports it as its failure. Nothing is sent either way.
std::optional<PortSettings> ReadSettings(bool stop, WindowAccess& window, const JobDevices& devices) {
  if (stop) return devices.settings();
  try {
    return devices.settings();
  } catch (const std::exception& e) {
    const Failure failure = JobFailure(e);
    ReportFailure(window, failure, failure, false);
    return std::nullopt;
  }
}

}  // namespace

void SendStopping(Channel& channel, const std::function<std::vector<Piece>()>& pieces) {
  try {
    channel.Open();
    for (const Piece& piece : pieces()) channel.Write(WireBytes(piece));
    channel.Close();
  } catch (const std::exception&) {
    if (channel.IsOpen()) {
      try {
        channel.Close();
      } catch (const std::exception&) {
        // Closed either way; the first failure is the one told.
      }
    }
    throw;
  }
}

std::string FailureText(const Failure& failure) {
  // The number is written with a sign column: a space for zero or more.
  std::string number = (failure.number >= 0 ? " " : "") + std::to_string(failure.number);
  return "Error # " + number + " was generated by " + failure.source + "\r" +
         failure.description;
}

std::string FailureDetails(const Failure& failure) {
  return failure.description + (failure.advice.empty() ? "" : "\n" + failure.advice);
}

void PrintReceipt(const Behaviour& behaviour, char pitch, WindowAccess& window,
                  const JobDevices& devices) {
  const std::string caption = window.Caption();
  const std::string port = window.PortText();
  const PortNames names =
      behaviour.portNames == PortNameSource::Fixed ? PortNames{} : window.StoredPortNames();
  const bool serial = port == names.com1 || port == names.com2;
  if (!serial && port != names.lpt1) return;
  const bool stop = behaviour.afterFailure == AfterFailure::Stop;
  const std::optional<PortSettings> ports = ReadSettings(stop, window, devices);
  if (!ports) return;

  window.SetCaption(serial ? kSerialBusyCaption : kParallelBusyCaption);
  ResumeMode resume;
  if (serial) {
    // The fixed names map straight to numbers; a stored name ends in its digit.
    auto number = static_cast<int16_t>(behaviour.portNames == PortNameSource::Fixed
                                           ? (port == "COM1" ? 1 : 2)
                                           : port.back() - '0');
    // Outside the guarded steps when stopping: a refusal here reaches the
    // window's own failure display.
    if (stop)
      window.Serial().SetCommPort(number);
    else
      resume([&] { window.Serial().SetCommPort(number); });
    window.Serial().SetPorts(*ports);
  }
  std::unique_ptr<Channel> channel =
      serial ? std::make_unique<SerialChannel>(window.Serial())
             : devices.parallel(names.lpt1, behaviour.parallelAccess, *ports);
  if (stop)
    SendStoppingAtFailure(behaviour, pitch, serial, *channel, window, caption, devices, *ports);
  else
    SendResumingAfterFailure(behaviour, pitch, serial, *channel, window, caption, devices, *ports,
                             resume);
}

}  // namespace kt7150
