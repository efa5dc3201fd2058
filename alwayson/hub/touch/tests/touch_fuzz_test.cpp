// Random line bytes, fed in random slices, into the touch frame parser:
// nothing is read or written outside its buffer (the sanitizer build
// checks every access), and a complete frame lies inside what was buffered
// with both of its checks right. ZIV_FUZZ_SEEDS=N runs N seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "alwayson/hub/touch/touch_frame.h"

namespace {

int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 200;
}

TEST(TouchFuzz, ParserStaysInsideItsBufferAndOnlyYieldsCheckedFrames) {
    std::mt19937 g(35);
    for (int seed = 0; seed < seeds(); ++seed) {
        std::vector<uint8_t> line(g() % 2000);
        for (auto& b : line) b = uint8_t(g());
        // Plant real frames and markers with plausible lengths among the noise.
        for (size_t at = 0; at + 40 < line.size(); at += 40 + g() % 80) {
            if (g() % 2) {
                uint8_t payload[24];
                for (auto& b : payload) b = uint8_t(g());
                touch_frame_build(line.data() + at, 40, uint8_t(g()), uint8_t(g()), uint8_t(g()), 1, 0, payload,
                                  g() % 24);
            } else {
                line[at] = kTouchStart;
                line[at + 3] = 0;
                line[at + 4] = uint8_t(g() % 40);
            }
        }
        TouchFrameParser p;
        size_t at = 0;
        int guard = 0;
        while (at < line.size() && ++guard < 100000) {
            size_t n = std::min<size_t>(1 + g() % 64, line.size() - at);
            size_t taken = p.feed(line.data() + at, n);
            at += taken;
            for (;;) {
                TouchParse r = p.parse();
                if (r == TouchParse::kNeedMore) break;
                if (r == TouchParse::kComplete) {
                    ASSERT_LE(p.payloadLength() + kTouchFrameOverhead, p.buffered()) << "seed " << seed;
                    const uint8_t* f = p.frame();
                    const size_t body = p.payloadLength() + 2;
                    uint8_t header = 0, checked = 0;
                    for (size_t i = 0; i < kTouchHeaderBytes; ++i) header = uint8_t(header + f[i]);
                    for (size_t i = 0; i <= body; ++i) checked = uint8_t(checked + f[kTouchHeaderBytes + i]);
                    EXPECT_EQ(header, 0) << "seed " << seed;
                    EXPECT_EQ(checked, 0) << "seed " << seed;
                }
                size_t before = p.buffered();
                p.consume();
                ASSERT_LT(p.buffered(), before) << "seed " << seed;  // every verdict makes progress
            }
            if (taken == 0) p.clear();
        }
    }
}

}  // namespace
