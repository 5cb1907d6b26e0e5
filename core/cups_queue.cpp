// SPDX-License-Identifier: MIT
#include "core/cups_queue.h"

#include "core/cups_connection.h"
#include "core/cups_library.h"

namespace kt7150 {
namespace {

// What the server says of a raw queue's model, and of one with our PPD.
constexpr const char* kRawModel = "Local Raw Printer";
// Compared exactly with printer-make-and-model. It marks a queue with our PPD, while kRawModel
// marks a raw queue.
constexpr const char* kDriverModel = "TALVORIX KT7150";

// The same attributes are asked for by every request in this file.
const char* const kAttributes[] = {
    "printer-name",     "printer-state", "printer-state-message", "printer-is-accepting-jobs",
    "queued-job-count", "device-uri",    "printer-make-and-model"};

Ipp Ask(PrintServer& server, ipp_op_t operation, const std::string& resource, const std::string& queue,
        std::chrono::milliseconds within, LinkError& error) {
  ipp_t* request = Cups().ippNewRequest(operation);
  // With no queue there is no printer-uri, as for the list of all queues sent to "/".
  if (!queue.empty()) AddPrinterUri(request, queue);
  Cups().ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                       static_cast<int>(std::size(kAttributes)), nullptr, kAttributes);
  Ipp answer = server.Ask(request, resource, within, error);
  // Any error, including a failure the server reports with its answer, gives nullptr here.
  return error ? nullptr : std::move(answer);
}

std::string Text(ipp_t* ipp, const char* name) {
  // IPP_TAG_ZERO accepts the attribute whatever its value type. Only the first value is read, and
  // a missing attribute or one with no text gives "".
  ipp_attribute_t* attribute = Cups().ippFindAttribute(ipp, name, IPP_TAG_ZERO);
  const char* text = attribute ? Cups().ippGetString(attribute, 0, nullptr) : nullptr;
  return text ? text : "";
}

QueueState StateOf(ipp_t* ipp) {
  QueueState queue;
  ipp_attribute_t* state = Cups().ippFindAttribute(ipp, "printer-state", IPP_TAG_ENUM);
  const int value = state ? Cups().ippGetInteger(state, 0) : 0;
  // Any other value, including 0 when the attribute is missing, is reported as "stopped".
  queue.state = value == IPP_PSTATE_IDLE ? "idle" : value == IPP_PSTATE_PROCESSING ? "printing" : "stopped";
  queue.message = Text(ipp, "printer-state-message");
  ipp_attribute_t* accepting = Cups().ippFindAttribute(ipp, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
  queue.accepting = accepting && Cups().ippGetBoolean(accepting, 0);
  ipp_attribute_t* jobs = Cups().ippFindAttribute(ipp, "queued-job-count", IPP_TAG_INTEGER);
  queue.jobs = jobs ? Cups().ippGetInteger(jobs, 0) : 0;
  queue.deviceUri = Text(ipp, "device-uri");
  return queue;
}

}  // namespace

std::optional<QueueState> QueryQueue(PrintServer& server, const std::string& queue,
                                     std::chrono::milliseconds within, LinkError& error) {
  Ipp response = Ask(server, IPP_OP_GET_PRINTER_ATTRIBUTES, "/printers/" + queue, queue, within, error);
  if (!response) return std::nullopt;
  return StateOf(response.get());
}

// Errors are dropped, and no answer gives "". This is only extra words for a failure already
// reported elsewhere.
std::string QueueMessage(PrintServer& server, const std::string& queue, std::chrono::milliseconds stall) {
  LinkError error;
  Ipp response =
      Ask(server, IPP_OP_GET_PRINTER_ATTRIBUTES, "/printers/" + queue, queue, RequestLimit(stall), error);
  return response ? Text(response.get(), "printer-state-message") : "";
}

std::vector<PortQueue> PortQueues(std::chrono::milliseconds stall) {
  std::vector<PortQueue> queues;
  LinkError error;
  // An empty target means this machine's default server. A failed connection gives an empty list.
  std::unique_ptr<PrintServer> server = PrintServer::Connect(ServerOf({}), stall, error);
  if (!server) return queues;
  Ipp response = Ask(*server, IPP_OP_CUPS_GET_PRINTERS, "/", "", RequestLimit(stall), error);
  if (!response) return queues;
  // One group of attributes per queue, each group ending at a separator.
  PortQueue queue;
  bool port = false;
  // A group is kept only when it has a name and its model is ours or raw. State is then reset for
  // the next group.
  auto finish = [&] {
    if (port && !queue.name.empty()) queues.push_back(queue);
    queue = {};
    port = false;
  };
  for (ipp_attribute_t* a = Cups().ippFirstAttribute(response.get()); a;
       a = Cups().ippNextAttribute(response.get())) {
    const char* name = Cups().ippGetName(a);
    // An attribute with no name separates one queue's group from the next.
    if (!name) {
      finish();
      continue;
    }
    const char* value = Cups().ippGetString(a, 0, nullptr);
    const std::string text = value ? value : "";
    if (std::string(name) == "printer-name") queue.name = text;
    if (std::string(name) == "device-uri") queue.deviceUri = text;
    // Only the model decides whether a queue is listed: our PPD's model sets driver, and either
    // model makes the queue a port.
    if (std::string(name) == "printer-make-and-model") {
      queue.driver = text == kDriverModel;
      port = queue.driver || text == kRawModel;
    }
  }
  // The last group has no separator after it, so it is finished here.
  finish();
  return queues;
}

}  // namespace kt7150
