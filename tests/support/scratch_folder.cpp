// SPDX-License-Identifier: MIT
// Every test program gets a folder of its own for what its tests leave in
// testing::TempDir(), removed once the program's tests are done, so that
// nothing a test makes there outlives the run.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/test_support.h"

namespace kt7150::test {
namespace {

class ScratchFolder : public ::testing::Environment {
 public:
  // Reachable, as /tmp is, by a test's child that drops to nobody.
  void SetUp() override { setting_.emplace("TEST_TMPDIR", dir_.emplace().Path()); }
  void TearDown() override {
    setting_.reset();
    dir_.reset();
  }

 private:
  std::optional<TempFolder> dir_;
  std::optional<ScopedEnv> setting_;
};

// Linked as an object of every test program, so this always runs.
const auto* const kScratchFolder = ::testing::AddGlobalTestEnvironment(new ScratchFolder);

}  // namespace
}  // namespace kt7150::test
