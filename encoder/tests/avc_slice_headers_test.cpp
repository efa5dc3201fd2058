// The H.264 slice header for the CAVLC micro-CPU: the NAL byte and the
// bit reversal, the picture's header and its length limit, the per-slice
// records and their limits.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "encoder/avc/avc_slice_headers.h"
#include "encoder/bitstream/h264_headers.h"
#include "encoder/bitstream/write_bits.h"
#include "encoder/flow/orvo_commands.h"
#include "rig.h"

namespace enctest {
namespace {

constexpr uint32_t kSliceMap = 1138;

struct Record {
    uint8_t sh[2436] = {};
    Record(uint32_t refIdc, uint32_t type, std::vector<uint8_t> header, uint32_t bits) {
        orvoPut32(sh, h264_slice::kNalRefIdc, refIdc);
        orvoPut32(sh, h264_slice::kNalUnitType, type);
        orvoPut32(sh, h264_slice::kHeaderLen, bits);
        memcpy(sh + h264_slice::kHeaderData, header.data(), header.size());
    }
};

// The bits of bit-reversed bytes, most significant first.
std::string bitsOf(const uint8_t* reversed, uint32_t n) {
    std::string s;
    for (uint32_t i = 0; i < n; ++i) s += (AvcBitReverse(reversed[i / 8]) >> (7 - i % 8)) & 1 ? '1' : '0';
    return s;
}

TEST(AvcSliceHeaders, TheNalByteAndItsReversal) {
    EXPECT_EQ(AvcNalByte(Record(3, 5, {}, 0).sh), 0x65);
    EXPECT_EQ(AvcBitReverse(0x65), 0xA6);
    EXPECT_EQ(AvcBitReverse(0x01), 0x80);
}

TEST(AvcSliceHeaders, EachSliceGetsItsWholeHeader) {
    // 21 header bits: two whole bytes and the top five of the third.
    Record r(2, 1, {0xAB, 0xCD, 0xF8}, 21);
    const uint8_t map[6] = {0, 0, 1, 1, 1, 2};
    memcpy(r.sh + kSliceMap, map, 6);
    static uint8_t area[16 * 68];
    int32_t n = 0;
    fwtest::Rig rig;
    rig.run([&] {
        WriteBits w(true);
        n = AvcPrepSliceHeadersForCavlc(r.sh, 80, 6, w, area);
    });
    ASSERT_EQ(n, 3);
    const std::string header = "101010111100110111111";
    // first_mb_in_slice 0, 160 and 400 as ue(v) after the NAL byte 0x41.
    const std::string firstMb[3] = {"1", "000000010100001", "00000000110010001"};
    for (int k = 0; k < 3; ++k) {
        const uint8_t* rec = area + 68 * k;
        const std::string want = "01000001" + firstMb[k] + header;
        EXPECT_EQ(orvoGet32(rec, 0), want.size()) << k;
        EXPECT_EQ(bitsOf(rec + 4, static_cast<uint32_t>(want.size())), want) << k;
    }
}

TEST(AvcSliceHeaders, SlicesAndHeadersPastTheRecordsAreRefused) {
    Record many(2, 1, {0xAB}, 8);
    for (uint32_t r = 0; r < 17; ++r) many.sh[kSliceMap + r] = static_cast<uint8_t>(r);
    Record wide(2, 1, std::vector<uint8_t>(70, 0x55), 70 * 8);
    static uint8_t area[16 * 68 + 4];
    int32_t a = 0, b = 0;
    fwtest::Rig rig;
    rig.run([&] {
        WriteBits w(true);
        memset(area, 0xEE, sizeof area);
        a = AvcPrepSliceHeadersForCavlc(many.sh, 22, 17, w, area);
        b = AvcPrepSliceHeadersForCavlc(wide.sh, 22, 1, w, area);
    });
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(area[16 * 68], 0xEE);  // nothing past the sixteen records
}

TEST(AvcSliceHeaders, ThePicturesHeaderFillsItsBufferExactly) {
    struct Case {
        uint32_t bytes;
        bool tooLong;
    } cases[] = {{64, false}, {65, true}};
    for (const Case& k : cases) {
        Record r(3, 5, std::vector<uint8_t>(k.bytes, 0x0F), 8 * k.bytes);
        uint8_t buf[64] = {};
        uint32_t out = 0;
        bool tooLong = false;
        uint32_t bits = 0;
        fwtest::Rig rig;
        rig.run([&] { bits = AvcSliceHeaderForFw(r.sh, true, buf, &out, 64, &tooLong); });
        EXPECT_EQ(tooLong, k.tooLong) << k.bytes;
        EXPECT_EQ(bits, k.tooLong ? 0u : 8 * k.bytes) << k.bytes;
        if (!k.tooLong) {
            EXPECT_EQ(out, 0xA6u);
            EXPECT_EQ(buf[63], 0xF0);
        }
    }
}

// Without micro-CPUs the header follows a fixed 56-bit prefix, its
// length word and the NAL byte with first_mb_in_slice.
TEST(AvcSliceHeaders, TheFormWithoutMicroCpus) {
    Record r(3, 5, {0xAB, 0xC0}, 12);
    orvoPut32(r.sh, h264_slice::kFirstMb, 3);  // ue(3) = 00100, d = 5
    uint8_t buf[64] = {};
    uint32_t out = 0xFFFF;
    bool tooLong = false;
    uint32_t bits = 0;
    fwtest::Rig rig;
    rig.run([&] { bits = AvcSliceHeaderForFw(r.sh, false, buf, &out, 64, &tooLong); });
    EXPECT_FALSE(tooLong);
    EXPECT_EQ(bits, 12u + 5 + 88);
    EXPECT_EQ(out, 0xFFFFu);
    EXPECT_EQ((std::vector<uint8_t>(buf, buf + 7)), (std::vector<uint8_t>{0, 0, 0, 0x80, 0x64, 0x74, 0xC0}));
    EXPECT_EQ(buf[10], 0xA6);  // rev(N) at bit 80
}

}  // namespace
}  // namespace enctest
