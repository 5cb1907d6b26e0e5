// SPDX-License-Identifier: MIT
// Writes the harnesses' seed corpora from the project's own material: the
// sample body file, KT7150's preset body, the receipts both programs send,
// and the texts that once came back changed.
//   fuzz_seeds OUTDIR BODYFILE

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "core/preset_body.h"
#include "core/receipt_stream.h"
#include "tests/support/fixed_clock.h"

namespace {

namespace fs = std::filesystem;

// A seed in the harnesses' form: the page's index in the harness's list,
// the cuts, then the text.
void Write(const fs::path& dir, const std::string& name, char page, const std::string& text) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << page << '\x11' << text;
}

std::string Wire(const std::vector<kt7150::Piece>& pieces) {
  std::string bytes;
  for (const kt7150::Piece& piece : pieces) bytes += kt7150::WireBytes(piece);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: fuzz_seeds OUTDIR BODYFILE\n";
    return 2;
  }
  const fs::path out = argv[1];
  std::ifstream file(argv[2], std::ios::binary);
  const std::string body(std::istreambuf_iterator<char>(file), {});
  if (body.empty()) {
    std::cerr << "fuzz_seeds: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::string everyByte;
  for (int b = 1; b <= 0xFF; ++b) everyByte += static_cast<char>(b);

  // Indexes into each harness's list of pages.
  const fs::path codepage = out / "codepage";
  Write(codepage, "body", 0, body);
  Write(codepage, "every-byte-1252", 0, everyByte);
  Write(codepage, "every-byte-1258", 1, everyByte);
  Write(codepage, "held-letter-1258", 1, "TOTAL \x90");
  Write(codepage, "held-letter-1255", 2, "\xE0\xDB");
  Write(codepage, "big5", 10, "\xAA\x60\xAD\xB5 OK\xA4");

  const fs::path loader = out / "body_loader";
  Write(loader, "body", 0, body);
  Write(loader, "preset", 0, kt7150::kPresetBody);
  Write(loader, "breaks", 0, "a\r\n\n\rb\r");
  Write(loader, "nul-after-lead", 2, std::string("OK\xA4\0SECRET", 10));
  Write(loader, "trail-cr", 2, "\xAA\x0D\x0D");

  const fs::path decoder = out / "decoder";
  const kt7150::CodePage page("WINDOWS-1252");
  for (const kt7150::Behaviour& behaviour : {kt7150::kPitchdemoBehaviour, kt7150::kKT7150Behaviour}) {
    const char* who = behaviour.afterFailure == kt7150::AfterFailure::Stop ? "pitchdemo" : "KT7150";
    std::string serial = Wire(kt7150::BuildSerialStream(kt7150::kPitch15, kt7150::kPresetBody, behaviour,
                                                        kt7150::test::Noon, page));
    std::string parallel =
        Wire(kt7150::BuildParallelStream(kt7150::kPitch8, body, behaviour, kt7150::test::Noon, page));
    Write(decoder, std::string(who) + "-serial", 0, serial);
    Write(decoder, std::string(who) + "-parallel", 0, parallel);
    Write(decoder, std::string(who) + "-two", 0, serial + parallel.substr(0, parallel.size() / 2));
  }
  Write(decoder, "every-byte", 0, everyByte);
  return 0;
}
