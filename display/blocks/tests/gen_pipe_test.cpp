// The generic layer pipe: one layer's registers, the mirror set, the
// flips, the planes of a biplanar surface, the scaler's filter sets, the
// colour path and the bandwidth figure.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "display/blocks/genpipe/gen_pipe.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/pipeline/colour/csc.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using block_test::put_layer;
using block_test::Stream;
using GP = GLB::UPBlock_GenPipe_v12;

// The pipe's line time as the bandwidth figure's rate factor.
float unit_rate(void*) { return 1.0f; }

// The four bytes are the ASCII characters 4, 2, 0 and v, the first in the highest byte. The other
// format codes in these tests are packed the same way.
constexpr uint32_t k420v = 0x34323076;

// How many coefficient loads (288-word blocks) started at `ram`.
size_t gp_filter_sets_loaded(const block_test::Recorder& w, uint32_t ram) { return w.count(ram); }

class GenPipe : public qumb_test::QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    // Made from the base fixture's board, so the base SetUp has to run first. It is destroyed
    // ahead of the base's members, which it may still refer to.
    std::unique_ptr<sim::GlazonBoard> board_;
};

// Follows one unscaled layer through to the registers. The stream and its recorder live outside
// the body, so the writes can be examined after the pipe, the surface and the request are gone.
TEST_F(GenPipe, ABgraLayerProgramsItsRectanglesPlaneAndControl) {
    Stream s;
    uint32_t result = 9, status = 0;
    run([&] {
        // The constructor's index picks the register block: pipe 0 is at 0x50000 and pipe 1 at
        // 0x58000, 0x8000 apart. The base used in the checks must match it.
        GP gp(1);
        // program_layer asks this handler for its rate factor and answers kNotNow without one, so
        // each test that programs a layer sets it first.
        gp.set_bwr_handler(unit_rate, nullptr);
        gp.init(nullptr);
        gp.did_power_on(&s.stream);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        r->body.display_size[0] = 2560, r->body.display_size[1] = 1600;
        // The address is wider than 32 bits on purpose of the split: 0x812345000 goes out as 0x8
        // in the high register and 0x12345000 in the low one.
        GLB::Surface* surface = block_test::bgra(7, 640, 400, 0x812345000ull);
        put_layer(r, 0, surface, {0, 0, 640, 400}, {100, 200, 640, 400});
        const GLB::SwapRect* dst = nullptr;
        result = gp.program_layer(&s.stream, r, 0, &status, &dst, false);
        // The returned pointer leads into the request's own body and is no copy, so it is compared
        // here, before the request is released.
        EXPECT_EQ(dst, &r->body.dst[0]);
        surface->release();
        r->release();
    });
    const auto& w = s.recorder;
    const uint32_t base = 0x58000;
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(status, GP::kRGB | GP::kFrameFlagOk);  // not fullscreen
    EXPECT_EQ(w.last(base + GP::kBaseLow), 0x12345000u);
    EXPECT_EQ(w.last(base + GP::kBaseHigh), 0x8u);
    EXPECT_EQ(w.last(base + 0x1018), 0x12345000u);  // the mirror set's plane-0 base, low
    EXPECT_EQ(w.last(base + 0x100C), 0x8u);
    // 640 pixels of 4 bytes make a stride of 2560 bytes.
    EXPECT_EQ(w.last(base + GP::kStride), 2560u);
    EXPECT_EQ(w.last(base + GP::kSrcOrigin), 0u);
    // Rectangle registers hold x or width in the upper half and y or height in the lower: 640 by
    // 400 is 0x02800190.
    EXPECT_EQ(w.last(base + GP::kSrcSize), 640u << 16 | 400u);
    EXPECT_EQ(w.last(base + GP::kDstOrigin), 100u << 16 | 200u);
    EXPECT_EQ(w.last(base + GP::kDstSize), 640u << 16 | 400u);
    // One plane, RGB, 8-bit colour (code 0), 8-bit alpha (code 2).
    EXPECT_EQ(w.last(base + GP::kFormat), 1u << 14 | 2u << 11);
    EXPECT_EQ(w.last(base + GP::kChannelOrder), 0x3210u);
    // Steps have 20 fraction bits, so 1 << 20 is one source pixel for each destination pixel.
    EXPECT_EQ(w.last(base + GP::kHStep), 1u << 20);
    // Bit 31 is set for a plane that is shown. The lower bits depend on the surface's codes and
    // are checked in a test of their own.
    EXPECT_EQ(w.last(base + GP::kControl) & 0x80000000u, 0x80000000u);
    EXPECT_EQ(w.count(base + GP::kControl), 1u);
    EXPECT_EQ(w.count(base + 0x1004), 1u);
    EXPECT_EQ(w.last(base + 0x1008), 1u << 14 | 2u << 11);  // the format word's mirror
    // An unscaled layer still loads a filter set, here once. The load is recognised by the write
    // to its first word, at 0x7700 from the pipe's base.
    EXPECT_EQ(gp_filter_sets_loaded(w, 0x5F700), 1u);
}

// Compressed planes: a tile-compressed plane (address format 5) from its
// compression entry, a graphics-compressed one (3) with and without its
// header regions, each address pair also in the mirror set; a format the
// pipe does not take turns the plane off.
TEST_F(GenPipe, CompressedPlanesProgramTheirBodyAndHeaderRegions) {
    // One surface and the words expected for it. The addresses are joined from their high and low
    // registers, and a case with a nonzero result is checked for its format word, control word and
    // log line alone.
    struct Case {
        const char* what;
        block_test::Tiled t;
        uint32_t result, addressFormat, format;
        uint64_t base, end, header, headerEnd;
        uint32_t stride;
    };
    constexpr uint32_t kBGRA = 0x42475241, kRGB8 = 1u << 14 | 2u << 11;
    // Where the planes' device addresses start; the expected addresses add the surface's body
    // offset 0x4000 and header offset 0x1000 to it.
    constexpr uint64_t kDevice = 0x1000000;
    // 256 x 100 BGRA: in 16 x 16 blocks 16 across and 7 down, the header
    // 16 x 8 blocks of 64 bytes; BGRA is index 21 (1024, 768, 640 bytes).
    block_test::Tiled tile = {kBGRA, 256, 100, 5, 1024, 0x100000, 4, 3, 16, 0x1000, 0x4000, 64, 4096};
    // In 32 x 32 blocks the same plane is 8 across and 4 down, as 100 rows round up to 4 blocks.
    // At level 2 each block takes 640 bytes, so the body is 20480 bytes and the header 4 x 8 x 64,
    // or 2048.
    block_test::Tiled levelled = tile;
    levelled.kind = 4, levelled.level = 2, levelled.block = 32;
    // Graphics compressed: 4-byte elements make 64-row body tiles (100
    // rows take 128) and a stride word shifted by 6; header blocks 16 x 16.
    block_test::Tiled graphics = {kBGRA, 256, 100, 3, 1024, 0x100000, 4, 2, 16, 0x1000, 0x4000};
    block_test::Tiled plain = graphics, twiddled = graphics;
    // Without a header the body starts at the surface's own address and the header registers stay
    // 0. The end expected here is one past the last byte, whereas the compressed cases end on the
    // last byte itself.
    plain.kind = 0, plain.size = 131072;
    twiddled.layout = 2;
    // In the first case 16 x 7 blocks of 1024 bytes run from 0x1004000 to 0x101FFFF. Its header
    // has its 7 block rows rounded up to 8, so 16 x 8 x 64 bytes run from 0x1001000 to 0x1002FFF.
    // The graphics body is 128 rows of 1024 bytes, from 0x1004000 to 0x1023FFF.
    const Case cases[] = {
        {"tile compressed", tile, 0, 256 | 100u << 15, kRGB8 | GP::kFirstPlaneTiled | GP::kCompressed, kDevice + 0x4000,
         kDevice + 0x4000 + 112 * 1024 - 1, kDevice + 0x1000, kDevice + 0x1000 + 8192 - 1, 4096},
        {"tile compressed at level 2 in 32 x 32 blocks", levelled, 0, 256 | 100u << 15 | 0x40000000u,
         kRGB8 | GP::kFirstPlaneTiled | GP::kCompressed, kDevice + 0x4000, kDevice + 0x4000 + 32 * 640 - 1,
         kDevice + 0x1000, kDevice + 0x1000 + 4 * 8 * 64 - 1, 4096},
        {"graphics compressed", graphics, 0, 8 | 7u << 15, kRGB8 | GP::kCompressed, kDevice + 0x4000,
         kDevice + 0x4000 + 128 * 1024 - 1, kDevice + 0x1000, kDevice + 0x1000 + 255, 1024u << 6},
        {"graphics layout, no header", plain, 0, 8 | 7u << 15, kRGB8, kDevice, kDevice + 131072, 0, 0, 1024u << 6},
        {"twiddled", twiddled, 0x8000000Au, 0, kRGB8 | GP::kCompressed, 0, 0, 0, 0, 0},
    };
    // The streams are held here so that each case's recorder outlives the body and can be read
    // afterwards, one for each entry in the table.
    std::vector<std::unique_ptr<Stream>> streams;
    std::vector<uint32_t> results;
    std::vector<size_t> unknown;
    run([&] {
        for (const Case& c : cases) {
            streams.push_back(std::make_unique<Stream>());
            Stream& s = *streams.back();
            uint32_t status = 0;
            // A new pipe for each case: a pipe that is programmed again may leave out writes it
            // has already made, which would hide registers from the checks.
            GP gp(0);
            gp.set_bwr_handler(unit_rate, nullptr);
            gp.init(nullptr);
            gp.did_power_on(&s.stream);
            GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
            r->body.display_size[0] = 2560, r->body.display_size[1] = 1600;
            put_layer(r, 0, block_test::tiled_surface(3, c.t), {0, 0, 256, 100}, {0, 0, 256, 100});
            const GLB::SwapRect* dst = nullptr;
            results.push_back(gp.program_layer(&s.stream, r, 0, &status, &dst, false));
            // Counts this case's messages and then empties the log, so that a refusal is not
            // counted again for the next case.
            unknown.push_back(qumb_test::lines_with("Address format unknown").size());
            qumb_test::g_lines.clear();
            // The surface is reachable just through the request here, so its reference is given up
            // before the request goes.
            r->body.surfaces[0]->release();
            r->release();
        }
    });
    // A body that stopped early would leave fewer results than cases; stopping here keeps the loop
    // from indexing past them.
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const uint32_t result = results[i];
        const auto& w = streams[i]->recorder;
        const uint32_t base = 0x50000;
        // Joins two 32-bit registers into one address, in the main set or, with a nonzero last
        // argument, in the mirror set. A register that was not written counts as 0, which is what
        // the case without a header expects.
        auto pair = [&](uint32_t high, uint32_t low, uint32_t mirror = 0) {
            const uint32_t m = mirror ? GP::kAddressMirror : 0;
            return uint64_t(w.last(base + high + m, 0)) << 32 | w.last(base + low + m, 0);
        };
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(w.last(base + GP::kFormat), c.format) << c.what;
        // A refused layout still writes its format word, then turns the plane off and logs one
        // line. The address registers are not looked at.
        if (c.result) {
            EXPECT_EQ(w.last(base + GP::kControl), GP::kPlaneOff) << c.what;
            EXPECT_EQ(unknown[i], 1u) << c.what;
            continue;
        }
        EXPECT_EQ(w.last(base + GP::kAddressFormat), c.addressFormat) << c.what;
        EXPECT_EQ(pair(GP::kBaseHigh, GP::kBaseLow), c.base) << c.what;
        EXPECT_EQ(pair(GP::kBaseHigh, GP::kBaseLow, 1), c.base) << c.what;
        EXPECT_EQ(pair(GP::kEndHigh, GP::kEndLow), c.end) << c.what;
        EXPECT_EQ(pair(GP::kEndHigh, GP::kEndLow, 1), c.end) << c.what;
        EXPECT_EQ(pair(GP::kHeaderHigh, GP::kHeaderLow), c.header) << c.what;
        EXPECT_EQ(pair(GP::kHeaderEndHigh, GP::kHeaderEndLow), c.headerEnd) << c.what;
        EXPECT_EQ(pair(GP::kHeaderEndHigh, GP::kHeaderEndLow, 1), c.headerEnd) << c.what;
        EXPECT_EQ(w.last(base + GP::kStride), c.stride) << c.what;
        EXPECT_EQ(w.last(base + GP::kControl) & 0x80000000u, 0x80000000u) << c.what;
    }
}

// A destination left of or above the panel is cut at the panel's edge, and
// the source by the same share (from the far end when mirrored), as the
// right and bottom edges cut it; one wholly off the panel turns the plane off.
TEST_F(GenPipe, ADestinationBeforeThePanelsEdgeIsClipped) {
    // The rectangles as the swap gives them, and the registers they must become after clipping.
    // Destination positions may be negative in the request but not in the registers.
    struct Case {
        const char* what;
        GLB::SwapRect src, dst;
        uint32_t transform;
        uint32_t srcOrigin, srcSize, dstOrigin, dstSize;  // registers, y low and x high
    };
    // At 2x, 200 rows lost above the panel cost 100 source rows: the source starts at 100 with 300
    // left, and 600 rows are shown. Transform 5 mirrors the columns, so a left cut takes the
    // source's right end and its origin stays 0. Transform 4 mirrors the rows, so a left cut is as
    // without a mirror but a top cut takes the source's last rows. In the tall case 400 x 65535 /
    // 66000 is 397.2, cut to 397, and the mirrored source starts at 3.
    const Case cases[] = {
        {"left, unscaled",
         {0, 0, 640, 400},
         {-100, 20, 640, 400},
         0,
         100u << 16 | 0,
         540u << 16 | 400,
         0u << 16 | 20,
         540u << 16 | 400},
        {"top, scaled 2x",
         {0, 0, 640, 400},
         {10, -200, 1280, 800},
         0,
         0u << 16 | 100,
         640u << 16 | 300,
         10u << 16 | 0,
         1280u << 16 | 600},
        {"left, mirrored", {0, 0, 640, 400}, {-100, 0, 640, 400}, 5, 0, 540u << 16 | 400, 0, 540u << 16 | 400},
        {"left, rows mirrored",
         {0, 0, 640, 400},
         {-100, 0, 640, 400},
         4,
         100u << 16 | 0,
         540u << 16 | 400,
         0,
         540u << 16 | 400},
        {"top, rows mirrored", {0, 0, 640, 400}, {0, -100, 640, 400}, 4, 0, 640u << 16 | 300, 0, 640u << 16 | 300},
        // Past the size fields' 16 bits: the far end goes (640 x 65535 / 66176 = 633.8).
        {"wider than the size field",
         {0, 0, 640, 400},
         {0, 0, 66176, 400},
         0,
         0,
         633u << 16 | 400,
         0,
         0xFFFFu << 16 | 400},
        {"taller, rows mirrored",
         {0, 0, 640, 400},
         {0, 0, 640, 66000},
         4,
         3u,
         640u << 16 | 397,
         0,
         640u << 16 | 0xFFFF},
        {"inside", {8, 4, 640, 400}, {0, 0, 640, 400}, 0, 8u << 16 | 4, 640u << 16 | 400, 0, 640u << 16 | 400},
    };
    std::vector<std::vector<uint32_t>> got;
    std::vector<std::vector<uint32_t>> off;  // status, control, destination given
    run([&] {
        for (const Case& c : cases) {
            // A stream of its own for each case, so that last() cannot find a word left by the
            // case before.
            Stream s;
            GP gp(1);
            gp.set_bwr_handler(unit_rate, nullptr);
            gp.init(nullptr);
            gp.did_power_on(&s.stream);
            GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
            r->body.display_size[0] = 2560, r->body.display_size[1] = 1600;
            GLB::Surface* surface = block_test::bgra(7, 640, 400, 0x812345000ull);
            put_layer(r, 0, surface, c.src, c.dst, c.transform);
            uint32_t status = 0;
            const GLB::SwapRect* dst = nullptr;
            EXPECT_EQ(gp.program_layer(&s.stream, r, 0, &status, &dst, false), 0u) << c.what;
            const uint32_t base = 0x58000;
            const auto& w = s.recorder;
            // Reads the four rectangle registers and the destination handed back to the caller. 99
            // stands for a missing one and matches no expected position.
            got.push_back({w.last(base + GP::kSrcOrigin), w.last(base + GP::kSrcSize), w.last(base + GP::kDstOrigin),
                           w.last(base + GP::kDstSize), dst ? uint32_t(dst->x) : 99u, dst ? uint32_t(dst->y) : 99u});
            surface->release();
            r->release();
        }
        // Wholly left of the panel, and past the origin field's 16 bits to
        // the right and below (which would wrap onto the panel at 10).
        for (GLB::SwapRect outside :
             {GLB::SwapRect{-640, 0, 640, 400}, GLB::SwapRect{65546, 0, 640, 400}, GLB::SwapRect{0, 65546, 640, 400}}) {
            Stream s;
            GP gp(1);
            gp.set_bwr_handler(unit_rate, nullptr);
            gp.init(nullptr);
            gp.did_power_on(&s.stream);
            GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
            GLB::Surface* surface = block_test::bgra(7, 640, 400, 0x812345000ull);
            put_layer(r, 0, surface, {0, 0, 640, 400}, outside);
            const GLB::SwapRect* dst = nullptr;
            uint32_t status = 0;
            // The answer is not checked here; the idle status, the control word and the null
            // destination together show that the layer was dropped.
            gp.program_layer(&s.stream, r, 0, &status, &dst, false);
            off.push_back({status, s.recorder.last(0x58000 + GP::kControl), uint32_t(dst != nullptr)});
            surface->release();
            r->release();
        }
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        // The last two values are the expected origin register taken apart again, x from the upper
        // half and y from the lower. They prove that the caller gets the clipped rectangle and not
        // the requested one.
        EXPECT_EQ(got[i], (std::vector<uint32_t>{c.srcOrigin, c.srcSize, c.dstOrigin, c.dstSize, c.dstOrigin >> 16,
                                                 c.dstOrigin & 0xFFFF}))
            << c.what;
    }
    // Each: idle, the plane off, no destination programmed.
    const std::vector<uint32_t> offPanel = {GP::kIdle, GP::kPlaneOff, 0};
    EXPECT_EQ(off, std::vector<std::vector<uint32_t>>(3, offPanel));
}

TEST_F(GenPipe, FlipsSetTheMirrorBitsAndNoSurfaceTurnsThePlaneOff) {
    struct Case {
        uint32_t transform, bits;
    };
    // Bit 3 of the format word mirrors the rows and bit 4 the columns. Transform 2 sets both,
    // which is a half turn; 4 sets the first and 5 the second.
    const Case cases[] = {{0, 0}, {2, 3u << 3}, {4, 1u << 3}, {5, 1u << 4}};
    std::vector<uint32_t> formats;
    Stream s;
    uint32_t idleStatus = 0, idleControl = 0;
    run([&] {
        for (const Case& c : cases) {
            GP gp(0);
            gp.set_bwr_handler(unit_rate, nullptr);
            gp.init(nullptr);
            gp.did_power_on(&s.stream);
            GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
            GLB::Surface* surface = block_test::bgra(8, 256, 256);
            put_layer(r, 1, surface, {0, 0, 256, 256}, {0, 0, 256, 256}, c.transform);
            uint32_t status = 0;
            const GLB::SwapRect* dst = nullptr;
            EXPECT_EQ(gp.program_layer(&s.stream, r, 1, &status, &dst, false), 0u);
            // One recorder serves all the cases, so the word is read straight after its own
            // programming, before the next case overwrites it. The mask leaves out the plane and
            // colour fields.
            formats.push_back(s.recorder.last(0x50000 + GP::kFormat) & (3u << 3));
            surface->release();
            r->release();
        }
        GP gp(0);
        gp.set_bwr_handler(unit_rate, nullptr);
        gp.init(nullptr);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        const GLB::SwapRect* dst = nullptr;
        // No surface was put in slot 3, so the pipe must report idle and write the off word
        // instead of leaving the last case's plane on.
        gp.program_layer(&s.stream, r, 3, &idleStatus, &dst, false);
        idleControl = s.recorder.last(0x50000 + GP::kControl);
        r->release();
    });
    for (size_t i = 0; i < formats.size(); ++i) EXPECT_EQ(formats[i], cases[i].bits) << cases[i].transform;
    EXPECT_EQ(idleStatus, GP::kIdle);
    EXPECT_EQ(idleControl, GP::kPlaneOff);
}

TEST_F(GenPipe, ABiplanarSurfaceHalvesOnlyTheChromaRectangle) {
    Stream s;
    run([&] {
        GP gp(0);
        gp.set_bwr_handler(unit_rate, nullptr);
        gp.init(nullptr);
        gp.did_power_on(&s.stream);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        // Each plane is given as width, height, offset and stride. The chroma plane follows 640 x
        // 400 bytes of luma, at 256000, and its 320 pairs of 2 bytes need the same 640-byte
        // stride.
        GLB::Surface* surface = block_test::surface(9, k420v, {{640, 400, 0, 640}, {320, 200, 256000, 640}}, 0x2000000);
        put_layer(r, 0, surface, {64, 32, 640, 400}, {0, 0, 640, 400});
        uint32_t status = 0;
        const GLB::SwapRect* dst = nullptr;
        EXPECT_EQ(gp.program_layer(&s.stream, r, 0, &status, &dst, false), 0u);
        surface->release();
        r->release();
    });
    const auto& w = s.recorder;
    // This field holds the number of planes less one: it is 0 for the BGRA layers above and 1
    // here.
    EXPECT_EQ(w.last(0x50000 + GP::kFormat) >> 5 & 3, 1u);  // two planes
    EXPECT_EQ(w.last(0x50000 + GP::kFormat) >> 7 & 3, 3u);  // 4:2:0
    // The second plane's registers sit 4 bytes after the first plane's, for the base as for the
    // rectangles below.
    EXPECT_EQ(w.last(0x50000 + GP::kBaseLow + 4), 0x2000000u + 256000u);
    EXPECT_EQ(w.last(0x50000 + GP::kSrcOrigin), 64u << 16 | 32u);
    // The luma origin 64, 32 is halved both ways to 32, 16, and the 640 x 400 source to 320 x 200.
    // The luma registers must keep the full values.
    EXPECT_EQ(w.last(0x50000 + GP::kSrcOrigin + 4), 32u << 16 | 16u);
    EXPECT_EQ(w.last(0x50000 + GP::kSrcSize + 4), 320u << 16 | 200u);
    EXPECT_EQ(w.last(0x50000 + GP::kChannel + 4), 8u + 0x40u);
}

TEST_F(GenPipe, FilterSetsFollowTheRatio) {
    struct Case {
        uint32_t src, dst, set;
    };
    // Enlarging takes set 0 and an equal size set 1; from there the set grows with the reduction.
    // 800 to 700 is 1.14 and takes set 2, exactly 2 takes 6, 2.67 takes 7, and both 3 and 8 take
    // set 8.
    const Case cases[] = {{100, 200, 0}, {100, 100, 1}, {800, 700, 2}, {800, 100, 8},
                          {200, 100, 6}, {800, 300, 7}, {300, 100, 8}};
    for (const Case& c : cases) EXPECT_EQ(GP::select_filter_set(c.src, c.dst), c.set) << c.src << "->" << c.dst;
    // Every phase of every set sums to 1.0, so flat colour stays flat.
    std::vector<int32_t> sums;
    run([&] {
        for (uint32_t set = 0; set < 9; ++set)
            for (uint32_t p = 0; p < GP::kPhases; ++p) {
                int32_t sum = 0;
                // The words are stored tap by tap, kPhases to a tap, so the taps of one phase lie
                // kPhases apart. Each is read as a signed 16-bit number, since a tap may be
                // negative, and summed in 32 bits.
                for (uint32_t t = 0; t < GP::kTaps; ++t) sum += int16_t(GP::filter_words(set)[t * GP::kPhases + p]);
                sums.push_back(sum);
            }
    });
    // 0x4000 is 1.0 with 14 fraction bits. Comparing the whole vector also proves that all 9 x
    // kPhases sums were taken.
    EXPECT_EQ(sums, std::vector<int32_t>(9 * GP::kPhases, 0x4000));
    // 640 / 1280 is 0.5, or 1 << 19 with 20 fraction bits. A destination of 0 gives a step of 0,
    // with no division by it.
    EXPECT_EQ(GP::scale_step(640, 1280), 1u << 19);
    EXPECT_EQ(GP::scale_step(640, 0), 0u);
}

// The input conversion follows the format's range and the matrix code;
// its record goes out as s3.24 coefficients and s3.12 offsets.
TEST_F(GenPipe, TheInputConversionFollowsTheMatrixCode) {
    struct Case {
        uint32_t format, matrix, id;
    };
    // For 420v, codes 1 and 7 share conversion 14, while 9 and 6 have their own. With code 1 held
    // fixed, 420f and x420 choose others, so the format counts as well as the code. BGRA takes 0
    // whatever its matrix code says here.
    const Case cases[] = {{k420v, 1, 14},
                          {k420v, 7, 14},
                          {k420v, 9, 21},
                          {k420v, 6, 12},
                          {0x34323066 /* 420f */, 1, 13},
                          {0x42475241, 1, 0},
                          {0x78343230 /* x420 */, 1, 15}};
    std::vector<uint32_t> ids;
    Stream s;
    bool identity = false;
    run([&] {
        for (const Case& c : cases) {
            GLB::Surface* surface = block_test::surface(3, c.format, {{64, 64, 0, 64}});
            GLB::SurfaceRecord r = surface->record();
            // The matrix code is 4 bytes at offset 15 of the record, which is not aligned for a
            // 32-bit access, so it is copied bytewise. It ends just before the transfer code at
            // byte 19.
            std::memcpy(r.bytes + 15, &c.matrix, 4);
            // The record was changed in a local copy, so a second surface has to be made from it.
            // Both surfaces are then released.
            GLB::Surface* coded = GLB::Surface::withRecord(r);
            ids.push_back(GP::select_csc(*coded, GLB::getPixelDef(c.format)));
            coded->release();
            surface->release();
        }
        GP gp(0);
        gp.set_bwr_handler(unit_rate, nullptr);
        gp.init(nullptr);
        gp.did_power_on(&s.stream);
        GLB::SwapRequest* req = GLB::SwapRequest::create(nullptr);
        GLB::Surface* surface = block_test::surface(4, k420v, {{64, 64, 0, 64}, {32, 32, 4096, 64}});
        GLB::SurfaceRecord r = surface->record();
        const uint32_t one = 1;
        std::memcpy(r.bytes + 15, &one, 4);
        r.bytes[19] = 13, r.bytes[20] = 12;  // sRGB coded, P3 primaries: only the conversion
        GLB::Surface* coded = GLB::Surface::withRecord(r);
        put_layer(req, 0, coded, {0, 0, 64, 64}, {0, 0, 64, 64});
        uint32_t status = 0;
        const GLB::SwapRect* dst = nullptr;
        EXPECT_EQ(gp.program_layer(&s.stream, req, 0, &status, &dst, false), 0u);
        // 31 is outside the table: the lookup falls back to record 0 and logs the one line
        // expected at the end of the test.
        identity = GLB::get_CSC(31) == GLB::get_CSC(0);
        coded->release();
        surface->release();
        req->release();
    });
    for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], cases[i].id) << i;
    const auto& w = s.recorder;
    // The three later stages are passed by, so the input conversion is the one colour stage left
    // working on this layer.
    EXPECT_EQ(w.last(0x50000 + GP::kColourControl), GP::kBypassLinearise | GP::kBypassSecond | GP::kBypassOutput);
    // An offset has 12 fraction bits: -0.0625 x 4096 is -256, kept in the low 16 bits as 0xFF00.
    EXPECT_EQ(w.last(0x50000 + GP::kCscPre), uint32_t(-256) & 0xFFFF);           // -0.0625 in s3.12
    // Three offset words come first, so the matrix starts 12 bytes in. Its nine coefficients
    // follow row by row, 4 bytes each.
    EXPECT_EQ(w.last(0x50000 + GP::kCscPre + 12), uint32_t(0x12B404F));          // 1.16895 in s3.24
    // Coefficient 7 is above 2 and shows that the register's three integer bits are enough:
    // nothing is clamped or wrapped.
    EXPECT_EQ(w.last(0x50000 + GP::kCscPre + 12 + 4 * 7), uint32_t(0x21EE547));  // 2.120686 holds
    EXPECT_TRUE(identity);
    EXPECT_EQ(qumb_test::lines_with("Unexpected enum value (31)").size(), 1u);
}

}  // namespace

namespace {

// The bandwidth figure: the planes' bytes per frame over rate x the
// destination's height x 100, rounded up; it goes to 0x20C and, x 104.8576,
// into the swap's two figures of the layer.
TEST_F(GenPipe, TheBandwidthFigureCountsThePlanesBytes) {
    // The surface is made by a function and not stored, because the table is built before the
    // firmware is running and the surfaces must be created inside the body.
    struct Case {
        const char* what;
        GLB::Surface* (*make)();
        GLB::SwapRect src, dst;
        uint32_t status;
        uint64_t figure;
    };
    // A row is counted in 128-byte lines plus one. 1920 x 4 is 7680 bytes, 60 lines, so 61 are
    // charged, or 7808 bytes. Over 1080 rows, divided by 1080 x 100, that is 78.08, rounded up to
    // 79. For 420v, 768 + 768 bytes over 400 rows give 15.36, rounded up to 16.
    static const Case cases[] = {
        // 1920 x 4 bytes: 61 lines of 128 bytes a row, 1080 rows.
        {"BGRA 1920x1080",
         [] { return block_test::bgra(1, 1920, 1080); },
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         0,
         79},
        // Luma 768 bytes a row, chroma (320 pairs) 768, each over 400 rows.
        {"420v 640x400",
         [] {
             return block_test::surface(2, k420v, {{640, 400, 0, 640}, {320, 200, 256000, 640}});
         },
         {0, 0, 640, 400},
         {0, 0, 640, 400},
         0,
         16},
        {"no destination height", [] { return block_test::bgra(3, 64, 64); }, {0, 0, 64, 64}, {0, 0, 64, 0}, 0, 0},
        {"three planes of a two-plane format",
         [] {
             return block_test::surface(4, k420v, {{64, 64, 0, 64}, {32, 32, 4096, 64}, {32, 32, 8192, 64}});
         },
         {0, 0, 64, 64},
         {0, 0, 64, 64},
         GLB::kRefused,
         0},
    };
    std::vector<std::pair<uint32_t, uint64_t>> got;
    Stream s;
    uint32_t reg = 0;
    float floats[2] = {};
    run([&] {
        for (const Case& c : cases) {
            GLB::Surface* surface = c.make();
            // Starts at a value that no case expects, so that the zeros prove the function stored
            // its figure even when it refuses the surface.
            uint64_t figure = 99;
            // The members of a braced list are evaluated from left to right, so figure is read
            // after the call has filled it. As ordinary function arguments the two would have no
            // such order.
            got.push_back({GP::bandwidth_figure(*surface, c.src, c.dst, 0, 1.0f, &figure), figure});
            surface->release();
        }
        GP gp(0);
        gp.set_bwr_handler(unit_rate, nullptr);
        gp.init(nullptr);
        gp.did_power_on(&s.stream);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        GLB::Surface* surface = block_test::bgra(5, 1920, 1080);
        put_layer(r, 2, surface, {0, 0, 1920, 1080}, {0, 0, 1920, 1080});
        uint32_t status = 0;
        const GLB::SwapRect* dst = nullptr;
        EXPECT_EQ(gp.program_layer(&s.stream, r, 2, &status, &dst, false), 0u);
        reg = s.recorder.last(0x50000 + GP::kBandwidth);
        // The swap's field holds the bits of a float, so they are copied as they are; an
        // assignment could convert the integer value instead. The figures are found under the
        // layer's own index, 2.
        __builtin_memcpy(&floats[0], &r->body.layer_value_a[2], 4);
        __builtin_memcpy(&floats[1], &r->body.layer_value_b[2], 4);
        surface->release();
        r->release();
    });
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].status) << cases[i].what;
        EXPECT_EQ(got[i].second, cases[i].figure) << cases[i].what;
    }
    EXPECT_EQ(reg, 79u);
    // 79 x 104.8576 is about 8283.75, the same in both of the layer's figures.
    EXPECT_FLOAT_EQ(floats[0], float(79 * 104.8576));
    EXPECT_FLOAT_EQ(floats[1], float(79 * 104.8576));
}

// Without the pipe's rate factor a layer cannot be programmed.
TEST_F(GenPipe, WithoutARateFactorTheLayerIsNotProgrammed) {
    // Slot 3 is empty, yet the answer is kNotNow and not the idle status an empty slot gives when
    // a handler is set: the missing handler is found first.
    uint32_t answer = 0;
    Stream s;
    run([&] {
        GP gp(0);
        gp.init(nullptr);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        uint32_t status = 0;
        const GLB::SwapRect* dst = nullptr;
        answer = gp.program_layer(&s.stream, r, 3, &status, &dst, false);
        r->release();
    });
    EXPECT_EQ(answer, GLB::kNotNow);
    EXPECT_EQ(qumb_test::lines_with("program_bwr: no bwr handler").size(), 1u);
}

}  // namespace

namespace {

// A surface whose record carries its transfer code (byte 19) and its
// primaries code (byte 20).
GLB::Surface* coded(uint32_t id, uint32_t format, uint8_t transfer, uint8_t primaries) {
    // The plain surface serves to get a valid record. The record is held by value, so the surface
    // can go before the coded one is made from it; the caller releases the result.
    GLB::Surface* plain = block_test::surface(id, format, {{64, 64, 0, 256}});
    GLB::SurfaceRecord r = plain->record();
    r.bytes[19] = transfer, r.bytes[20] = primaries;
    plain->release();
    return GLB::Surface::withRecord(r);
}

// ST 2084's decoding, from its constants.
double pq(double e) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128, c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32,
                 c3 = 2392.0 / 4096 * 32;
    // The curve is undone in two steps, first the outer power and then the rational part. The
    // numerator is held at 0 because signals near black would make it negative, and a power of
    // that is not a number.
    const double p = std::pow(e, 1 / m2);
    return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// The colour path by the surface's codes: a layer in the working space,
// sRGB coded, passes every stage by (0x11111); sRGB primaries take the
// linearisation, conversion 24 into P3 and the sRGB output table; BT.2020
// conversion 27; PQ its decoding times 100 (the earlier hardware
// revision's gain). The same surface again writes no table or matrix.
TEST_F(GenPipe, TheColourPathFollowsTheSurfacesCodes) {
    struct Case {
        const char* what;
        uint8_t transfer, primaries;
        uint32_t control;
        uint32_t secondId;  // 0: none written
    } cases[] = {
        {"P3 sRGB", 13, 12, 0x11111, 0},
        {"sRGB primaries", 13, 1, 0x10, 24},
        {"BT.2020 primaries", 13, 9, 0x10, 27},
        {"PQ", 16, 12, 0x01010, 0},
    };
    // Filled in table order, one entry for each case, so the fixed index 1 below means the sRGB
    // primaries case and 3 the PQ case.
    std::vector<uint32_t> controls;
    std::vector<std::vector<uint32_t>> input, second, output;
    size_t writesAgain = 0;
    Stream s;
    run([&] {
        for (const Case& c : cases) {
            GP gp(0);
            gp.set_bwr_handler(unit_rate, nullptr);
            gp.init(nullptr);
            gp.did_power_on(&s.stream);
            GLB::SwapRequest* req = GLB::SwapRequest::create(nullptr);
            GLB::Surface* surface = coded(10, 0x42475241, c.transfer, c.primaries);
            put_layer(req, 0, surface, {0, 0, 64, 64}, {0, 0, 64, 64});
            uint32_t status = 0;
            const GLB::SwapRect* dst = nullptr;
            // The recorder is shared by all the cases. Clearing it makes a table that this case
            // did not write read as 0xDEAD and not as the previous case's words.
            s.recorder.writes.clear();
            EXPECT_EQ(gp.program_layer(&s.stream, req, 0, &status, &dst, false), 0u) << c.what;
            controls.push_back(s.recorder.last(0x50000 + GP::kColourControl));
            auto words = [&](uint32_t at, uint32_t n) {
                std::vector<uint32_t> v;
                // 0xDEAD is what last() answers for a word that was not written, and so marks a
                // table or matrix that was left alone.
                for (uint32_t i = 0; i < n; ++i) v.push_back(s.recorder.last(0x50000 + at + 4 * i, 0xDEAD));
                return v;
            };
            input.push_back(words(GP::kInputLut, 641));
            // A conversion is 15 words, with three offsets ahead of the matrix, so word 3 is the
            // first coefficient.
            second.push_back(words(GP::kSecondPre, 15));
            output.push_back(words(GP::kOutputLut, 872));
            // The repeat uses the same pipe, request and surface, since it is the pipe that
            // remembers what it has loaded. This case is one that loads both tables and the second
            // conversion, so there is something to leave out.
            if (c.primaries == 1) {
                const size_t before = s.recorder.writes.size();
                gp.program_layer(&s.stream, req, 0, &status, &dst, false);
                for (size_t i = before; i < s.recorder.writes.size(); ++i) {
                    const uint32_t at = s.recorder.writes[i].first - 0x50000;
                    // Counts the writes that fall in the second conversion's 60 bytes or in the
                    // range from 0x2000 up to 0x8000. Other registers may be written again and are
                    // not counted.
                    writesAgain += (at >= GP::kSecondPre && at < GP::kSecondPre + 60) || (at >= 0x2000 && at < 0x8000);
                }
            }
            surface->release();
            req->release();
        }
    });
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(controls[i], c.control) << c.what;
        // A set bypass bit means that the stage's table must not have been written, and a clear
        // one that it must.
        const bool linearised = !(c.control & GP::kBypassLinearise);
        EXPECT_EQ(input[i][0] != 0xDEAD, linearised) << c.what;
        EXPECT_EQ(output[i][0] != 0xDEAD, !(c.control & GP::kBypassOutput)) << c.what;
        if (c.secondId) {
            // The conversion's words, as the input conversion renders them.
            const GLB::CscRecord* r = GLB::get_CSC(c.secondId);
            // The register holds 28 bits, so shifting up and back by 4 brings the sign down from
            // bit 27. The record keeps 28 fraction bits against the register's 24; one register
            // step is about 6e-8, well inside the tolerance.
            EXPECT_NEAR(double(int32_t(second[i][3] << 4) >> 4) / (1 << 24), double(r->matrix[0]) / (1 << 28), 1e-6)
                << c.what;
        } else {
            EXPECT_EQ(second[i][0], 0xDEADu) << c.what;
        }
    }
    // sRGB decoding: entry 512 is 1.0; entry 256 (0.5) decodes to 0.214.
    EXPECT_EQ(input[1][512], 0xFFFFFFu);
    // Index 256 of 512 is a coded 0.5, above the short linear part of the sRGB curve, so the power
    // formula alone gives the expected value.
    EXPECT_NEAR(double(input[1][256]) / 0xFFFFFF, std::pow((0.5 + 0.055) / 1.055, 2.4), 1e-3);
    // The output table encodes: entry 512 (1.0) is full scale, entry 0 is 0.
    EXPECT_EQ(output[1][512], 0xFFFFFFu);
    EXPECT_EQ(output[1][0], 0u);
    // PQ: 100 x decode(0.5) in 2^24 units.
    EXPECT_NEAR(double(input[3][256]) / (1 << 24), 100 * pq(0.5), 100 * pq(0.5) * 0.02);
    // Running the same surface again must leave tables and matrix untouched, as the pipe already
    // holds them.
    EXPECT_EQ(writesAgain, 0u);
}

// The control word's fetch bits (0x30000) for RGB layers and PQ video
// layers; a 10-bit RGB layer's extension word only off the native
// primaries.
TEST_F(GenPipe, FetchBitsAndTheTenBitExtensionFollowTheSurfacesCodes) {
    // The expected words are whole registers: bit 31 for a shown plane, the fetch bits, and
    // whatever else the pipe sets for these formats.
    struct Case {
        const char* what;
        uint32_t format;
        uint8_t transfer, primaries;
        uint32_t control, extension;
    } cases[] = {
        {"BGRA", 0x42475241, 13, 12, 0x80070000, 0},
        {"video, BT.709", k420v, 1, 1, 0x80040000, 0},
        {"video, PQ", k420v, 16, 9, 0x80070000, 0},
        {"w30r, native primaries", 0x77333072, 13, 12, 0x80070000, 0},
        {"w30r, BT.2020 primaries", 0x77333072, 13, 9, 0x80070000, 0x680},
    };
    std::vector<uint32_t> controls, extensions;
    Stream s;
    run([&] {
        for (const Case& c : cases) {
            GP gp(0);
            gp.set_bwr_handler(unit_rate, nullptr);
            gp.init(nullptr);
            gp.did_power_on(&s.stream);
            GLB::SwapRequest* req = GLB::SwapRequest::create(nullptr);
            // Video in its two planes, luma and half-size chroma.
            GLB::Surface* planes = block_test::surface(11, c.format, {{64, 64, 0, 64}, {32, 32, 4096, 64}});
            // The codes go straight into a copy of the two-plane record, because coded() makes
            // surfaces of one plane and 420v needs both of its planes.
            GLB::SurfaceRecord r = planes->record();
            r.bytes[19] = c.transfer, r.bytes[20] = c.primaries;
            planes->release();
            // Video takes the edited two-plane record and RGB a single-plane surface from coded().
            // Either way one reference is held, and it is released at the end of the loop.
            GLB::Surface* surface =
                c.format == k420v ? GLB::Surface::withRecord(r) : coded(11, c.format, c.transfer, c.primaries);
            put_layer(req, 0, surface, {0, 0, 64, 64}, {0, 0, 64, 64});
            uint32_t status = 0;
            const GLB::SwapRect* dst = nullptr;
            // Clears out the previous case, so that the control and extension words read below are
            // this pipe's own.
            s.recorder.writes.clear();
            EXPECT_EQ(gp.program_layer(&s.stream, req, 0, &status, &dst, false), 0u) << c.what;
            controls.push_back(s.recorder.last(0x50000 + GP::kControl));
            extensions.push_back(s.recorder.last(0x50000 + GP::kExtension));
            surface->release();
            req->release();
        }
    });
    ASSERT_EQ(controls.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(controls[i], cases[i].control) << cases[i].what;
        EXPECT_EQ(extensions[i], cases[i].extension) << cases[i].what;
    }
}

// The boot loader's configuration words are read at boot and written back
// after a power cycle, with the fetch rates (1.0) and offsets (0); a
// static programming that skips, or one without a power cycle, writes none.
TEST_F(GenPipe, TheBootConfigurationComesBackAfterAPowerCycle) {
    const uint32_t base = 0x58000;
    const uint32_t words[4] = {0x024, 0x028, 0x02C, 0x038};
    size_t beforeCycle = 1, skipped = 1;
    std::vector<uint32_t> restored;
    uint32_t rate = 0, offset = 9;
    Stream s;
    run([&] {
        // Four different values, 0xA0 to 0xA3, so that a word restored to the wrong register would
        // show.
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t v = 0xA0 + i;
            s.stream.write(base + words[i], &v, 1);
        }
        GP gp(1);
        // No rate handler is set, as no layer is programmed in this test.
        gp.init(nullptr);
        gp.did_boot(&s.stream);
        // From here on the recorder holds the pipe's writes without the seeding ones, and it is
        // not cleared again: the two zero counts both start from this point.
        s.recorder.writes.clear();
        gp.did_program_static(&s.stream, false);
        beforeCycle = s.recorder.writes.size();
        gp.will_power_off(&s.stream);
        // The skipped call must write nothing and must also keep the restore pending, because the
        // next call is expected to do it.
        gp.did_program_static(&s.stream, true);
        skipped = s.recorder.writes.size();
        gp.did_program_static(&s.stream, false);
        for (uint32_t w : words) restored.push_back(s.recorder.last(base + w));
        // The rate 0x10000 is 1.0 with 16 fraction bits.
        rate = s.recorder.last(base + 0x218), offset = s.recorder.last(base + 0x224);
    });
    EXPECT_EQ(beforeCycle, 0u);
    EXPECT_EQ(skipped, 0u);
    EXPECT_EQ(restored, (std::vector<uint32_t>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(rate, 0x10000u);
    EXPECT_EQ(offset, 0u);
}

}  // namespace
