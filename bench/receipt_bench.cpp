// SPDX-License-Identifier: MIT
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_receipt.h"
#include "core/print_job.h"
#include "tests/support/pseudo_terminal.h"

namespace {

using namespace kt7150;

// A single code page serves both stream benchmarks and is built once, outside every timed loop.
const CodePage kPage("WINDOWS-1252");

// Arg 0 picks the preset body. Any other value picks 65536 bytes made by repeating the preset and
// cutting it to size.
std::string BodyFor(const benchmark::State& state) {
  return state.range(0) == 0 ? bench::kPresetBody : bench::BodyOfSize(64 * 1024);
}

// The body is built before the loop, so only building the stream is timed.
void BuildSerial(benchmark::State& state) {
  const std::string body = BodyFor(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(BuildSerialStream(kPitch12, body, kKT7150Behaviour, bench::Noon, kPage));
}
BENCHMARK(BuildSerial)->Arg(0)->Arg(1);

void BuildParallel(benchmark::State& state) {
  const std::string body = BodyFor(state);
  for (auto _ : state)
    benchmark::DoNotOptimize(BuildParallelStream(kPitch12, body, kPitchdemoBehaviour, bench::Noon, kPage));
}
BENCHMARK(BuildParallel)->Arg(0)->Arg(1);

class BenchWindow final : public WindowAccess {
 public:
  BenchWindow(std::string port, std::string body) : port_(std::move(port)), body_(std::move(body)) {}
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& c) override { caption_ = c; }
  std::string PortText() const override { return port_; }
  std::string BodyText() const override { return body_; }
  // Any message, a failure report included, ends the run, so a failed job is never timed as if it
  // had printed.
  void ShowMessage(const Message& m) override {
    std::abort();
    (void)m;
  }
  SerialControl& Serial() override { return comm_; }

 private:
  std::string caption_ = "KT7150 Print Demo Program", port_, body_;
  // EnvironmentSettings() runs when the window is built, which in PrintJob comes after its setenv
  // calls.
  SerialComm comm_{EnvironmentSettings()};
};

// `setting` names the environment variable that the `port` text resolves to.
void PrintJob(benchmark::State& state, const Behaviour& behaviour, const char* port, const char* setting) {
  // Takes everything, as a printer would.
  test::Pty sink;
  sink.StartDiscarding();
  // The port's variable is pointed at the discarding pty, so the job writes to it instead of a
  // real device.
  setenv(setting, sink.Path().c_str(), 1);
  setenv("KT7150_CODEPAGE", "WINDOWS-1252", 1);
  BenchWindow window(port, BodyFor(state));
  // Every job uses the fixed Noon clock, so each receipt is built from the same time.
  for (auto _ : state) PrintReceipt(behaviour, kPitch12, window, {bench::Noon});
  state.SetLabel(state.range(0) == 0 ? "preset body" : "64 KiB body");
}
// The serial case uses the Pitchdemo behaviour on COM1, and the parallel case uses KT7150 on LPT1.
BENCHMARK_CAPTURE(PrintJob, PitchdemoSerial, kPitchdemoBehaviour, "COM1", "KT7150_COM1")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PrintJob, KT7150Parallel, kKT7150Behaviour, "LPT1", "KT7150_LPT1")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
