// The phase-detection pixel map from a sensor's layout: the regions inside
// the window or a rectangle of it, binned, their copies for the second
// readout, and the PD cells counted.
#include "camera/frame/capture/pdm_params.h"

#include <gtest/gtest.h>

#include <string.h>

#include "camera/foundation/device/block_drivers.h"
#include "camera/hardware/phase_layouts/pdaf_descriptors.h"

namespace {

using pdm::kRegions;
using Words = uint32_t[pdm::kWords];

// Two regions: H0 at (8, 4), 10 x 6 nodes 16 apart; V1 at (100, 4), 4 x 6
// nodes 32 across and 16 down; a window of 400 x 200 at the origin.
PDAF::SensorDescr gDescr;  // large: not on the stack

struct Layout {
    PDAF::SensorDescr* descr = &gDescr;
    PDAF::Sensor sensor{};
    Layout(int32_t bin = 1, int32_t regions = 2) {
        memset(descr, 0, sizeof *descr);
        descr->focusLayout.count = regions;
        for (int32_t i = 0; i < regions; ++i)
            descr->focusLayout.entries[i] =
                i % 2 ? PDAF::FocusLayout::Entry{PDAF::V1, {100, 4 + 100 * (i / 2), 4, 6, 32, 16}}
                      : PDAF::FocusLayout::Entry{PDAF::H0, {8, 4 + 100 * (i / 2), 10, 6, 16, 16}};
        sensor.descr = descr;
        sensor.window = {0, 0, 400, 200 * ((regions + 1) / 2)};
        sensor.binX = sensor.binY = bin;
    }
};

uint32_t Enable(uint32_t kind, uint32_t dx, uint32_t dy) { return 1u | kind << 1 | dx << 4 | dy << 16; }
uint32_t Pair(uint32_t a, uint32_t b) { return a | b << 16; }

// The whole window unbinned: each region as the layout gives it; a rect
// of binned pixels at a binning of 2 maps to twice its size and offset,
// and the regions' nodes inside it are binned (origin's parity kept,
// pitches halved); the second readout repeats the regions a binned window
// height down; without a layout or a sensor description nothing is set.
TEST(PdmParams, TheRegionsInsideTheWindowBinnedAndRepeated) {
    Words w;
    {
        Layout l;
        memset(w, 0xFF, sizeof w);
        EXPECT_EQ(pdm::Build(l.sensor, 1, nullptr, w), 60u + 24u);
        EXPECT_EQ(w[0], Enable(0, 16, 16));
        EXPECT_EQ(w[1], Enable(3, 32, 16));
        EXPECT_EQ(w[kRegions + 0], Pair(8, 4));
        EXPECT_EQ(w[kRegions + 1], Pair(100, 4));
        EXPECT_EQ(w[2 * kRegions + 0], Pair(10, 6));
        EXPECT_EQ(w[2 * kRegions + 1], Pair(4, 6));
        for (uint32_t i = 2; i < kRegions; ++i)
            EXPECT_EQ(w[i] | w[kRegions + i] | w[2 * kRegions + i], 0u) << "region " << i << " cleared";
        // A rect without a size is none: the window's regions again.
        const sBTRect empty{10, 10, 0, 50};
        EXPECT_EQ(pdm::Build(l.sensor, 1, &empty, w), 84u);
    }
    {
        Layout l(2);
        const sBTRect rect{10, 0, 60, 100};  // full-array [20, 140) x [0, 200)
        EXPECT_EQ(pdm::Build(l.sensor, 2, &rect, w), 8u * 6u + 2u * 6u) << "the copies are not counted";
        EXPECT_EQ(w[0], Enable(0, 8, 8));
        EXPECT_EQ(w[kRegions + 0], Pair(2, 2));
        EXPECT_EQ(w[2 * kRegions + 0], Pair(8, 6));
        EXPECT_EQ(w[1], Enable(3, 16, 8));
        EXPECT_EQ(w[kRegions + 1], Pair(40, 2));
        EXPECT_EQ(w[2 * kRegions + 1], Pair(2, 6));
        for (uint32_t i = 0; i < 2; ++i) {  // 200 lines at a binning of 2: 100 down
            EXPECT_EQ(w[2 + i], w[i]);
            EXPECT_EQ(w[kRegions + 2 + i], w[kRegions + i] + (100u << 16));
            EXPECT_EQ(w[2 * kRegions + 2 + i], w[2 * kRegions + i]);
        }
        EXPECT_EQ(w[4], 0u);
    }
    {
        Layout l;
        l.sensor.descr = nullptr;
        EXPECT_EQ(pdm::Build(l.sensor, 2, nullptr, w), 0u);
        l.sensor.descr = l.descr;
        l.descr->focusLayout.count = 0;
        memset(w, 0xFF, sizeof w);
        EXPECT_EQ(pdm::Build(l.sensor, 2, nullptr, w), 0u);
        for (uint32_t x : w) EXPECT_EQ(x, 0u);
    }
}

// Four regions with five readouts: the r-th copy lies r window heights
// down, and the fifth finds no room; nine regions with three readouts:
// the copies fill entries 9 to 15 and stop at the table's end; a window
// outside the layout gives none.
TEST(PdmParams, TheCopiesStopAtTheTablesEnd) {
    {
        Layout four(1, 4);
        Words w;
        EXPECT_EQ(pdm::Build(four.sensor, 5, nullptr, w), 2u * 60u + 2u * 24u);
        const uint32_t d = static_cast<uint32_t>(four.sensor.window.h);  // 400
        for (uint32_t r = 1; r < 4; ++r)
            for (uint32_t i = 0; i < 4; ++i) {
                EXPECT_EQ(w[4 * r + i], w[i]) << r << " " << i;
                EXPECT_EQ(w[kRegions + 4 * r + i], w[kRegions + i] + ((r * d) << 16)) << r << " " << i;
                EXPECT_EQ(w[2 * kRegions + 4 * r + i], w[2 * kRegions + i]) << r << " " << i;
            }
    }
    Layout l(1, 9);
    Words w;
    const uint32_t cells = pdm::Build(l.sensor, 3, nullptr, w);
    EXPECT_EQ(cells, 5u * 60u + 4u * 24u);
    const uint32_t d = static_cast<uint32_t>(l.sensor.window.h);
    for (uint32_t i = 9; i < kRegions; ++i) {
        EXPECT_EQ(w[i], w[i - 9]) << i;
        EXPECT_EQ(w[kRegions + i] >> 16, ((w[kRegions + i - 9] >> 16) + d) & 0x1FFFu) << i;
    }
    const sBTRect outside{1000, 1000, 10, 10};
    EXPECT_EQ(pdm::Build(l.sensor, 2, &outside, w), 0u);
    for (uint32_t x : w) EXPECT_EQ(x, 0u);
}

}  // namespace
