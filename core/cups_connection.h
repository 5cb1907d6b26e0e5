// SPDX-License-Identifier: MIT
#pragma once
// A connection to a CUPS server, shared by the jobs sent to its queues and
// the questions asked of them. Its every request ends, however the server
// behaves: within a deadline, its answer no larger than a bound, a server
// that fell silent named as timed out and not asked again.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "core/port_link.h"
#include "core/port_target.h"

typedef struct _http_s http_t;
typedef struct _ipp_s ipp_t;

namespace kt7150 {

// The most an answer may take; the requests ask for a few attributes of a
// few queues.
inline constexpr size_t kAnswerLimit = size_t{1} << 20;
// A request may take this many stall limits in all, answer included: 30 s
// at the usual 10 s.
inline constexpr int kRequestStalls = 3;

// The server a target's queue is on: the one it names, else this machine's
// default, a domain socket's path with no port or a host and port. An empty
// host when libcups cannot be loaded.
struct CupsServer {
  std::string host;
  int port = 0;
};
CupsServer ServerOf(const CupsTarget& target);

struct IppDelete {
  void operator()(ipp_t* ipp) const;
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

class PrintServer {
 public:
  using Clock = std::chrono::steady_clock;

  // A connection that never asks for a password: a prompt on the terminal
  // would hang the window. nullptr with `error` when libcups cannot be
  // loaded or the server cannot be reached.
  static std::unique_ptr<PrintServer> Connect(const CupsServer& server, std::chrono::milliseconds stall,
                                              LinkError& error);
  ~PrintServer();
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;

  // Sends `request`, which it frees, and reads the server's answer
  // `within` the time given. A failure the server reports comes back as `error` with the
  // answer; nullptr when there is no whole answer.
  Ipp Ask(ipp_t* request, const std::string& resource, std::chrono::milliseconds within, LinkError& error);
  // Starts a document whose bytes follow with Write; false with `error`.
  bool StartDocument(const std::string& queue, int job, const char* title, std::chrono::milliseconds within,
                     LinkError& error);
  LinkError Write(std::string_view bytes, std::chrono::milliseconds within);
  // Ends the document and reads the server's answer to it.
  Ipp FinishDocument(std::chrono::milliseconds within, LinkError& error);

  // False once a request went unanswered: the server is not asked again.
  bool Answers() const { return answers_; }
  // The last answer in words, for the trace: "IPP successful-ok (successful-ok)".
  const std::string& Said() const { return said_; }
  http_t* Http() const { return http_; }

 private:
  explicit PrintServer(http_t* http) : http_(http) {}
  static int NoteTimedOut(http_t*, void* server);
  class Watch;
  Ipp ReadAnswer(Watch& watch, LinkError& error);
  LinkError Broken(const Watch& watch, LinkError cause);

  http_t* http_;
  bool timedOut_ = false;  // libcups waited a whole stall limit
  bool answers_ = true;
  std::string said_;
};

// How long a request may take, answer included.
inline std::chrono::milliseconds RequestLimit(std::chrono::milliseconds stall) {
  return kRequestStalls * stall;
}

}  // namespace kt7150
