// SPDX-License-Identifier: MIT
#pragma once
// One CUPS job per receipt, sent raw, to a queue on this machine or on a
// print server.

#include <chrono>
#include <memory>
#include <string>

#include "core/port_link.h"
#include "core/port_target.h"

typedef struct _http_s http_t;

namespace kt7150 {

class CupsLink final : public PortLink {
 public:
  // Connects to the server and creates the job; the document is started
  // at once, so every write goes straight to the server.
  static std::unique_ptr<CupsLink> Create(const CupsTarget& target, std::chrono::milliseconds stall,
                                          LinkError& error);
  // "queue Q at SERVER:PORT", the default server's name for a local queue.
  static std::string Describe(const CupsTarget& target);
  static LinkName Name(const CupsTarget& target);
  ~CupsLink() override { Abort(); }

  LinkError Write(std::string_view bytes) override;
  // The server has the whole receipt once the job's document is finished;
  // a printer that is off does not fail it, as the server holds the job.
  LinkError Finish(bool drain) override;
  // Cancels the job, so that a part of a receipt never prints.
  void Abort() noexcept override;

  struct HttpClose {
    void operator()(http_t* http) const;
  };
  using Http = std::unique_ptr<http_t, HttpClose>;
  // A connection to the server that never asks for a password; libcups
  // must be loaded.
  static Http Connect(const std::string& server, int port, std::chrono::milliseconds stall, LinkError& error);
  // The server's answer to the last request, as a failure.
  static LinkError LastError();

 private:
  CupsLink(Http http, std::string server, int port, std::string queue, int job,
           std::chrono::milliseconds stall)
      : http_(std::move(http)),
        server_(std::move(server)),
        port_(port),
        queue_(std::move(queue)),
        job_(job),
        stall_(stall) {}

  Http http_;
  std::string server_;
  int port_;
  std::string queue_;
  int job_;  // 0 once the job needs nothing more from this side
  std::chrono::milliseconds stall_;
};

}  // namespace kt7150
