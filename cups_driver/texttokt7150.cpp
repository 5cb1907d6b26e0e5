// SPDX-License-Identifier: MIT
// texttokt7150: the CUPS filter of the KT7150's driver. Turns a text job
// into the printer's stream with kt7150-print's conversion, at the pitch,
// code page and frame the job or its queue asks for.
//   texttokt7150 job user title copies options [file]

#include <cups/cups.h>
#include <cups/ppd.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/text_stream.h"

namespace {

// Deleter that lets unique_ptr close the PPD handle when Choices goes out of scope.
struct PpdClose {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
// Keeps the option count that cupsFreeOptions needs along with the array; Value reads it back
// through get_deleter().
struct OptionsFree {
  int count = 0;
  void operator()(cups_option_t* options) const { cupsFreeOptions(count, options); }
};

// The job's own value, else the queue's default from its PPD.
class Choices {
 public:
  // Parses the job's option string from argv[5]. The PPD is opened only when the PPD environment
  // variable names a file, so ppd_ may stay null.
  explicit Choices(const char* options) {
    cups_option_t* parsed = nullptr;
    const int count = cupsParseOptions(options, 0, &parsed);
    options_ = {parsed, OptionsFree{count}};
    if (const char* path = std::getenv("PPD")) ppd_.reset(ppdOpenFile(path));
  }

  // Lookup order is the job's option, then the PPD option's default choice, then fallback; the PPD
  // step is skipped when no PPD was opened.
  std::string Value(const char* name, const char* fallback) const {
    if (const char* value = cupsGetOption(name, options_.get_deleter().count, options_.get())) return value;
    const ppd_option_t* option = ppd_ ? ppdFindOption(ppd_.get(), name) : nullptr;
    return option ? option->defchoice : fallback;
  }

 private:
  std::unique_ptr<cups_option_t, OptionsFree> options_;
  std::unique_ptr<ppd_file_t, PpdClose> ppd_;
};

// Reads until end of file, retrying a read cut short by EINTR; any other read error throws and
// ends the filter with an ERROR line.
std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (errno != EINTR) {
      throw std::runtime_error(std::string("cannot read the job: ") + std::strerror(errno));
    }
  }
  return bytes;
}

// A write may take fewer bytes than asked, so the rest is sent again until nothing is left; EINTR
// retries without dropping any bytes.
void WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error(std::string("cannot write to the backend: ") + std::strerror(errno));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// All three options are checked before the input is read, so a bad cpi, receipt or codepage fails
// the job before any byte reaches the backend.
int Filter(int argc, char** argv) {
  const Choices choices(argv[5]);
  const std::string cpi = choices.Value("cpi", "12");
  const char pitch = kt7150::PitchOfCpi(cpi);
  if (!pitch) throw std::runtime_error("cpi=" + cpi + " is not 15, 12 or 8");
  const std::string frame = choices.Value("receipt", "off");
  if (frame != "off" && frame != "on") throw std::runtime_error("receipt=" + frame + " is not off or on");
  const kt7150::CodePage page = kt7150::CodePage::FromSetting("codepage", choices.Value("codepage", "CP437"));

  // With seven arguments the job is read from the named file; otherwise it comes on standard
  // input.
  int fd = STDIN_FILENO;
  if (argc == 7 && (fd = ::open(argv[6], O_RDONLY | O_CLOEXEC)) < 0)
    throw std::runtime_error(std::string("cannot open ") + argv[6] + ": " + std::strerror(errno));
  const std::string text = ReadAll(fd);
  if (fd != STDIN_FILENO) ::close(fd);

  const kt7150::TextBytes receipt = kt7150::TextStream(
      text, frame == "on" ? kt7150::TextForm::Receipt : kt7150::TextForm::Plain, pitch, page);
  // Characters the code page lacks do not stop the job; only their count and the first one's place
  // are reported on stderr with the WARNING: prefix.
  if (receipt.lacking.count)
    std::cerr << "WARNING: " << receipt.lacking.count << " characters not in code page " << page.Name()
              << ", sent as \"?\"; the first at line " << receipt.lacking.line << ", column "
              << receipt.lacking.column << "\n";
  // atoi gives 0 for text that is not a number, and max then makes it 1, so at least one copy is
  // always written; the converted bytes are reused for every copy.
  const int copies = std::max(1, std::atoi(argv[4]));
  for (int copy = 0; copy < copies; ++copy) WriteAll(receipt.bytes);
  return 0;
}

}  // namespace

// CUPS passes job, user, title, copies and options, then an optional file, after the program name.
int main(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::cerr << "Usage: texttokt7150 job user title copies options [file]\n";
    return 1;
  }
  try {
    return Filter(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "ERROR: " << e.what() << "\n";
    return 1;
  }
}
