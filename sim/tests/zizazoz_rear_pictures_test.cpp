// The rear camera's picture check refuses what a driver could not use.
#include "sim/host/zizazoz_rear_pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Check = sim::ZizazozRearPictureCheck;
constexpr uint8_t kFill = 0xEE;

constexpr uint64_t kPeriodUs = 16667, kFirstStartUs = 250000;
constexpr uint32_t kHz = 24000000;

// A check that saw the sensor start `frames` frames at 60 fps.
Check started(uint32_t frames = 40) {
    Check c;
    for (uint32_t i = 0; i < frames; ++i) c.sensor_frame(kFirstStartUs + i * kPeriodUs);
    return c;
}

// Frame `frame`'s record, stamped a few microseconds after sensor frame
// `sensor` began (the frame itself by default).
std::vector<uint8_t> metadata(uint32_t frame, uint16_t format = Check::kMetaFormat, int64_t sensor = -1,
                              uint32_t hz = kHz) {
    std::vector<uint8_t> b(17344, 0);
    const uint32_t words[] = {frame, Check::kMetaSections, Check::kMetaHeaderBytes};
    const uint64_t code = (kFirstStartUs + (sensor < 0 ? frame : sensor) * kPeriodUs + 4) * (hz / 1000000);
    std::memcpy(b.data(), &format, 2);
    std::memcpy(b.data() + Check::kTimeCodeAt, &code, sizeof code);
    std::memcpy(b.data() + 12, words, sizeof words);
    std::memcpy(b.data() + Check::kMetaHeaderBytes + Check::kTimestampHzAt, &hz, sizeof hz);
    return b;
}

struct Picture {
    std::vector<uint8_t> luma = std::vector<uint8_t>(Check::kLumaBytes, 0x80),
                         chroma = std::vector<uint8_t>(Check::kChromaBytes, 0x80);
    bool check(Check& c, uint32_t planes = 2) {
        const uint8_t* p[] = {luma.data(), chroma.data()};
        const uint32_t bytes[] = {static_cast<uint32_t>(luma.size()), static_cast<uint32_t>(chroma.size())};
        std::string line;
        return c.picture(p, bytes, planes, kFill, &line);
    }
};

bool meta(Check& c, const std::vector<uint8_t>& b) {
    std::string line;
    return c.metadata(b.data(), b.size(), &line);
}

TEST(RearPictureCheck, WholePicturesAfterTheirMetadataPassAndEachFaultFails) {
    Check c = started();
    Picture whole;
    EXPECT_FALSE(whole.check(c)) << "a picture before any metadata";
    ASSERT_TRUE(meta(c, metadata(0)));
    EXPECT_TRUE(whole.check(c));
    EXPECT_FALSE(whole.check(c)) << "a second picture of the same frame";
    ASSERT_TRUE(meta(c, metadata(1)));
    EXPECT_FALSE(whole.check(c, 1)) << "one plane";

    struct Case {
        const char* what;
        bool luma;
        size_t line;
    } cases[] = {{"first luma line", true, 0},
                 {"last luma line", true, Check::kHeight - 1},
                 {"last chroma line", false, Check::kHeight / 2 - 1}};
    uint32_t frame = 2;
    for (const Case& k : cases) {
        ASSERT_TRUE(meta(c, metadata(frame++)));
        Picture p;
        std::vector<uint8_t>& plane = k.luma ? p.luma : p.chroma;
        std::memset(plane.data() + k.line * Check::kWidth, kFill, Check::kWidth);
        EXPECT_FALSE(p.check(c)) << k.what << " never written";
    }
    ASSERT_TRUE(meta(c, metadata(frame++)));
    Picture short_chroma;
    short_chroma.chroma.resize(Check::kChromaBytes - 1);
    EXPECT_FALSE(short_chroma.check(c)) << "a chroma plane shorter than the frame";
}

TEST(RearPictureCheck, MetadataMustRiseByOneInItsFormat) {
    Check c = started();
    EXPECT_TRUE(meta(c, metadata(5)));
    EXPECT_FALSE(meta(c, metadata(7))) << "a frame skipped";
    EXPECT_FALSE(meta(c, metadata(8, 0x0D0B))) << "another format";
    std::vector<uint8_t> b = metadata(9);
    b[20] = 0;  // section 0 elsewhere
    EXPECT_FALSE(meta(c, b));
    std::string line;
    EXPECT_FALSE(c.metadata(b.data(), 100, &line)) << "shorter than its header";
}

// A sensor frame the capture lost leaves the frame numbers rising by one:
// only the time code shows it.
TEST(RearPictureCheck, EachRecordMustComeFromTheNextSensorFrame) {
    Check c = started();
    std::string line;
    ASSERT_TRUE(meta(c, metadata(0)));
    const std::vector<uint8_t> slower = metadata(1, Check::kMetaFormat, 1, 19200000);
    EXPECT_TRUE(c.metadata(slower.data(), slower.size(), &line)) << "another rate, the same frame";
    EXPECT_NE(line.find("sensor frame 1"), std::string::npos) << line;
    const std::vector<uint8_t> lost = metadata(2, Check::kMetaFormat, 3);
    EXPECT_FALSE(c.metadata(lost.data(), lost.size(), &line)) << "sensor frame 2 lost";
    EXPECT_NE(line.find("sensor frame 3"), std::string::npos) << line;
    EXPECT_TRUE(meta(c, metadata(3, Check::kMetaFormat, 4))) << "then on from the frame it came from";
    EXPECT_FALSE(meta(c, metadata(4, Check::kMetaFormat, 4))) << "the same sensor frame twice";
    EXPECT_FALSE(meta(c, metadata(5, Check::kMetaFormat, -1, 0))) << "no rate to read the time code by";

    Check blind;
    EXPECT_FALSE(meta(blind, metadata(0))) << "no sensor frame seen at all";
}

// The AF section's focus-mode code is told; a section past the buffer's
// end or a code outside 0..7 fails the record.
TEST(RearPictureCheck, TheAFSectionsFocusModeIsToldAndABadOneRefused) {
    Check c = started();
    struct Case {
        uint32_t at;
        int32_t mode;
        bool ok;
        const char* told;
    } cases[] = {{0, 0, true, nullptr},
                 {4096, 4, true, ", af mode 4"},
                 {4096, 8, true, ", af mode 8"},
                 {4096, 9, false, "mode unknown"},
                 {17344 - Check::kAfSectionBytes + 1, 0, false, "outside the buffer"},
                 {100, 0, false, "outside the buffer"}};
    uint32_t frame = 0;
    for (const Case& k : cases) {
        std::vector<uint8_t> b = metadata(frame++);
        std::memcpy(b.data() + 20 + 4 * Check::kAfSection, &k.at, 4);
        if (k.at >= Check::kMetaHeaderBytes && k.at + Check::kFocusModeAt + 4 <= b.size())
            std::memcpy(b.data() + k.at + Check::kFocusModeAt, &k.mode, 4);
        std::string line;
        EXPECT_EQ(c.metadata(b.data(), b.size(), &line), k.ok) << line;
        if (k.told) {
            EXPECT_NE(line.find(k.told), std::string::npos) << line;
        } else {
            EXPECT_EQ(line.find("af mode"), std::string::npos) << line;
        }
    }
}

// The AF section's reported position and scan history are told; a
// position that is no lens position (nor 0xFFFF for none) or a history
// past its 256 entries fails the record.
TEST(RearPictureCheck, TheAFSectionsReportedPositionAndHistoryAreToldAndBadOnesRefused) {
    Check c = started();
    struct Case {
        uint16_t reported;
        uint32_t count;
        uint16_t first;
        bool ok;
        const char* told;
    } cases[] = {{120, 0, 120, true, ", reported 120, history 0 from 120"},
                 {0xFFFF, 256, 7, true, ", reported 65535, history 256 from 7"},
                 {256, 3, 0, false, "no lens position"},
                 {40, 257, 0, false, "past its 256 entries"}};
    uint32_t frame = 0;
    const uint32_t at = 4096;
    for (const Case& k : cases) {
        std::vector<uint8_t> b = metadata(frame++);
        std::memcpy(b.data() + 20 + 4 * Check::kAfSection, &at, 4);
        std::memcpy(b.data() + at + Check::kAfReportedAt, &k.reported, 2);
        std::memcpy(b.data() + at + Check::kAfHistoryCountAt, &k.count, 4);
        std::memcpy(b.data() + at + Check::kAfHistoryPositionsAt, &k.first, 2);
        std::string line;
        EXPECT_EQ(c.metadata(b.data(), b.size(), &line), k.ok) << line;
        EXPECT_NE(line.find(k.told), std::string::npos) << line;
    }
}

// Phase detection's debug record is found only in a section that holds
// it whole with its version; its summary counts the valid tiles of each
// enabled region and refuses a region past its 128 tile words or a history
// ring past its 288 entries.
TEST(RearPictureCheck, ThePhaseDetectionRecordIsFoundWholeAndSummed) {
    std::vector<uint8_t> b(Check::kMetaHeaderBytes + Check::kPdafSectionBytes, 0);
    EXPECT_EQ(Check::pdaf_record(b.data(), b.size()), nullptr);  // no section
    const uint32_t at = Check::kMetaHeaderBytes;
    std::memcpy(b.data() + 20 + 4 * Check::kPdafSection, &at, 4);
    EXPECT_EQ(Check::pdaf_record(b.data(), b.size()), nullptr);  // version 0
    uint8_t* r = b.data() + at + Check::kPdafRecordAt;
    const uint16_t version = Check::kPdafVersion;
    std::memcpy(r, &version, 2);
    EXPECT_EQ(Check::pdaf_record(b.data(), b.size() - 1), nullptr);  // cut short
    ASSERT_EQ(Check::pdaf_record(b.data(), b.size()), r);
    const uint32_t frame = 12, word = 7 | 5 << 16;
    std::memcpy(r + Check::kPdafFrameAt, &frame, 4);
    r[26] = 40;
    std::memcpy(r + 4112, r + 12, 164);  // both blocks describe the frame
    r[19740] = 31, r[19741] = 1;         // 287: no history entry yet
    uint8_t* region = r + 4112 + 964;
    region[0] = 1;
    std::memcpy(region + 10, &word, 4);
    for (uint32_t t = 0; t < 35; t += 5) region[16 + 8 * t + 4] = 0x20;
    std::string line;
    EXPECT_TRUE(Check::pdaf_summary(r, &line)) << line;
    EXPECT_EQ(line,
              "pdaf record: result 12, lens 40, region 0: 7 x 5 tiles (7 valid), tag 0, history 287 of 0, map 0 x 0");
    const uint32_t wide = 12 | 11 << 16;  // 132 tiles
    std::memcpy(region + 10, &wide, 4);
    EXPECT_FALSE(Check::pdaf_summary(r, &line)) << line;
    std::memcpy(region + 10, &word, 4);
    r[19740] = 32, r[19741] = 1;  // index 288
    EXPECT_FALSE(Check::pdaf_summary(r, &line)) << line;
}

// The record's other fields, each made wrong on a whole record.
TEST(RearPictureCheck, ThePhaseDetectionRecordsOtherFieldsAreChecked) {
    std::vector<uint8_t> good(Check::kPdafRecordBytes, 0);
    uint8_t* r = good.data();
    r[0] = Check::kPdafVersion & 0xFF, r[1] = Check::kPdafVersion >> 8;
    r[19740] = 2, r[19742] = 3;  // three entries, the newest at 2
    const uint32_t word = 2 | 2 << 16;
    std::memcpy(r + 12 + 956 + 10, &word, 4);  // flow region 0: 2 x 2 tiles
    r[12 + 956 + 16 + 8 * 3] = 9;              // its last tile
    std::string line;
    EXPECT_TRUE(Check::pdaf_summary(r, &line)) << line;
    struct Case {
        uint32_t at;
        uint8_t value;
        const char* named;
    };
    for (const Case& c :
         {Case{12, 1, "frame records differ"}, Case{4112 + 164 + 3, 1, "output records differ"}, Case{8, 1, "test tag"},
          Case{8220 + 80 + 30, 1, "history entry 2"}, Case{4112 + 180 + 2, 1, "history entry 2"},
          Case{19740, 1, "history index 1 after 3"}, Case{19752, 100, "map"}, Case{12 + 188 + 747, 1, "stats byte"},
          Case{12 + 956 + 16 + 8 * 4, 1, "region record at 968"}, Case{12 + 956 + 16 + 7, 1, "region record at 968"},
          Case{4112 + 964 + 1048 + 1046, 1, "region record at 6124"},
          Case{4112 + 964 + 1, 0x10, "region record at 5076"}}) {
        std::vector<uint8_t> b = good;
        b[c.at] = c.value;
        if (c.at == 19752) b[19754] = 70;  // 100 x 70 past the map's 6144 bytes
        EXPECT_FALSE(Check::pdaf_summary(b.data(), &line)) << c.named;
        EXPECT_NE(line.find(c.named), std::string::npos) << line;
    }
}

}  // namespace
