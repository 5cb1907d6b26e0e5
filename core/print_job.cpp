// SPDX-License-Identifier: MIT
#include "core/print_job.h"

#include <utility>
#include <vector>

namespace kt7150 {
namespace {

using BuildStream = decltype(&BuildSerialStream);

// What one job works with, from the port box's choice on.
struct Job {
  const Behaviour& behaviour;
  char pitch;
  WindowAccess& window;
  const JobDevices& devices;
  std::string caption;  // the window's own, put back at the end
  BuildStream build;    // the serial or the parallel stream
  PortSettings ports;

  // Built when sent, so that a body or code page refused is a failed step.
  std::vector<Piece> Pieces() const {
    return build(pitch, window.BodyText(), behaviour, devices.clock, ports.Page());
  }
};

// A failure that is not the channel's own, as the job reports it.
Failure JobFailure(const std::exception& e) { return {kInvalidArgument, "KT7150", e.what(), "", 0}; }

// How a job meets its failures; chosen once, at its start.
class FailurePolicy {
 public:
  virtual ~FailurePolicy() = default;
  // Puts the settings into the job; false when the job ends without them,
  // nothing shown but the failure and nothing sent.
  virtual bool ReadSettings(Job& job) = 0;
  virtual void ChoosePort(const Job& job, int16_t number) = 0;
  // Opens the channel, sends the receipt, closes the channel, puts the
  // caption back and reports what failed.
  virtual void Send(const Job& job, Channel& channel) = 0;
};

// The first failing step ends the job with "Error ". Whatever was opened is
// closed again and the caption restored, so that one failure does not leave
// the port open and every later job failing. Settings that cannot be read
// and a port that cannot be chosen are not the job's failures: they reach
// the window's own display, whose text says what is wrong.
class StopAtFirst final : public FailurePolicy {
 public:
  bool ReadSettings(Job& job) override {
    job.ports = job.devices.settings();
    return true;
  }

  void ChoosePort(const Job& job, int16_t number) override { job.window.Serial().SetCommPort(number); }

  void Send(const Job& job, Channel& channel) override {
    try {
      SendStopping(channel, [&] { return job.Pieces(); });
    } catch (const std::exception& e) {
      const ChannelError* failed = dynamic_cast<const ChannelError*>(&e);
      const Failure failure = failed ? failed->failure() : JobFailure(e);
      job.window.SetCaption(job.caption);
      job.window.ShowMessage({kStoppedJobMessage, "", "", 0, FailureDetails(failure)});
      return;
    }
    job.window.SetCaption(job.caption);
  }
};

std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text;
}

bool SameFailure(const Failure& a, const Failure& b) {
  return a.number == b.number && a.source == b.source && a.description == b.description;
}

// The first failure, usually the cause of the others, whole: its number,
// source and description, with what became of the receipt and the way out.
// The failures that followed it are in the details, in order, each run of
// the same one once.
void ReportFailures(WindowAccess& window, const std::vector<Failure>& failures, bool anythingSent) {
  const Failure& first = failures.front();
  Failure shown = first;
  shown.description += anythingSent ? "; the receipt may be incomplete" : "; nothing was sent";
  if (!first.advice.empty()) shown.description += ". " + Capitalised(first.advice);
  std::string details = first.description;
  for (size_t i = 1; i < failures.size();) {
    const Failure& later = failures[i];
    size_t times = 0;
    for (; i < failures.size() && SameFailure(failures[i], later); ++i) ++times;
    details += "\nthen # " + std::to_string(later.number) + " by " + later.source + ": " + later.description;
    if (times > 1) details += " (" + std::to_string(times) + " times)";
  }
  if (!first.advice.empty()) details += "\n" + first.advice;
  window.ShowMessage({FailureText(shown), "Error", first.helpFile, first.helpContext, details});
}

// Every step runs whatever failed before it; once the caption is back the
// job's first failure is reported, and those that followed. Settings that
// cannot be read are reported so, and nothing is sent.
class ResumeAfterFailure final : public FailurePolicy {
 public:
  bool ReadSettings(Job& job) override {
    try {
      job.ports = job.devices.settings();
      return true;
    } catch (const std::exception& e) {
      ReportFailures(job.window, {JobFailure(e)}, false);
      return false;
    }
  }

  void ChoosePort(const Job& job, int16_t number) override {
    Step([&] { job.window.Serial().SetCommPort(number); });
  }

  void Send(const Job& job, Channel& channel) override {
    std::vector<Piece> pieces;
    Step([&] { channel.Open(); });
    Step([&] { pieces = job.Pieces(); });
    bool anythingSent = false;
    for (const Piece& piece : pieces)
      anythingSent = Step([&] { channel.Write(WireBytes(piece)); }) || anythingSent;
    Step([&] { channel.Close(); });
    job.window.SetCaption(job.caption);
    if (!failures_.empty()) ReportFailures(job.window, failures_, anythingSent);
  }

 private:
  // Returns whether the step went through.
  template <typename Action>
  bool Step(Action action) {
    try {
      action();
      return true;
    } catch (const ChannelError& e) {
      failures_.push_back(e.failure());
    } catch (const std::exception& e) {
      failures_.push_back(JobFailure(e));
    }
    return false;
  }

  std::vector<Failure> failures_;
};

// The port the box's text names, the serial ones compared first; nullptr
// for any other text.
const PortName* ChosenPort(const std::string& text, const PortNames& names) {
  for (const bool serial : {true, false})
    for (size_t i = 0; i < kPortNames.size(); ++i)
      if (kPortNames[i].Serial() == serial && names[i] == text) return &kPortNames[i];
  return nullptr;
}

std::unique_ptr<FailurePolicy> PolicyFor(AfterFailure afterFailure) {
  if (afterFailure == AfterFailure::Stop) return std::make_unique<StopAtFirst>();
  return std::make_unique<ResumeAfterFailure>();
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

PortNames FixedPortNames() {
  PortNames names;
  for (size_t i = 0; i < kPortNames.size(); ++i) names[i] = kPortNames[i].name;
  return names;
}

namespace {

// The serial component and its channel in one, owned together.
class OwnSerialChannel final : public Channel {
 public:
  OwnSerialChannel(int16_t number, const PortSettings& ports, const std::string& source)
      : comm_(ports, source), channel_(comm_) {
    comm_.SetCommPort(number);
  }
  void Open() override { channel_.Open(); }
  void Write(std::string_view bytes) override { channel_.Write(bytes); }
  void Close() override { channel_.Close(); }
  bool IsOpen() const override { return channel_.IsOpen(); }

 private:
  SerialComm comm_;
  SerialChannel channel_;
};

}  // namespace

std::unique_ptr<Channel> PortChannel(const PortName& port, const PortSettings& ports,
                                     const std::string& source) {
  if (port.Serial()) return std::make_unique<OwnSerialChannel>(port.commPort, ports, source);
  return JobDevices{}.parallel(std::string(port.name), ParallelAccess::WriteOnly, ports);
}

std::string FailureText(const Failure& failure) {
  // The number is written with a sign column: a space for zero or more.
  std::string number = (failure.number >= 0 ? " " : "") + std::to_string(failure.number);
  return "Error # " + number + " was generated by " + failure.source + "\r" + failure.description;
}

std::string FailureDetails(const Failure& failure) {
  return failure.description + (failure.advice.empty() ? "" : "\n" + failure.advice);
}

void PrintReceipt(const Behaviour& behaviour, char pitch, WindowAccess& window, const JobDevices& devices) {
  std::string caption = window.Caption();
  const std::string port = window.PortText();
  const bool fixed = behaviour.portNames == PortNameSource::Fixed;
  const PortName* chosen = ChosenPort(port, fixed ? FixedPortNames() : window.StoredPortNames());
  if (!chosen) return;
  const bool serial = chosen->Serial();
  const std::unique_ptr<FailurePolicy> policy = PolicyFor(behaviour.afterFailure);
  Job job{
      behaviour, pitch, window, devices, std::move(caption), serial ? BuildSerialStream : BuildParallelStream,
      {}};
  if (!policy->ReadSettings(job)) return;

  window.SetCaption(serial ? kSerialBusyCaption : kParallelBusyCaption);
  if (serial) {
    // A stored name stands for the port its last character numbers.
    policy->ChoosePort(job, fixed ? chosen->commPort : static_cast<int16_t>(port.back() - '0'));
    window.Serial().SetPorts(job.ports);
  }
  std::unique_ptr<Channel> channel = serial ? std::make_unique<SerialChannel>(window.Serial())
                                            : devices.parallel(port, behaviour.parallelAccess, job.ports);
  policy->Send(job, *channel);
}

}  // namespace kt7150
