// SPDX-License-Identifier: MIT
#pragma once
// One CUPS job per receipt, sent raw, to a queue on this machine or on a
// print server.

#include <chrono>
#include <memory>
#include <string>

#include "core/cups_connection.h"
#include "core/port_link.h"
#include "core/port_target.h"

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

 private:
  CupsLink(std::unique_ptr<PrintServer> server, CupsServer serverName, std::string queue, int job,
           std::chrono::milliseconds stall)
      : server_(std::move(server)),
        serverName_(std::move(serverName)),
        queue_(std::move(queue)),
        job_(job),
        stall_(stall) {}

  std::unique_ptr<PrintServer> server_;  // the document's connection
  CupsServer serverName_;                // for a new connection to cancel the job over
  std::string queue_;
  int job_;  // 0 once the job needs nothing more from this side
  std::chrono::milliseconds stall_;
};

}  // namespace kt7150
