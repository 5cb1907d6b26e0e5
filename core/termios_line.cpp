// SPDX-License-Identifier: MIT
#include "core/termios_line.h"

#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <iterator>

#include "core/system_calls.h"

namespace kt7150 {
namespace {

// The speed of each of kBauds, in its order.
constexpr speed_t kSpeeds[] = {B300,   B600,   B1200,  B2400,   B4800,  B9600,
                               B19200, B38400, B57600, B115200, B230400};
// kSpeeds pairs with kBauds by index, so both must have the same length.
static_assert(std::size(kSpeeds) == kBauds.size());

speed_t SpeedOf(int baud) {
  for (size_t i = 0; i < kBauds.size(); ++i)
    if (kBauds[i] == baud) return kSpeeds[i];
  // A rate not in the table falls back to B9600. For example, 14400 gives B9600.
  return B9600;
}

tcflag_t DataBitsFlag(int bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    // Any other count, 8 or an invalid one, gives CS8.
    default: return CS8;
  }
}

}  // namespace

void ApplyLine(termios& t, const LineSettings& line) {
  // No CR or LF translation, stripping, break handling or input parity check, so every byte passes
  // unaltered. IXOFF is never set.
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  if (line.flow == FlowControl::XonXoff) t.c_iflag |= IXON;
  // Output is sent unchanged, with no newline processing.
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CMSPAR left over from another program would turn even or odd into
  // mark or space parity.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  // CLOCAL ignores the modem control lines, and CREAD enables the receiver.
  t.c_cflag |= DataBitsFlag(line.dataBits) | CLOCAL | CREAD;
  if (line.parity != Parity::None) t.c_cflag |= PARENB;
  if (line.parity == Parity::Odd) t.c_cflag |= PARODD;
  if (line.stopBits == 2) t.c_cflag |= CSTOPB;
  if (line.flow == FlowControl::RtsCts) t.c_cflag |= CRTSCTS;
  // These are DC1 and DC3, the usual XON and XOFF.
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  // A read returns at once with whatever has arrived, or 0 if nothing has.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, SpeedOf(line.baud));
  ::cfsetospeed(&t, SpeedOf(line.baud));
}

std::error_code ConfigureSerialLine(int fd, const LineSettings& line) {
  termios now{};
  if (System().tcgetattr(fd, &now) < 0) return {errno, std::generic_category()};
  termios wanted = now;
  ApplyLine(wanted, line);
  // A port keeps its line between receipts, and setting one costs three
  // calls (glibc reads it before and after): a line already so stays.
  if (std::memcmp(&now, &wanted, sizeof now) == 0) return {};
  // TCSANOW applies the change at once, without waiting for queued output.
  if (System().tcsetattr(fd, TCSANOW, &wanted) < 0) return {errno, std::generic_category()};
  return {};
}

std::error_code HoldExclusively(int fd, bool& terminal) {
  terminal = false;
  int locked;
  do {
    locked = System().flock(fd, LOCK_EX | LOCK_NB);
  } while (locked < 0 && errno == EINTR);
  // A lock held elsewhere is reported as EBUSY. The flock is retried only when a signal interrupts
  // it.
  if (locked < 0) return {errno == EWOULDBLOCK ? EBUSY : errno, std::generic_category()};
  terminal = System().ioctl(fd, TIOCEXCL, nullptr) == 0;
  // ENOTTY means the descriptor is no terminal. It stays locked, and no error is returned.
  if (!terminal && errno != ENOTTY) return {errno, std::generic_category()};
  return {};
}

// The result is ignored: on a descriptor that is no terminal, the call just fails.
void LetGo(int fd) noexcept { System().ioctl(fd, TIOCNXCL, nullptr); }

LineSettings LineOf(const termios& t) {
  LineSettings line;
  line.baud = 0;
  for (size_t i = 0; i < kBauds.size(); ++i)
    if (kSpeeds[i] == ::cfgetospeed(&t)) line.baud = kBauds[i];
  switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
  }
  line.parity = !(t.c_cflag & PARENB) ? Parity::None : (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
  line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  // CRTSCTS is tested first, so a line with both flags reads as RtsCts.
  line.flow = (t.c_cflag & CRTSCTS) ? FlowControl::RtsCts
              : (t.c_iflag & IXON)  ? FlowControl::XonXoff
                                    : FlowControl::None;
  return line;
}

}  // namespace kt7150
