#pragma once
// A KT7150 on pseudo-terminals: COM1, COM2 and LPT1 each get one, and, when
// asked, on a TCP port as a network printer; every receipt that arrives is
// decoded, drawn and saved.

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decoder.h"
#include "device_io.h"
#include "render.h"
#include "serial_line.h"

namespace vprinter {

struct Options {
  std::string outputDir;  // empty: a fresh folder under the temporary directory
  Paper paper;
  int baud = 0;           // 0: read as fast as the sender writes
  // What the printer's serial ports are set to; a receipt sent otherwise is
  // named in its report line.
  kt7150::LineSettings line;
  size_t buffer = 0;      // with baud: the serial ports' input buffer, in bytes
  bool window = false;
  std::string listenHost;              // with listenPort: where TCP connections are taken
  std::optional<uint16_t> listenPort;  // unset: no TCP side
  std::chrono::seconds idleLimit{60};  // a connection that sends nothing so long is closed
  std::uintmax_t folderLimit = std::uintmax_t{1} << 30;  // past it, only the text of a receipt is saved
};

// One receipt as it leaves the printer, for whoever shows it.
struct Printed {
  std::string port;
  Receipt receipt;
  std::string lineProblem;  // why a real printer would print garbage, if it would
  std::string png;          // empty when it is not drawn, for the reason below
  std::string txt;
  std::string notDrawn;
};

// "1 GiB", "500 MiB", "20000 bytes": a size as the options take it.
std::string SizeText(std::uintmax_t bytes);
// A number of bytes, or of KiB, MiB or GiB with K, M or G after it; false
// when the text is none of those or the size is 0.
bool ParseSize(const std::string& text, std::uintmax_t& bytes);

// "" when the serial line is raw and set to `expected`; otherwise what is
// wrong with it. Flow control is not compared: it garbles nothing.
std::string LineProblem(int slaveFd, const kt7150::LineSettings& expected);

// A pseudo-terminal's driver always sets 8 data bits and no parity, so of
// those only 8N can be checked.
bool PtyCanShow(const kt7150::LineSettings& line);

// Saves a receipt as receipt-NNNNNN.txt and .png in `dir`, numbering on
// after the highest receipt already there; no file is ever written over.
// The text comes first, so the receipt can be reported the moment its last
// byte is in; drawing the picture takes longer. Once the folder holds
// `limit` bytes, receipts keep their text and get no picture.
class ReceiptFiles {
 public:
  // Throws when `dir` cannot be read.
  ReceiptFiles(std::string dir, Paper paper, std::uintmax_t limit = Options{}.folderLimit);
  const std::string& Dir() const { return dir_; }
  Printed SaveText(const std::string& port, const Receipt& receipt, std::string lineProblem);
  // On the drawing thread, while the next receipts' text is saved.
  void SavePicture(const Printed& printed);

 private:
  // Whether the folder still has room for pictures; says once on standard
  // error when it has not.
  bool PicturesFit();

  std::string dir_;
  Paper paper_;
  std::uintmax_t limit_;
  std::atomic<std::uintmax_t> used_{0};
  bool full_ = false;
  int count_ = 0;
};

// The one line a receipt gets: port, pitch, byte count, file; scripts read
// its fields by position.
std::string ReportLine(const Printed& printed);

// What a wire at `baud` carries, 10 bits a byte, from its first byte after a
// pause: an idle line saves up no time.
class WirePace {
 public:
  using Clock = std::chrono::steady_clock;
  explicit WirePace(int baud) : baud_(baud) {}
  void Start(Clock::time_point now);
  // How many bytes the wire has carried by `now` and not yet been spent.
  size_t Allowance(Clock::time_point now);
  void Spend(size_t bytes) { credit_ -= static_cast<double>(bytes); }

 private:
  int baud_;
  Clock::time_point last_;
  double credit_ = 0;
};

class Drawer;

// What a port reads from its sender: paced to the baud rate when there is
// one, held back while the pictures have no room, decoded one form feed at a
// time. The descriptor read is the derived port's.
class StreamPort : public QObject {
 public:
  using Done = std::function<void(const std::string& port, const Receipt&, const std::string& lineProblem)>;
  const std::string& Name() const { return name_; }
  // For stopping: reads on from what the sender has written, whatever the
  // pace or the room, a piece at a time, until `until`; false once the port
  // ran empty.
  virtual bool ReadOn(std::chrono::steady_clock::time_point until);
  // What came after the last form feed, as an unfinished receipt.
  void FlushOpen();

 protected:
  // Reads no more than `baud` would carry, unless 0. While `pictures` has
  // no room the port is not read, so that the sender is held back.
  StreamPort(std::string name, int baud, const kt7150::CodePage& codePage, Drawer& pictures, Done done);
  // Starts reading `fd`, which stays open as long as this port.
  void Watch(int fd);
  // Said of the receipts delivered next.
  virtual std::string Problem() { return ""; }
  // Bytes came from the sender.
  virtual void Heard() {}
  // The sender has ended its stream, and all it sent is decoded and delivered.
  virtual void Ended() {}
  // Waiting for the sender, with all it sent decoded: neither held back
  // nor paced nor ended.
  bool AtRest() const;
  // Ends the stream here: what came after the last form feed is its last
  // receipt.
  void Finish();
  // `slot` for the event loop, which must not see an exception: what it
  // throws is this port's problem, said on standard error, and the port
  // reads no more, so that a fault that stays does not fill the log.
  template <typename Slot>
  std::function<void()> Guarded(Slot slot) {
    return [this, slot] {
      try {
        slot();
      } catch (const std::exception& e) {
        Broke(e.what());
      }
    };
  }
  // Stops what the derived port reads by itself.
  virtual void Halt() {}

 private:
  void Broke(const std::string& why);
  // Appends at most `limit` bytes to what is held; fewer when the sender
  // has nothing more for now, or has ended.
  size_t Read(size_t limit);
  // Hands what is held to the decoder, up to one form feed at a time, while
  // `mayGoOn`; false when it had to stop.
  bool FeedHeld(const std::function<bool()>& mayGoOn);
  bool FeedWhileRoom();
  void Deliver();
  void ReadTurn();
  void TakeTurn();
  void StartLine();
  void ReadPaced();
  void WaitForRoom();
  void Resume();

  std::string name_;
  bool paced_;
  Drawer& pictures_;
  int fd_ = -1;
  bool ended_ = false;
  bool broken_ = false;
  Decoder decoder_;
  Done done_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer pacer_;
  WirePace pace_;
  std::string held_;  // read, not yet decoded: what did not fit before the room ran out
  size_t heldFrom_ = 0;
  // What stopping reads at most: more than a pty holds, and an end for a
  // sender that goes on writing.
  size_t readOnLeft_ = 64 * 1024;
};

// COM1, COM2 or LPT1 on a pseudo-terminal that senders open by its path.
// A serial port with a buffer takes what the sender writes into it at once
// and prints from it at the baud rate, as a printer slower than its line.
// When it is nearly full: with XON/XOFF on the line it sends XOFF (and XON
// once it has room), with RTS/CTS it drops CTS; the sender's side holds the
// rest. With neither, what does not fit is lost, and the report says so.
class PtyPort final : public StreamPort {
 public:
  PtyPort(std::string name, bool serial, int baud, const kt7150::LineSettings& line, size_t buffer,
          const kt7150::CodePage& codePage, Drawer& pictures, Done done);
  const std::string& Path() const { return path_; }
  bool ReadOn(std::chrono::steady_clock::time_point until) override;

 private:
  std::string Problem() override;
  void Halt() override;
  size_t Held() const;
  termios Line() const;
  // Moves what the sender wrote into the buffer; `stopping` takes all of it.
  size_t Take(bool stopping);
  void Hold(bool on);

  bool serial_;
  kt7150::LineSettings line_;
  size_t capacity_;
  kt7150::OwnedFd master_;
  // Held open so that senders may come and go without the master seeing EIO.
  kt7150::OwnedFd slave_;
  std::string path_;
  // The buffer is a pipe, which the port reads at its pace as it would the
  // pseudo-terminal.
  kt7150::OwnedFd bufferOut_;
  kt7150::OwnedFd bufferIn_;
  std::unique_ptr<QSocketNotifier> intake_;
  QTimer room_;
  bool holding_ = false;
  bool sentXoff_ = false;
  size_t lost_ = 0;
};

// One connection to the network side: one receipt stream, named by its
// peer. One that sends nothing for `idleLimit` is closed, as a network
// printer closes it.
class TcpConnection final : public StreamPort {
 public:
  using Clock = std::chrono::steady_clock;
  TcpConnection(kt7150::OwnedFd socket, std::string peer, int baud, std::chrono::seconds idleLimit,
                const kt7150::CodePage& codePage, Drawer& pictures, Done done,
                std::function<void(TcpConnection*)> ended);
  // How long the sender has sent nothing, with nothing of it left unread;
  // nullopt while something is.
  std::optional<Clock::duration> Quiet() const;
  // As its sender's end would: its receipts are delivered, then `ended`.
  void Close() { Finish(); }

 private:
  void Heard() override;
  void Ended() override;
  void Halt() override { Ended(); }
  void CheckIdle();

  kt7150::OwnedFd socket_;
  std::function<void(TcpConnection*)> ended_;
  std::chrono::seconds idleLimit_;
  Clock::time_point heard_ = Clock::now();
  QTimer idle_;
};

// Names for the ports that stay the same from one run to the next, so that
// a settings file may keep them: links to the pseudo-terminals, whose own
// names the system hands to other terminals once they are closed. They are
// in $XDG_RUNTIME_DIR/kt7150, or without it in /tmp/kt7150-UID, a folder
// of the user's alone; one printer at a time has them, and they go when it
// ends.
class PortLinks {
 public:
  // Throws when the folder cannot be made, is not the user's alone, or
  // another printer has it.
  PortLinks();
  ~PortLinks();
  PortLinks(const PortLinks&) = delete;
  PortLinks& operator=(const PortLinks&) = delete;
  // The link `name` to `target`, in place of one a killed printer left.
  std::string Add(const std::string& name, const std::string& target);

 private:
  std::string dir_;
  kt7150::OwnedFd folder_;
  kt7150::OwnedFd lock_;  // held while this printer has the folder
  std::vector<std::string> names_;
};

// "[HOST:]PORT", HOST 127.0.0.1 when left out and an IPv6 address in
// brackets; PORT 0 takes any free one. False when the text is neither.
bool ParseListenAddress(const std::string& text, std::string& host, uint16_t& port);

// Takes raw TCP connections as a network printer does, each one a receipt
// stream of its own.
class TcpListener final : public QObject {
 public:
  // Connections read at once, at most, so that a flood of them stays
  // bounded; the system holds further ones. While all are taken, the one
  // quiet longest, once it has been quiet for kQuietToGiveWay, is closed
  // for a connection that waits, so that idle ones lock no sender out.
  static constexpr size_t kOpenConnections = 16;
  static constexpr std::chrono::milliseconds kQuietToGiveWay{500};

  // Throws std::system_error naming the address and the system's reason.
  TcpListener(const std::string& host, uint16_t port, int baud, std::chrono::seconds idleLimit,
              const kt7150::CodePage& codePage, Drawer& pictures, StreamPort::Done done);
  ~TcpListener() override;
  // HOST:PORT as bound, with the port chosen when 0 was asked for.
  const std::string& Address() const { return address_; }
  std::vector<StreamPort*> Connections() const;

 private:
  void Accept();
  void GiveWay();

  int baud_;
  std::chrono::seconds idleLimit_;
  const kt7150::CodePage& codePage_;
  Drawer& pictures_;
  StreamPort::Done done_;
  kt7150::OwnedFd socket_;
  std::string address_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer lookAgain_;  // for a waiting connection, while none of those open is quiet enough
  std::vector<std::unique_ptr<TcpConnection>> connections_;
};

}  // namespace vprinter
