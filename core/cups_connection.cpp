// SPDX-License-Identifier: MIT
#include "core/cups_connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/cups_library.h"
#include "core/device_io.h"
#include "core/tcp_link.h"

namespace kt7150 {
namespace {

// The kind of an IPP failure, for its failure number; the words are the server's.
std::error_code CodeFor(ipp_status_t status) {
  // IPP statuses not listed all become io_error. The server's own words travel separately as the
  // reason.
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return std::make_error_code(std::errc::permission_denied);
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE: return std::make_error_code(std::errc::host_unreachable);
    default: return std::make_error_code(std::errc::io_error);
  }
}

// The same for an HTTP status that stands in for an IPP answer.
std::error_code CodeFor(http_status_t status) {
  // HTTP statuses go through the IPP mapping so both give the same codes. Any other status becomes
  // io_error through IPP_STATUS_ERROR_INTERNAL.
  switch (status) {
    case HTTP_STATUS_NOT_FOUND: return CodeFor(IPP_STATUS_ERROR_NOT_FOUND);
    case HTTP_STATUS_UNAUTHORIZED: return CodeFor(IPP_STATUS_ERROR_NOT_AUTHENTICATED);
    case HTTP_STATUS_FORBIDDEN: return CodeFor(IPP_STATUS_ERROR_FORBIDDEN);
    case HTTP_STATUS_SERVICE_UNAVAILABLE: return CodeFor(IPP_STATUS_ERROR_SERVICE_UNAVAILABLE);
    default: return CodeFor(IPP_STATUS_ERROR_INTERNAL);
  }
}

// What libcups kept of the last request it made itself.
LinkError LibraryError() {
  const char* reason = Cups().cupsLastErrorString();
  return {CodeFor(Cups().cupsLastError()), reason ? reason : ""};
}

// An answer's status message, as the server worded it.
std::string StatusMessage(ipp_t* answer) {
  ipp_attribute_t* message = Cups().ippFindAttribute(answer, "status-message", IPP_TAG_TEXT);
  const char* text = message ? Cups().ippGetString(message, 0, nullptr) : nullptr;
  // Without a text "status-message", the standard name of the answer's status code is used.
  return text ? text : Cups().ippErrorString(Cups().ippGetStatusCode(answer));
}

// libcups says "Host is down" whatever kept it from the server; a plain
// connection to the same place gets the system's own reason.
LinkError WhyUnreachable(const CupsServer& server, std::chrono::milliseconds stall) {
  LinkError error;
  // A host beginning with '/' is a domain socket's path. Anything else is probed over TCP with the
  // same stall limit, and ConnectTcpLink fills `error`.
  if (!server.host.starts_with('/')) {
    ConnectTcpLink(server.host, static_cast<uint16_t>(server.port), stall, error);
    return error;
  }
  OwnedFd local(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // At most size - 1 bytes are copied into the zeroed address, so the path keeps its terminating
  // null.
  server.host.copy(address.sun_path, sizeof address.sun_path - 1);
  if (!local.IsOpen() || ::connect(local.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
    error.code = LastError();
  return error;
}

LinkError Unreachable(const CupsServer& server, std::chrono::milliseconds stall) {
  LinkError error = LibraryError();
  // Only libcups' host_unreachable is looked into further. Every other failure is returned as
  // libcups gave it.
  if (error.code != std::errc::host_unreachable) return error;
  const LinkError cause = WhyUnreachable(server, stall);
  // The probe's code replaces libcups' only when the probe failed. If the probe connected, the
  // reason still wraps libcups' own words.
  if (cause) error.code = cause.code;
  error.reason =
      "the print server cannot be reached (" + (cause ? LinkReason(cause, stall) : error.reason) + ")";
  return error;
}

// Never asks for a password: a prompt on the terminal would hang the window.
const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// The bytes an answer may still take.
struct Budget {
  http_t* http;
  size_t left;
};

// Reads as libcups does for an answer, every byte asked for unless the
// answer ends, but never past the budget.
ssize_t ReadWithinBudget(void* context, ipp_uchar_t* buffer, size_t bytes) {
  Budget& budget = *static_cast<Budget*>(context);
  // A read longer than what is left fails whole and zeroes the budget. A zero budget is how
  // ReadAnswer tells a too-large answer from a broken one: with 100 bytes left, a request for 200
  // returns -1 and leaves 0.
  if (bytes > budget.left) {
    budget.left = 0;
    return -1;
  }
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = Cups().httpRead2(budget.http, reinterpret_cast<char*>(buffer) + got, bytes - got);
    // End of answer or an error stops the loop. The short count is returned and ippReadIO decides
    // what it means.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  budget.left -= got;
  return static_cast<ssize_t>(got);
}

}  // namespace

CupsServer ServerOf(const CupsTarget& target) {
  // A server the target names wins. Otherwise libcups must be loaded to learn the default, and the
  // host stays empty if it is not.
  if (!target.server.empty()) return {target.server, target.port};
  if (!LoadCups().functions) return {};
  return {Cups().cupsServer(), Cups().ippPort()};
}

void IppDelete::operator()(ipp_t* ipp) const { Cups().ippDelete(ipp); }

// Shuts the connection down at the deadline, which ends every wait on it
// at once, wherever libcups is: in the headers, in the answer or in a flush
// of one that never ends.
class PrintServer::Watch {
 public:
  // thread_ is declared last, so it starts only after the copied socket, the deadline and the lock
  // are set up.
  Watch(http_t* http, std::chrono::milliseconds within)
      : socket_(::dup(Cups().httpGetFd(http))),
        within_(within),
        deadline_(Clock::now() + within),
        thread_([this] { Run(); }) {}
  // done_ is set under the lock before waking the thread, so Run cannot miss it. The join ends the
  // thread before any member it uses is destroyed.
  ~Watch() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  bool Passed() const {
    std::lock_guard lock(mutex_);
    return passed_;
  }
  std::chrono::milliseconds Allowed() const { return within_; }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    // The wait returns true when done_ is set before the deadline. At the deadline, shutting the
    // copied socket down both ways makes every blocked read or write on the connection return.
    if (wake_.wait_until(lock, deadline_, [this] { return done_; })) return;
    passed_ = true;
    ::shutdown(socket_.Fd(), SHUT_RDWR);
  }

  OwnedFd socket_;  // a copy, so that it is the same socket whatever libcups does with its own
  std::chrono::milliseconds within_;
  Clock::time_point deadline_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Both flags are read and written only under mutex_.
  bool done_ = false;
  bool passed_ = false;
  std::thread thread_;
};

std::unique_ptr<PrintServer> PrintServer::Connect(const CupsServer& server, std::chrono::milliseconds stall,
                                                  LinkError& error) {
  if (!LoadCups().functions) {
    error = {std::make_error_code(std::errc::no_such_file_or_directory), NotLoadedReason()};
    return nullptr;
  }
  Cups().cupsSetPasswordCB2(NoPassword, nullptr);
  // Blocking connect, with the stall limit in milliseconds as its timeout and any address family.
  http_t* http = Cups().httpConnect2(server.host.c_str(), server.port, nullptr, AF_UNSPEC,
                                     Cups().cupsEncryption(), 1, static_cast<int>(stall.count()), nullptr);
  if (!http) {
    error = Unreachable(server, stall);
    return nullptr;
  }
  // The object exists before the timeout is set, because NoteTimedOut gets it as its data. The
  // limit is given in seconds: 10000 ms becomes 10.0.
  std::unique_ptr<PrintServer> connection(new PrintServer(http));
  Cups().httpSetTimeout(http, std::chrono::duration<double>(stall).count(), NoteTimedOut, connection.get());
  return connection;
}

PrintServer::~PrintServer() { Cups().httpClose(http_); }

// Returning 0 tells libcups to stop waiting; the flag lets Broken name the failure as a timeout.
int PrintServer::NoteTimedOut(http_t*, void* server) {
  static_cast<PrintServer*>(server)->timedOut_ = true;
  return 0;  // give up the wait
}

// After this the server is not asked again. The reason is chosen in order: the Watch's deadline, a
// libcups timeout or timeout errno, the cause given, any other errno, and otherwise an aborted
// answer.
LinkError PrintServer::Broken(const Watch& watch, LinkError otherwise) {
  answers_ = false;
  const int e = Cups().httpError(http_);
  LinkError error;
  if (watch.Passed())
    error = {std::make_error_code(std::errc::timed_out),
             "timed out, no whole answer within " + DurationText(watch.Allowed())};
  else if (timedOut_ || e == EWOULDBLOCK || e == EAGAIN || e == ETIMEDOUT)
    error = {std::make_error_code(std::errc::timed_out)};
  else if (otherwise)
    error = otherwise;
  else if (e)
    error = {std::error_code(e, std::generic_category())};
  else
    error = {std::make_error_code(std::errc::connection_aborted),
             "the print server ended the connection in the middle of its answer"};
  said_ = "no answer (" + (error.reason.empty() ? error.code.message() : error.reason) + ")";
  return error;
}

Ipp PrintServer::ReadAnswer(Watch& watch, LinkError& error) {
  http_status_t status;
  do status = Cups().httpUpdate(http_);
  while (status == HTTP_STATUS_CONTINUE);
  if (status != HTTP_STATUS_OK) {
    said_ = std::string("HTTP ") + Cups().httpStatus(status);
    // The rest of a refusal is never read, as it may have no end.
    error = status == HTTP_STATUS_ERROR ? Broken(watch, {})
                                        : LinkError{CodeFor(status), Cups().httpStatus(status)};
    answers_ = false;
    return nullptr;
  }
  Ipp answer(Cups().ippNew());
  Budget budget{http_, kAnswerLimit};
  // IPP_STATE_DATA marks the end of the attributes. Other states only mean more to read, and
  // IPP_STATE_ERROR fails the answer.
  for (ipp_state_t state;
       (state = Cups().ippReadIO(&budget, ReadWithinBudget, 1, nullptr, answer.get())) != IPP_STATE_DATA;) {
    if (state != IPP_STATE_ERROR) continue;
    LinkError tooLarge;
    // A zero budget here means the 1 MiB limit was reached, so the failure is named as too large
    // rather than as a broken connection.
    if (!budget.left)
      tooLarge = {std::make_error_code(std::errc::value_too_large),
                  "the print server's answer is larger than " + std::to_string(kAnswerLimit >> 20) + " MiB"};
    error = Broken(watch, tooLarge);
    return nullptr;
  }
  const ipp_status_t code = Cups().ippGetStatusCode(answer.get());
  const std::string message = StatusMessage(answer.get());
  said_ = std::string("IPP ") + Cups().ippErrorString(code) + " (" + message + ")";
  // Statuses above successful-ok-conflicting are failures. The answer is still returned alongside
  // the error.
  error = code > IPP_STATUS_OK_CONFLICTING ? LinkError{CodeFor(code), message} : LinkError{};
  return answer;
}

Ipp PrintServer::Ask(ipp_t* request, const std::string& resource, std::chrono::milliseconds within,
                     LinkError& error) {
  // The request is freed even when it is not sent, so ownership always passes to Ask.
  if (!answers_) {
    Cups().ippDelete(request);
    error = {std::make_error_code(std::errc::timed_out), "the print server stopped answering"};
    return nullptr;
  }
  // One Watch covers both sending and reading the answer, so `within` bounds the whole exchange.
  Watch watch(http_, within);
  const http_status_t sent =
      Cups().cupsSendRequest(http_, request, resource.c_str(), Cups().ippLength(request));
  Cups().ippDelete(request);
  // Both CONTINUE and OK mean the request went out.
  if (sent != HTTP_STATUS_CONTINUE && sent != HTTP_STATUS_OK) {
    said_ = std::string("HTTP ") + Cups().httpStatus(sent);
    error = Broken(watch, LibraryError());
    return nullptr;
  }
  return ReadAnswer(watch, error);
}

bool PrintServer::StartDocument(const std::string& queue, int job, const char* title,
                                std::chrono::milliseconds within, LinkError& error) {
  Watch watch(http_, within);
  const http_status_t started =
      Cups().cupsStartDocument(http_, queue.c_str(), job, title, CUPS_FORMAT_RAW, 1);
  said_ = std::string("HTTP ") + Cups().httpStatus(started);
  // Only CONTINUE with no socket error means the server awaits the document's bytes.
  if (started == HTTP_STATUS_CONTINUE && !Cups().httpError(http_)) return true;
  error = Broken(watch, LibraryError());
  return false;
}

LinkError PrintServer::Write(std::string_view bytes, std::chrono::milliseconds within) {
  Watch watch(http_, within);
  const http_status_t status = Cups().cupsWriteRequestData(http_, bytes.data(), bytes.size());
  said_ = std::string("HTTP ") + Cups().httpStatus(status);
  if (status == HTTP_STATUS_CONTINUE && !Cups().httpError(http_)) return {};
  return Broken(watch, LibraryError());
}

Ipp PrintServer::FinishDocument(std::chrono::milliseconds within, LinkError& error) {
  Watch watch(http_, within);
  // The document's last, empty piece, after which the server answers.
  if (Cups().httpWrite2(http_, "", 0) < 0) {
    error = Broken(watch, {});
    return nullptr;
  }
  return ReadAnswer(watch, error);
}

}  // namespace kt7150
