// The first frame end to end: the host submits a swap whose surface lies
// in host DRAM; the platform pipe programs it; the simulated scan-out
// shows it at the next frame and raises frame done; the pipeline
// completes the swap and the host hears "D589".
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/blocks/pdc/pdc.h"
#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/driver/tests/driver_fixture.h"
#include "display/pipeline/service/display_interface.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/platform_pipe/tests/pipe_session.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_panel_levels.h"
#include "sim/host/glazon_service_host.h"

namespace {

using driver_test::Client;
using Pipe = UPPipeLyx_Vardon;

// The 640x400 surface takes 640 * 400 * 4 = 1,024,000 bytes from here, so it ends well below the
// picture surfaces at 0x08000000.
constexpr uint64_t kSurfaceAddress = 0x00A00000;  // host DRAM
constexpr uint32_t kW = 640, kH = 400;

// Adds the painted test surface to the shared fixture. Tests that check pixels call draw() before
// run_linked, so the bytes are in host DRAM before a swap names their address.
class FirstFrame : public pipe_test::FrameTest {
protected:
    // Pixel (x, y): blue x, green y, red x + y, opaque.
    void draw() {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                // Rows are packed with no padding, so pixel (1, 1) lies (640 + 1) * 4 = 2564 bytes
                // in. The stride given with the layer has to agree with this.
                uint8_t* p = h.soc().dram().host(kSurfaceAddress + (uint64_t(y) * kW + x) * 4, 4);
                // Each channel wraps at 256: x = 639 stores 127. The expected values in the tests
                // take the same remainder.
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x + y), p[3] = 0xFF;
            }
    }
};

using pipe_test::Session;

TEST_F(FirstFrame, ASwapIsShownAtTheNextFrameAndCompleted) {
    draw();
    // The lambda fills these through references and they are checked after run_linked. An ASSERT
    // inside the lambda leaves just the lambda, so the starting values are ones the later checks
    // reject.
    bool booted = false;
    Pipe::RunMode mode = Pipe::RM_Invalid;
    uint32_t framesDone = 0;
    sim::GlazonScanout::Picture shownBeforeOff;
    bool runningAfterOff = true;
    run_linked(
        [&] {
            Session session;
            booted = session.power_on();
            ASSERT_TRUE(booted);
            Pipe* pipe = session.pipe;
            GLB::UnifiedPipeline* pipeline = session.pipeline;
            mode = pipe->run_mode();
            EXPECT_TRUE(pipeline->start_velbo());
            Client::Swap swap;
            swap.id = started();
            Client::Layer& l = swap.layers[0];
            l.surface = true;
            l.surface_id = 9;
            l.width = kW, l.height = kH;
            l.address = kSurfaceAddress;
            l.stride = kW * 4;
            // Rectangles are x, y, width, height. The layer therefore covers columns 100 to 739
            // and rows 200 to 599 of the panel, which fixes the pixels probed below.
            int32_t src[4] = {0, 0, int32_t(kW), int32_t(kH)}, dst[4] = {100, 200, int32_t(kW), int32_t(kH)};
            std::memcpy(l.src, src, sizeof src);
            std::memcpy(l.dst, dst, sizeof dst);
            // The second value is the fault category. 0 means the submission was accepted; the
            // refusal test below expects 4 for a bad argument.
            EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));
            // Polls for at most about 80 ms, nearly five frame periods. Running out of time is not
            // reported here: the check for exactly one completion catches it.
            for (int i = 0; i < 80 && completions_->completes().empty(); ++i) QumbSleepMilliseconds(1);
            // 40 ms is 2.4 frame periods, enough for the three frame ends required below. The
            // count of frames done must still be 1, so frames that repeat the old picture do not
            // add to it.
            QumbSleepMilliseconds(40);  // two more frames with nothing new to show
            framesDone = pipe->frames_done();
            // Copied before power-off, because last() gives the black frame afterwards.
            shownBeforeOff = board_->display().scanout().last();
            session.power_off();
            // Read between power_off() and release(), so it tells what the power-off itself did to
            // the generator.
            runningAfterOff = board_->display().scanout().running();
            session.release();
        },
        400000);
    EXPECT_TRUE(booted);
    EXPECT_EQ(mode, Pipe::RM_Auto);
    EXPECT_EQ(framesDone, 1u);
    ASSERT_EQ(completions_->completes().size(), 1u);
    EXPECT_TRUE(completions_->completes()[0].shown);
    const auto& ends = board_->display().scanout().frame_ends();
    // At least three ends give two or more intervals to measure, and the loop below cannot pass by
    // having nothing to compare.
    ASSERT_GE(ends.size(), 3u);
    // Frame done every 2642 x 1682 clocks of 266.63 MHz: 16.667 ms.
    const double tick_ms = 1000.0 / double(h.soc().clock().frequency_hz());
    for (size_t i = 1; i < ends.size(); ++i) EXPECT_NEAR(double(ends[i] - ends[i - 1]) * tick_ms, 16.667, 0.001);
    // Powered off, the last frame shown is black and the generator stops.
    const auto& black = board_->display().scanout().last();
    // Every pixel must be exactly 0. The cast matches the signed count that std::count returns.
    EXPECT_EQ(std::count(black.rgb.begin(), black.rgb.end(), 0u), ptrdiff_t(black.rgb.size()));
    EXPECT_FALSE(runningAfterOff);
    EXPECT_EQ(qumb_test::lines_with("pipe still not").size(), 0u);
    const auto& shown = shownBeforeOff;
    // Fatal on a mismatch, since px() uses the width to index the pixel array and an empty picture
    // would be read out of bounds.
    ASSERT_EQ(shown.width, 2560u);
    // Pixels are stored row by row as 0xRRGGBB: panel pixel (100, 200) is element 200 * 2560 + 100
    // = 512100.
    auto px = [&](uint32_t x, uint32_t y) { return shown.rgb[size_t(y) * shown.width + x]; };
    // Each through the colour manager's curves to the panel.
    EXPECT_TRUE(sim::glazon_panel_shows(px(99, 200), 0x0080FFu)) << "the default colour";
    // Samples the edges and the places where channels wrap. Surface pixel (639, 399) should be red
    // 1038 % 256 = 14, green 143, blue 127, that is 0x0E8F7F.
    for (uint32_t y : {0u, 1u, 199u, 399u})
        for (uint32_t x : {0u, 1u, 255u, 639u})
            EXPECT_TRUE(sim::glazon_panel_shows(px(100 + x, 200 + y), (x + y) % 256 << 16 | y % 256 << 8 | x % 256))
                << x << "," << y;
    // (740, 600) is the first pixel diagonally past the layer's far corner: 100 + 640 and 200 +
    // 400.
    EXPECT_TRUE(sim::glazon_panel_shows(px(740, 600), 0x0080FFu));
}

// Pictures: each shown frame against what numpy and Pillow make of the
// same surface bytes, rectangles and transform (pictures.py). Layers at
// 1:1 and flipped must be equal; scaled ones within the script's stated
// tolerance, since the filter coefficients are the firmware's own.
struct Picture {
    // Labels the case in the failure message of its submission.
    const char* what;
    uint32_t w, h;
    // Both are x, y, width, height. Different sizes ask for scaling: 320x200 to 640x400 doubles
    // each side.
    int32_t src[4], dst[4];
    // Goes unchanged into the layer's rotation and into the line for the script, so the pipe and
    // the reference work from the same code.
    uint32_t transform;
    bool smooth;         // a smooth gradient, for the scaled cases
    bool ycbcr = false;  // "420v": luma, then interleaved Cb, Cr at half size
};
// A case's index picks its surface address, its surface id and its group. A new case is not run
// until its index is also in kPictureGroups.
const Picture kPictures[] = {
    {"full screen 1:1", 2560, 1600, {0, 0, 2560, 1600}, {0, 0, 2560, 1600}, 0, false},
    {"640x400 at (100, 200)", 640, 400, {0, 0, 640, 400}, {100, 200, 640, 400}, 0, false},
    {"vertical flip", 640, 400, {0, 0, 640, 400}, {100, 200, 640, 400}, 4, false},
    {"horizontal flip", 640, 400, {0, 0, 640, 400}, {100, 200, 640, 400}, 5, false},
    {"twice as large", 320, 200, {0, 0, 320, 200}, {400, 300, 640, 400}, 0, true},
    {"half as large", 1280, 800, {0, 0, 1280, 800}, {400, 300, 640, 400}, 0, true},
    {"420v with matrix code 1", 640, 400, {0, 0, 640, 400}, {100, 200, 640, 400}, 0, false, true},
};
// Case i has its surface at the base plus i strides. The stride of 16,777,216 bytes must hold the
// largest surface, 2560 * 1600 * 4 = 16,384,000 bytes, or neighbouring cases would overwrite each
// other.
constexpr uint64_t kPictureSurfaces = 0x08000000, kPictureStride = 0x01000000;

// The pictures in three groups of cases, each group one boot and one
// check of its own directory, so no run is long.
const std::vector<size_t> kPictureGroups[] = {{0, 1}, {2, 3}, {4, 5, 6}};

// The parameter is an index into kPictureGroups, not into kPictures.
class FirstFramePictures : public FirstFrame, public ::testing::WithParamInterface<size_t> {};

// Paints the group's surfaces, shows them one after another in one session, and saves each shown
// frame, its source surface and a line describing the swap. The script then judges the whole
// directory at once.
TEST_P(FirstFramePictures, MatchTheReferenceComposition) {
    const std::vector<size_t>& cases = kPictureGroups[GetParam()];
    const std::string dir = std::string(GLB_PICTURE_DIR) + "-" + std::to_string(GetParam());
    // Emptied first, so that pictures left by an earlier run cannot be taken for this one's.
    std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
    for (size_t i : cases) {
        const Picture& c = kPictures[i];
        if (c.ycbcr) {
            // Half-size chroma adds half the luma size again: 640 * 400 * 3 / 2 = 384,000 bytes.
            uint8_t* luma = h.soc().dram().host(kPictureSurfaces + kPictureStride * i, size_t(c.w) * c.h * 3 / 2);
            // The remainder keeps luma within 16 to 235: x = 100, y = 0 gives 16 + 300 % 220 = 96.
            for (uint32_t y = 0; y < c.h; ++y)
                for (uint32_t x = 0; x < c.w; ++x) luma[y * c.w + x] = uint8_t(16 + (x * 3 + y) % 220);
            // Chroma follows luma with no gap. The second plane's offset in the layer, c.w * c.h,
            // relies on this.
            uint8_t* cbcr = luma + size_t(c.w) * c.h;
            for (uint32_t y = 0; y < c.h / 2; ++y)
                for (uint32_t x = 0; x < c.w / 2; ++x) {
                    // A chroma row holds c.w / 2 pairs of two bytes, so it is as long as a luma
                    // row and steps by c.w. Values stay within 16 to 240.
                    cbcr[y * c.w + 2 * x] = uint8_t(16 + (x * 5) % 225);
                    cbcr[y * c.w + 2 * x + 1] = uint8_t(16 + (y * 7 + x) % 225);
                }
            // Skips the four-byte painting below, which would overwrite the planes.
            continue;
        }
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w; ++x) {
                uint8_t* p =
                    h.soc().dram().host(kPictureSurfaces + kPictureStride * i + (uint64_t(y) * c.w + x) * 4, 4);
                if (c.smooth) {
                    // Dividing by the last index makes the ramps run from 0 to exactly 255: at c.w
                    // = 320, x = 319 gives 319 * 255 / 319.
                    p[2] = uint8_t(x * 255 / (c.w - 1)), p[1] = uint8_t(y * 255 / (c.h - 1));
                    // The largest x + y is c.w + c.h - 2, so this diagonal ramp also ends at 255
                    // and never wraps.
                    p[0] = uint8_t((x + y) * 255 / (c.w + c.h - 2));
                } else {
                    // Wraps often, giving hard edges, and differs along x and y, so a shifted or
                    // wrongly flipped picture shows up in an exact comparison.
                    p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 3), p[2] = uint8_t(x ^ y);
                }
                p[3] = 0xFF;
            }
    }
    std::vector<std::string> lines;
    size_t shown = 0;
    run_linked(
        [&] {
            Session session;
            // If this fails the lambda returns at once, shown stays 0 and the count after
            // run_linked fails.
            ASSERT_TRUE(session.open());
            for (size_t i : cases) {
                const Picture& c = kPictures[i];
                Client::Swap swap;
                swap.id = started();
                Client::Layer& l = swap.layers[0];
                l.surface = true;
                l.surface_id = uint32_t(20 + i);
                l.width = c.w, l.height = c.h;
                l.address = kPictureSurfaces + kPictureStride * i;
                l.stride = c.w * 4;
                l.rotation = c.transform;
                // Replaces the one-plane settings above: the stride becomes one byte per pixel,
                // and each plane gives its width, height, byte offset and stride. For 640x400 the
                // chroma plane is 320x200 at offset 256,000 with stride 640.
                if (c.ycbcr) {
                    l.format = 0x34323076;  // "420v"
                    l.stride = c.w;
                    l.plane_count = 2;
                    l.planes[0] = {c.w, c.h, 0, c.w};
                    l.planes[1] = {c.w / 2, c.h / 2, c.w * c.h, c.w};
                    l.matrix = 1;
                }
                std::memcpy(l.src, c.src, sizeof c.src);
                std::memcpy(l.dst, c.dst, sizeof c.dst);
                // Completions pile up over the session, so a swap is known to be complete when the
                // count passes this value.
                const size_t before = completions_->completes().size();
                EXPECT_EQ(submitted(swap), std::make_pair(false, 0u)) << c.what;
                for (int t = 0; t < 200 && completions_->completes().size() == before; ++t) QumbSleepMilliseconds(1);
                // A swap that timed out leaves no pictures and no line. The test goes on with the
                // next case and fails later, when shown is less than the number of cases.
                if (completions_->completes().size() == before) continue;
                ++shown;
                // Read before the next swap is submitted, so the id and the saved picture belong
                // to this case. The id also ties the PNG's name to the line in swaps.txt.
                const uint32_t frame = session.pipe->last_frame_done().frameId;
                char name[64];
                std::snprintf(name, sizeof name, "/frame-%06u.png", frame);
                sim::GlazonScanout::write_png(dir + name, board_->display().scanout().last());
                // The surface as the host drew it: RGB, or for "420v" the
                // luma plane and the chroma plane (Cb as red, Cr as green).
                sim::GlazonScanout::Picture surface, chroma;
                // The range is sized for four bytes per pixel. For "420v" that is more than the
                // planes need, but still inside the case's own stride.
                const uint8_t* bytes =
                    h.soc().dram().host(kPictureSurfaces + kPictureStride * i, size_t(c.w) * c.h * 4);
                surface.width = c.w, surface.height = c.h;
                chroma.width = c.w / 2, chroma.height = c.h / 2;
                for (uint32_t y = 0; y < c.h; ++y)
                    for (uint32_t x = 0; x < c.w; ++x) {
                        const uint8_t* p = bytes + (size_t(y) * c.w + x) * 4;
                        // Multiplying by 0x010101 copies the luma byte into all three channels:
                        // 0x50 becomes the grey 0x505050.
                        surface.rgb.push_back(c.ycbcr ? uint32_t(bytes[y * c.w + x]) * 0x010101u
                                                      : uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
                    }
                // The second condition leaves chroma empty for one-plane surfaces, and it is not
                // written out for them.
                for (uint32_t y = 0; y < chroma.height && c.ycbcr; ++y)
                    for (uint32_t x = 0; x < chroma.width; ++x) {
                        const uint8_t* p = bytes + size_t(c.w) * c.h + size_t(y) * c.w + 2 * x;
                        chroma.rgb.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8);
                    }
                std::snprintf(name, sizeof name, "/swap-%u-layer-0.png", swap.id);
                sim::GlazonScanout::write_png(dir + name, surface);
                if (c.ycbcr) {
                    std::snprintf(name, sizeof name, "/swap-%u-layer-0-cbcr.png", swap.id);
                    sim::GlazonScanout::write_png(dir + name, chroma);
                }
                char line[200];
                // One line per shown swap: swap id, layer 0, frame id, then the geometry and
                // format. The second case ends "src 0 0 640 400 dst 100 200 640 400 transform 0
                // background 0080ff format BGRA".
                std::snprintf(line, sizeof line,
                              "%u 0 %u src %d %d %d %d dst %d %d %d %d transform %u background 0080ff format %s",
                              swap.id, frame, c.src[0], c.src[1], c.src[2], c.src[3], c.dst[0], c.dst[1], c.dst[2],
                              c.dst[3], c.transform, c.ycbcr ? "420v-709" : "BGRA");
                lines.push_back(line);
            }
            session.close();
        },
        2000000);
    // Not fatal, so the script still checks the pictures that were shown.
    EXPECT_EQ(shown, cases.size());
    FILE* f = std::fopen((dir + "/swaps.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (const std::string& line : lines) std::fprintf(f, "%s\n", line.c_str());
    // Closing flushes the lines to disk; the script started below would otherwise find the list
    // missing or cut short.
    std::fclose(f);
    const std::string check = std::string(GLB_SYSTEM_PYTHON) + " " + GLB_PICTURE_SCRIPT + " '" + dir + "'";
    // A non-zero exit status fails the test, and the message gives the command to repeat by hand.
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
}

// The end of the range is excluded, so three groups give the parameters 0, 1 and 2. A group added
// to the array is picked up here by itself.
INSTANTIATE_TEST_SUITE_P(Groups, FirstFramePictures, ::testing::Range<size_t>(0, std::size(kPictureGroups)));

// What the hardware cannot show is refused at submission ("A408"), with
// the category of a bad argument; the display keeps what it showed.
// The panel's active size reaches the blocks that frame the picture by it
// at power-on: the dither block's frame size and the PRC block's boot
// words go out with the first swap, and the PDC block keeps it.
TEST_F(FirstFrame, ThePanelsSizeFramesTheDitherPrcAndPdcBlocks) {
    draw();
    uint32_t ditherSize = 0, prcWords[2] = {}, pdc[2] = {};
    run_linked(
        [&] {
            Session session;
            ASSERT_TRUE(session.power_on());
            EXPECT_TRUE(session.pipeline->start_velbo());
            Client::Swap swap;
            swap.id = started();
            Client::Layer& l = swap.layers[0];
            l.surface = true;
            l.surface_id = 9;
            l.width = kW, l.height = kH;
            l.address = kSurfaceAddress;
            l.stride = kW * 4;
            // One rectangle serves as source and destination. The layer is 640x400, so the 2560
            // and 1600 expected below cannot have come from its size.
            int32_t src[4] = {0, 0, int32_t(kW), int32_t(kH)};
            std::memcpy(l.src, src, sizeof src);
            std::memcpy(l.dst, src, sizeof src);
            EXPECT_EQ(submitted(swap), std::make_pair(false, 0u));
            for (int i = 0; i < 80 && completions_->completes().empty(); ++i) QumbSleepMilliseconds(1);
            // Read once the wait for the swap is over, as these words go out with it, and before
            // close() ends the session.
            ditherSize = session.s.stream.read(0x8000C);
            prcWords[0] = session.s.stream.read(0x110008), prcWords[1] = session.s.stream.read(0x11000C);
            session.pipe->pdc_block()->get_panel_size(&pdc[0], &pdc[1]);
            session.close();
        },
        400000);
    // Width in the low half and height in the high half: 0x0640 and 0x0A00 make 0x06400A00.
    EXPECT_EQ(ditherSize, 2560u | 1600u << 16);
    EXPECT_EQ(prcWords[0], 2560u);
    EXPECT_EQ(prcWords[1], 2560u | 1600u << 16);
    EXPECT_EQ(pdc[0], 2560u);
    EXPECT_EQ(pdc[1], 1600u);
}

// Submits each case in one session, collects the answers in order, and afterwards checks the
// category and, for most cases, the log line that names the reason. Pixels are not looked at, so
// the surface is not painted.
TEST_F(FirstFrame, SubmissionsTheHardwareCannotShowAreRefused) {
    struct Case {
        const char* what;
        unsigned layers;
        uint32_t w;
        int32_t src[4], dst[4];
        // Copied to the layer without filling in any plane entries, so a case can claim planes
        // that it does not describe.
        uint32_t planes;  // the record's plane count (0: none described)
        uint32_t format = 0x42475241;
    };
    constexpr uint32_t kPassthrough = 0x3D3D3D31, k420v = 0x34323076;  // "===1", "420v"
    // Each row but the last breaks a limit: 600 to 200 is a ratio of 3, and 16288 + 32 reaches
    // 16320, which is already refused. The 5200-wide rows shrink only by 2, leaving the width at
    // fault. The valid row must stay last, as the checks treat it apart; it also shows that
    // refusals do not block a later good swap.
    const Case cases[] = {
        {"three layers", 3, 640, {0, 0, 640, 400}, {0, 0, 640, 400}, 0},
        {"a downscale ratio of 3", 1, 640, {0, 0, 600, 300}, {0, 0, 200, 300}, 0},
        {"x + w = 16320", 1, 16384, {16288, 0, 32, 32}, {0, 0, 32, 32}, 0},
        {"a 5200-wide linear layer", 1, 5200, {0, 0, 5200, 64}, {0, 0, 2600, 64}, 0},
        {"a plane count past the record's three entries", 1, 640, {0, 0, 640, 400}, {0, 0, 640, 400}, 0xFFFFFFFF},
        {"two planes of a one-plane format", 1, 640, {0, 0, 640, 400}, {0, 0, 640, 400}, 2},
        {"the most negative origin", 1, 640, {INT32_MIN, INT32_MIN, 64, 64}, {0, 0, 64, 64}, 0},
        {"a negative width", 1, 640, {0, 0, -64, 64}, {0, 0, 64, 64}, 0},
        {"the largest size", 1, 640, {0, 0, INT32_MAX, INT32_MAX}, {0, 0, 64, 64}, 0},
        {"a passthrough layer scaled", 1, 1280, {0, 0, 1280, 400}, {0, 0, 2560, 1600}, 0, kPassthrough},
        {"a 5200-wide video layer downscaled", 1, 5200, {0, 0, 5200, 64}, {0, 0, 2600, 64}, 0, k420v},
        {"a layer fit to show", 1, 640, {0, 0, 640, 400}, {0, 0, 640, 400}, 0},
    };
    std::vector<std::pair<bool, uint32_t>> got;
    run_linked(
        [&] {
            Session session;
            ASSERT_TRUE(session.open());
            for (const Case& c : cases) {
                Client::Swap swap;
                swap.id = started();
                // One bit per layer from bit 0: three layers give (1 << 3) - 1 = 7.
                swap.enabled = swap.completed = (1u << c.layers) - 1;
                for (unsigned i = 0; i < c.layers; ++i) {
                    Client::Layer& l = swap.layers[i];
                    l.surface = true;
                    // Ids start at 40, which is why the plane count messages checked below speak
                    // of surface 40.
                    l.surface_id = 40 + i;
                    l.width = c.w, l.height = 400;
                    l.address = kSurfaceAddress;
                    l.stride = c.w * 4;
                    l.plane_count = c.planes;
                    l.format = c.format;
                    std::memcpy(l.src, c.src, sizeof c.src);
                    std::memcpy(l.dst, c.dst, sizeof c.dst);
                }
                got.push_back(submitted(swap));
            }
            session.close();
        },
        400000);
    const uint32_t badArgument = 4;  // the host link's category of 0x80000001
    // Fatal, because a session that failed to open leaves got empty, and got.back() below needs an
    // element.
    ASSERT_EQ(got.size(), std::size(cases));
    // Stops one short of the end to leave out the valid row. Writing i + 1 < size also avoids an
    // unsigned wrap when there are no results.
    for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i], std::make_pair(false, badArgument)) << cases[i].what;
    EXPECT_EQ(got.back(), std::make_pair(false, 0u));
    // Exactly one line for each reason shows that the case was refused by the intended check and
    // that no other case set it off. The negative origin, negative width and largest size are
    // checked by category alone.
    EXPECT_EQ(qumb_test::lines_with("cannot blend more than 2 layers").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("illegal scaling requested").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("x (16288) + w (32) cannot exceed 16320").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("max supported input dimensions 5120x4096").size(), 1u);
    // The count 0xFFFFFFFF is logged as 4294967295, so it is compared as unsigned and not taken
    // for -1.
    EXPECT_EQ(qumb_test::lines_with("plane count 4294967295 of surface 40 exceeds 1").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("plane count 2 of surface 40 exceeds 1").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("verify_passthrough: cannot scale passthrough formats").size(), 1u);
    EXPECT_EQ(qumb_test::lines_with("verify_downscaling: source video downscaling width 5200 exceeds").size(), 1u);
}

}  // namespace

namespace {

// The boot loader's framebuffer (a setSurfaceRequest's description, mapped
// by the display interface) is shown at the display's origin.
TEST_F(FirstFrame, TheBootLoadersSurfaceIsShown) {
    draw();
    sim::GlazonScanout::Picture shown;
    // Starts as a failure, so the check for 0 passes only if setSurface ran and returned 0.
    uint32_t status = 1;
    run_linked(
        [&] {
            Session session;
            ASSERT_TRUE(session.open());
            GLB::LyxDisplayInterface table(session.pipeline);
            GLB::LyxDisplayInterface::SurfaceDescription d = {};
            d.planes[0] = {0, 32, kW * 4, kSurfaceAddress, 1};
            d.planeCount = 1, d.width = kW, d.height = kH, d.encoding = 1, d.colourSpace = 1, d.transfer = 1;
            // The call is made inside the pipeline's gate, and inGate hands its status back out.
            status = session.pipeline->inGate([&] { return table.setSurface(*table.find(0), d); });
            // No swap is submitted through the client here, so the wait watches the pipe's count
            // of frames done instead of the completions.
            for (int i = 0; i < 80 && session.pipe->frames_done() == 0; ++i) QumbSleepMilliseconds(1);
            // Longer than one 16.667 ms frame period, so another frame end passes before the
            // picture is taken.
            QumbSleepMilliseconds(20);
            shown = board_->display().scanout().last();
            session.close();
        },
        400000);
    EXPECT_EQ(status, 0u);
    ASSERT_EQ(shown.width, 2560u);
    auto px = [&](uint32_t x, uint32_t y) { return shown.rgb[size_t(y) * shown.width + x]; };
    // The surface sits at the panel's origin, so surface and panel coordinates are the same and no
    // offset is added.
    for (uint32_t y : {0u, 1u, 399u})
        for (uint32_t x : {0u, 255u, 639u})
            EXPECT_TRUE(sim::glazon_panel_shows(px(x, y), (x + y) % 256 << 16 | y % 256 << 8 | x % 256))
                << x << "," << y;
    // Column 640 is the first one to the right of the 640-wide surface.
    EXPECT_TRUE(sim::glazon_panel_shows(px(640, 0), 0x0080FFu)) << "the default colour beside it";
}

}  // namespace
