// The target in the suite: every kept input of its corpus (seeds and past
// findings) runs through it, each in a run of its own, so one finding
// cannot hide the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/fuzz/fuzz_target.h"

namespace {

std::vector<std::filesystem::path> g_files;

class OneInput : public ziv_fuzz::Inputs {
 public:
  explicit OneInput(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  bool next(const uint8_t*& data, size_t& size) override {
    if (given_) return false;
    given_ = true;
    data = bytes_.data();
    size = bytes_.size();
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
  bool given_ = false;
};

std::string g_current;

TEST(FuzzReplay, EveryKeptInputPasses) {
  ASSERT_FALSE(g_files.empty()) << "no kept inputs: the corpus directories are empty";
  for (const auto& file : g_files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    g_current = file.string();
    OneInput input(std::move(bytes));
    ziv_fuzz_run(input);
  }
}

}  // namespace

void ziv_fuzz::fail(const std::string& what) {
  report_from_child(what);
  ADD_FAILURE() << g_current << ": " << what;
}

// Arguments: the corpus directories (every regular file in each is an input).
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (!std::filesystem::is_directory(argv[i])) continue;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') g_files.push_back(entry.path());
  }
  std::sort(g_files.begin(), g_files.end());
  return RUN_ALL_TESTS();
}
