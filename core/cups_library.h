// SPDX-License-Identifier: MIT
#pragma once
// libcups, loaded when it is first needed rather than linked: it brings some
// twenty libraries along (TLS, Kerberos, Avahi), about 3 MB and some
// milliseconds at every start of a program. The types come from its header.

#include <cups/cups.h>

#include <optional>
#include <string>

namespace kt7150 {

// A list of names, which clang-format would lay out as calls.
// clang-format off
#define KT7150_CUPS_FUNCTIONS(X)                                                                \
  X(cupsEncryption) X(cupsLastError) X(cupsLastErrorString) X(cupsSendRequest) X(cupsServer)    \
  X(cupsSetPasswordCB2) X(cupsStartDocument) X(cupsUser) X(cupsWriteRequestData)                \
  X(httpAssembleURIf) X(httpClose) X(httpConnect2) X(httpError) X(httpGetFd) X(httpRead2)       \
  X(httpSetTimeout) X(httpStatus) X(httpUpdate) X(httpWrite2) X(ippAddInteger) X(ippAddString)  \
  X(ippAddStrings) X(ippDelete) X(ippErrorString) X(ippFindAttribute)          \
  X(ippFirstAttribute) X(ippGetBoolean) X(ippGetInteger) X(ippGetName)           \
  X(ippGetStatusCode) X(ippGetString) X(ippLength) X(ippNew) X(ippNewRequest) X(ippNextAttribute) \
  X(ippPort) X(ippReadIO)
// clang-format on

struct CupsFunctions {
#define KT7150_DECLARE(name) decltype(&::name) name = nullptr;
  KT7150_CUPS_FUNCTIONS(KT7150_DECLARE)
#undef KT7150_DECLARE
};

struct LoadedCups {
  std::optional<CupsFunctions> functions;
  std::string error;  // why it could not be loaded
};

// Loads it the first time; kept for the program's life.
const LoadedCups& LoadCups();
// Only once LoadCups() has loaded it.
inline const CupsFunctions& Cups() { return *LoadCups().functions; }

// Names `queue` of the server the request goes to as the request's printer.
inline void AddPrinterUri(ipp_t* request, const std::string& queue) {
  char uri[HTTP_MAX_URI];
  Cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", Cups().ippPort(),
                          "/printers/%s", queue.c_str());
  Cups().ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
}

// Why a queue cannot be used when it could not be loaded.
inline std::string NotLoadedReason() { return "CUPS's library is not installed (" + LoadCups().error + ")"; }

}  // namespace kt7150
