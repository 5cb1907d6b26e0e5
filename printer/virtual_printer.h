#pragma once
// A KT7150 on pseudo-terminals: COM1, COM2 and LPT1 each get one, and every
// receipt that arrives is decoded, drawn and saved.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "decoder.h"
#include "device_io.h"
#include "render.h"

namespace vprinter {

struct Options {
  std::string outputDir;  // empty: a fresh folder under the temporary directory
  Paper paper;
  int baud = 0;           // 0: read as fast as the sender writes
  bool window = false;
};

// One receipt as it leaves the printer, for whoever shows it.
struct Printed {
  std::string port;
  Receipt receipt;
  std::string lineProblem;  // why a real printer would print garbage, if it would
  std::string png;
  std::string txt;
};

// "" when the serial line is 9600 8N1 raw; otherwise what is wrong with it.
std::string LineProblem(int slaveFd);

// Saves a receipt as receipt-NNNNNN.txt and .png in `dir`, numbering on from 1.
// The text comes first, so the receipt can be reported the moment its last
// byte is in; drawing the picture takes longer.
class ReceiptFiles {
 public:
  ReceiptFiles(std::string dir, Paper paper) : dir_(std::move(dir)), paper_(paper) {}
  const std::string& Dir() const { return dir_; }
  Printed SaveText(const std::string& port, const Receipt& receipt, std::string lineProblem);
  void SavePicture(const Printed& printed) const;

 private:
  std::string dir_;
  Paper paper_;
  int count_ = 0;
};

// The one line a receipt gets: port, pitch, byte count, file.
std::string ReportLine(const Printed& printed);

class PtyPort final : public QObject {
 public:
  PtyPort(std::string name, bool serial, int baud, const kt7150::CodePage& codePage,
          std::function<void(const std::string&, const Receipt&, const std::string&)> done);
  const std::string& Name() const { return name_; }
  const std::string& Path() const { return path_; }
  // What arrived after the last form feed, as an unfinished receipt.
  void FlushOpen();

 private:
  // Reads at most `limit` bytes; true when the pty ran empty.
  bool ReadAvailable(size_t limit);
  void StartLine();
  void ReadPaced();

  std::string name_;
  bool serial_;
  int baud_;
  kt7150::OwnedFd master_;
  // Held open so that senders may come and go without the master seeing EIO.
  kt7150::OwnedFd slave_;
  std::string path_;
  Decoder decoder_;
  std::function<void(const std::string&, const Receipt&, const std::string&)> done_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer pacer_;
  std::chrono::steady_clock::time_point lastRead_;
  double credit_ = 0;
};

}  // namespace vprinter
