// The target in the suite: every kept input of its corpus (seeds and past
// findings) runs through it, each in a run of its own, so one finding
// cannot hide the next. With --inputs N it instead plays N inputs in one
// run, as the engine hands a process its inputs: the kept inputs in turn,
// from the second round on each with a few bytes changed by a seeded
// generator (--seed S, default 1), so a target's state over a long run
// (mappings made and removed, tables, leaks) is tried without the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
uint64_t g_long_run = 0, g_seed = 1;

std::vector<uint8_t> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class LongRun : public ziv_fuzz::Inputs {
public:
    LongRun(std::vector<std::vector<uint8_t>> kept, uint64_t count, uint64_t seed)
        : kept_(std::move(kept)), count_(count), state_(seed ? seed : 1) {}
    bool next(const uint8_t*& data, size_t& size) override {
        if (given_ == count_) return false;
        current_ = kept_[given_ % kept_.size()];
        if (given_ >= kept_.size() && !current_.empty())
            for (uint64_t edits = 1 + draw() % 4; edits > 0; --edits)
                current_[draw() % current_.size()] = uint8_t(draw());
        ++given_;
        g_current = "input " + std::to_string(given_);
        data = current_.data();
        size = current_.size();
        return true;
    }
    uint64_t given() const { return given_; }

private:
    uint64_t draw() {  // xorshift64
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::vector<std::vector<uint8_t>> kept_;
    std::vector<uint8_t> current_;
    uint64_t count_, given_ = 0, state_;
};

TEST(FuzzReplay, EveryKeptInputPasses) {
    ASSERT_FALSE(g_files.empty()) << "no kept inputs: the corpus directories are empty";
    if (g_long_run) {
        std::vector<std::vector<uint8_t>> kept;
        for (const auto& file : g_files) kept.push_back(read_file(file));
        LongRun inputs(std::move(kept), g_long_run, g_seed);
        ziv_fuzz_run(inputs);
        EXPECT_EQ(inputs.given(), g_long_run) << "the run ended before its last input";
        return;
    }
    for (const auto& file : g_files) {
        g_current = file.string();
        OneInput input(read_file(file));
        ziv_fuzz_run(input);
    }
}

}  // namespace

void ziv_fuzz::fail(const std::string& what) {
    report_from_child(what);
    ADD_FAILURE() << g_current << ": " << what;
}

// Arguments: the corpus directories (every regular file in each is an
// input), and --inputs N [--seed S] for one long run.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::string(argv[i]) == "--inputs") {
            g_long_run = std::strtoull(argv[++i], nullptr, 10);
            continue;
        }
        if (i + 1 < argc && std::string(argv[i]) == "--seed") {
            g_seed = std::strtoull(argv[++i], nullptr, 10);
            continue;
        }
        if (!std::filesystem::is_directory(argv[i])) continue;
        for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') g_files.push_back(entry.path());
    }
    std::sort(g_files.begin(), g_files.end());
    return RUN_ALL_TESTS();
}
