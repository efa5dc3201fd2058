// A swap's road through the pipe: the refusals of what the hardware
// cannot show, the routing of layers onto the two generic pipes, the
// frame-identification registers and the frame queue.
#include <climits>
#include <cstring>

#include "display/blocks/blend/blend.h"
#include "display/blocks/vftg/vftg.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/platform_pipe/tests/pipe_fixture.h"

namespace {

using block_test::bgra;
using block_test::put_layer;
using block_test::Tiled;
using pipe_test::PipeTest;
using Pipe = UPPipeLyx_Vardon;

// Each test boots its own pipe over a recording stream inside run, sends it hand-built swap
// requests and copies what it learns into locals declared before run. The expectations after run
// then compare those locals, the logged lines and the recorded register writes. Locals often start
// at a value the test does not expect, such as 9, so a step that did not happen shows up as a
// failure. Surfaces and requests are reference counted, so a test releases the surfaces through
// the request's slots before it lets go of the request and then the pipe.
class PipeSwap : public PipeTest {
protected:
    // Each case's request (filled by `fill`) through the pipe's checks: the
    // answer against the case's, and its line (when it names one) logged once.
    template <class Case, size_t N, class Fill>
    void expect_verdicts(const Case (&cases)[N], Fill fill) {
        // Answers are gathered inside run and judged after it, one entry a case in table order.
        std::vector<bool> oks;
        std::vector<size_t> lines;
        run([&] {
            block_test::Stream s;
            Pipe* pipe = booted(s);
            for (const Case& c : cases) {
                // Each case gets a fresh request on the same booted pipe, so a refused case must
                // not spoil the verdict on the next one.
                GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
                fill(r, c);
                // The bandwidth check runs only when the surfaces pass. A case marked ok therefore
                // needs both answers, while a refusal may come from either.
                oks.push_back(pipe->verify_surfaces(r) && pipe->verify_bandwidth(r));
                // A case that names no line stores 1, so the single expectation below fits both
                // kinds. For a case with a named line, 0 means it was not logged and 2 that it was
                // repeated.
                lines.push_back(c.line ? qumb_test::lines_with(c.line).size() : 1);
                // Emptied after counting, so a line logged for this case cannot be counted for a
                // later one that names the same text, as the two "illegal scaling" rows do.
                qumb_test::g_lines.clear();
                // The slots are read before the request is released, because the request may be
                // gone afterwards. Unused slots are null and skipped.
                for (GLB::Surface* surface : r->body.surfaces)
                    if (surface) surface->release();
                r->release();
            }
            pipe->release();
        });
        // Stops here if the run ended early; the loop below would otherwise index past the end of
        // both vectors.
        ASSERT_EQ(oks.size(), N);
        for (size_t i = 0; i < N; ++i) {
            EXPECT_EQ(oks[i], cases[i].ok) << cases[i].what;
            EXPECT_EQ(lines[i], 1u) << cases[i].what;
        }
    }
};

// One layer of a request: the surface's shape, then the part read from it and the place it lands
// on screen. The defaulted members come last so that a table row can stop at dst, or go on with
// transform, planes and stride in that order.
struct Layer {
    uint32_t format, width, height;
    GLB::SwapRect src, dst;
    uint32_t transform = 0;
    uint32_t planes = 0xFFFFFFFF;  // the record's plane count as the host wrote it
    uint32_t stride = 0;           // 0: the width's bytes rounded up to 64
};

// Builds the surface behind a layer. For "420v" the second plane has half the width and height but
// the same row bytes: 640 x 400 gives a 320 x 200 plane, both with 640 bytes a row. The second
// plane starts at 0x400000, well past the 256000 bytes of the first. The layer's own stride is
// used only for the other formats.
GLB::Surface* make(uint32_t id, const Layer& l) {
    if (l.format == 0x34323076)  // "420v": two planes
        return block_test::surface(id, l.format,
                                   {{l.width, l.height, 0, (l.width + 63) / 64 * 64},
                                    {l.width / 2, l.height / 2, 0x400000, (l.width + 63) / 64 * 64}},
                                   0x1000000, l.planes);
    // A width of 100 needs 400 bytes and is rounded up to 448. A nonzero stride is taken
    // unrounded, which is how the unaligned case gets its 400 through.
    const uint32_t stride = l.stride ? l.stride : (l.width * 4 + 63) / 64 * 64;
    return block_test::surface(id, l.format, {{l.width, l.height, 0, stride}}, 0x1000000, l.planes);
}

constexpr uint32_t kBGRA = 0x42475241;

// Most limits are pinned from both sides, by a row that just passes and one that just fails, so a
// limit that shifts in either direction breaks a row.
TEST_F(PipeSwap, WhatTheHardwareCannotShowIsRefused) {
    struct Case {
        const char* what;
        std::vector<Layer> layers;
        bool ok;
        const char* line;
    };
    // Fills the 2560 x 1600 panel at 1:1, so the rows with one, two and three of them differ only
    // in the layer count.
    const Layer full = {kBGRA, 2560, 1600, {0, 0, 2560, 1600}, {0, 0, 2560, 1600}};
    // Upscaling 50 to 249 is 4.98 times and passes, while 250 is exactly 5 and is refused.
    // Likewise 16287 + 32 = 16319 passes and a sum of exactly 16320 does not. The 5200-wide layer
    // is shown at 2600, a ratio of 2 that the downscale row shows to be allowed, so it is the
    // input size that refuses it.
    const Case cases[] = {
        {"one full-screen layer", {full}, true, nullptr},
        {"two layers", {full, full}, true, nullptr},
        {"three layers", {full, full, full}, false, "cannot blend more than 2 layers"},
        {"downscale by 2", {{kBGRA, 2560, 1600, {0, 0, 100, 100}, {0, 0, 50, 50}}}, true, nullptr},
        {"downscale by 3", {{kBGRA, 2560, 1600, {0, 0, 100, 100}, {0, 0, 33, 100}}}, false, "illegal scaling"},
        {"upscale by 4", {{kBGRA, 2560, 1600, {0, 0, 50, 50}, {0, 0, 249, 50}}}, true, nullptr},
        {"upscale by 5", {{kBGRA, 2560, 1600, {0, 0, 50, 50}, {0, 0, 250, 50}}}, false, "illegal scaling"},
        {"x + w = 16319", {{kBGRA, 64, 64, {16287, 0, 32, 32}, {0, 0, 32, 32}}}, true, nullptr},
        {"x + w = 16320",
         {{kBGRA, 64, 64, {16288, 0, 32, 32}, {0, 0, 32, 32}}},
         false,
         "x (16288) + w (32) cannot exceed 16320"},
        {"a 5200-wide linear layer",
         {{kBGRA, 5200, 64, {0, 0, 5200, 64}, {0, 0, 2600, 64}}},
         false,
         "exceeded max supported input dimensions 5120x4096"},
        {"a rotated layer", {{kBGRA, 256, 256, {0, 0, 256, 256}, {0, 0, 256, 256}, 1}}, false, "rotated"},
        {"flips", {{kBGRA, 256, 256, {0, 0, 256, 256}, {0, 0, 256, 256}, 5}}, true, nullptr},
        {"four planes", {{kBGRA, 256, 256, {0, 0, 256, 256}, {0, 0, 256, 256}, 0, 4}}, false, "plane count 4"},
        {"two planes of BGRA", {{kBGRA, 256, 256, {0, 0, 256, 256}, {0, 0, 256, 256}, 0, 2}}, false, "plane count 2"},
        {"420v", {{0x34323076, 640, 400, {0, 0, 640, 400}, {0, 0, 640, 400}}}, true, nullptr},
        {"an unaligned stride",
         {{kBGRA, 100, 64, {0, 0, 100, 64}, {0, 0, 100, 64}, 0, 0xFFFFFFFF, 400}},
         false,
         "bytesPerRow for layer 0 plane 0: 400"},
    };
    // Layers fill the slots from 0 upwards and their surfaces get the ids 1, 2, 3, so no two
    // surfaces in a request share an id.
    expect_verdicts(cases, [](GLB::SwapRequest* r, const Case& c) {
        for (size_t l = 0; l < c.layers.size(); ++l) {
            const Layer& layer = c.layers[l];
            put_layer(r, unsigned(l), make(uint32_t(l + 1), layer), layer.src, layer.dst, layer.transform);
        }
    });
}

// Twiddled, tiled and interchange planes: which layouts go with which
// compression, each kind's pitch, padded size and regions against the
// plane's size, and the width limit of the non-linear ones.
TEST_F(PipeSwap, NonLinearPlanesAreCheckedAgainstTheirKind) {
    // Here a case holds one surface description instead of a list of layers; the request is built
    // from it in slot 0.
    struct Case {
        const char* what;
        Tiled t;
        bool ok;
        const char* line;
    };
    constexpr uint32_t k420v = 0x34323076, kW40a = 0x77343061;
    // Tiled, 4-byte elements: tiles 64 wide in bytes and 64 rows high, so
    // 100 rows pad to 128: 128 x 1024 bytes.
    const Tiled tiled = {kBGRA, 256, 100, 3, 1024, 131072};
    // Each variant is a copy of an accepted plane with only the fields under test changed, so a
    // refusal can be traced to them.
    Tiled tiledPitch = tiled, tiledShort = tiled, twiddled = tiled, twiddledPitch = tiled, planar = tiled;
    // 1000 is not a multiple of the 64-byte tile width (15 x 64 = 960), and 131071 is one byte
    // less than the padded 128 x 1024.
    tiledPitch.stride = 1000, tiledShort.size = 131071;
    // The same 1024-byte pitch is a power of 2 and passes as twiddled. 1536 is a multiple of 64
    // but no power of 2, so it separates the twiddled rule from the tiled one.
    twiddled.layout = 2, twiddledPitch.layout = 2, twiddledPitch.stride = 1536;
    planar.format = k420v;
    // Graphics compression adds 2 x 16 x 8 header bytes (16 x 16 blocks).
    Tiled zelk = tiled, zelkShort = tiled, zelkData = tiled, linearZelk = tiled, linearUc = tiled;
    zelk.kind = 2, zelk.size = 131072 + 256;
    // Keeps the 131072 bytes that are just enough for the padded data, so what is lacking is the
    // room for the 256 header bytes.
    zelkShort.kind = 2;
    zelkData.kind = 2, zelkData.size = 131072 + 256, zelkData.dataOffset = 64;
    // Layout 0 is linear. Both kinds of compression are put on it to show that each check asks for
    // its own layouts.
    linearZelk.layout = 0, linearZelk.kind = 2;
    linearUc.layout = 0, linearUc.kind = 3;
    // Interchange BGRA (index 21, 1024 bytes a 16 x 16 block): 16 x 7
    // blocks, and a header of 16 x 8 x 64 bytes.
    const Tiled uc = {kBGRA, 256, 100, 5, 1024, 112 * 1024 + 8192, 4, 3};
    // The plane copied here needs 16 x 7 = 112 blocks of 1024 bytes, 114688, plus the 8192-byte
    // header: 122880 in all. One byte off gives the 122879 that the refusal's line quotes.
    Tiled ucShort = uc, ucPitch = uc, uc32 = uc, ucLevel = uc, ucWide = tiled;
    ucShort.size -= 1, ucPitch.tilePitch = 4100;
    // In 32 x 32 blocks the plane is 8 x 4 = 32 blocks, with a header of 8 x 4 x 64 = 2048 bytes.
    // The pipe logs a complaint about this block size but still accepts the surface, so its row
    // expects both a pass and a line.
    uc32.block = 32, uc32.size = 32 * 1024 + 2048;
    ucLevel.kind = 4, ucLevel.level = 4;
    Tiled w40a = uc, w40aLevel = uc;
    // "w40a" is index 25 (768 bytes a block at levels 2 and 3), which refuses level 3.
    w40a.format = kW40a, w40a.kind = 4, w40a.level = 2, w40a.size = 112 * 768 + 8192;
    // Has the same size as the accepted level 2 surface, and a block is as large at both levels,
    // so the level alone is what gets it refused.
    w40aLevel.format = kW40a, w40aLevel.kind = 4, w40aLevel.level = 3, w40aLevel.size = 112 * 768 + 8192;
    // Starts from the tiled plane. 5200 x 4 = 20800 bytes is 325 whole tiles and 64 rows are one
    // tile high, so pitch and size are in order and only the width is over the limit.
    ucWide.width = 5200, ucWide.height = 64, ucWide.stride = 20800, ucWide.size = 20800 * 64;
    // A row checks one logged line. The two "error named" rows at the end send surfaces already
    // used above again, to check the second line the same refusal logs.
    const Case cases[] = {
        {"tiled", tiled, true, nullptr},
        {"tiled, pitch off the tile", tiledPitch, false, "verify_zelk_surface: Pitch is not tile width aligned"},
        {"tiled, a row short", tiledShort, false, "Planesize insufficient for data"},
        {"twiddled", twiddled, true, nullptr},
        {"twiddled, pitch no power of 2", twiddledPitch, false, "Pitch is not power of 2 aligned"},
        {"tiled two-plane", planar, false, "No Twiddled/Tiled support for format 420v"},
        {"graphics compressed", zelk, true, nullptr},
        {"graphics compressed, no room for the header", zelkShort, false, "Planesize insufficient for meta and data"},
        {"graphics compressed, data off 128", zelkData, false, "Data Region Offset not 128 bit aligned"},
        {"graphics compression on a linear plane", linearZelk, false, "Cant have zelk compression without"},
        {"own compression on a linear plane", linearUc, false, "Cant have uc compression without interchange"},
        {"interchange", uc, true, nullptr},
        {"interchange, a byte short", ucShort, false, "plane size 122879, data size 122880"},
        {"interchange, pitch off the block", ucPitch, false, "verify_uc_surface: Pitch is not tile width aligned"},
        {"interchange RGB in 32 x 32 blocks", uc32, true, "Tile size incorrectly set for format BGRA"},
        {"interchange, level past the table", ucLevel, false, "compression level 4 out of range"},
        {"w40a at level 2", w40a, true, nullptr},
        {"w40a at level 3", w40aLevel, false, nullptr},
        {"a 5200-wide tiled layer", ucWide, false, "Non-linear format width limited to 4096 pixels"},
        {"interchange error named", ucShort, false, "Error with the interchange surface"},
        {"graphics error named", tiledShort, false, "Error with the graphics surface"},
    };
    expect_verdicts(cases, [](GLB::SwapRequest* r, const Case& c) {
        const int32_t w = int32_t(c.t.width), h = int32_t(c.t.height);
        // A layer wider than the panel is shown at half its width, 5200 at 2600, which keeps the
        // scaling legal; the others are shown 1:1.
        put_layer(r, 0, block_test::tiled_surface(1, c.t), {0, 0, w, h}, {0, 0, w > 2560 ? w / 2 : w, h});
    });
}

// Rectangles at the ends of their range are refused, none divides by zero
// or wraps into a pass. (Negative origins and sizes reach the pipe only
// past the framebuffer core's check of the source against its surface;
// the submission test below sends them.)
TEST_F(PipeSwap, ExtremeRectanglesAreRefusedWithoutFault) {
    constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
    // Added in 32 bits, kMax + 64 would wrap to -2147483585 and slip under an upper limit, and in
    // the last row kMin + kMax gives -1. The destination of width 0 is the one a scaling ratio
    // would divide by.
    const GLB::SwapRect rects[][2] = {
        {{0, 0, kMax, kMax}, {0, 0, 64, 64}},
        {{0, 0, 64, 64}, {0, 0, -64, -64}},
        {{0, 0, 64, 64}, {0, 0, 0, 64}},
        {{kMax, 0, 64, 64}, {0, 0, 64, 64}},
        {{0, 0, 64, 64}, {kMin, kMax, kMax, kMax}},
    };
    std::vector<bool> oks;
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        for (const auto& r : rects) {
            GLB::SwapRequest* req = GLB::SwapRequest::create(nullptr);
            put_layer(req, 0, bgra(1, 256, 256), r[0], r[1]);
            // Only the surface check is asked, so each refusal has to come from there and cannot
            // be owed to the bandwidth check.
            oks.push_back(pipe->verify_surfaces(req));
            req->body.surfaces[0]->release();
            req->release();
        }
        pipe->release();
    });
    // Comparing whole vectors also checks the length: a run that stopped early would leave fewer
    // than five answers.
    EXPECT_EQ(oks, std::vector<bool>(std::size(rects), false));
}

// The surface check may rewrite the source rectangle inside the request, so callers must read it
// back afterwards. A source 31 wide at x = -4 comes back 32 wide at x = 0. One 40 wide is long
// enough and keeps even its negative x.
TEST_F(PipeSwap, AShortSourceGrowsTo32Pixels) {
    GLB::SwapRect got[2] = {};
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        put_layer(r, 0, bgra(1, 256, 256), {-4, 0, 31, 64}, {0, 0, 32, 64});
        put_layer(r, 1, bgra(2, 256, 256), {-4, 0, 40, 64}, {0, 0, 40, 64});
        EXPECT_TRUE(pipe->verify_surfaces(r));
        // Copied out now because the rectangles live in the request, which is released below.
        got[0] = r->body.src[0], got[1] = r->body.src[1];
        for (GLB::Surface* s : r->body.surfaces)
            if (s) s->release();
        r->release();
        pipe->release();
    });
    EXPECT_EQ(got[0].x, 0);
    EXPECT_EQ(got[0].width, 32);
    EXPECT_EQ(got[1].x, -4);
    EXPECT_EQ(got[1].width, 40);
}

// With three layers and two pipes, slot 2 gets pipe 0, slot 0 gets pipe 1 and slot 1 is left out
// with the value 2, which names no pipe. The swap still succeeds and only logs the excess;
// refusing three layers is the work of the surface check, which is not called here.
TEST_F(PipeSwap, LayersAreRoutedSlotTwoFirstAndTheFrameIsQueued) {
    block_test::Stream s;
    uint8_t crossbar[3] = {};
    uint32_t badFrame = 0, status = 9, twoLayer = 0;
    Pipe::FrameRecord frame = {};
    run([&] {
        Pipe* pipe = booted(s);
        EXPECT_EQ(pipe->set_run_mode_safe(&s.stream, Pipe::RM_Auto), 0u);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        r->body.swapId = 42;
        r->body.target_time = 1234;
        put_layer(r, 0, bgra(1, 256, 256), {0, 0, 256, 256}, {0, 0, 256, 256});
        put_layer(r, 1, bgra(2, 256, 256), {0, 0, 128, 64}, {0, 0, 128, 64});
        put_layer(r, 2, bgra(3, 256, 256), {0, 0, 256, 256}, {0, 0, 256, 256});
        // 16 needs a fifth bit. The call must fail before it routes or queues anything: the line
        // about too many layers is logged once for both calls, and the record popped below is the
        // one with id 15.
        badFrame = pipe->program_swap(&s.stream, r, 16, crossbar);
        status = pipe->program_swap(&s.stream, r, 15, crossbar);
        twoLayer = pipe->two_layer_flag();
        EXPECT_TRUE(pipe->pop_frame(&frame));
        for (GLB::Surface* s : r->body.surfaces)
            if (s) s->release();
        r->release();
        pipe->release();
    });
    EXPECT_EQ(badFrame, 0x80000001u);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(crossbar[0], 1);  // slot 0 on pipe 1
    EXPECT_EQ(crossbar[1], 2);  // slot 1 not routed
    EXPECT_EQ(crossbar[2], 0);  // slot 2 on pipe 0
    EXPECT_EQ(twoLayer, 1u);
    EXPECT_EQ(qumb_test::lines_with("more than 2 active layers").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("only 4 bits supported for frameID").size(), 1u);
    EXPECT_EQ(s.recorder.last(0x4602C), 0x1000u | 15u << 8);
    EXPECT_EQ(s.recorder.last(0xE464), 15u);
    EXPECT_EQ(s.recorder.last(0xE46C), 1u);
    // Width in the low half, height in the high half. These are the measures of slot 1's source,
    // written although that slot was not routed.
    EXPECT_EQ(s.recorder.last(0xE478), 128u | 64u << 16);
    EXPECT_EQ(frame.swapId, 42u);
    EXPECT_EQ(frame.targetTime, 1234u);
    EXPECT_EQ(frame.frameId, 15u);
}

// A frame done completes the record of the frame id the frame showed;
// records it overtook go with it, and a frame showing no queued record
// completes nothing.
TEST_F(PipeSwap, AFrameDoneTakesTheRecordItShowed) {
    std::vector<uint32_t> got;
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        EXPECT_EQ(pipe->set_run_mode_safe(&s.stream, Pipe::RM_Auto), 0u);
        EXPECT_TRUE(pipe->attach(nullptr, &s.stream, nullptr));
        uint8_t crossbar[3];
        // A null request is a valid swap without layers and still queues a record under its frame
        // id.
        for (uint8_t id : {3, 4, 5}) EXPECT_EQ(pipe->program_swap(&s.stream, nullptr, id, crossbar), 0u);
        // Plays one frame interrupt. The shown id, in bits 8 and up, must be in its register
        // before the status is raised, and the filter runs before the gated handler, which does
        // the completing.
        auto frame = [&](uint32_t shownId) {
            const uint32_t word = shownId << 8;
            s.stream.write(Pipe::kFrameIdShown, &word, 1);
            board_->display().scanout().raise_status(Pipe::kFrameDoneBit | Pipe::kFrameBit);
            got.push_back(pipe->int_filter());
            pipe->int_handler_gated();
            got.push_back(pipe->frames_done());
            got.push_back(pipe->frames_queued());
        };
        frame(4);
        got.push_back(pipe->last_frame_done().frameId);
        frame(9);
        got.push_back(s.stream.read(Pipe::kIrqStatus));  // acknowledged
        pipe->detach();
        pipe->release();
    });
    // Frame 4 gives filter 1, done 1, queued 1: record 3 leaves with 4 but is not counted as done,
    // and 5 stays. The next value is the completed id, 4. Frame 9 matches no record, so done and
    // queued stay at 1, yet its interrupt is still accepted and its status reads 0 afterwards.
    EXPECT_EQ(got, std::vector<uint32_t>({1, 1, 1, 4, 1, 1, 1, 0}));
}

// With the signal-select option a swap without layers turns the timing
// generator's output signals off; one with a layer routes them again.
TEST_F(PipeSwap, TheSignalSelectOptionRoutesTheOutputs) {
    block_test::Stream s;
    uint32_t none = 0, some = 0;
    run([&] {
        Pipe* pipe = booted(s);
        pipe->set_signal_select_option(true);
        uint8_t crossbar[3];
        EXPECT_EQ(pipe->program_swap(&s.stream, nullptr, 1, crossbar), 0u);
        // Read between the two swaps, since the recorder's last value would otherwise be that of
        // the second one. Only the low 24 bits are compared.
        none = s.recorder.last(0x488D0) & 0xFFFFFF;
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        put_layer(r, 0, bgra(1, 256, 256), {0, 0, 256, 256}, {0, 0, 256, 256});
        EXPECT_EQ(pipe->program_swap(&s.stream, r, 2, crossbar), 0u);
        some = s.recorder.last(0x488D0) & 0xFFFFFF;
        r->body.surfaces[0]->release();
        r->release();
        pipe->release();
    });
    EXPECT_EQ(none, 0xFFFFFFu);
    EXPECT_EQ(some, 0x654210u);
}

// Seven frames may wait in the queue. With none taken out, the eighth swap returns 0x80000005 and
// logs it once. Popping a single record makes room, so the swap after that succeeds.
TEST_F(PipeSwap, TheEighthFlushWithoutAFrameIsRefused) {
    std::vector<uint32_t> got;
    uint32_t afterPop = 9;
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        uint8_t crossbar[3];
        for (int i = 0; i < 8; ++i) got.push_back(pipe->program_swap(&s.stream, nullptr, uint8_t(i), crossbar));
        Pipe::FrameRecord f;
        EXPECT_TRUE(pipe->pop_frame(&f));
        // A swap without a request leaves a record with swap id 0 and target time 0.
        EXPECT_EQ(f.swapId, 0u);
        EXPECT_EQ(f.targetTime, 0u);
        afterPop = pipe->program_swap(&s.stream, nullptr, 9, crossbar);
        pipe->release();
    });
    EXPECT_EQ(got, std::vector<uint32_t>({0, 0, 0, 0, 0, 0, 0, 0x80000005u}));
    EXPECT_EQ(afterPop, 0u);
    EXPECT_EQ(qumb_test::lines_with("push_frame failed with 0x80000005").size(), 1u);
}

// A configured tap is handed to the next host swap, which programs its
// capture position (the first value's low 16 bits, the second above) in
// every frame until a frame captures; an internal swap hands nothing over.
TEST_F(PipeSwap, AHostSwapProgramsTheTapsCapturePosition) {
    block_test::Stream s;
    uint32_t states[3] = {}, before = 0, internal = 0;
    run([&] {
        Pipe* pipe = booted(s);
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        put_layer(r, 0, bgra(1, 256, 256), {0, 0, 256, 256}, {0, 0, 256, 256});
        uint8_t crossbar[3];
        EXPECT_EQ(pipe->program_swap(&s.stream, r, 1, crossbar), 0u);
        // The count is taken before the tap is configured, to show that an ordinary frame does not
        // touch its registers.
        before = uint32_t(s.recorder.count(0x46264));
        const uint32_t config[5] = {1, 0x12345, 7, 2, 3};
        EXPECT_EQ(pipe->set_tap_config(config), 0u);
        // Intent 15 marks the swap as internal: the tap stays in state 1 and nothing is written.
        // The same request with intent 0 then counts as a host swap and moves the tap to state 2.
        r->body.intent = 15;
        EXPECT_EQ(pipe->program_swap(&s.stream, r, 2, crossbar), 0u);
        internal = uint32_t(s.recorder.count(0x46264));
        states[0] = pipe->tap().state;
        r->body.intent = 0;
        EXPECT_EQ(pipe->program_swap(&s.stream, r, 3, crossbar), 0u);
        states[1] = pipe->tap().state;
        // Even a swap without a request writes the position again while the tap waits in state 2,
        // which makes the second of the two writes counted below.
        EXPECT_EQ(pipe->program_swap(&s.stream, nullptr, 4, crossbar), 0u);
        states[2] = pipe->tap().state;
        r->body.surfaces[0]->release();
        r->release();
        pipe->release();
    });
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(internal, 0u);
    EXPECT_EQ(std::vector<uint32_t>(states, states + 3), (std::vector<uint32_t>{1, 2, 2}));
    EXPECT_EQ(s.recorder.count(0x46264), 2u);  // the host swap's frame and the next
    EXPECT_EQ(s.recorder.last(0x46264), 1u);
    // 0x12345 loses its top digit to the 16-bit field and 7 goes above it, giving 0x72345.
    EXPECT_EQ(s.recorder.last(0x46268), 0x2345u | 7u << 16);
    EXPECT_EQ(s.recorder.last(0x4626C), 0x2345u | 7u << 16);
}

// The power-on leaves the generator to the timings' start, which says
// whether it changed them (once).
TEST_F(PipeSwap, PowerOnStartsTheTimingGeneratorInAutomaticMode) {
    block_test::Stream s;
    Pipe::RunMode on = Pipe::RM_Invalid, off = Pipe::RM_Invalid;
    size_t byPowerOn = 9;
    uint32_t started = 0, again = 9;
    run([&] {
        Pipe::Platform p;
        p.targetName = "DispTargetK45";
        Pipe* pipe = booted(s, p);
        pipe->attach(nullptr, &s.stream, nullptr);
        // Drops the writes of boot and attach, so the counts below cover only power-on, timing
        // start and power-off.
        s.recorder.writes.clear();
        EXPECT_TRUE(pipe->did_power_on(&s.stream));
        // Must be counted before the timings are enabled, because that step is the one that writes
        // this register.
        byPowerOn = s.recorder.count(0x4802C);
        started = pipe->set_timings_enabled(true);
        again = pipe->set_timings_enabled(true);
        on = pipe->run_mode();
        pipe->will_power_off(&s.stream);
        off = pipe->run_mode();
        pipe->release();
    });
    EXPECT_EQ(on, Pipe::RM_Auto);
    EXPECT_EQ(off, Pipe::RM_Off);
    EXPECT_EQ(byPowerOn, 0u);
    EXPECT_EQ(started, 1u);
    EXPECT_EQ(again, 0u);
    EXPECT_EQ(s.recorder.last(0x4802C), 2560u | 1600u << 16);
    EXPECT_EQ(s.recorder.last(Pipe::kIrqEnable), 0u);
    // Two writes since the recorder was cleared, the last of them 0, so interrupts are left
    // disabled after power-off.
    EXPECT_EQ(s.recorder.count(Pipe::kIrqEnable), 2u);
}

}  // namespace

namespace {

// The frame's refresh bounds: a variable-refresh panel's own, except four
// subframes for an ordinary swap without a target on a kind-1 panel; the
// frame flag rides on the first bound's bit 31.
TEST_F(PipeSwap, TheFrameCarriesThePanelsRefreshBounds) {
    struct Bounds {
        uint32_t low, high;
    };
    Bounds untimed = {}, timed = {}, other = {}, plain = {};
    uint32_t rrMin = 0, rrMax = 0;
    run([&] {
        // The panel kind is fixed at boot, so each combination boots a pipe and stream of its own
        // and powers it off again before the release.
        auto bounds = [&](uint32_t kind, uint64_t target, Bounds* out) {
            block_test::Stream s;
            Pipe::Platform p;
            p.targetName = "DispTargetK42";
            p.panelKind = kind;
            Pipe* pipe = booted(s, p);
            EXPECT_TRUE(pipe->did_power_on(&s.stream));
            EXPECT_TRUE(pipe->late_init());
            // Read before the swap, so these are the panel's own bounds, 2 and 10, against which
            // the frames' bounds are compared.
            if (kind == 1) rrMin = pipe->rr_min(), rrMax = pipe->rr_max();
            GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
            r->body.target_time = target;
            put_layer(r, 0, bgra(1, 256, 256), {0, 0, 256, 256}, {0, 0, 256, 256});
            uint8_t crossbar[3];
            EXPECT_EQ(pipe->program_swap(&s.stream, r, 1, crossbar), 0u);
            Pipe::FrameRecord f = {};
            EXPECT_TRUE(pipe->pop_frame(&f));
            *out = {f.minSubframes & 0x7FFFFFFF, f.maxSubframes};
            r->body.surfaces[0]->release();
            r->release();
            pipe->will_power_off(&s.stream);
            pipe->release();
        };
        bounds(1, 0, &untimed);
        bounds(1, 1234, &timed);
        bounds(2, 0, &other);
        bounds(0, 0, &plain);
    });
    EXPECT_EQ(rrMin, 2u);
    EXPECT_EQ(rrMax, 10u);
    EXPECT_EQ(untimed.low, 4u);
    EXPECT_EQ(untimed.high, 4u);
    EXPECT_EQ(timed.low, 2u) << "a swap with a target takes the panel's bounds";
    EXPECT_EQ(timed.high, 10u);
    EXPECT_EQ(other.low, 2u) << "the second variable-refresh kind: its bounds whatever the swap";
    EXPECT_EQ(other.high, 10u);
    EXPECT_EQ(plain.low, plain.high) << "a fixed-rate panel: the timing generator's base count";
}

// Outside normal mode a fixed rate F sets both bounds and moves the timing
// generator's extension to F - base (base 1 subframe on a target
// platform); without one the bounds are base + extension (2 at a kind-1
// panel's boot).
TEST_F(PipeSwap, AFixedRateMovesTheTimingGeneratorsExtension) {
    struct Seen {
        uint32_t low, high, written;
    } fixed = {}, unfixed = {};
    uint32_t atBoot = 0;
    run([&] {
        block_test::Stream s;
        Pipe::Platform p;
        p.targetName = "DispTargetK42";
        p.panelKind = 1;
        Pipe* pipe = booted(s, p);
        EXPECT_TRUE(pipe->did_power_on(&s.stream));
        EXPECT_TRUE(pipe->late_init());
        GLB::UPBlock_VFTG_v1* vftg = pipe->vftg_block();
        // The first argument selects operation outside normal mode and the 0 means no fixed rate.
        // The bounds become base 1 + extension 2 = 3.
        pipe->update_refresh_bounds(false, 0);
        atBoot = pipe->rr_min();
        pipe->update_refresh_bounds(false, 6);
        // The new extension reaches its register through the generator's own swap step, so that
        // has to run before the recorder is read.
        vftg->program_swap(&s.stream, nullptr, false);
        fixed = {pipe->rr_min(), pipe->rr_max(), s.recorder.last(GLB::UPBlock_VFTG_v1::kExtension)};
        // Dropping the fixed rate does not bring the boot extension back. It stays at 6 - 1 = 5,
        // so the bounds are 1 + 5 = 6 and not 3 again.
        pipe->update_refresh_bounds(false, 0);
        unfixed = {pipe->rr_min(), pipe->rr_max(), vftg->extension()};
        pipe->will_power_off(&s.stream);
        pipe->release();
    });
    EXPECT_EQ(atBoot, 3u);
    EXPECT_EQ(fixed.low, 6u);
    EXPECT_EQ(fixed.high, 6u);
    EXPECT_EQ(fixed.written, 5u);
    EXPECT_EQ(unfixed.low, 6u);
    EXPECT_EQ(unfixed.high, 6u);
    EXPECT_EQ(unfixed.written, 5u);
}

}  // namespace

namespace {
// Keeps the locations in the order told, repeats included, while global changes are only counted.
// It is registered by pointer and not taken off the list, so it must outlive the pipe; the test
// declares it outside run for that reason.
struct HeardLocations : ColorCalibrationState::Listener {
    std::vector<uint32_t> locations;
    uint32_t globals = 0;
    void locationChanged(uint32_t location) override { locations.push_back(location); }
    void globalChanged() override { ++globals; }
};
}  // namespace

// The host's calibration matrices (block type 49) reach the colour
// listeners; a layer that shows a surface for the first time has its
// changed location told again, one whose location did not change is not
// (a global matrix marks the location it names: 2, not shown here).
TEST_F(PipeSwap, ANewlyShownLayerRetellsItsChangedColour) {
    HeardLocations heard;
    uint32_t setStatus = 9, globalStatus = 9, badIndex = 9;
    bool rebuild = false, blendRebuild = false;
    std::vector<uint32_t> afterSet, afterSwap;
    run([&] {
        block_test::Stream s;
        Pipe* pipe = booted(s);
        // Leaves only the lambda when it fails; the statuses then keep their starting 9 and the
        // expectations after run fail too.
        ASSERT_NE(pipe->colour_state(), nullptr);
        pipe->colour_state()->add_listener(&heard);
        PBTBlockHandlerGeneric* matrices = pipe->block_manager()->find(49, 1);
        ASSERT_NE(matrices, nullptr);
        std::vector<uint8_t> m(64, 0);
        m[0] = 1;
        // The last value is the location and the middle one an index. Index 5 is refused with
        // 0x80000001, while index 2 is taken as the global matrix and raises the global count
        // instead of adding a location.
        const uint32_t location1[3] = {0, 0, 1}, global[3] = {0, 2, 2}, index5[3] = {0, 5, 0};
        setStatus = matrices->set(m.data(), 64, location1, 3, nullptr, 0, 0);
        globalStatus = matrices->set(m.data(), 64, global, 3, nullptr, 0, 0);
        badIndex = matrices->set(m.data(), 64, index5, 3, nullptr, 0, 0);
        // Both flags are read before the swap, so they show what setting the matrices did by
        // itself.
        rebuild = pipe->colour_manager()->extended_rebuild();
        blendRebuild = pipe->blend_block()->extended_rebuild();
        afterSet = heard.locations;
        // Separates what the matrices caused from what the swap causes. Without it the 1 heard
        // during the set would be counted again as the swap's.
        heard.locations.clear();
        GLB::SwapRequest* r = GLB::SwapRequest::create(nullptr);
        put_layer(r, 0, bgra(1, 256, 256), {0, 0, 256, 256}, {0, 0, 256, 256});
        put_layer(r, 1, bgra(2, 256, 256), {0, 0, 128, 64}, {0, 0, 128, 64});
        uint8_t crossbar[3];
        EXPECT_EQ(pipe->program_swap(&s.stream, r, 1, crossbar), 0u);
        afterSwap = heard.locations;
        for (GLB::Surface* s : r->body.surfaces)
            if (s) s->release();
        r->release();
        pipe->release();
    });
    EXPECT_EQ(setStatus, 0u);
    EXPECT_EQ(globalStatus, 0u);
    EXPECT_EQ(badIndex, 0x80000001u);
    EXPECT_TRUE(rebuild);
    EXPECT_TRUE(blendRebuild);
    EXPECT_EQ(heard.globals, 1u);
    EXPECT_EQ(afterSet, std::vector<uint32_t>{1});
    // Both layers are shown for the first time, yet just one location is told again, the one whose
    // matrix was set.
    EXPECT_EQ(afterSwap, std::vector<uint32_t>{1});
}
