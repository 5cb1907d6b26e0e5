// SPDX-License-Identifier: MIT
// Our side of the peer comparison: the same open, settings, writes, drain and
// close per receipt as the peers, timed in-process after start-up; with
// tcp://HOST:PORT for DEVICE, connect, writes, acknowledged, close.
//   serial_peer DEVICE COUNT          prints microseconds per receipt
//   serial_peer --pieces              prints the pieces in hex, for the peers
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_receipt.h"
#include "core/printer_channels.h"
#include "core/receipt_stream.h"

int main(int argc, char** argv) {
  const auto pieces =
      kt7150::BuildSerialStream(kt7150::kPitch12, bench::kPresetBody, kt7150::kKT7150Behaviour, bench::Noon,
                                kt7150::CodePage("WINDOWS-1252"));
  if (argc == 2 && std::string(argv[1]) == "--pieces") {
    for (const kt7150::Piece& p : pieces) {
      for (unsigned char c : p.bytes) std::printf("%02x", c);
      std::printf("\n");
    }
    return 0;
  }
  if (argc != 3) return 2;
  setenv("KT7150_COM1", argv[1], 1);
  const int count = std::atoi(argv[2]);
  kt7150::SerialComm comm(kt7150::EnvironmentSettings());
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    comm.SetPortOpen(true);
    for (const kt7150::Piece& p : pieces) comm.Output(p.bytes);
    comm.SetPortOpen(false);
  }
  std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
  std::printf("%.2f\n", took.count() / count);
}
