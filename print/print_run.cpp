// SPDX-License-Identifier: MIT
#include "print/print_run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>

#include "core/print_job.h"
#include "core/text_stream.h"

namespace print {
namespace {

// A receipt shows its progress once it has taken this long.
constexpr std::chrono::seconds kQuietFor{1};
// The least time between two progress lines; the line that reports every byte sent is drawn even
// sooner.
constexpr std::chrono::milliseconds kProgressEvery{100};
// The most one write hands the port, so that a line-less file still shows
// its progress.
constexpr size_t kMostPerWrite = 4096;

// One file, read whole before any receipt is sent; `name` is what every message about it shows.
struct Input {
  std::string name;  // as the user gave it; "standard input" for -
  std::string bytes;
};

// Deleter for the unique_ptr in ReadAll, so that a file it opened is closed on every return;
// standard input is never put in one, so it stays open.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The whole of a file, or of standard input; nullopt with `reason`.
std::optional<std::string> ReadAll(const std::string& path, std::string& reason) {
  std::unique_ptr<std::FILE, FileCloser> opened;
  // "-" reads standard input, which is borrowed and not closed here.
  std::FILE* file = stdin;
  if (path != "-") {
    opened.reset(std::fopen(path.c_str(), "rb"));
    if (!opened) {
      reason = std::strerror(errno);
      return std::nullopt;
    }
    file = opened.get();
  }
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  // fread returns 0 both at the end and on an error; ferror tells them apart, so a read that fails
  // part way is a failure and not a short file.
  if (std::ferror(file)) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  return bytes;
}

// Bytes sent of the whole, on a terminal, once the receipt has taken a while.
class Progress {
 public:
  // `start_` is set at construction, so the quiet second counts from when Send began, opening of
  // the port included.
  Progress(std::string name, size_t total, bool terminal)
      : name_(std::move(name)), total_(total), terminal_(terminal) {}
  // Ends the "\r"-rewritten line, only if one was drawn, so the next message starts on a line of
  // its own.
  ~Progress() {
    if (shown_) std::cerr << "\n";
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // `bytes` is the running total. For a 5000-byte receipt: a call at 0.5 s draws nothing; at 1.2 s
  // it draws; at 1.25 s it is skipped (under 100 ms); the last at 1.27 s draws, as bytes == total,
  // so the line ends on "5000 of 5000".
  void Sent(size_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    if (!terminal_ || now - start_ < kQuietFor ||
        (shown_ && now - shownAt_ < kProgressEvery && bytes < total_))
      return;
    std::cerr << "\r" << kProgram << ": " << name_ << ": " << bytes << " of " << total_ << " bytes sent"
              << std::flush;
    shown_ = true;
    shownAt_ = now;
  }

 private:
  std::string name_;
  size_t total_;
  bool terminal_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shownAt_{};
  bool shown_ = false;
};

// Sends one receipt: true once the printer took it all. A failure is told
// with the port, the device, the reason and the way out.
bool Send(const kt7150::PortName& port, const kt7150::PortSettings& ports, const Input& input,
          const std::string& bytes, bool terminal) {
  // Made outside the try so that, after either catch, it can still be closed.
  const std::unique_ptr<kt7150::Channel> channel = kt7150::PortChannel(port, ports, kProgram);
  size_t sent = 0;
  try {
    Progress progress(input.name, bytes.size(), terminal);
    channel->Open();
    // A line a write, so that the progress moves as the printer takes them.
    while (sent < bytes.size()) {
      // One line per write. For "ab\ncd": the first write is "ab\n" (size 3), the next finds no
      // '\n' and takes the rest, "cd"; a line longer than 4096 bytes goes in 4096-byte pieces.
      const size_t end = bytes.find('\n', sent);
      const size_t size =
          std::min(end == std::string::npos ? bytes.size() - sent : end + 1 - sent, kMostPerWrite);
      channel->Write(std::string_view(bytes).substr(sent, size));
      sent += size;
      progress.Sent(sent);
    }
    channel->Close();
    return true;
  } catch (const kt7150::ChannelError& e) {
    const kt7150::Failure& failure = e.failure();
    std::cerr << kProgram << ": " << input.name << ": " << port.name << ": " << failure.description
              << (sent ? "; the receipt may be incomplete" : "; nothing was sent") << "\n";
    if (!failure.advice.empty()) std::cerr << "    " << failure.advice << "\n";
  } catch (const std::exception& e) {
    // Any other error is told through Fail; its return value is dropped, and the code goes on to
    // close the channel.
    Fail(input.name + ": " + std::string(port.name) + ": " + e.what());
  }
  // After a failure the channel may still be open; it is closed, and an error from that close is
  // swallowed.
  if (channel->IsOpen()) {
    try {
      channel->Close();
    } catch (const std::exception&) {
      // Closed either way; the first failure is the one told.
    }
  }
  return false;
}

// One warning per receipt: how many characters the code page lacks and where the first one is.
void WarnOfLacking(const Input& input, const kt7150::Lacking& lacking, const kt7150::CodePage& page) {
  if (!lacking.count) return;
  std::cerr << kProgram << ": " << input.name << ": " << lacking.count
            << (lacking.count == 1 ? " character" : " characters") << " not in code page " << page.Name()
            << ", sent as \"?\"; the first at line " << lacking.line << ", column " << lacking.column << "\n";
}

}  // namespace

const char* const kDescription =
    "Prints each FILE as one receipt on the KT7150; no FILE, or -, reads standard input.\n"
    "Text (UTF-8, or the locale's encoding) goes through the code page, each line ending\n"
    "in CR LF, after the pitch selection and before a form feed. The port's device, line\n"
    "settings and code page are those the windows use (kt7150-ports show).\n"
    "Exits 0 when the printer took every receipt, 1 when one failed (those after it are\n"
    "not sent), 2 for a usage error.";

// Built once and returned by reference, so that both parsers read the same list; the long names
// are the ones GivenFrom asks for.
const std::vector<command_line::Option>& Options() {
  static const std::vector<command_line::Option> options = {
      {{"p", "port"}, "The port: LPT1 (the default), COM1 or COM2.", "PORT", "LPT1"},
      {{"cpi"}, "Characters per inch: 15, 12 (the default) or 8.", "CPI", "12"},
      {{"receipt"}, "Frames each text as the windows' receipt: title, date and time, text, closing line."},
      {{"raw"}, "Sends the bytes as they are: no code page, pitch or form feed."},
  };
  return options;
}

const command_line::Operand& FileOperand() {
  static const command_line::Operand operand{
      "FILE", "A text file to print as one receipt; - for standard input.", "[FILE ...]"};
  return operand;
}

// The names asked for here must match those in Options(), or the values come back as the parser's
// answer for an unknown name.
Given GivenFrom(const std::function<std::string(const std::string&)>& value,
                const std::function<bool(const std::string&)>& isSet, std::vector<std::string> files) {
  return {value("port"), value("cpi"), isSet("receipt"), isSet("raw"), std::move(files)};
}

int Fail(const std::string& message, int code) {
  std::cerr << kProgram << ": " << message << "\n";
  return code;
}

// Every usage check comes before any file is read: port, pitch, then --receipt with --raw. Exits
// 0, kFailed or kUsage.
int Run(const Given& given, const Platform& platform) {
  const kt7150::PortName* port = kt7150::FindPortName(given.port);
  if (!port) return Fail("no port " + given.port + "; the ports are LPT1, COM1 and COM2", kUsage);
  // A zero char means the cpi text is not one of the three pitches.
  const char pitch = kt7150::PitchOfCpi(given.cpi);
  if (!pitch) return Fail("--cpi " + given.cpi + " is not 15, 12 or 8", kUsage);
  if (given.receipt && given.raw) return Fail("--receipt and --raw do not go together", kUsage);
  const kt7150::TextForm form = given.raw       ? kt7150::TextForm::Raw
                                : given.receipt ? kt7150::TextForm::Receipt
                                                : kt7150::TextForm::Plain;
  std::vector<std::string> files = given.files;
  // No FILE reads standard input once.
  if (files.empty()) files.push_back("-");

  // Every file is read before anything is sent: one that cannot be read
  // fails the run with nothing printed, so running it again prints nothing twice.
  std::vector<Input> inputs;
  for (const std::string& path : files) {
    std::string reason;
    std::optional<std::string> bytes = ReadAll(path, reason);
    if (!bytes) return Fail("cannot read " + path + ": " + reason + "; nothing was sent");
    inputs.push_back({path == "-" ? "standard input" : path, std::move(*bytes)});
  }
  try {
    // Inside the try, so settings that cannot be read end the run with nothing sent.
    const kt7150::PortSettings ports = platform.settings();
    const kt7150::CodePage page = ports.Page();
    for (size_t i = 0; i < inputs.size(); ++i) {
      // Raw bytes go as they are; any other form is first made UTF-8 from the locale's encoding.
      const kt7150::TextBytes receipt = kt7150::TextStream(
          form == kt7150::TextForm::Raw ? inputs[i].bytes : kt7150::LocaleTextAsUtf8(inputs[i].bytes), form,
          pitch, page);
      WarnOfLacking(inputs[i], receipt.lacking, page);
      if (!Send(*port, ports, inputs[i], receipt.bytes, platform.terminal)) {
        // With three inputs and the first failing, left is 2: "2 receipts after it not sent".
        const size_t left = inputs.size() - i - 1;
        if (left) Fail(std::to_string(left) + (left == 1 ? " receipt" : " receipts") + " after it not sent");
        return kFailed;
      }
    }
  } catch (const std::exception& e) {
    return Fail(std::string(e.what()) + "; nothing was sent");
  }
  return 0;
}

}  // namespace print
