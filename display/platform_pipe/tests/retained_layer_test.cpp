// The retained layer's plane spans by plane kind and compression record,
// the block-compressed format classes and the microcontroller's words.
#include <string>
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/platform_pipe/retained_layer.h"
#include "display/platform_pipe/tests/pipe_fixture.h"

namespace {

using namespace retained;
using qumb_test::lines_with;

// The first character goes to the top byte, so "BGRA" is 0x42475241. The array reference accepts
// just four characters and the terminator, and the uint8_t casts keep a negative char from
// spreading its sign into higher bytes.
constexpr uint32_t fourcc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// The data starts at 0x1000 and is 0x8000 long, which is where the 0x9000 end of the uncompressed
// cases comes from. No record is attached; with_record adds one.
Plane plane(uint32_t w, uint32_t h, uint16_t bpe, uint8_t kind, uint32_t pitch = 400) {
    return {w, h, 0x1000, pitch, 0x8000, bpe, kind, false, {}};
}
Plane with_record(Plane p, Compression r) {
    p.hasRecord = true;
    p.record = r;
    return p;
}
// Everything but the kind and the two offsets stays zero, so a case has to set each further field
// it depends on.
Compression record(uint8_t kind, uint32_t header, uint32_t data) {
    Compression r = {};
    r.kind = kind, r.headerOffset = header, r.dataOffset = data;
    return r;
}

class RetainedLayer : public pipe_test::PipeTest {};

TEST_F(RetainedLayer, EachPlaneKindSpansItsDataAndHeader) {
    Compression counted = record(1, 0x100, 0x4000);
    // The data is the product of the four counts shifted left by 2: 4 * 8 * 2 * 16 = 1024, then
    // 4096 bytes. The header is the first count times the pitch, 4 * 64 = 256 bytes.
    counted.pitch = 64, counted.shift = 2;
    counted.counts[0] = 4, counted.counts[1] = 8, counted.counts[2] = 2, counted.counts[3] = 16;
    // A 64 x 32 plane has 4 x 2 blocks of 16 x 16. At level 1 a class 21 block takes 768 bytes, so
    // the data is 8 * 768 = 6144 bytes and the header 8 * 8 = 64.
    Compression block = record(4, 0x200, 0x9000);
    block.blockWidth = 16, block.blockHeight = 16, block.headerEntryBytes = 8, block.level = 1, block.pitch = 77;
    // Still carries level 1, so a result of 1024 bytes a block instead of 768 proves that the
    // level was ignored.
    Compression blockKind3 = block;
    blockKind3.kind = 3;  // its level is not read
    // With kind 0 the header span and the pitch are expected as zero, although the data is still
    // sized by blocks.
    Compression plain = record(0, 0, 0x9000);
    plain.blockWidth = plain.blockHeight = 16;
    // The product of the counts no longer fits 32 bits, so the data end is held at 0xFFFFFFFF
    // instead of wrapping. The header uses only the low 14 bits of the first count, 0x3FFF.
    Compression huge = counted;
    huge.counts[0] = huge.counts[1] = huge.counts[2] = huge.counts[3] = 0xFFFF;
    struct Case {
        const char* what;
        Plane plane;
        bool table;
        uint32_t count, code;
        bool ok;
        Spans spans;
    };
    // Partial tiles count, and the tile numbers are then rounded up: 100 x 50 in 16 x 16 tiles is
    // 7 x 4, taken as 8 x 4, so the header is 32 * 2 = 64 bytes and the data 4 * 16 = 64 rows of
    // 400. In the same way 20 x 20 in 8 x 8 tiles is 3 x 3, taken as 4 x 4. A tiled plane with
    // another kind of record still succeeds but with empty spans, whose end is one below their
    // start.
    const Case cases[] = {
        {"no plane table", plane(100, 50, 4, 5), false, 1, 0, true, {0x1000, 0x9000, 0, 0, 400}},
        {"linear", plane(100, 50, 4, 0), true, 1, 0, true, {0x1000, 0x9000, 0, 0, 400}},
        {"tiled 16 x 16 tiles: 7 x 4",
         with_record(plane(100, 50, 4, 2), record(2, 0x100, 0x4000)),
         true,
         1,
         0,
         true,
         {0x4000, 0x4000 + 64 * 400 - 1, 0x100, 0x100 + 63, 400}},
        {"tiled 8 x 8 tiles of 16 bytes",
         with_record(plane(20, 20, 16, 2), record(2, 0x100, 0x4000)),
         true,
         1,
         0,
         true,
         {0x4000, 0x4000 + 32 * 400 - 1, 0x100, 0x100 + 2 * 4 * 4 - 1, 400}},
        {"tiled kind 3 shifts the pitch",
         with_record(plane(100, 50, 4, 3), record(2, 0x100, 0x4000)),
         true,
         1,
         0,
         true,
         {0x4000, 0x4000 + 64 * 400 - 1, 0x100, 0x100 + 63, 400u << 6}},
        {"tiled without a record", plane(100, 50, 4, 2), true, 1, 0, true, {0x1000, 0x9000, 0, 0, 400}},
        {"tiled with another record",
         with_record(plane(100, 50, 4, 2), record(3, 0x100, 0x4000)),
         true,
         1,
         0,
         true,
         {0x4000, 0x3FFF, 0x100, 0xFF, 400}},
        {"counted",
         with_record(plane(100, 50, 4, 1), counted),
         true,
         1,
         0,
         true,
         {0x4000, 0x4000 + 4 * 8 * 4 * 2 * 16 - 1, 0x100, 0x100 + 4 * 64 - 1, 64}},
        {"counted past 32 bits",
         with_record(plane(100, 50, 4, 1), huge),
         true,
         1,
         0,
         true,
         {0x4000, 0xFFFFFFFF, 0x100, 0x100 + 0x3FFF * 64 - 1, 64}},
        {"counted without its record", plane(100, 50, 4, 1), true, 1, 0, false, {}},
        {"block compressed, class 21 at level 0",
         with_record(plane(64, 32, 4, 5), plain),
         true,
         1,
         fourcc("BGRA"),
         true,
         {0x9000, 0x9000 + 4 * 1024 * 2 - 1, 0, 0, 0}},
        {"block compressed, its header and level",
         with_record(plane(64, 32, 4, 5), block),
         true,
         1,
         fourcc("BGRA"),
         true,
         {0x9000, 0x9000 + 4 * 768 * 2 - 1, 0x200, 0x200 + 4 * 2 * 8 - 1, 77}},
        {"block compressed of kind 3 reads no level",
         with_record(plane(64, 32, 4, 5), blockKind3),
         true,
         1,
         fourcc("BGRA"),
         true,
         {0x9000, 0x9000 + 4 * 1024 * 2 - 1, 0x200, 0x200 + 63, 77}},
        {"block compressed beyond the plane count",
         with_record(plane(64, 32, 4, 5), block),
         true,
         0,
         fourcc("BGRA"),
         false,
         {}},
        {"an unknown kind", plane(64, 32, 4, 7), true, 1, 0, false, {}},
    };
    std::vector<bool> oks;
    std::vector<Spans> spans;
    run([&] {
        for (const Case& c : cases) {
            Spans s;
            oks.push_back(plane_spans(c.plane, 0, c.table, c.count, c.code, &s));
            spans.push_back(s);
        }
    });
    for (size_t i = 0; i < oks.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(oks[i], c.ok) << c.what;
        // The spans of a refused plane carry no promise, so they are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(spans[i].dataStart, c.spans.dataStart) << c.what;
        EXPECT_EQ(spans[i].dataEnd, c.spans.dataEnd) << c.what;
        EXPECT_EQ(spans[i].headerStart, c.spans.headerStart) << c.what;
        EXPECT_EQ(spans[i].headerEnd, c.spans.headerEnd) << c.what;
        EXPECT_EQ(spans[i].pitch, c.spans.pitch) << c.what;
    }
    // Three of the cases are refused, but only one of them logs this line.
    EXPECT_EQ(lines_with("HTPC Compressed surface not okay!").size(), 1u);
}

// Class 27 stands for no class: it answers an unknown code, and also a plane the format does not
// have, such as plane 1 of BGRA or plane 2 of 420v.
TEST_F(RetainedLayer, FormatClassesAndBlockSizesFollowTheirTables) {
    EXPECT_EQ(format_class(fourcc("BGRA"), 0), 21u);
    EXPECT_EQ(format_class(fourcc("BGRA"), 1), 27u);
    EXPECT_EQ(format_class(fourcc("420v"), 1), 8u);
    EXPECT_EQ(format_class(fourcc("f0a8"), 2), 1u);
    EXPECT_EQ(format_class(fourcc("420v"), 2), 27u);
    EXPECT_EQ(format_class(0x77343061u, 0), 25u);
    EXPECT_EQ(format_class(fourcc("s4v4"), 1), 17u);
    EXPECT_EQ(format_class(fourcc("ABCD"), 0), 27u);
    // The same 1024 bytes that the block compressed cases above multiply by their 4 x 2 blocks.
    EXPECT_EQ(block_bytes(21, 0), 1024u);
    EXPECT_EQ(block_bytes(19, 1), 896u);
    EXPECT_EQ(block_bytes(14, 4), 64u);
    EXPECT_EQ(block_bytes(26, 7), 256u);
    // Classes from 27 up and levels from 8 up give 0 bytes, so a plane without a class gets no
    // size instead of a value from outside the table.
    EXPECT_EQ(block_bytes(27, 0), 0u);
    EXPECT_EQ(block_bytes(28, 0), 0u);
    EXPECT_EQ(block_bytes(0, 8), 0u);
}

TEST_F(RetainedLayer, TheWordsNameTheLayerAndItsPlanesFromTheBase) {
    block_test::Stream s;
    run([&] {
        Words w = {};
        // 1 + 4 + 8 = 13, the 0xD expected at 0xe460.
        w.control = 1 | 2 << 1 | 1 << 3;
        // Origin and size each pack two values into one word, the horizontal one in the low 16
        // bits and the vertical one in the high 16.
        w.origin = 10 | 20 << 16, w.size = 640 | 400 << 16, w.base = 0x80000000;
        // Offsets relative to the base, which write_words adds to each address: 0x1000 becomes
        // 0x80001000. The other planes stay zero.
        w.planes[0] = {0x1000, 0x1FFF, 0x100, 0x1FF, 2560};
        write_words(&s.stream, w);
    });
    EXPECT_EQ(s.recorder.last(0xe460), 0xDu);
    EXPECT_EQ(s.recorder.last(0xe480), 10u | 20u << 16);
    EXPECT_EQ(s.recorder.last(0xe484), 640u | 400u << 16);
    EXPECT_EQ(s.recorder.last(0xe488), 0x80001000u);
    EXPECT_EQ(s.recorder.last(0xe490), 0x80001FFFu);
    EXPECT_EQ(s.recorder.last(0xe498), 0x80000100u);
    EXPECT_EQ(s.recorder.last(0xe4a4), 0x80000000u);  // plane 1 not computed: the base
    EXPECT_EQ(s.recorder.last(0xe4c8), 2560u);
    // The pitch is not an address, so the base is not added and an unused plane's pitch stays 0.
    EXPECT_EQ(s.recorder.last(0xe4cc), 0u);
}

}  // namespace

namespace {

// Only the microcontroller presents frames in normal mode; before it the
// pipe retains nothing.
TEST_F(RetainedLayer, OutsideNormalModeNothingIsRetained) {
    bool retainedAny = true;
    // Starts with the opposite of what is expected, so the checks pass only if the call writes
    // both fields even when it retains nothing.
    UPPipeLyx_Vardon::RetainResult out = {0, true};
    run([&] {
        block_test::Stream s;
        UPPipeLyx_Vardon* pipe = booted(s);
        GLB::SwapRequest* swap = GLB::SwapRequest::create(nullptr);
        // Marks a layer as enabled, so that the swap does not come to the pipe empty.
        swap->body.enabled = 1;
        retainedAny = pipe->retain_layer_for_m3(&s.stream, swap, &out);
        swap->release();
        pipe->release();
    });
    EXPECT_FALSE(retainedAny);
    // All bits set means that no layer was chosen; 0 would name the first layer.
    EXPECT_EQ(out.layer, 0xFFFFFFFFu);
    EXPECT_FALSE(out.alreadyRetained);
}

}  // namespace
