// Random line bytes, fed in random slices, into the frame parser: nothing
// is read or written outside the buffer (the sanitizer build checks every
// access), a complete frame always lies inside what was received and
// carries a correct CRC. ZIV_FUZZ_SEEDS=N runs N seeds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "alwayson/hub/buses/baseband_packet.h"

namespace {

int seeds() {
    const char* n = std::getenv("ZIV_FUZZ_SEEDS");
    return n ? std::atoi(n) : 200;
}

TEST(BasebandFuzz, ParserStaysInsideItsBufferAndOnlyYieldsCheckedFrames) {
    std::mt19937 g(29);
    for (int seed = 0; seed < seeds(); ++seed) {
        std::vector<uint8_t> line(g() % 2000);
        for (auto& b : line) b = uint8_t(g());
        // Plant syncs with plausible lengths so parses go deep.
        for (size_t at = 0; at + 8 < line.size(); at += 20 + g() % 60)
            if (g() % 2)
                line[at] = 'O', line[at + 1] = 'C', line[at + 2] = 'P', line[at + 4] = uint8_t(g() % 40),
                line[at + 5] = 0;
        UartBasebandPacket256 p;
        size_t at = 0;
        int guard = 0;
        while (at < line.size() && ++guard < 100000) {
            size_t n = std::min<size_t>(1 + g() % 64, line.size() - at);
            at += p.receive(line.data() + at, n);
            for (;;) {
                BasebandParse r = p.parse();
                if (r == BasebandParse::kNeedMore) break;
                if (r == BasebandParse::kComplete) {
                    uint64_t total = p.payloadLength() + kBasebandFrameOverhead;
                    ASSERT_LE(total, p.capacity()) << "seed " << seed;
                    const uint8_t* f = p.frame();
                    EXPECT_EQ(baseband_crc16(f, total - 2), uint16_t(f[total - 2] | f[total - 1] << 8));
                }
                ASSERT_TRUE(p.consume()) << "seed " << seed;
            }
        }
    }
}

}  // namespace
