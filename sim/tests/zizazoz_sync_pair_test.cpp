// The pair's sync words as the driver reads them: frames of one group
// frame pair, and each word out of its form is refused.
#include "sim/host/zizazoz_sync_pair.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sim {
namespace {

using C = ZizazozSyncPairCheck;

std::vector<uint8_t> Record(uint32_t frame, uint32_t word) {
  std::vector<uint8_t> b(C::kMetaHeaderBytes + C::kSyncWordAt + 4, 0);
  const uint32_t first = C::kMetaHeaderBytes;
  std::memcpy(&b[12], &frame, 4);
  std::memcpy(&b[20], &first, 4);
  std::memcpy(&b[first + C::kSyncWordAt], &word, 4);
  return b;
}

bool Feed(C& c, int channel, uint32_t frame, uint32_t word, std::string* line) {
  const std::vector<uint8_t> b = Record(frame, word);
  return c.metadata(channel, b.data(), b.size(), line);
}

constexpr uint32_t kSynced = 1u << 31;
uint32_t Word(uint32_t counter, uint32_t count) { return kSynced | count << 24 | counter; }

TEST(ZizazozSyncPair, FramesOfOneGroupFramePair) {
  C c;
  std::string line;
  EXPECT_TRUE(Feed(c, 0, 0, Word(1, 1), &line));
  EXPECT_TRUE(Feed(c, 1, 0, Word(2, 2), &line));
  EXPECT_TRUE(Feed(c, 0, 1, Word(2, 2), &line));
  EXPECT_NE(line.find("pair: ch 0 frame 1 with ch 1 frame 0"), std::string::npos) << line;
  EXPECT_TRUE(Feed(c, 0, 2, Word(3, 1), &line));
  EXPECT_EQ(c.pairs(), 1u);
  // Alone: no count, no flag, no pair; joining the group starts the
  // counters again.
  C alone;
  EXPECT_TRUE(Feed(alone, 1, 0, 7, &line));
  EXPECT_NE(line.find("0 camera(s), alone"), std::string::npos) << line;
  EXPECT_TRUE(Feed(alone, 0, 0, 7, &line));
  EXPECT_TRUE(Feed(alone, 0, 1, Word(1, 2), &line));
  EXPECT_TRUE(Feed(alone, 1, 1, Word(1, 2), &line));
  EXPECT_TRUE(Feed(alone, 1, 2, 9, &line));
  EXPECT_EQ(alone.pairs(), 1u);
}

TEST(ZizazozSyncPair, WordsOutOfTheirFormAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint32_t>> before;  // channel, word
    int channel;
    uint32_t word;
  };
  const Case cases[] = {
      {"three cameras", {}, 0, Word(1, 3)},
      {"synchronised, none counted", {}, 0, Word(1, 0)},
      {"alone, one counted", {}, 0, 1u << 24 | 1},
      {"a bit that is no field", {}, 0, Word(1, 1) | 1u << 29},
      {"the counter back", {{0, Word(5, 1)}}, 0, Word(4, 1)},
      {"the counter again", {{1, Word(5, 2)}}, 1, Word(5, 2)},
      {"a second frame in a group frame counted 1", {{0, Word(6, 1)}}, 1, Word(6, 1)},
      {"the pair's counts differ", {{0, Word(6, 2)}}, 1, Word(6, 1)},
  };
  for (const Case& k : cases) {
    C c;
    std::string line;
    uint32_t frame = 0;
    for (const auto& [ch, w] : k.before) ASSERT_TRUE(Feed(c, ch, frame++, w, &line)) << k.what << ": " << line;
    EXPECT_FALSE(Feed(c, k.channel, frame, k.word, &line)) << k.what << ": " << line;
  }
  // Too short, section 0 outside, a pool that is no pair's.
  C c;
  std::string line;
  std::vector<uint8_t> b = Record(0, Word(1, 1));
  EXPECT_FALSE(c.metadata(0, b.data(), C::kMetaHeaderBytes - 1, &line));
  EXPECT_FALSE(c.metadata(0, b.data(), b.size() - 1, &line));
  EXPECT_FALSE(c.metadata(2, b.data(), b.size(), &line));
  EXPECT_EQ(C::channel_of(0), 0);
  EXPECT_EQ(C::channel_of(34), 1);
  EXPECT_EQ(C::channel_of(1), -1);
}

}  // namespace
}  // namespace sim
