// The flash picture check: a lit picture must be brighter than the unlit
// one before it, in proportion to what the light added to the ramp.
#include "sim/host/zizazoz_flash_pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Check = sim::ZizazozFlashPictureCheck;
constexpr uint64_t kPeriodUs = 8333, kFirstStartUs = 380000;
constexpr uint32_t kHz = 24000000, kWidth = 64, kHeight = 32;

// Frame `frame`'s record, stamped at sensor frame `sensor`'s start.
std::vector<uint8_t> metadata(uint32_t frame, uint32_t sensor, uint16_t format = Check::kMetaFormat) {
    std::vector<uint8_t> b(17344, 0);
    b[0] = format & 0xFF, b[1] = format >> 8;
    std::memcpy(&b[Check::kFrameAt], &frame, 4);
    const uint32_t first = Check::kMetaHeaderBytes;
    std::memcpy(&b[20], &first, 4);
    std::memcpy(&b[first + Check::kTimestampHzAt], &kHz, 4);
    const uint64_t code = (kFirstStartUs + sensor * kPeriodUs) * (kHz / 1000000);
    std::memcpy(&b[Check::kTimeCodeAt], &code, 8);
    return b;
}

// A plane whose mean is `mean` to a hundredth: its pixels at the floor,
// or one above it, in the share the fraction gives.
std::vector<uint8_t> luma(double mean) {
    std::vector<uint8_t> p(kWidth * kHeight);
    const auto base = static_cast<uint8_t>(mean);
    const auto above = static_cast<size_t>((mean - base) * 100 + 0.5);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(base + ((i / 4) % 100 < above ? 1 : 0));
    return p;
}

bool deliver(Check& c, uint32_t frame, uint32_t sensor, double level, std::string* line) {
    const std::vector<uint8_t> m = metadata(frame, sensor), p = luma(level);
    return c.metadata(m.data(), m.size(), line) && c.picture(p.data(), p.size(), kWidth, kHeight, line);
}

// What a light adds to the ramp's mean: all of it below the top, the
// clipped part taken out above; a light past the top lifts every code to it.
TEST(FlashPictures, TheRampsRiseTakesItsClippedTopOut) {
    EXPECT_DOUBLE_EQ(Check::ramp_rise(0), 0.0);
    EXPECT_NEAR(Check::ramp_rise(12), 11.9238, 1e-4);
    EXPECT_NEAR(Check::ramp_rise(240), 211.7578, 1e-4);
    EXPECT_NEAR(Check::ramp_rise(5000), 511.5, 1e-9);  // every code at 1023
}

// Lit frames of 12 and 240 codes whose pictures rise as the ramp does
// pass; a lit picture no brighter, one out of proportion, a picture
// without its metadata, a record of another format are refused.
TEST(FlashPictures, ALitPictureRisesInProportionToItsLight) {
    struct Case {
        const char* what;
        double preflash, flash;  // the lit pictures' levels over an unlit 100
        bool ok;
    };
    // 0.2 luma a code: 12 codes give 2.38, 240 give 42.35.
    for (const Case& c : {Case{"in proportion", 102.38, 142.35, true}, Case{"not brighter", 100, 142.35, false},
                          Case{"out of proportion", 102.38, 141.5, false}}) {
        Check k;
        for (uint32_t i = 0; i < 6; ++i)
            k.sensor_frame(i, kFirstStartUs + i * kPeriodUs, i == 2 ? 12 : i == 4 ? 240 : 0);
        std::string line;
        bool ok = deliver(k, 0, 0, 100, &line) && deliver(k, 1, 1, 100, &line);
        ok = ok && deliver(k, 2, 2, c.preflash, &line) && deliver(k, 3, 3, 100, &line);
        ok = ok && deliver(k, 4, 4, c.flash, &line);
        EXPECT_EQ(ok, c.ok) << c.what << ": " << line;
    }
    Check k;
    k.sensor_frame(0, kFirstStartUs, 0);
    std::string line;
    const std::vector<uint8_t> p = luma(100), other = metadata(0, 0, 0x0D0B);
    EXPECT_FALSE(k.picture(p.data(), p.size(), kWidth, kHeight, &line)) << line;
    EXPECT_FALSE(k.metadata(other.data(), other.size(), &line)) << line;
    EXPECT_FALSE(k.picture(p.data(), p.size(), kWidth, kHeight, &line)) << "a refused record names no frame";
    const std::vector<uint8_t> m = metadata(0, 0);
    EXPECT_TRUE(k.metadata(m.data(), m.size(), &line));
    EXPECT_FALSE(k.picture(p.data(), p.size() - 1, kWidth, kHeight, &line)) << "a plane short of its size";
}

}  // namespace
