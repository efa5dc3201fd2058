// The pixel-format table, the compressed codes' base formats, the
// compression format indices, the channel helpers and the plane count a
// surface may claim.
#include <cstring>

#include "display/pipeline/surface/pixel_formats.h"
#include "display/pipeline/surface/surface_planes.h"
#include "display/runtime/testing/qumb_test.h"

namespace {

// Packs four characters into a code with the first in the top byte, so cc("BGRA") is 0x42475241.
// The array bound of 5 counts the literal's terminating zero, so a literal of any other length
// does not compile. The uint8_t casts stop a negative char from spreading sign bits over its
// neighbours.
constexpr uint32_t cc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

class PixelFormats : public qumb_test::QumbTest {};

TEST_F(PixelFormats, CompressedCodesFindTheirBaseRow) {
    struct Case {
        uint32_t code, row;  // 0: no row
    };
    // A compressed code differs from its base in more than the first character: "&8v0" must lead
    // to the row of "420v". "===2" and "BGRA" are rows of their own and come back unchanged.
    const Case cases[] = {
        {cc("&8v0"), cc("420v")}, {cc("[tv2"), cc("tv22")}, {cc("-8f0"), cc("420f")}, {cc("/8f0"), cc("420f")},
        {cc("|8f0"), cc("420f")}, {cc("&BGA"), cc("BGRA")}, {cc("&L12"), 0},          {cc("#xf0"), 0},
        {cc("zzzz"), 0},          {cc("===2"), cc("===2")}, {cc("BGRA"), cc("BGRA")},
    };
    for (const Case& c : cases) {
        const GLB::PixelDef* def = GLB::getPixelDef(c.code);
        // A null result is folded to 0, so the table's 0 means that getPixelDef found nothing, and
        // the null is not dereferenced.
        EXPECT_EQ(def ? def->code : 0, c.row) << std::hex << c.code;
    }
}

TEST_F(PixelFormats, IndicesAndChannelBits) {
    EXPECT_EQ(GLB::compressionFormatIndex(cc("420v"), 2), 27u);
    EXPECT_EQ(GLB::compressionFormatIndex(cc("v0a8"), 2), 1u);
    EXPECT_EQ(GLB::compressionFormatIndex(cc("b3a8"), 1), 0u);
    EXPECT_EQ(GLB::compressionFormatIndex(cc("BGRA"), 3), 27u);
    const GLB::PixelDef* l565 = GLB::getPixelDef(cc("L565"));
    // Widths are asked per channel: in L565 channel 1 has 6 bits and channel 0 has 5, so one width
    // for the whole format would fail here.
    EXPECT_EQ(GLB::UPSurface::channelBits(l565, 1), 6u);
    EXPECT_EQ(GLB::UPSurface::channelBits(l565, 0), 5u);
    EXPECT_EQ(GLB::UPSurface::channelBits(GLB::getPixelDef(cc("w30r")), 3), 2u);
    EXPECT_EQ(GLB::UPSurface::channelBits(GLB::getPixelDef(cc("420v")), 0), 8u);
    EXPECT_TRUE(GLB::UPSurface::hasAlpha(GLB::getPixelDef(cc("BGRA"))));
    EXPECT_FALSE(GLB::UPSurface::hasAlpha(GLB::getPixelDef(cc("420v"))));
    EXPECT_TRUE(GLB::UPSurface::hasAlpha(GLB::getPixelDef(cc("v0a8"))));
    EXPECT_EQ(GLB::compressedBlock(99).index, 27u);
}

// A count above three would index past the record's three plane entries
// and the pipe's three sets of plane registers.
TEST_F(PixelFormats, APlaneCountBeyondTheFormatIsRefused) {
    struct Case {
        uint32_t format, count;
        bool ok;
    };
    // A known format accepts counts from 0 up to its own planes: 1 for BGRA, 2 for 420v, 3 for
    // v0a8. The unknown "zzzz" is held only to the general limit of 3. The 0xFFFFFFFF row catches
    // a signed comparison, which would read it as -1 and accept it.
    const Case cases[] = {
        {cc("BGRA"), 0, true},  {cc("BGRA"), 1, true},           {cc("BGRA"), 2, false}, {cc("420v"), 2, true},
        {cc("420v"), 3, false}, {cc("v0a8"), 3, true},           {cc("v0a8"), 4, false}, {cc("zzzz"), 3, true},
        {cc("zzzz"), 4, false}, {cc("420v"), 0xFFFFFFFF, false},
    };
    std::vector<bool> got;
    run([&] {
        for (const Case& c : cases) {
            GLB::SurfaceRecord r = {};
            // The plane count sits at byte 3 and the format at byte 11, neither aligned to four,
            // hence memcpy instead of a store through a cast pointer.
            std::memcpy(r.bytes + 3, &c.count, 4);
            std::memcpy(r.bytes + 11, &c.format, 4);
            GLB::Surface* s = GLB::Surface::withRecord(r);
            got.push_back(GLB::SurfacePlanes::countAcceptable(*s));
            // This holds for the refused records too: count() stays within three whatever the
            // record claims.
            EXPECT_LE(GLB::SurfacePlanes::count(*s), 3u);
            s->release();
        }
    });
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], cases[i].ok) << i;
    // Five of the ten cases are refused and five lines are expected, so neither an accepted count
    // nor the extra count() call may log one.
    EXPECT_EQ(qumb_test::lines_with("exceeds").size(), 5u);
}

}  // namespace
