// The DisplayID parser over sections written as bytes: checksums and
// rereads, lengths corrected, and the blocks the AV model uses.
#include <gtest/gtest.h>

#include "display/av/displayid/tests/displayid_fixture.h"

namespace {

using namespace displayid_test;

// Each test builds section bytes in a Memory, runs a parser over them and checks the returned
// status, what the Recorder was told, or both. A status of 0 means that usable blocks were found,
// even when others were dropped; the refusals tell data that looks like an EDID apart from
// malformed data. Changing a byte after section() has run breaks the checksum, which two tests do
// on purpose, while the length test works out a new one.
TEST(DisplayIDParser, DataThatLooksLikeAnEDIDIsRefusedUntouched) {
    Memory m;
    m.bytes = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    Recorder r;
    EXPECT_EQ(DisplayID::Parser(&m, &r).parse(), DisplayID::kStatusLooksLikeEDID);
    EXPECT_TRUE(r.events.empty());
    m.bytes = {0x00, 0x01, 0x02, 0x03};
    EXPECT_EQ(DisplayID::Parser(&m, &r).parse(), DisplayID::kStatusMalformed);
    EXPECT_EQ(DisplayID::Parser(nullptr, &r).parse(), DisplayID::kStatusMalformed);
}

TEST(DisplayIDParser, TimingsOfTypeSevenAndTypeOne) {
    Memory m;
    Bytes one = descriptor(0, 0x80 | 0x05);  // 16:10
    Bytes six = descriptor(593999, 0x06);    // 64:27
    Bytes seven = descriptor(0, 0x17);       // 256:135, interlaced
    Bytes type1 = block(0x03, one);
    Bytes type7 = block(0x22, six);
    type7.insert(type7.end(), seven.begin(), seven.end());
    // Byte 2 of a block is its payload length. A second 20-byte descriptor was appended by hand,
    // so the length grows from 20 to 40, and this must happen before section() sums the bytes.
    type7[2] = 40;
    m.bytes = section({type7, type1});
    Recorder r;
    ASSERT_EQ(DisplayID::Parser(&m, &r).parse(), 0u);
    ASSERT_EQ(r.timings.size(), 3u);
    // The clock is stored less one. Type seven counts in kHz, so (593999 + 1) x 1000 = 594000000;
    // the type one descriptor checked last counts in 10 kHz steps, so (0 + 1) x 10000 = 10000.
    EXPECT_EQ(r.timings[0].pixelClock, 594000000u);
    // Aspect codes are mapped, not copied: option value 6 becomes 8, 7 stays 7 and 5 becomes 4.
    EXPECT_EQ(r.timings[0].aspect, 8u);
    EXPECT_EQ(r.timings[0].preferred, 0u);
    EXPECT_EQ(r.timings[1].pixelClock, 1000u);
    EXPECT_EQ(r.timings[1].aspect, 7u);
    EXPECT_EQ(r.timings[1].scanType, uint32_t('i'));
    EXPECT_EQ(r.timings[2].pixelClock, 10000u);
    EXPECT_EQ(r.timings[2].aspect, 4u);
    EXPECT_EQ(r.timings[2].preferred, 1u);
    const DisplayID::Timing::Axis& h = r.timings[0].horizontal;
    EXPECT_EQ(h.active, 3840u);
    EXPECT_EQ(h.blank, 160u);
    EXPECT_EQ(h.offset, 48u);
    EXPECT_EQ(h.polarity, 1);
    EXPECT_EQ(h.syncWidth, 32u);
    EXPECT_EQ(r.timings[0].vertical.polarity, 0);
}

TEST(DisplayIDParser, TheWidestFieldsKeepTheirTopValue) {
    // Every count is stored less one: 0xffff is 65536, not 0.
    Bytes d = descriptor(0);
    // Starting at byte 4 leaves the clock and the options byte as they were.
    for (size_t i = 4; i < d.size(); ++i) d[i] = 0xff;
    Memory m;
    m.bytes = section({block(0x22, d)});
    Recorder r;
    ASSERT_EQ(DisplayID::Parser(&m, &r).parse(), 0u);
    ASSERT_EQ(r.timings.size(), 1u);
    for (const DisplayID::Timing::Axis& a : {r.timings[0].horizontal, r.timings[0].vertical}) {
        EXPECT_EQ(a.active, 65536u);
        EXPECT_EQ(a.blank, 65536u);
        // The offset shares its 16 bits with the polarity in the top one, so its largest value is
        // 0x7fff + 1 = 32768.
        EXPECT_EQ(a.offset, 32768u);
        EXPECT_EQ(a.syncWidth, 65536u);
        EXPECT_EQ(a.polarity, 1);
    }
}

TEST(DisplayIDParser, LengthsBeyondTheSectionAreCorrected) {
    Memory m;
    // A block that claims 40 bytes with 10 left.
    Bytes s = section({block(0x29, Bytes(10, 0x11))});
    // Four bytes of section header, then the third byte of the block, its length.
    s[4 + 2] = 40;
    uint8_t sum = 0;
    // The section was summed with the old length. The last byte is set again so that the total is
    // 0 modulo 256; without this the first event would not be "good".
    for (size_t i = 0; i + 1 < s.size(); ++i) sum = uint8_t(sum + s[i]);
    s.back() = uint8_t(-sum);
    m.bytes = s;
    Recorder r;
    EXPECT_EQ(DisplayID::Parser(&m, &r).parse(), DisplayID::kStatusMalformed);  // 10 bytes: too short
    EXPECT_EQ(r.events, (std::vector<std::string>{"good", "block 10"}));
    // A section length of 255: read as 251 and its checksum.
    Bytes big(4 + 251 + 1, 0);
    big[0] = 0x20;
    big[1] = 255;
    m.bytes = big;
    Recorder r2;
    EXPECT_EQ(DisplayID::Parser(&m, &r2).parse(), DisplayID::kStatusMalformed);
    EXPECT_EQ(r2.events.front(), "section 251");
}

TEST(DisplayIDParser, ABadChecksumIsReadAgainWhileTheDelegateAsks) {
    Memory m;
    m.bytes = section({});
    m.bytes.back() ^= 1;
    Recorder r;
    // Two rereads after the first attempt make three failed checks, and six reads over three
    // attempts is two for each.
    r.rereads = 2;
    EXPECT_EQ(DisplayID::Parser(&m, &r).parse(), DisplayID::kStatusMalformed);
    EXPECT_EQ(r.events, (std::vector<std::string>{"bad", "bad", "bad"}));
    EXPECT_EQ(m.reads, 6u);
}

TEST(DisplayIDParser, ProductTiledAndContainerBlocks) {
    Memory m;
    Bytes product = {'G', 'L', 'Z', 0x34, 0x12, 4, 3, 2, 1, 0xff, 30, 5, 'T', 'i', 'l', 'e', 'd'};
    Bytes tiled = {0x80, 0x10, 0x10, 0x00, 0xff, 0x0e, 0x6f, 0x08, 2, 1, 2,
                   3,    4,    'G',  'L',  'Z',  0x01, 0x02, 1,    0, 0, 0};
    // Four bytes are too few for a product block. That costs just this block here, whereas a
    // section whose sole block is too short ends as malformed.
    Bytes shortProduct = block(0x20, Bytes(4, 0));
    m.bytes = section({shortProduct, block(0x20, product), block(0x28, tiled), block(0x29, Bytes(16, 7))});
    Recorder r;
    EXPECT_EQ(DisplayID::Parser(&m, &r).parse(), 0u);  // the short block is followed by good ones
    EXPECT_EQ(r.product.productCode, 0x1234);
    EXPECT_EQ(r.product.serial, 0x01020304u);
    EXPECT_EQ(r.product.week, 0);
    EXPECT_EQ(r.product.modelYear, 30);
    EXPECT_STREQ(r.product.name, "Tiled");
    // Tile counts are stored less one and positions as they are: 0x10 is 2 columns by 1 row, then
    // column 1, row 0. Sizes are also less one: 0x0eff + 1 = 3840.
    EXPECT_EQ(r.tiled.columns, 2);
    EXPECT_EQ(r.tiled.rows, 1);
    EXPECT_EQ(r.tiled.column, 1);
    EXPECT_EQ(r.tiled.row, 0);
    EXPECT_EQ(r.tiled.tileWidth, 3840u);
    EXPECT_EQ(r.tiled.tileHeight, 2160u);
    EXPECT_EQ(r.tiled.bezelTop, 1 * 2);  // bezel bytes times the pixel multiplier
    EXPECT_EQ(r.tiled.bezelLeft, 4 * 2);
    EXPECT_EQ(r.tiled.singleEnclosure, 1);
    EXPECT_EQ(r.events.back(), "container");
    // A malformed extension is skipped; the base's blocks stand.
    Bytes base = section({block(0x20, product)}, 1);
    Bytes ext = section({block(0x29, Bytes(16, 7))});
    // No "container" event may follow the failed checksum.
    ext.back() ^= 1;
    m.bytes = base;
    m.bytes.insert(m.bytes.end(), ext.begin(), ext.end());
    Recorder r2;
    EXPECT_EQ(DisplayID::Parser(&m, &r2).parse(), 0u);
    EXPECT_EQ(r2.events, (std::vector<std::string>{"good", "product", "bad"}));
}

}  // namespace
