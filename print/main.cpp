// SPDX-License-Identifier: MIT
// kt7150-print: prints each text file, or standard input, as one receipt on
// LPT1, COM1 or COM2, through the ports, settings and code page the windows
// use.

#include <QCommandLineParser>
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device_io.h"
#include "core/print_job.h"
#include "core/text_stream.h"
#include "core/version.h"
#include "settings/ports_file.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// A receipt shows its progress once it has taken this long.
constexpr std::chrono::seconds kQuietFor{1};
constexpr std::chrono::milliseconds kProgressEvery{100};
// The most one write hands the port, so that a line-less file still shows
// its progress.
constexpr size_t kMostPerWrite = 4096;

constexpr const char* kDescription =
    "Prints each FILE as one receipt on the KT7150; no FILE, or -, reads standard input.\n"
    "Text (UTF-8, or the locale's encoding) goes through the code page, each line ending\n"
    "in CR LF, after the pitch selection and before a form feed. The port's device, line\n"
    "settings and code page are those the windows use (kt7150-ports show).\n"
    "Exits 0 when the printer took every receipt, 1 when one failed (those after it are\n"
    "not sent), 2 for a usage error.";

struct Input {
  std::string name;  // as the user gave it; "standard input" for -
  std::string bytes;
};

int Fail(const std::string& message, int code = kFailed) {
  std::cerr << "kt7150-print: " << message << "\n";
  return code;
}

// The whole of a file, or of standard input; nullopt with `reason`.
std::optional<std::string> ReadAll(const std::string& path, std::string& reason) {
  const bool stdinput = path == "-";
  const int fd = stdinput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      reason = std::strerror(errno);
      break;
    }
  }
  if (!stdinput) ::close(fd);
  if (n < 0) return std::nullopt;
  return bytes;
}

// Bytes sent of the whole, on a terminal, once the receipt has taken a while.
class Progress {
 public:
  Progress(std::string name, size_t total) : name_(std::move(name)), total_(total) {}
  ~Progress() {
    if (shown_) std::cerr << "\n";
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Sent(size_t bytes) {
    const auto now = std::chrono::steady_clock::now();
    if (!terminal_ || now - start_ < kQuietFor ||
        (shown_ && now - shownAt_ < kProgressEvery && bytes < total_))
      return;
    std::cerr << "\rkt7150-print: " << name_ << ": " << bytes << " of " << total_ << " bytes sent"
              << std::flush;
    shown_ = true;
    shownAt_ = now;
  }

 private:
  std::string name_;
  size_t total_;
  bool terminal_ = ::isatty(STDERR_FILENO) == 1;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point shownAt_{};
  bool shown_ = false;
};

// Sends one receipt: true once the printer took it all. A failure is told
// with the port, the device, the reason and the way out.
bool Send(const kt7150::PortName& port, const kt7150::PortSettings& ports, const Input& input,
          const std::string& bytes) {
  const std::unique_ptr<kt7150::Channel> channel = kt7150::PortChannel(port, ports, "kt7150-print");
  size_t sent = 0;
  try {
    Progress progress(input.name, bytes.size());
    channel->Open();
    // A line a write, so that the progress moves as the printer takes them.
    while (sent < bytes.size()) {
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
    std::cerr << "kt7150-print: " << input.name << ": " << port.name << ": " << failure.description
              << (sent ? "; the receipt may be incomplete" : "; nothing was sent") << "\n";
    if (!failure.advice.empty()) std::cerr << "    " << failure.advice << "\n";
  } catch (const std::exception& e) {
    Fail(input.name + ": " + std::string(port.name) + ": " + e.what());
  }
  if (channel->IsOpen()) {
    try {
      channel->Close();
    } catch (const std::exception&) {
      // Closed either way; the first failure is the one told.
    }
  }
  return false;
}

void WarnOfLacking(const Input& input, const kt7150::Lacking& lacking, const kt7150::CodePage& page) {
  if (!lacking.count) return;
  std::cerr << "kt7150-print: " << input.name << ": " << lacking.count
            << (lacking.count == 1 ? " character" : " characters") << " not in code page " << page.Name()
            << ", sent as \"?\"; the first at line " << lacking.line << ", column " << lacking.column << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  kt7150::IgnoreBrokenPipe();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("kt7150-print");
  QCoreApplication::setApplicationVersion(kt7150::kVersion);

  QCommandLineParser parser;
  parser.setApplicationDescription(kDescription);
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption portOption({"p", "port"}, "The port: LPT1 (the default), COM1 or COM2.", "PORT",
                                      "LPT1");
  const QCommandLineOption cpiOption("cpi", "Characters per inch: 15, 12 (the default) or 8.", "CPI", "12");
  const QCommandLineOption receiptOption(
      "receipt", "Frames each text as the windows' receipt: title, date and time, text, closing line.");
  const QCommandLineOption rawOption("raw", "Sends the bytes as they are: no code page, pitch or form feed.");
  parser.addOptions({portOption, cpiOption, receiptOption, rawOption});
  parser.addPositionalArgument("FILE", "A text file to print as one receipt; - for standard input.",
                               "[FILE ...]");
  if (!parser.parse(QCoreApplication::arguments()))
    return Fail(parser.errorText().toStdString() + " (see --help)", kUsage);
  if (parser.isSet("help")) parser.showHelp(0);
  if (parser.isSet("version")) parser.showVersion();

  const kt7150::PortName* port = kt7150::FindPortName(parser.value(portOption).toStdString());
  if (!port)
    return Fail("no port " + parser.value(portOption).toStdString() + "; the ports are LPT1, COM1 and COM2",
                kUsage);
  const char pitch = kt7150::PitchOfCpi(parser.value(cpiOption).toStdString());
  if (!pitch) return Fail("--cpi " + parser.value(cpiOption).toStdString() + " is not 15, 12 or 8", kUsage);
  if (parser.isSet(receiptOption) && parser.isSet(rawOption))
    return Fail("--receipt and --raw do not go together", kUsage);
  const kt7150::TextForm form = parser.isSet(rawOption)       ? kt7150::TextForm::Raw
                                : parser.isSet(receiptOption) ? kt7150::TextForm::Receipt
                                                              : kt7150::TextForm::Plain;
  QStringList files = parser.positionalArguments();
  if (files.isEmpty()) files << "-";

  // Every file is read before anything is sent: one that cannot be read
  // fails the run with nothing printed, so running it again prints nothing twice.
  std::vector<Input> inputs;
  for (const QString& file : files) {
    const std::string path = file.toStdString();
    std::string reason;
    std::optional<std::string> bytes = ReadAll(path, reason);
    if (!bytes) return Fail("cannot read " + path + ": " + reason + "; nothing was sent");
    inputs.push_back({path == "-" ? "standard input" : path, std::move(*bytes)});
  }
  try {
    const kt7150::PortSettings ports = settings::ReadPortSettings();
    const kt7150::CodePage page = ports.Page();
    for (size_t i = 0; i < inputs.size(); ++i) {
      const kt7150::TextBytes receipt = kt7150::TextStream(
          form == kt7150::TextForm::Raw ? inputs[i].bytes : kt7150::LocaleTextAsUtf8(inputs[i].bytes), form,
          pitch, page);
      WarnOfLacking(inputs[i], receipt.lacking, page);
      if (!Send(*port, ports, inputs[i], receipt.bytes)) {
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
