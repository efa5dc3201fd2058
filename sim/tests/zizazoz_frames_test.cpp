// The driver's checks of a streamed frame and of a still on their own: a
// host metadata buffer, a raw frame and a still delivery laid here from
// the layouts pass, and each field one off fails, so a firmware that
// numbers, lays out, packs or delivers a frame wrongly cannot pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/host/zizazoz_frames.h"
#include "sim/host/zizazoz_still.h"

namespace {

using sim::ZizazozFrameCheck;
constexpr uint32_t kRate = 6400, kBytes = 17344;

std::vector<uint8_t> metadata_of(uint32_t frame) {
    std::vector<uint8_t> b(kBytes, 0xEE);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 0x0A, b[1] = 0x0D;
    put32(12, frame);
    put32(16, 64);
    uint32_t at = 276;
    for (uint32_t n = 0; n < 64; ++n) {
        const bool on = n <= 4 || (n >= 6 && n <= 10) || n == 29;
        put32(20 + 4 * n, on ? at : 0);
        if (on) at += 100;
    }
    put32(276 + 48, kRate);
    put32(276 + 504, frame + 1);  // the group's tag, unsynchronised
    // The window: the whole frame as crop (624, and 404 with its size
    // twice) and as readout region (492).
    const uint16_t whole[6] = {0, 0, 640, 480, 640, 480};
    std::memcpy(&b[276 + 624], whole, 8);
    std::memcpy(&b[276 + 404], whole, 12);
    std::memcpy(&b[276 + 492], whole, 8);
    put32(276 + 376, 64);  // the sensor's black level, at its raw bits
    // The mode words: a zero word, a frame as captured of 10 bits, no HDR
    // (unit gain), and the white level's scale over that pedestal,
    // 1024 x 256 / (1024 - 64).
    put32(276 + 12, 0);
    b[276 + 43] = 0, b[276 + 45] = 10, b[276 + 461] = 0;
    const uint16_t unity = 256, scale = 273;
    std::memcpy(&b[276 + 386], &unity, 2);
    std::memcpy(&b[276 + 388], &scale, 2);
    // Channel 0's unbinned mode 0 with none of its values given.
    put32(276 + 28, 0);
    put32(276 + 340, 0);
    std::memset(&b[276 + 344], 0, 24);
    put32(276 + 458, 0);
    put32(276 + 300 + 2736, 0);  // section 3's focus mode: idle
    // Its time-of-flight words: off, at 0 mm, no blind spot.
    std::memset(&b[276 + 300 + ZizazozFrameCheck::kAfTofWordsAt], 0, 24);
    return b;
}

// The sensor mode names the section's binning and HDR, and its six values
// are what the host gave that mode of the channel, in the order sent, a
// value left 0 mode 0's: each mode or value off fails.
TEST(FrameCheck, TheSensorModeCarriesTheValuesTheHostGaveIt) {
    sim::ZizazozFrameCheck c(kRate);
    const uint32_t noise[4] = {11, 12, 13, 14}, iso[2] = {15, 16}, binnedNoise[4] = {31, 0, 33, 0};
    c.sensor_mode_sent(0, 0, 0, noise, 4);
    c.sensor_mode_sent(0, 0, 4, iso, 2);
    c.sensor_mode_sent(0, 3, 0, binnedNoise, 4);
    c.sensor_mode_sent(1, 0, 4, iso, 2);
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    const auto with = [&](uint32_t frame, uint32_t mode, std::array<uint32_t, 6> v) {
        auto b = metadata_of(frame);
        put32(b, 276 + 340, mode);
        for (uint32_t i = 0; i < 6; ++i) put32(b, 276 + 344 + 4 * i, v[i]);
        return b;
    };
    struct Case {
        const char* what;
        uint32_t mode;
        std::array<uint32_t, 6> values;
        bool binned, hdr, ok;
    };
    const Case cases[] = {
        {"mode 0 as sent", 0, {11, 12, 13, 14, 15, 16}, false, false, true},
        {"mode 3 with mode 0's values where it has none", 3, {31, 12, 33, 14, 15, 16}, true, false, true},
        {"mode 3 without mode 0's fallback", 3, {31, 0, 33, 0, 0, 0}, true, false, false},
        {"the middle noise words swapped", 0, {11, 12, 14, 13, 15, 16}, false, false, false},
        {"the ISO pair missing", 0, {11, 12, 13, 14, 0, 0}, false, false, false},
        {"a binned mode without binning factors", 3, {31, 12, 33, 14, 15, 16}, false, false, false},
        {"a mode past the table", 13, {0, 0, 0, 0, 0, 0}, true, false, false},
        {"an HDR frame not in mode 10", 0, {11, 12, 13, 14, 15, 16}, false, true, false},
        {"mode 10 on a frame without HDR", 10, {11, 12, 13, 14, 15, 16}, false, false, false},
    };
    uint32_t frame = 1;
    for (const Case& k : cases) {
        auto b = with(frame++, k.mode, k.values);
        if (k.binned) b[276 + 28] = 1;
        b[276 + 461] = k.hdr ? 1 : 0;
        std::string line;
        EXPECT_EQ(c.host_metadata(b.data(), b.size(), &line), k.ok) << k.what << ": " << line;
    }
    // Another channel's values are its own.
    auto other = with(frame++, 0, {0, 0, 0, 0, 15, 16});
    put32(other, 276 + 458, 1);
    std::string line;
    EXPECT_TRUE(c.host_metadata(other.data(), other.size(), &line)) << line;
    EXPECT_NE(line.find(", sensor mode 0 values 0 0 0 0 15 16"), std::string::npos) << line;
}

// Section 3's focus-mode code is told; a code no mode has, a
// time-of-flight word out of its range, or a section that does not fit the
// buffer, is refused.
TEST(FrameCheck, TheAFSectionsFocusModeIsToldAndAnUnknownOneRefused) {
    sim::ZizazozFrameCheck c(kRate);
    std::string line;
    auto scan = metadata_of(1);
    std::memset(&scan[276 + 300 + 2736], 0, 4);
    scan[276 + 300 + 2736] = 1;
    EXPECT_TRUE(c.host_metadata(scan.data(), scan.size(), &line)) << line;
    EXPECT_NE(line.find("af mode 1"), std::string::npos) << line;
    auto unknown = metadata_of(2);
    unknown[276 + 300 + 2736] = 9;
    EXPECT_FALSE(c.host_metadata(unknown.data(), unknown.size(), &line)) << line;
    auto tof = metadata_of(4);  // a time-of-flight enable word that is no flag
    tof[276 + 300 + ZizazozFrameCheck::kAfTofWordsAt] = 2;
    EXPECT_FALSE(c.host_metadata(tof.data(), tof.size(), &line)) << line;
    EXPECT_NE(line.find("time-of-flight words out of range"), std::string::npos) << line;
    auto outside = metadata_of(3);
    const uint32_t late = kBytes - 100;  // section 3 with too little room behind it
    std::memcpy(&outside[20 + 4 * 3], &late, 4);
    EXPECT_FALSE(c.host_metadata(outside.data(), outside.size(), &line)) << line;
}

// Four 14-bit pixels in seven bytes: the high bytes, then the low six bits
// of each, the first lowest.
std::vector<uint8_t> raw_frame(uint32_t frame) {
    std::vector<uint8_t> b(ZizazozFrameCheck::kRawBytes, 0);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            const uint32_t v = (x == 0 && y == 0 ? frame & 0x3FF : (x + y) & 0x3FF) << 4;
            uint8_t* g = &b[size_t{y} * ZizazozFrameCheck::kStride + x / 4 * 7];
            g[x % 4] = static_cast<uint8_t>(v >> 6);
            const uint32_t bit = 6 * (x % 4);
            for (uint32_t k = 0; k < 6; ++k)
                if (v >> k & 1) g[4 + (bit + k) / 8] |= static_cast<uint8_t>(1u << ((bit + k) % 8));
        }
    return b;
}

TEST(FrameCheck, HostMetadataOfRisingFramesPassesAndEachFieldOffFails) {
    ZizazozFrameCheck c(kRate);
    std::string line;
    auto m0 = metadata_of(7), m1 = metadata_of(8);
    EXPECT_TRUE(c.host_metadata(m0.data(), m0.size(), &line)) << line;
    EXPECT_TRUE(c.host_metadata(m1.data(), m1.size(), &line)) << line;
    const std::vector<std::function<void(std::vector<uint8_t>&)>> faults = {
        [](auto& b) { b[0] = 0x0B; },                              // format
        [](auto& b) { b[12] = 10; },                               // frame 10 after 8: one skipped
        [](auto& b) { b[16] = 63; },                               // section count
        [](auto& b) { b[21] = 0; },                                // section 0 inside the header
        [](auto& b) { std::memset(&b[24], 0, 4), b[24] = 0x10; },  // section 1 before section 0
        [](auto& b) { b[276 + 48] = 1; },                          // the rate
        [](auto& b) { std::memset(&b[276 + 504], 0xEE, 4); },      // the sync word never written
        [](auto& b) { b[276 + 504] = 9; },                         // the tag of the frame before
        [](auto& b) { b[276 + 507] = 0x80; },                      // synchronised, in no such session
        [](auto& b) { b[276 + 507] = 2; },                         // a group of two cameras
        [](auto& b) { b[276 + 624] = 2; },                         // a crop no one asked for
        [](auto& b) { b[276 + 494 + 2] = 0x40; },                  // a narrower readout region
        [](auto& b) { b[276 + 412] = 0; },                         // the crop's size again, wrong
        [](auto& b) { b[276 + 376] = 0, b[276 + 377] = 0x10; },    // the pedestal at 16 bits, not raw
        [](auto& b) { b[276 + 376] = 0; },                         // no black level
        [](auto& b) { b[276 + 12] = 1; },                          // the mode's zero word set
        [](auto& b) { b[276 + 43] = 3; },                          // a capture kind no frame has
        [](auto& b) { b[276 + 388] = 0; },                         // the white level's scale off
        [](auto& b) { b[276 + 386] = 0, b[276 + 387] = 2; },       // an HDR gain without HDR
        [](auto& b) { b[276 + 461] = 2; },                         // an HDR byte that is no flag
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        ZizazozFrameCheck f(kRate);
        auto a = metadata_of(8);
        ASSERT_TRUE(f.host_metadata(a.data(), a.size(), &line));
        auto b = metadata_of(9);
        faults[i](b);
        EXPECT_FALSE(f.host_metadata(b.data(), b.size(), &line)) << "fault " << i << ": " << line;
    }
    EXPECT_FALSE(c.host_metadata(m1.data(), 300, &line));
    auto alone = metadata_of(9);
    alone[276 + 507] = 1;  // the camera alone is a group of one
    EXPECT_TRUE(c.host_metadata(alone.data(), alone.size(), &line)) << line;
}

// Section 2 (at 476 in Metadata's layout): exposure in us at 0, gain at 4,
// the four bracketing bytes at 12 (bracketed, index, first, last; all 0
// outside a bracket).
// The digital gains go with it: the sensor's unit gain at 8 and the ISP's
// at 5256, through the white level's 273 at 6 and 5252.
void exposure_of(std::vector<uint8_t>& b, uint32_t us, uint16_t gain, std::array<uint8_t, 4> bracket = {}) {
    std::memcpy(&b[476], &us, 4);
    std::memcpy(&b[480], &gain, 2);
    std::memcpy(&b[476 + 12], bracket.data(), 4);
    const uint16_t effective = 273, sensor = 256;
    const uint32_t product = 273, isp = 256;
    std::memcpy(&b[476 + 6], &effective, 2);
    std::memcpy(&b[476 + 8], &sensor, 2);
    std::memcpy(&b[476 + 5252], &product, 4);
    std::memcpy(&b[476 + 5256], &isp, 4);
}

// A bracket frame's metadata names its index and marks; bytes outside
// their form (a bracket byte past 1, an index or mark without it, an
// index past 11, a flag past 1) are wrong.
TEST(FrameCheck, BracketFramesNameTheirIndex) {
    const struct {
        std::array<uint8_t, 4> bytes;
        bool ok;
        const char* named;
    } cases[] = {
        {{0, 0, 0, 0}, true, nullptr},        {{1, 0, 1, 0}, true, ", bracket 0 first,"},
        {{1, 1, 0, 0}, true, ", bracket 1,"}, {{1, 11, 0, 1}, true, ", bracket 11 last,"},
        {{0, 1, 0, 0}, false, nullptr},  // an index without the bracketed byte
        {{0, 0, 1, 0}, false, nullptr},       {{2, 1, 0, 0}, false, nullptr},
        {{1, 12, 0, 0}, false, nullptr},      {{1, 2, 2, 0}, false, nullptr},
        {{1, 2, 0, 7}, false, nullptr},
    };
    for (const auto& e : cases) {
        ZizazozFrameCheck c(kRate);
        std::string line;
        auto m = metadata_of(1);
        c.sensor_applied(1, 10000, 0x200);
        exposure_of(m, 10000, 0x200, e.bytes);
        EXPECT_EQ(c.host_metadata(m.data(), m.size(), &line), e.ok) << line;
        if (e.named) {
            EXPECT_NE(line.find(e.named), std::string::npos) << line;
        } else if (e.ok) {
            EXPECT_EQ(line.find(", bracket "), std::string::npos) << line;
        }
    }
}

// The exposure section's detections: once the host scripted faces and
// bodies, a filled section (0x0A 1) names them (counts at 0x175, 0x176,
// face records at 0x178, body boxes at 0x1D8, in pixels of the frame) and
// the frame's detection id; a count, a box or an identity off fails, as
// do a section that names none of a scripted frame's faces and one marked
// filled that still holds the lent buffer's fill.
TEST(FrameCheck, ScriptedDetectionsMustReachTheExposureSection) {
    // Section 2 past section 0's fields, grown to hold its detections: the
    // sections after it move on.
    constexpr uint32_t kAt = 1000, kNext = 576, kShift = 2200;
    const auto laid = [&](uint32_t frame, std::function<void(uint8_t*)> edit) {
        auto m = metadata_of(frame);
        std::memmove(&m[kNext + kShift], &m[kNext], kBytes - kNext - kShift);
        for (uint32_t n = ZizazozFrameCheck::kExposureSection; n < 64; ++n) {
            uint32_t at;
            std::memcpy(&at, &m[20 + 4 * n], 4);
            if (at) at = n == ZizazozFrameCheck::kExposureSection ? kAt : at + kShift;
            std::memcpy(&m[20 + 4 * n], &at, 4);
        }
        uint8_t* s = &m[kAt];
        std::memset(s, 0, 0x698);  // past the AE mode word
        s[0x0A] = 1;
        s[0x174] = static_cast<uint8_t>(frame);
        s[0x175] = 2, s[0x176] = 1;
        const int16_t face0[4] = {64, 120, 32, 48}, face1[4] = {320, 240, 64, 96}, body[4] = {0, 96, 192, 384};
        std::memcpy(s + 0x178, face0, 8), s[0x178 + 8] = 3, s[0x178 + 9] = 1;
        std::memcpy(s + 0x184, face1, 8), s[0x184 + 8] = 0x05, s[0x184 + 9] = 1;  // identity 0x105's low byte
        std::memcpy(s + 0x1D8, body, 8);
        edit(s);
        return m;
    };
    ZizazozFrameCheck c(kRate);
    std::string line;
    auto before = laid(1, [](uint8_t*) {});  // nothing scripted yet: told, not checked
    EXPECT_TRUE(c.host_metadata(before.data(), before.size(), &line)) << line;
    EXPECT_NE(line.find("ae faces 2 bodies 1"), std::string::npos) << line;
    c.script_detections(2, false, {{0.1f, 0.25f, 0.05f, 0.1f, 3}, {0.5f, 0.5f, 0.1f, 0.2f, 0x105}});
    c.script_detections(2, true, {{0.0f, 0.2f, 0.3f, 0.8f, 9}});
    struct Case {
        const char* what;
        std::function<void(uint8_t*)> edit;
        bool ok;
    } cases[] = {
        {"as scripted", [](uint8_t*) {}, true},
        {"a face short", [](uint8_t* s) { s[0x175] = 1; }, false},
        {"no body", [](uint8_t* s) { s[0x176] = 0; }, false},
        {"a face one pixel over", [](uint8_t* s) { s[0x178] = 65; }, false},
        {"another identity", [](uint8_t* s) { s[0x184 + 8] = 6; }, false},
        {"not frontal", [](uint8_t* s) { s[0x178 + 9] = 0; }, false},
        {"the body's height off", [](uint8_t* s) { s[0x1D8 + 6] = 0; }, false},
        {"another frame's detections", [](uint8_t* s) { s[0x174] = 0; }, false},
        {"a section not filled", [](uint8_t* s) { s[0x0A] = 0, s[0x175] = 0; }, true},
        // A frame the core did not run on: only the capture's words written.
        {"filled but as lent", [](uint8_t* s) { std::memset(s + 0x10, 0xEE, 0x208); }, false},
        {"the flicker word as lent", [](uint8_t* s) { std::memset(s + 0x14, 0xEE, 4); }, false},
    };
    uint32_t frame = 2;
    for (const auto& e : cases) {
        auto m = laid(frame++, e.edit);
        EXPECT_EQ(c.host_metadata(m.data(), m.size(), &line), e.ok) << e.what << ": " << line;
    }
}

TEST(FrameCheck, EachFrameMustNameTheExposureTheSensorApplied) {
    ZizazozFrameCheck c(kRate);
    std::string line;
    auto unnamed = metadata_of(1), named = metadata_of(2), stale = metadata_of(3), gain_off = metadata_of(4),
         none = metadata_of(5);
    c.sensor_applied(1, 40000, 0x100);
    c.sensor_applied(2, 10000, 0x200);
    c.sensor_applied(3, 10000, 0x200);
    c.sensor_applied(4, 10000, 0x200);
    exposure_of(unnamed, 0, 0);  // the first frames too carry the exposure they were taken with
    EXPECT_FALSE(c.host_metadata(unnamed.data(), unnamed.size(), &line)) << line;
    EXPECT_EQ(c.exposure_named(), 0u);
    exposure_of(named, 10000, 0x200);
    EXPECT_TRUE(c.host_metadata(named.data(), named.size(), &line)) << line;
    EXPECT_EQ(c.exposure_named(), 1u);
    exposure_of(stale, 0, 0);
    EXPECT_FALSE(c.host_metadata(stale.data(), stale.size(), &line)) << line;
    exposure_of(gain_off, 10000, 0x100);
    EXPECT_FALSE(c.host_metadata(gain_off.data(), gain_off.size(), &line)) << line;
    exposure_of(none, 1, 1);  // a frame the sensor reported nothing of
    EXPECT_TRUE(c.host_metadata(none.data(), none.size(), &line)) << line;
    ZizazozFrameCheck d(kRate);
    auto wrong = metadata_of(1);
    d.sensor_applied(1, 10000, 0x200);
    exposure_of(wrong, 9980, 0x200);
    EXPECT_FALSE(d.host_metadata(wrong.data(), wrong.size(), &line)) << line;
    auto outside = metadata_of(2);
    d.sensor_applied(2, 10000, 0x200);
    std::memset(&outside[28], 0xFF, 4);  // section 2's offset beyond the buffer
    EXPECT_FALSE(d.host_metadata(outside.data(), outside.size(), &line)) << line;
    // The digital gains off: the white level missing at 6 or 5252, no
    // sensor gain at 8, no ISP gain.
    const std::vector<std::function<void(std::vector<uint8_t>&)>> gains = {
        [](auto& b) { b[476 + 6] = 0, b[476 + 7] = 1; },
        [](auto& b) { b[476 + 5252] = 0, b[476 + 5253] = 1; },
        [](auto& b) { b[476 + 8] = 0, b[476 + 9] = 0; },
        [](auto& b) { std::memset(&b[476 + 5256], 0, 4); },
    };
    for (size_t i = 0; i < gains.size(); ++i) {
        ZizazozFrameCheck e(kRate);
        auto m = metadata_of(1);
        e.sensor_applied(1, 10000, 0x200);
        exposure_of(m, 10000, 0x200);
        EXPECT_TRUE(e.host_metadata(m.data(), m.size(), &line)) << line;
        auto f = metadata_of(2);
        e.sensor_applied(2, 10000, 0x200);
        exposure_of(f, 10000, 0x200);
        gains[i](f);
        EXPECT_FALSE(e.host_metadata(f.data(), f.size(), &line)) << "fault " << i << ": " << line;
    }
}

TEST(FrameCheck, RawFramesOfTheRampPassAndAWrongPixelOrPackingFails) {
    ZizazozFrameCheck c(kRate);
    std::string line;
    auto f0 = raw_frame(3), f1 = raw_frame(4);
    EXPECT_EQ(ZizazozFrameCheck::pixel(f0.data(), 5, 7), 12u << 4);
    EXPECT_TRUE(c.raw(f0.data(), f0.size(), 0xEE, &line)) << line;
    EXPECT_TRUE(c.raw(f1.data(), f1.size(), 0xEE, &line)) << line;
    std::vector<uint8_t> untouched(ZizazozFrameCheck::kRawBytes, 0xEE);
    EXPECT_TRUE(c.raw(untouched.data(), untouched.size(), 0xEE, &line));
    EXPECT_EQ(line, "raw buffer: not written");
    auto again = raw_frame(4);  // the same frame twice
    EXPECT_FALSE(c.raw(again.data(), again.size(), 0xEE, &line));
    ZizazozFrameCheck d(kRate);
    auto wrong = raw_frame(5);
    wrong[ZizazozFrameCheck::kStride * 240 + 320 / 4 * 7] ^= 1;  // one high byte
    EXPECT_FALSE(d.raw(wrong.data(), wrong.size(), 0xEE, &line));
    auto unpacked = raw_frame(5);
    std::memmove(&unpacked[2], &unpacked[0], 100);  // the first line shifted: another packing
    EXPECT_FALSE(d.raw(unpacked.data(), unpacked.size(), 0xEE, &line));
    EXPECT_FALSE(d.raw(f0.data(), 1000, 0xEE, &line));
    // Frames the history held come home late: any order, each once.
    ZizazozFrameCheck h(kRate);
    h.set_history(true);
    auto f5 = raw_frame(5), f2 = raw_frame(2);
    EXPECT_TRUE(h.raw(f5.data(), f5.size(), 0xEE, &line)) << line;
    EXPECT_TRUE(h.raw(f2.data(), f2.size(), 0xEE, &line)) << line;
    EXPECT_FALSE(h.raw(f5.data(), f5.size(), 0xEE, &line)) << line;
    EXPECT_FALSE(c.raw(f0.data(), f0.size(), 0xEE, &line));  // without history, late is out of order
}

// ---- a still from the frame history ----

using sim::ZizazozStillCheck;
constexpr uint32_t kCh = 4, kStillFrame = 6;

// A still as the layouts give it: picture (two planes), its host metadata
// (the frame's, input section marked a still, main image), its raw frame;
// on pin 44 with frame number, size and the cameras in sync.
struct Still {
    std::vector<ZizazozStillCheck::Buffer> group;
    uint8_t metadata[12] = {};
    uint32_t bytes = 12, pin = 44;
    Still() {
        auto meta = metadata_of(kStillFrame);
        meta.resize(276 + 780 + 100, 0);
        meta[276 + 43] = 1;
        std::memset(&meta[276 + 748], 0, 4);
        group = {{kCh * 34 + 7, 2, {std::vector<uint8_t>(640 * 480, 0x10), std::vector<uint8_t>(640 * 240, 0x80)}},
                 {kCh * 34 + 8, 1, {meta}},
                 {kCh * 34 + 3, 1, {raw_frame(kStillFrame)}}};
        const uint32_t frame = kStillFrame, bank = 1;
        const uint16_t w = 640, h = 480;
        std::memcpy(metadata, &frame, 4);
        std::memcpy(metadata + 4, &w, 2);
        std::memcpy(metadata + 6, &h, 2);
        std::memcpy(metadata + 8, &bank, 4);
    }
};

// A depth the history cannot hold is refused, which the driver expects;
// a depth it holds must be taken.
TEST(StillCheck, ADepthPastTheHistorysCapacityMustBeRefused) {
    using C = ZizazozStillCheck;
    std::string line;
    EXPECT_EQ(C::expected_status(C::kDepthSet, {4, 16}), 0);
    EXPECT_EQ(C::expected_status(C::kDepthSet, {4, 17}), 1);
    EXPECT_EQ(C::expected_status(C::kDepthSet, {4, 0x20011}), 1);  // the selection in the upper half
    EXPECT_EQ(C::expected_status(C::kCaptureNow, {4, 17}), 0);
    EXPECT_TRUE(C::answer(C::kDepthSet, 1024, 1024, 1, &line, 1)) << line;
    EXPECT_EQ(line.find("WRONG"), std::string::npos);
    EXPECT_FALSE(C::answer(C::kDepthSet, 1024, 1024, 0, &line, 1));  // taken though too deep
    EXPECT_FALSE(C::answer(C::kDepthSet, 1024, 1024, 1, &line, 0));  // refused though it fits
}

TEST(StillCheck, AStillAskedForPassesOnceAndEachFieldOffFails) {
    std::string line;
    EXPECT_TRUE(ZizazozStillCheck::answer(0x12A, 1024, 1024, 0, &line)) << line;
    EXPECT_FALSE(ZizazozStillCheck::answer(0x12A, 1024, 1024, 1, &line));  // failed
    EXPECT_FALSE(ZizazozStillCheck::answer(0x12A, 8, 1024, 0, &line));     // short of the room
    auto run = [](const Still& s, ZizazozStillCheck& c) {
        ZizazozFrameCheck frames(kRate);
        uint32_t frame = 0;
        std::vector<std::string> lines;
        const bool ok = c.delivery(kCh, s.pin, s.group, s.metadata, s.bytes, frames, &frame, &lines);
        return ok && frame == kStillFrame;
    };
    {
        ZizazozStillCheck c;
        c.asked(5, 7);
        EXPECT_TRUE(ZizazozStillCheck::is_still(Still().group));
        EXPECT_TRUE(run(Still(), c));
        EXPECT_EQ(c.owed(), 0u);
        EXPECT_FALSE(run(Still(), c));  // one asked, one given
    }
    const std::vector<std::function<void(Still&)>> faults = {
        [](Still& s) { s.pin = 40; },                         // the grouped preview pin
        [](Still& s) { std::swap(s.group[0], s.group[1]); },  // the picture not first
        [](Still& s) { s.group.pop_back(); },                 // no raw frame
        [](Still& s) { s.group[1].pool = kCh * 34 + 0; },     // the preview's host metadata
        [](Still& s) { s.bytes = 8; },                        // metadata cut short
        [](Still& s) { s.metadata[0] = 9; },                  // a frame not asked for
        [](Still& s) { s.metadata[4] = 0; },                  // another width
        [](Still& s) { s.metadata[8] = 2; },                  // two cameras in sync for one camera's still
        [](Still& s) {
            std::fill(s.group[0].planes[1].begin(), s.group[0].planes[1].end(), 0xEE);
        },                                                                      // chroma unwritten
        [](Still& s) { s.group[0].blocks = 1, s.group[0].planes.pop_back(); },  // one plane
        [](Still& s) { s.group[1].planes[0][12] = 5; },                         // host metadata of another frame
        [](Still& s) { s.group[1].planes[0][276 + 43] = 0; },                   // not marked a still
        [](Still& s) { s.group[1].planes[0][276 + 748] = 1; },                  // the sifr image
        [](Still& s) { s.group[1].planes[0].resize(600); },                     // too short for its input section
        [](Still& s) { std::memset(&s.group[1].planes[0][20], 0xFF, 4); },      // section 0 past the buffer
        [](Still& s) { s.group[2].planes[0] = raw_frame(kStillFrame - 1); },    // the raw frame of another
    };
    {
        // A retained still leaves its raw frame in history: two buffers.
        ZizazozStillCheck c;
        c.asked(5, 7, true);
        Still s;
        EXPECT_FALSE(run(s, c));
        c.asked(5, 7, true);
        s.group.pop_back();
        EXPECT_TRUE(run(s, c));
    }
    for (size_t i = 0; i < faults.size(); ++i) {
        ZizazozStillCheck c;
        c.asked(5, 7);
        Still s;
        faults[i](s);
        EXPECT_FALSE(run(s, c)) << "fault " << i;
    }
}

}  // namespace

namespace {

// A host metadata buffer with its statistics section at 1,280: a header
// (size, AWB windows 0 and 2 enabled, AWB active, misc offset 82,048, the
// colour histogram on) and window slots behind the misc parts and the
// landing area.
std::vector<uint8_t> with_stats(uint32_t frame, uint32_t total) {
    constexpr uint32_t kAt = 1280, kMisc = 82048;
    std::vector<uint8_t> b(kAt + 120000, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); };
    put32(12, frame);
    put32(20 + 4 * 11, kAt);
    const size_t h = kAt;
    put32(h + 0, total);
    put32(h + 36 + 0, 640u << 16 | 480);
    put32(h + 36 + 8, 320u << 16 | 240);
    b[h + 140] = 1, b[h + 142] = 1, b[h + 166] = 1;
    put32(h + 16272, kMisc);
    put16(h + 172, 1);  // colour histogram: 16,384 bytes before the landing area
    for (uint32_t i : {0u, 2u}) {
        const size_t s = h + kMisc + 16384 + 4544 + 96 * i;
        put32(s, 1000 + i), put32(s + 16, 2000 + i), put32(s + 32, 3000 + i), put32(s + 48, 76800);
    }
    return b;
}

TEST(FrameCheck, StatisticsSectionWindowsAreReadFromTheirSlots) {
    ZizazozFrameCheck check(kRate);
    std::vector<std::string> lines;
    std::vector<uint8_t> b = with_stats(7, 110000);
    EXPECT_TRUE(check.stats(b.data(), b.size(), &lines));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "stats: frame 7: section at 1280, size 110000, awb active 1, awb windows 0:(640 << 16) | 480 2:(320 << "
              "16) | 240");
    EXPECT_EQ(lines[1], "stats: frame 7 awb[0] R 1000 G 2000 B 3000 N 76800");
    EXPECT_EQ(lines[2], "stats: frame 7 awb[2] R 1002 G 2002 B 3002 N 76800");
    // No section: nothing to say.
    lines.clear();
    std::vector<uint8_t> none = with_stats(7, 110000);
    std::memset(&none[20 + 44], 0, 4);
    EXPECT_TRUE(check.stats(none.data(), none.size(), &lines));
    EXPECT_TRUE(lines.empty());
    // Statistics past the buffer, a section off its 64-byte boundary, a
    // window slot past the statistics' size.
    for (auto wrong : std::vector<std::function<void(std::vector<uint8_t>&)>>{[](std::vector<uint8_t>& x) {
                                                                                  uint32_t t = 200000;
                                                                                  std::memcpy(&x[1280], &t, 4);
                                                                              },
                                                                              [](std::vector<uint8_t>& x) {
                                                                                  uint32_t at = 1284;
                                                                                  std::memcpy(&x[20 + 44], &at, 4);
                                                                              },
                                                                              [](std::vector<uint8_t>& x) {
                                                                                  uint32_t t = 103000;
                                                                                  std::memcpy(&x[1280], &t, 4);
                                                                              }}) {
        std::vector<uint8_t> w = with_stats(7, 110000);
        wrong(w);
        lines.clear();
        EXPECT_FALSE(check.stats(w.data(), w.size(), &lines));
    }
}

// The tile grid from the header (region 188-198, offset 16,288, the area's
// size 16,292): told with the section, refused when its records (64 bytes
// a tile) would pass the statistics or the area the header gives them.
TEST(FrameCheck, StatisticsSectionTilesAreTheHeadersGrid) {
    ZizazozFrameCheck check(kRate);
    auto tiled = [](uint16_t across, uint16_t down, uint32_t area) {
        std::vector<uint8_t> b = with_stats(7, 110000);
        const uint16_t grid[6] = {576, 416, across, down, 32, 32};
        std::memcpy(&b[1280 + 188], grid, sizeof grid);
        const uint32_t at[2] = {16512, area};
        std::memcpy(&b[1280 + 16288], at, sizeof at);
        return b;
    };
    std::vector<std::string> lines;
    std::vector<uint8_t> b = tiled(32, 32, 65536);
    EXPECT_TRUE(check.stats(b.data(), b.size(), &lines));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines[0].find("; tiles 32 x 32 of 576 x 416 at (32, 32), offset 16512"), std::string::npos) << lines[0];
    for (const auto& w : {tiled(64, 64, 1u << 20), tiled(32, 32, 65535)}) {
        lines.clear();
        EXPECT_FALSE(check.stats(w.data(), w.size(), &lines));
    }
}

}  // namespace

// The tone-curve section (5): absent says nothing, zeros say none, a
// section's values are read from their places as signed words, and one
// that leaves the buffer fails the frame.
TEST(FrameCheck, TheToneCurveSectionIsReadFromItsPlacesAndMustFit) {
    std::vector<uint8_t> b = metadata_of(3);
    std::string line;
    EXPECT_TRUE(ZizazozFrameCheck::tone_curve(b.data(), b.size(), &line));
    EXPECT_EQ(line, "") << "no section";
    constexpr uint32_t kAt = 9000;
    std::memcpy(&b[20 + 4 * 5], &kAt, 4);
    std::fill(b.begin() + kAt, b.begin() + kAt + 24, 0);
    EXPECT_TRUE(ZizazozFrameCheck::tone_curve(b.data(), b.size(), &line));
    EXPECT_EQ(line, ", tone curve none");
    const int16_t words[12] = {1, 6, 17, 343, 154, -3, 0, 0, 80, 256, 260, 128};
    std::memcpy(&b[kAt], words, sizeof words);
    line.clear();
    EXPECT_TRUE(ZizazozFrameCheck::tone_curve(b.data(), b.size(), &line));
    EXPECT_EQ(line, ", tone curve changed 1 black 17 scale 343 slopes 154 -3 parameters 6 80 256 260 128");
    for (uint32_t at : {static_cast<uint32_t>(b.size() - 23), 100u}) {
        std::memcpy(&b[20 + 4 * 5], &at, 4);
        line.clear();
        EXPECT_FALSE(ZizazozFrameCheck::tone_curve(b.data(), b.size(), &line)) << at;
        EXPECT_NE(line.find("outside the buffer"), std::string::npos) << line;
    }
}

// The lens-shading section (4): absent or all zeros says nothing (no
// result held yet), the held result's words are read from their places,
// and a section that leaves the buffer fails the frame.
TEST(FrameCheck, TheLensShadingSectionIsReadFromItsPlacesAndMustFit) {
    std::vector<uint8_t> b = metadata_of(3);
    std::string line;
    const uint32_t absent = 0;
    std::memcpy(&b[20 + 4 * 4], &absent, 4);
    EXPECT_TRUE(ZizazozFrameCheck::lens_shading(b.data(), b.size(), &line));
    EXPECT_EQ(line, "") << "no section";
    constexpr uint32_t kAt = 9000;
    std::memcpy(&b[20 + 4 * 4], &kAt, 4);
    std::fill(b.begin() + kAt, b.begin() + kAt + 348, 0);
    EXPECT_TRUE(ZizazozFrameCheck::lens_shading(b.data(), b.size(), &line));
    EXPECT_EQ(line, "") << "none held";
    const uint32_t als = 1, cct = 5100, strength = 128;
    const uint16_t index = 77;
    std::memcpy(&b[kAt + 60], &als, 4);
    std::memcpy(&b[kAt + 64], &cct, 4);
    std::memcpy(&b[kAt + 80], &index, 2);
    std::memcpy(&b[kAt + 84], &strength, 4);
    EXPECT_TRUE(ZizazozFrameCheck::lens_shading(b.data(), b.size(), &line));
    EXPECT_EQ(line, ", lens shading strength 128 index 77 cct 5100 als 1");
    for (uint32_t at : {static_cast<uint32_t>(b.size() - 347), 100u}) {
        std::memcpy(&b[20 + 4 * 4], &at, 4);
        line.clear();
        EXPECT_FALSE(ZizazozFrameCheck::lens_shading(b.data(), b.size(), &line)) << at;
        EXPECT_NE(line.find("outside the buffer"), std::string::npos) << line;
    }
}

// The white-balance words of section 4: a written section names a colour
// temperature a light can have and three gains; the gains written over
// the temperature (R and G at 8) or a lost gain fail the frame.
TEST(FrameCheck, AWrittenWhiteBalanceSectionNamesALightAndItsGains) {
    std::vector<uint8_t> b = metadata_of(3);
    constexpr uint32_t kAt = 9000;
    std::memcpy(&b[20 + 4 * 4], &kAt, 4);
    std::fill(b.begin() + kAt, b.begin() + kAt + 852, 0);
    std::string line;
    EXPECT_TRUE(ZizazozFrameCheck::white_balance(b.data(), b.size(), &line));
    EXPECT_EQ(line, "") << "not written";
    struct Case {
        uint32_t cct;
        uint16_t gains[3];
        bool ok;
    };
    const Case cases[] = {{5003, {7168, 4096, 6144}, true},
                          {1000, {1, 1, 1}, true},
                          {20000, {8000, 4096, 4096}, true},
                          {0, {7168, 4096, 6144}, true},
                          {4096u | 4096u << 16, {4096, 6144, 0}, false},
                          {999, {7168, 4096, 6144}, false},
                          {20001, {7168, 4096, 6144}, false},
                          {5003, {7168, 0, 6144}, false}};
    const uint16_t written = 1;
    std::memcpy(&b[kAt], &written, 2);
    for (const Case& k : cases) {
        std::memcpy(&b[kAt + 8], &k.cct, 4);
        std::memcpy(&b[kAt + 12], k.gains, sizeof k.gains);
        line.clear();
        EXPECT_EQ(ZizazozFrameCheck::white_balance(b.data(), b.size(), &line), k.ok) << k.cct << " " << line;
        EXPECT_NE(line.find("white balance cct " + std::to_string(k.cct)), std::string::npos) << line;
    }
}
