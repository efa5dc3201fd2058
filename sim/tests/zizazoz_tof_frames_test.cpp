// The host model's reading of the time-of-flight channel's frames: a frame
// as the layouts give it passes, and each field set wrong is refused.
#include "sim/host/zizazoz_tof_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace sim {
namespace {

using Check = ZizazozTofFrameCheck;

// The two buffers of one delivery, handed over in this order: data, then metadata.
struct Frame {
    std::vector<uint8_t> data, meta;
};

// Frame `number` as the firmware hands it: side band, record, metadata
// of frame counter `counter`.
Frame good(uint32_t number, uint32_t counter, uint32_t stamp, uint16_t changes = 1) {
    // The data starts as 0xEE, not zero, so a good frame also shows that the bytes no field covers
    // are not looked at. The metadata starts as zero.
    Frame f{std::vector<uint8_t>(Check::kDataBytes, 0xEE), std::vector<uint8_t>(17344, 0)};
    uint8_t* d = f.data.data();
    std::memcpy(d, &stamp, 4);
    d[4] = static_cast<uint8_t>(number);
    d[5] = static_cast<uint8_t>(number >> 8);
    // The valid byte, then the flags. The cases below clear one bit of 0x8C at a time: 0x0C lacks
    // the modes bit, 0x84 is not whole.
    d[6] = 1;
    d[7] = 0x8C;
    d[12] = 0xE8;  // VBD 1000
    d[13] = 0x03;
    uint8_t* r = d + Check::kRecordAt;
    const uint32_t kind = 5;
    std::memcpy(r, &kind, 4);
    // The record's image is the check's own configuration with two places changed: the frame's
    // number and the exposure. A single other bit changed in it is refused.
    std::vector<uint8_t> config = Check::config();
    config[4] = static_cast<uint8_t>(number);
    // 96040 is 0x17728. The case "exposure not shortened" sets the low byte to 0xA0, which makes
    // it 96160.
    const uint32_t exposure = 96040;
    std::memcpy(&config[4 + 0x63c], &exposure, 4);
    std::memcpy(r + 4, config.data(), config.size());
    r[0x804] = 0;
    // The bank follows from the frame's number, so a frame given another number needs another bank
    // as well.
    r[0x805] = Check::bank(number);
    const uint16_t pll = Check::kPll;
    std::memcpy(r + 0x806, &pll, 2);
    const float bias = -19.75f;
    std::memcpy(r + 0x808, &bias, 4);
    std::memcpy(r + 0x80c, &changes, 2);
    uint8_t* m = f.meta.data();
    // The time code only has to be other than 0 here; each frame carries the same one.
    const uint64_t code = 0x1234567;
    std::memcpy(m + 4, &code, 8);
    std::memcpy(m + 12, &counter, 4);
    // The metadata names where its first section starts, and the channel, 5, is read at 458 from
    // there. Moving the section means moving both.
    const uint32_t section = 276;
    std::memcpy(m + 20, &section, 4);
    m[section + 458] = 5;
    return f;
}

// True only if the check took the group as its own and found it in order, so a false here does not
// tell which of the two failed. The last test calls delivery() itself where that matters.
bool deliver(Check& c, const Frame& f, std::string* line, uint32_t pin = Check::kPin,
             std::vector<uint32_t> pools = {Check::kDataPool, Check::kMetaPool}, uint64_t code = Check::kCode) {
    bool ok = false;
    const bool ours =
        c.delivery(pin, pools, {f.data, f.meta}, reinterpret_cast<const uint8_t*>(&code), sizeof code, &ok, line);
    return ours && ok;
}

TEST(ZizazozTofFrames, FramesInTheSequencesOrderPassAndCount) {
    Check c;
    std::string line;
    // The number runs 0 to 5 and starts again while the metadata counter goes on: the eighth frame
    // is number 1 with counter 17. The changes go from 1 to 2 at the fifth frame, so a count that
    // stays the same is accepted as well.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_TRUE(deliver(c, good(i % 6, 10 + i, 100 + i, static_cast<uint16_t>(1 + i / 4)), &line)) << line;
    EXPECT_EQ(c.frames(), 8u);
    // The whole line is compared, so each delivery must replace the text of the one before, not
    // add to it.
    EXPECT_EQ(line,
              "time-of-flight frame 1 at the host: bank 1, kind 5, PLL 800, SPAD bias -19.75 V, changes 2, "
              "metadata frame 17");
}

TEST(ZizazozTofFrames, EachFieldSetWrongIsRefused) {
    struct Case {
        const char* what;
        std::function<void(Frame&)> spoil;
    };
    // The cases' lambdas hold these two helpers by reference, so they have to live as long as the
    // table.
    const auto put16 = [](uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); };
    const auto putf = [](uint8_t* p, float v) { std::memcpy(p, &v, 4); };
    // Each row spoils one thing in a frame that would otherwise pass. The limits are met closely:
    // 1024 is the first value past 10 bits, and the short data lacks only the record's last byte.
    // The skipped frame keeps the counter and stamp that are due, so only its number is out of
    // order.
    const Case cases[] = {
        {"time stamp 0", [](Frame& f) { std::memset(f.data.data(), 0, 4); }},
        {"valid byte", [](Frame& f) { f.data[6] = 0; }},
        {"flags without the modes bit", [](Frame& f) { f.data[7] = 0x0C; }},
        {"flags not whole", [](Frame& f) { f.data[7] = 0x84; }},
        {"VBD 0", [](Frame& f) { f.data[12] = f.data[13] = 0; }},
        {"VBD past 10 bits", [&](Frame& f) { put16(&f.data[12], 1024); }},
        {"mismatch record", [](Frame& f) { f.data[Check::kRecordAt] = 0; }},
        {"a configuration byte", [](Frame& f) { f.data[Check::kRecordAt + 4 + 0x100] ^= 1; }},
        {"exposure not shortened", [](Frame& f) { f.data[Check::kRecordAt + 4 + 4 + 0x63c] = 0xA0; }},
        {"laser intensity", [](Frame& f) { f.data[Check::kRecordAt + 4 + 0x668 + 0x82] = 1; }},
        {"module byte", [](Frame& f) { f.data[Check::kRecordAt + 0x804] = 7; }},
        {"bank", [](Frame& f) { f.data[Check::kRecordAt + 0x805] = 3; }},
        {"PLL", [&](Frame& f) { put16(&f.data[Check::kRecordAt + 0x806], 300); }},
        {"bias below", [&](Frame& f) { putf(&f.data[Check::kRecordAt + 0x808], -23.5f); }},
        {"bias not a number", [&](Frame& f) { putf(&f.data[Check::kRecordAt + 0x808], __builtin_nanf("")); }},
        {"no change", [&](Frame& f) { put16(&f.data[Check::kRecordAt + 0x80c], 0); }},
        {"frame skipped", [](Frame& f) { f = good(3, 11, 101); }},
        {"metadata counter", [](Frame& f) { f.meta[12] = 12; }},
        {"metadata channel", [](Frame& f) { f.meta[276 + 458] = 4; }},
        {"metadata time code", [](Frame& f) { std::memset(&f.meta[4], 0, 8); }},
        {"short data", [](Frame& f) { f.data.resize(Check::kRecordAt + Check::kRecordBytes - 1); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Check c;
        std::string line;
        // The first frame sets where the sequence stands; number 1 with counter 11 is then the one
        // due.
        ASSERT_TRUE(deliver(c, good(0, 10, 100), &line)) << line;
        Frame f = good(1, 11, 101);
        k.spoil(f);
        EXPECT_FALSE(deliver(c, f, &line)) << line;
        // A refused frame is not counted.
        EXPECT_EQ(c.frames(), 1u);
    }
}

// After the host asks agile clocking (PLL 400, PRI pairs of 100) a frame
// may come at the new clock: its PLL, the PRI pair and the pulses that
// keep its time; the PLL never goes back, and a pair or pulses of another
// clock are refused. A request of another channel changes nothing.
TEST(ZizazozTofFrames, FramesAtTheNewClockPassOnceAgileClockingIsAsked) {
    // The first word is the channel and the fourth the PLL, followed by the PRI values.
    const std::vector<uint32_t> agile = {5, 0xFFFFFFFF, 9, 400, 100, 100, 100, 100, 100, 100, 100, 100};
    // Takes its frame by value and turns a good one into one at the new clock. The image starts 4
    // bytes into the record, after the kind; the PLL lies behind the image, so it is set from the
    // record's own start.
    const auto at_new_clock = [](Frame f, uint32_t frame, uint32_t exposure, uint8_t pri1 = 100) {
        uint8_t* image = &f.data[Check::kRecordAt + 4];
        image[0x668] = 1;
        image[0x668 + 4 + 2] = pri1;
        std::memcpy(image + 4 + 0x638, &frame, 4);
        std::memcpy(image + 4 + 0x63c, &exposure, 4);
        const uint16_t pll = 400;
        std::memcpy(&f.data[Check::kRecordAt + 0x806], &pll, 2);
        return f;
    };
    uint32_t frame = 0, exposure = 0;
    // The exposure keeps its share of the frame: 48020 / 50000 is 0.9604, and so is 36015 / 37500
    // in the old clock's row. That row is thus refused for its scale, not its ratio.
    Check::agile_pulses(Check::kPulses, 400, 100, 100, &frame, &exposure);
    EXPECT_NEAR(frame, 50000.0, 1.0);
    EXPECT_NEAR(exposure, 48020.0, 2.0);  // from its own frame pulses
    struct Case {
        const char* what;
        std::vector<uint32_t> request;
        Frame second;
        bool passes;
    };
    // While the exposure settles it may be short of 48020, but only so far: 44000 passes and 43000
    // does not. The last row sends the first row's frame and differs only in the channel asked.
    const Case cases[] = {
        {"at the new clock", agile, at_new_clock(good(1, 11, 101), 50000, 48020), true},
        {"its exposure settling", agile, at_new_clock(good(1, 11, 101), 50000, 44000), true},
        {"exposure too short", agile, at_new_clock(good(1, 11, 101), 50000, 43000), false},
        {"another pair", agile, at_new_clock(good(1, 11, 101), 50000, 48020, 90), false},
        {"pulses of the old clock", agile, at_new_clock(good(1, 11, 101), 37500, 36015), false},
        {"another channel asked",
         {4, 0xFFFFFFFF, 9, 400, 100, 100, 100, 100, 100, 100, 100, 100},
         at_new_clock(good(1, 11, 101), 50000, 48020),
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Check c;
        std::string line;
        ASSERT_TRUE(deliver(c, good(0, 10, 100), &line)) << line;
        // The request comes between the two frames: the first passes at the old clock, the second
        // is judged by what was asked.
        c.request(0x015D, k.request);
        EXPECT_EQ(deliver(c, k.second, &line), k.passes) << line;
    }
    // Once the new PLL came, the old one is refused.
    Check c;
    std::string line;
    // Asked before any frame came, so the very first may already be at the new clock.
    c.request(0x015D, agile);
    ASSERT_TRUE(deliver(c, at_new_clock(good(0, 10, 100), 50000, 48020), &line)) << line;
    EXPECT_NE(line.find(", at the new clock"), std::string::npos);
    // Its number, counter and stamp are the ones due; what is wrong is the clock.
    EXPECT_FALSE(deliver(c, good(1, 11, 101), &line)) << line;
}

// A group that is not the two buffers on the capture's sink input, or
// comes with another code, is refused; another channel's is not this
// check's.
TEST(ZizazozTofFrames, TheGroupAndItsCodeAreChecked) {
    const Frame f = good(0, 1, 1);
    std::string line;
    Check c;
    EXPECT_FALSE(deliver(c, f, &line, Check::kPin - 1));
    // The pools change places but the buffers do not.
    EXPECT_FALSE(deliver(c, f, &line, Check::kPin, {Check::kMetaPool, Check::kDataPool}));
    EXPECT_FALSE(deliver(c, f, &line, Check::kPin, {Check::kDataPool, Check::kMetaPool}, 11));
    bool ok = true;
    // Pool 139 is 4 * 34 + 3, one of channel 4's. Here the return value itself is looked at: false
    // says the group is not this check's.
    EXPECT_FALSE(c.delivery(Check::kPin, {136, 139}, {f.data, f.meta}, nullptr, 0, &ok, &line));
    // One check took all four groups, and none may have moved its count.
    EXPECT_EQ(c.frames(), 0u);
}

}  // namespace
}  // namespace sim
