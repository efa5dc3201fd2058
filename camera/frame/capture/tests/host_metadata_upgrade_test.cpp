// Recorded host metadata upgraded to this firmware's layout: the ladder's
// steps by recorded format, the relayout of a record's sections (unsorted
// and oversized offsets included) and the white-balance normalisation.
#include "camera/frame/capture/host_metadata_upgrade.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

using namespace hostmeta;

// A record with sections 0, 1, 2, 7, 9 and 19 laid out from the header in
// the current sizes, every other section absent.
struct Recording {
    std::vector<uint8_t> bytes;
    uint32_t at[kSections] = {};
    explicit Recording(uint16_t format, std::vector<uint32_t> present = {0, 1, 2, 7, 9, 19}) {
        uint32_t end = kFirstSection;
        for (uint32_t n : present) at[n] = end, end += (DefaultSize(n, 0) + 3) & ~3u;
        bytes.assign(end, 0);
        memcpy(&bytes[kFormatAt], &format, 2);
        const uint32_t count = kSections;
        memcpy(&bytes[kCountAt], &count, 4);
        memcpy(&bytes[kOffsetsAt], at, sizeof at);
    }
    sRecordView View() { return {bytes.data(), bytes.size()}; }
};

TEST(HostMetadataUpgrade, AFormat0x0100RecordRunsEveryStepAndGetsRawIndex5) {
    Recording r(0x0100);
    const sRecordView v = r.View();
    v.Put16(kSectionCapture, kCapWidthAt, 4224), v.Put16(kSectionCapture, kCapHeightAt, 3176);
    v.Put16(kSectionExposure, 4, 0x180), v.Put16(kSectionExposure, 8, 0x120);
    v.Put32(kSectionTiming, 4, 0x12345678);
    v.Put64(kSectionExposure, 28, 0x1122334455667788ull);
    v.Put16(kSectionCapture, kCapBlackLevelAt, 64), v.Put16(kSectionCapture, 44, 10u << 8);  // 10 raw bits at 45
    const uint32_t steps = HostMetadataUpdate(v);
    uint32_t ladder = 0;
    for (uint32_t i = 0; i < kLadderSteps; ++i) ladder |= LadderStep(i);
    EXPECT_EQ(steps & (kStepOldRaw | ladder), kStepOldRaw | ladder);
    EXPECT_EQ(v.Get16(kSectionCapture, kCapRawFormatAt), 5u);
    EXPECT_EQ(v.Get16(kSectionCapture, kCapInputCropAt + 4), 4224u);
    EXPECT_EQ(v.Get16(kSectionCapture, kCapInputCropAt + 10), 3176u);
    EXPECT_EQ(v.Get16(kSectionBlack, 152), 0x180u);
    EXPECT_EQ(v.Get16(kSectionBlack, 154), 0x120u);
    EXPECT_EQ(v.Get32(kSectionTiming, 4134), 0x12345678u);
    EXPECT_EQ(v.Get16(kSectionTiming, 4138), 0x0101u);
    EXPECT_EQ(v.Get64(kSectionLens, 176), 0x1122334455667788ull);
    // 64 at 10 bits is 4096 at 16: 0xDEFF00 / (0xFFFF - 4096).
    EXPECT_EQ(v.Get16(kSectionBlack, 216), 0xDEFF00u / (0xFFFFu - 4096u));
    EXPECT_EQ(v.Format(), 0x0100) << "the format word stays as recorded";
}

TEST(HostMetadataUpgrade, EachFormatEntersTheLadderAtItsStep) {
    struct Case {
        uint16_t format;
        uint32_t first;  // the first ladder step run; kLadderSteps for none
    } cases[] = {{0x0101, 0},
                 {0x0103, 1},
                 {0x0104, 2},
                 {0x0108, 3},
                 {0x0122, 4},
                 {0x0126, 5},
                 {0x0201, 6},
                 {0x0305, 7},
                 {0x0306, 8},
                 {0x030E, 8},
                 {0x030F, kLadderSteps},
                 {0x0D0A, kLadderSteps}};
    for (const Case& c : cases) {
        Recording r(c.format);
        const uint32_t steps = HostMetadataUpdate(r.View());
        for (uint32_t i = 0; i < kLadderSteps; ++i)
            EXPECT_EQ((steps & LadderStep(i)) != 0, i >= c.first) << std::hex << c.format << " step " << i;
        EXPECT_EQ((steps & kStepOldRaw) != 0, false) << std::hex << c.format;
    }
}

TEST(HostMetadataUpgrade, TheCropFixUpAt0x0417NeedsAProducerText) {
    for (int producer = 0; producer < 3; ++producer) {
        for (uint16_t format : {uint16_t(0x0416), uint16_t(0x0417), uint16_t(0x0418)}) {
            Recording r(format);
            const sRecordView v = r.View();
            if (producer < 2) {
                uint8_t* text = v.Field(kSectionCapture, kCapVersionAt, 32);
                memcpy(text, kCropProducers[producer], strlen(kCropProducers[producer]));
            }
            v.Put16(kSectionCapture, kCapInputCropAt, 100), v.Put16(kSectionCapture, kCapImageRegionAt, 40);
            v.Put16(kSectionCapture, kCapInputCropAt + 2, 30), v.Put16(kSectionCapture, kCapImageRegionAt + 2, 50);
            const uint32_t steps = HostMetadataUpdate(v);
            const bool fixed = format == 0x0416 || (format == 0x0417 && producer < 2);
            EXPECT_EQ((steps & kStepCrop) != 0, fixed) << std::hex << format << " producer " << producer;
            EXPECT_EQ(v.Get16(kSectionCapture, kCapInputCropAt), fixed ? 60u : 100u);
            // A region past the crop's origin leaves it at the frame's edge.
            EXPECT_EQ(v.Get16(kSectionCapture, kCapInputCropAt + 2), fixed ? 0u : 30u);
        }
    }
}

TEST(HostMetadataUpgrade, AFullInputRecordTakesTheRegionAsItsCrop) {
    Recording r(0x0400);
    const sRecordView v = r.View();
    *v.Field(kSectionCapture, 43, 1) = 2;
    v.Put16(kSectionCapture, 512, 2000), v.Put16(kSectionCapture, 514, 1500);
    v.Put16(kSectionCapture, kCapInputCropAt, 12);
    HostMetadataUpdate(v);
    EXPECT_EQ(v.Get16(kSectionCapture, kCapInputCropAt), 0u);
    for (size_t at : {size_t(kCapInputCropAt + 4), size_t(kCapRegionAt + 4), size_t(56)})
        EXPECT_EQ(v.Get16(kSectionCapture, at), 2000u) << at;
}

TEST(HostMetadataUpgrade, AbsentSectionsAreNotTouched) {
    Recording r(0x0010, {0});  // only the capture section
    const std::vector<uint8_t> before = r.bytes;
    const uint32_t steps = HostMetadataUpdate(r.View());
    EXPECT_TRUE(steps & kStepOldRaw);
    for (size_t i = 0; i < before.size(); ++i) {
        const size_t s0 = r.at[0];
        const bool written = i >= s0 + kCapRawFormatAt && i < s0 + kCapRawFormatAt + 2;
        const bool crop = i >= s0 + kCapInputCropAt && i < s0 + kCapInputCropAt + 12;
        const bool fixUp = (i >= s0 + kCapRegionAt && i < s0 + kCapRegionAt + 8) || (i >= s0 + 52 && i < s0 + 60);
        if (!written && !crop && !fixUp) {
            ASSERT_EQ(r.bytes[i], before[i]) << "byte " << i;
        }
    }
}

TEST(HostMetadataUpgrade, GainsNormaliseToTheirLimitWithTheHighResolutionPath) {
    const uint16_t gains[4] = {0x1000, 0x0800, 0x0800, 0x2000};
    const sWbNormalised on = WbGainsNormalise(gains, true);
    EXPECT_EQ(on.limit, 0x4000u);
    EXPECT_EQ(on.companion, 0x4000);
    EXPECT_EQ(on.gain[0], 0x400);
    EXPECT_EQ(on.gain[1], 0x200);
    EXPECT_EQ(on.gain[2], 0x200);
    EXPECT_EQ(on.gain[3], 0x800);
    const sWbNormalised off = WbGainsNormalise(gains, false);
    EXPECT_EQ(off.limit, 0x1000u);
    EXPECT_EQ(off.gain[3], 0x2000);
    const uint16_t zero[4] = {0x1000, 0, 0x800, 0x800};
    const sWbNormalised z = WbGainsNormalise(zero, true);
    EXPECT_EQ(z.limit, 0u);
    EXPECT_EQ(z.gain[0], 0);
}

// The filter's table: sections 0, 2 and 7 enabled.
std::vector<sSection> Table() {
    std::vector<sSection> t(kSections);
    for (uint32_t n = 0; n < kSections; ++n) t[n] = {uint8_t(n == 0 || n == 2 || n == 7), 0, DefaultSize(n, 0)};
    return t;
}

TEST(HostMetadataRelayout, SectionsMoveToTheTablesPlacesWithTheirBytes) {
    // An older layout: section 7 before section 2 would be unsorted, so the
    // recording lays 0, 2 with an older (shorter) size, and 5 (disabled here).
    std::vector<uint8_t> rec(4096 + 2 * 8192, 0);
    uint32_t at[kSections] = {};
    at[0] = kFirstSection, at[2] = kFirstSection + 780, at[5] = kFirstSection + 780 + 1000;
    const uint32_t size = at[5] + 888, count = kSections;
    memcpy(&rec[kCountAt], &count, 4);
    memcpy(&rec[kOffsetsAt], at, sizeof at);
    for (uint32_t i = 0; i < 1000; ++i) rec[at[2] + i] = static_cast<uint8_t>(i * 7 + 1);
    std::vector<uint8_t> scratch(size);
    const std::vector<sSection> t = Table();
    const uint32_t total = OffsetAdjust(rec.data(), size, rec.size(), t.data(), scratch.data());
    const sRecordView v{rec.data(), total};
    ASSERT_NE(v.Field(2, 0, 1), nullptr);
    ASSERT_NE(v.Field(5, 0, 1), nullptr) << "a section the input has keeps a place";
    ASSERT_NE(v.Field(7, 0, 1), nullptr) << "an enabled section gets a place";
    const uint8_t* s2 = v.Field(2, 0, 5328);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(s2[i], static_cast<uint8_t>(i * 7 + 1)) << i;
    for (uint32_t i = 1000; i < 5328; ++i) ASSERT_EQ(s2[i], 0) << "past the recorded length the section is clear";
    EXPECT_EQ(total, kFirstSection + 780 + 5328 + DefaultSize(5, 0) + 396);
}

TEST(HostMetadataRelayout, UnsortedAndOversizedOffsetsAreSkipped) {
    std::vector<uint8_t> rec(2048, 0);
    uint32_t at[kSections] = {};
    at[0] = 600, at[1] = 400 /* behind section 0 */, at[2] = 900, at[3] = 0xFFFFFF00u /* past the end */,
    at[4] = 100 /* inside the header */, at[5] = 900 /* on section 2 */;
    const uint32_t count = kSections;
    memcpy(&rec[kCountAt], &count, 4);
    memcpy(&rec[kOffsetsAt], at, sizeof at);
    const sInputLayout in = InputLayoutRead(rec.data(), 1200);
    EXPECT_EQ(in.kept, 2u);
    EXPECT_EQ(in.skipped, 4u);
    EXPECT_EQ(in.offset[0], 600u);
    EXPECT_EQ(in.length[0], 300u);
    EXPECT_EQ(in.offset[2], 900u);
    EXPECT_EQ(in.length[2], 300u);
    for (uint32_t n : {1u, 3u, 4u, 5u}) EXPECT_EQ(in.offset[n], 0u) << n;
}

TEST(HostMetadataRelayout, ASectionPastTheRoomGetsNoPlace) {
    Recording r(0x0D0A, {0, 2});
    const size_t size = r.bytes.size();
    std::vector<uint8_t> scratch(size);
    std::vector<sSection> t = Table();  // wants section 7 too
    const uint32_t total = OffsetAdjust(r.bytes.data(), size, size, t.data(), scratch.data());
    const sRecordView v{r.bytes.data(), size};
    EXPECT_LE(total, size);
    EXPECT_NE(v.Field(2, 0, 1), nullptr);
    EXPECT_EQ(v.Field(7, 0, 1), nullptr);
}

// A section of no bytes (the statistics section without statistics) gets
// no place: it would share the next section's.
TEST(HostMetadataRelayout, ASectionOfNoBytesGetsNoPlace) {
    Recording r(0x0D0A, {0, 2});
    uint32_t at11 = r.at[2];  // recorded on section 2's place
    memcpy(&r.bytes[kOffsetsAt + 4 * 11], &at11, 4);
    std::vector<uint8_t> room = r.bytes;
    room.resize(r.bytes.size() + 1024, 0);
    std::vector<uint8_t> scratch(r.bytes.size());
    std::vector<sSection> t = Table();
    t[11] = {1, 0, 0};
    OffsetAdjust(room.data(), r.bytes.size(), room.size(), t.data(), scratch.data());
    const sRecordView v{room.data(), room.size()};
    EXPECT_EQ(v.Field(11, 0, 0), nullptr);
    uint32_t last = 0;
    for (uint32_t n = 0; n < kSections; ++n) {
        uint32_t o;
        memcpy(&o, &room[kOffsetsAt + 4 * n], 4);
        if (!o) continue;
        EXPECT_GT(o, last) << "section " << n;
        last = o;
    }
}

TEST(HostMetadataUpgrade, FieldsOutsideTheRecordReadZeroAndAreNotWritten) {
    Recording r(0x0100, {0});
    const sRecordView v{r.bytes.data(), r.bytes.size()};
    EXPECT_EQ(v.Field(0, 780 - 1, 2), nullptr);
    EXPECT_EQ(v.Field(0, SIZE_MAX, 1), nullptr);
    EXPECT_EQ(v.Field(64, 0, 1), nullptr);
    const sRecordView cut{r.bytes.data(), 100};
    EXPECT_EQ(cut.Format(), 0);
    EXPECT_EQ(cut.Field(0, 0, 1), nullptr);
    EXPECT_EQ(HostMetadataUpdate(cut) & kStepCrop, 0u);
}

TEST(HostMetadataUpgrade, RawFormatIndexMapsToItsPixelFormatCode) {
    const uint8_t expect[] = {7, 11, 8, 12, 15, 3, 2, 1, 0, 0};
    for (uint32_t i = 0; i < sizeof expect; ++i) EXPECT_EQ(RawFormatCode(i), expect[i]) << i;
    EXPECT_EQ(RawFormatCode(0xFFFFFFFFu), 0);
}

}  // namespace
