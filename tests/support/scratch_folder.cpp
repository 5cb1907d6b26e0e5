// Every test program gets a folder of its own for what its tests leave in
// testing::TempDir(), removed once the program's tests are done, so that
// nothing a test makes there outlives the run.
#include <stdlib.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_support.h"

namespace kt7150::test {
namespace {

class ScratchFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string dir = ::testing::TempDir() + "kt7150-test-XXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr) << dir;
    dir_ = dir;
    // Reachable, as /tmp is, by a test's child that drops to nobody.
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0) << dir_;
    setting_.emplace("TEST_TMPDIR", dir_);
  }
  void TearDown() override {
    setting_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::string dir_;
  std::optional<ScopedEnv> setting_;
};

// Linked as an object of every test program, so this always runs.
const auto* const kScratchFolder = ::testing::AddGlobalTestEnvironment(new ScratchFolder);

}  // namespace
}  // namespace kt7150::test
