// The focus region and the AF windows in the output's thousandths, over a
// statistics header laid out as the statistics set-up writes it, with the
// test's processing-window service (a sensor output of 2000 x 1000).
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "camera/algorithms/af/af_core.h"
#include "camera/algorithms/af/af_filter.h"
#include "camera/algorithms/af/af_focus_region.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

using namespace affilter;

// The header as the statistics set-up lays it (its own constants, the
// face and floating words at the places algorithm control writes).
namespace h {
constexpr uint32_t kShiftX = stathdr::kDecimationX, kFaceIndex = stathdr::kFaceAFIndex, kFaceSize = 252,
                   kFloatingIndex = stathdr::kFloatingAFIndex, kFloatingSize = 260, kFaceX = 272, kFaceY = 274,
                   kWindowX = stathdr::kAFWindowX, kWindowY = stathdr::kAFWindowY, kWindowSize = stathdr::kAFWindowSize,
                   kBytes = sizeof(_FE_3A_Stats_Ridez);
constexpr uint16_t kNone = 0xFFFF;
}  // namespace h

constexpr uint64_t kChannel = 2;

struct Header {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(h::kBytes, 0);
    Header() {
        U16(h::kFaceIndex, h::kNone), U16(h::kFloatingIndex, h::kNone);
        // A 4 x 4 grid of 100 x 50 windows at (100 + 100c, 100 + 50r) in
        // statistics at half resolution across, full down.
        bytes[h::kShiftX] = 1;
        for (unsigned i = 0; i < 16; ++i) Window(i, 100 + 100 * (i % 4), 100 + 50 * (i / 4), 100, 50);
    }
    void U16(uint32_t at, uint16_t v) { memcpy(&bytes[at], &v, 2); }
    void U32(uint32_t at, uint32_t v) { memcpy(&bytes[at], &v, 4); }
    void Window(unsigned i, uint32_t x, uint32_t y, uint32_t w, uint32_t hgt) {
        U32(h::kWindowX + 4 * i, x), U32(h::kWindowY + 4 * i, y), U32(h::kWindowSize + 4 * i, w << 16 | hgt);
    }
    sRegionFrame Frame() const {
        sRegionFrame f;
        f.stats = bytes.data(), f.bytes = bytes.size(), f.channel = kChannel, f.frame = 7;
        return f;
    }
};

struct Services {
    CProcWindowService windows{"ProcWin", nullptr, 6};
    CROIService roi{"ROI", nullptr, 4, 0};
    // A 2000 x 1000 frame that no stage crops or scales.
    Services() {
        windows.SensorCfgSet(kChannel, 0, 2000, 1000, false, false);
        CProcWindowService::sRect rects[CProcWindowService::kRects];
        CProcWindowService::sSize sizes[CProcWindowService::kSizes];
        for (auto& r : rects) r = {0, 0, 2000, 1000};
        for (auto& z : sizes) z = {2000, 1000};
        windows.ProcWindowSet(kChannel, 0, rects, sizes, false, 0xFFFF, 0x3FFF, 1, 1, false, false, true, true);
    }
};

TEST(AFFocusRegion, TheBoxOfTheWeightedWindowsAndTheMatrixWindow) {
    Camera c;
    c.run([&] {
        Services sv;
        af::CAFAFE core("Core", nullptr);
        sCAFCameraFocusState s{};
        Header hd;
        // Windows 5, 6 and 9 weighted; 15 in use but of weight 0.
        uint8_t w[16] = {};
        w[5] = w[6] = w[9] = 1;
        core.SetWindowWeight(w);
        core.MatrixModeWindowIDReset();
        ComputeFocusRoi(hd.Frame(), core, s);
        // Window 5 at (2 x 200, 150), window 6 ends at 2 x 300 + 200,
        // window 9 at row 2 ends at 200 + 50.
        EXPECT_EQ(s.focusRegions[0].x, 400u);
        EXPECT_EQ(s.focusRegions[0].y, 150u);
        EXPECT_EQ(s.focusRegions[0].w, 400u);
        EXPECT_EQ(s.focusRegions[0].h, 100u);
        EXPECT_EQ(s.focusRegions[1].w, 0u);  // no matrix window
        EXPECT_EQ(memcmp(&s.previousFocusRegion, &s.focusRegions[0], sizeof(sRect)), 0);
        // Another box: the matrix window is dropped.
        w[15] = 1;
        core.SetWindowWeight(w);
        ComputeFocusRoi(hd.Frame(), core, s);
        EXPECT_EQ(core.MatrixModeWindowIDGet(), -1);
        EXPECT_EQ(s.focusRegions[1].w, 0u);
        EXPECT_EQ(s.focusRegions[0].w, 600u);
        EXPECT_EQ(s.focusRegions[0].h, 150u);
        // No weighted window: an empty box.
        memset(w, 0, sizeof w);
        core.SetWindowWeight(w);
        ComputeFocusRoi(hd.Frame(), core, s);
        EXPECT_EQ(s.focusRegions[0].w, 0u);
        EXPECT_EQ(s.focusRegions[0].h, 0u);
        // A face wins: its own origin and size, in all three regions.
        hd.U16(h::kFaceIndex, 3), hd.U32(h::kFaceSize, 30u << 16 | 40u);
        hd.U16(h::kFaceX, 50), hd.U16(h::kFaceY, 60);
        ComputeFocusRoi(hd.Frame(), core, s);
        for (const sRect& r : s.focusRegions) {
            EXPECT_EQ(r.x, 100u);
            EXPECT_EQ(r.y, 60u);
            EXPECT_EQ(r.w, 60u);
            EXPECT_EQ(r.h, 40u);
        }
        // A short header: nothing changes.
        sRegionFrame shortFrame = hd.Frame();
        shortFrame.bytes = 300;
        s.focusRegions[0] = {1, 2, 3, 4};
        ComputeFocusRoi(shortFrame, core, s);
        EXPECT_EQ(s.focusRegions[0].x, 1u);
    });
}

TEST(AFFocusRegion, WindowsInThousandthsLayoutAndTheFloatingWindow) {
    {
        Camera c;
        c.run([&] {
            Services sv;
            sCAFCameraFocusState s{};
            Header hd;
            hd.U16(h::kFloatingIndex, 15), hd.U32(h::kFloatingSize, 1);
            int16_t host[16][4] = {};
            UpdatePyrAFWin(hd.Frame(), host, s);
            // Window 0: (200, 100, 200, 50) of 2000 x 1000.
            EXPECT_EQ(std::vector<int16_t>(s.windowRegionsNorm[0], s.windowRegionsNorm[0] + 4),
                      (std::vector<int16_t>{100, 100, 100, 50}));
            // The floating window: zeros in the state, its values for the host.
            EXPECT_EQ(std::vector<int16_t>(s.windowRegionsNorm[15], s.windowRegionsNorm[15] + 4),
                      (std::vector<int16_t>{0, 0, 0, 0}));
            EXPECT_EQ(host[15][0], 400);
            EXPECT_EQ(host[15][3], 50);
            EXPECT_EQ(s.layout[0], 1);  // 15 windows besides the floating one
            EXPECT_EQ(MinWindowTop(s.windowRegionsNorm), 100u);
            // No time of flight, no blur-metric real time: zoomed and pyramid zero.
            EXPECT_EQ(s.windowRegionsZoomed[0][2], 0);
            EXPECT_EQ(s.pyrWindow[2][0], 0);
            // With them: the zoom mapping (1.0 keeps it) and the pyramid domain.
            sRegionFrame f = hd.Frame();
            f.tofAF = f.bmrt = true;
            UpdatePyrAFWin(f, nullptr, s);
            EXPECT_EQ(s.windowRegionsZoomed[0][2], 100);
            EXPECT_EQ(
                std::vector<int16_t>({s.pyrWindow[0][0], s.pyrWindow[1][0], s.pyrWindow[2][0], s.pyrWindow[3][0]}),
                (std::vector<int16_t>{100, 100, 100, 50}));
            EXPECT_EQ(s.pyrWindow[2][15], 0);
            // Off again: the pyramid entries go back to 0.
            UpdatePyrAFWin(hd.Frame(), nullptr, s);
            for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(s.pyrWindow[k][0], 0) << k;
            // Sixteen windows, window 0 inside window 15: covering.
            hd.U16(h::kFloatingIndex, h::kNone);
            hd.Window(15, 50, 50, 1000, 1000);
            UpdatePyrAFWin(hd.Frame(), nullptr, s);
            EXPECT_EQ(s.layout[0], 0);
            EXPECT_EQ(s.layout[2], 1);
            hd.Window(15, 10, 10, 20, 20);  // ends before window 0 begins
            UpdatePyrAFWin(hd.Frame(), nullptr, s);
            EXPECT_EQ(s.layout[2], 0);
            // A face window: only its flag.
            hd.U16(h::kFaceIndex, 4), hd.U32(h::kFaceSize, 5);
            UpdatePyrAFWin(hd.Frame(), nullptr, s);
            EXPECT_EQ(std::vector<uint16_t>(s.layout, s.layout + 3), (std::vector<uint16_t>{0, 1, 0}));
        });
    }
    // Without an output size the windows are 0, not a division by it.
    Camera d;
    d.run([&] {
        CProcWindowService windows{"ProcWin", nullptr, 6};
        sCAFCameraFocusState s{};
        Header hd;
        UpdatePyrAFWin(hd.Frame(), nullptr, s);
        EXPECT_EQ(s.windowRegionsNorm[0][2], 0);
        EXPECT_EQ(MinWindowTop(s.windowRegionsNorm), 1000u);
    });
}

TEST(AFFocusRegion, RecordFocusRoiSendsTheRegionsItCan) {
    Camera c;
    c.run([&] {
        const uint16_t regions[3][4] = {{100, 100, 500, 500}, {0, 0, 0, 0}, {200, 200, 10, 10}};
        EXPECT_EQ(RecordFocusRoi(kChannel, 3, regions), 0u);  // no services
        Services sv;
        ASSERT_EQ(RecordFocusRoi(kChannel, 3, regions), 1u);
        sROIDisplayNode node{};
        sv.roi.DisplayGetNode(kChannel, 2, &node);
        uint32_t count, tag;
        float v[4];
        memcpy(&count, node.bytes + sROIDisplayNode::kCountAt, 4);
        uint32_t ref;
        memcpy(&ref, node.bytes + 8, 4);
        EXPECT_EQ(ref, 3u);  // the frame's reference word
        // The collapsed second region takes the first shrunk by 10 a side.
        ASSERT_EQ(count, 3u);
        memcpy(v, node.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes, 16);
        memcpy(&tag, node.bytes + sROIDisplayNode::kRectsAt + sROIDisplayNode::kRectBytes + 16, 4);
        EXPECT_FLOAT_EQ(v[0], 210.0f / 2000.0f);
        EXPECT_FLOAT_EQ(v[3], 480.0f / 1000.0f);
        EXPECT_EQ(tag, 13u);
        // A collapsed first region has nothing to stand in: skipped.
        const uint16_t first[3][4] = {{0, 0, 0, 0}, {100, 100, 100, 100}, {0, 0, 0, 0}};
        ASSERT_EQ(RecordFocusRoi(kChannel, 4, first), 1u);
        sv.roi.DisplayGetNode(kChannel, 2, &node);
        memcpy(&count, node.bytes + sROIDisplayNode::kCountAt, 4);
        EXPECT_EQ(count, 2u);
    });
}

}  // namespace
}  // namespace camtest
