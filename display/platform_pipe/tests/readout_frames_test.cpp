// The read-out blocks end to end: the host publishes the panel's
// compressed response curves (made by the host's encoder) and the PRC
// block's polarity tables in the hardware hold them after the next swap;
// the panel's statistics of a shown frame, read by the host as block type
// 11, count that frame's pixels as the test counts them itself.
#include <cmath>
#include <cstring>
#include <vector>

#include "display/blocks/prc/prc.h"
#include "display/blocks/stats/stats.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/platform_pipe/tests/pipe_session.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "sim/host/glazon_bytes.h"
#include "sim/host/glazon_prc_curves.h"

namespace {

using driver_test::Client;
using Pipe = UPPipeLyx_Vardon;
using pipe_test::Session;

constexpr uint64_t kSurfaceAddress = 0x00A00000;
constexpr uint32_t kW = 320, kH = 200;

class ReadoutFrames : public pipe_test::FrameTest {
protected:
    void draw() {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                uint8_t* p = h.soc().dram().host(kSurfaceAddress + (uint64_t(y) * kW + x) * 4, 4);
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 0xFF;
            }
    }
    // One swap of the drawn surface at (40, 30); true once completed.
    bool show() {
        Client::Swap swap;
        swap.id = started();
        Client::Layer& l = swap.layers[0];
        l.surface = true;
        l.surface_id = 5;
        l.width = kW, l.height = kH;
        l.address = kSurfaceAddress;
        l.stride = kW * 4;
        int32_t src[4] = {0, 0, int32_t(kW), int32_t(kH)}, dst[4] = {40, 30, int32_t(kW), int32_t(kH)};
        std::memcpy(l.src, src, sizeof src);
        std::memcpy(l.dst, dst, sizeof dst);
        const size_t before = completions_->completes().size();
        if (submitted(swap) != std::make_pair(false, 0u)) return false;
        for (int t = 0; t < 200 && completions_->completes().size() == before; ++t) QumbSleepMilliseconds(1);
        return completions_->completes().size() > before;
    }
    uint32_t reg(uint64_t offset) { return uint32_t(board_->display().read(offset, 4)); }
};

TEST_F(ReadoutFrames, TheHostsPublishedCurvesReachThePolarityTables) {
    draw();
    const sim::prc_curves::Curves curves = sim::prc_curves::sample_curves();
    services_->set_property(sim::glazon_selector("PROV"), "gamma-calibration-lut",
                            sim::prc_curves::encode(curves).container);
    bool loaded = false, shown = false;
    std::vector<uint32_t> tables[4];
    run_linked([&] {
        Session session;
        ASSERT_TRUE(session.open());
        loaded = session.pipeline->inGate(
            [&] { return uint32_t(session.pipeline->load_resource("gamma-calibration-lut")); });
        shown = show();
        QumbSleepMilliseconds(20);
        for (uint32_t t = 0; t < 4; ++t)
            for (uint32_t i = 0; i < GLB::prc::kTableWords; ++i)
                tables[t].push_back(reg(GLB::prc::kPolarity[t] + 4 * i));
        session.close();
    });
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(shown);
    // Word j of a channel row holds samples 4j..4j+3: low bytes in the low
    // tables, the 6 bits above in the high ones; sample 256 in the tails.
    for (uint32_t p = 0; p < 2; ++p)
        for (uint32_t bank = 0; bank < 2; ++bank)
            for (uint32_t c = 0; c < 3; ++c) {
                for (uint32_t j = 0; j < 64; ++j) {
                    uint32_t high = 0, low = 0;
                    for (uint32_t k = 0; k < 4; ++k) {
                        const uint32_t s = uint32_t(curves[(4 * j + k) * 3 + c]);
                        low |= (s & 0xFF) << (8 * k), high |= (s >> 8 & 0x3F) << (8 * k);
                    }
                    ASSERT_EQ(tables[p][bank * 192 + c * 64 + j], high) << p << " " << bank << " " << c << " " << j;
                    ASSERT_EQ(tables[2 + p][bank * 192 + c * 64 + j], low);
                }
                const uint32_t end = uint32_t(curves[256 * 3 + c]);
                EXPECT_EQ(tables[p][384 + bank * 3 + c], end >> 8 & 0x7F);
                EXPECT_EQ(tables[2 + p][384 + bank * 3 + c], end & 0xFF);
            }
}

TEST_F(ReadoutFrames, TheHostReadsTheShownFramesHistogram) {
    draw();
    std::vector<uint8_t> record(GLB::stats::kHistogramBytes, 0);
    uint32_t status = 1, reciprocal = 0;
    std::vector<uint32_t> rgb;
    run_linked([&] {
        Session session;
        ASSERT_TRUE(session.open());
        ASSERT_TRUE(show());
        QumbSleepMilliseconds(40);  // further frames of the same picture
        rgb = board_->display().scanout().last().rgb;
        reciprocal = reg(GLB::stats::kReciprocal);
        PBTBlockHandlerGeneric* h = session.pipe->block_manager()->find(11, PBTBlockHandlerGeneric::kGet);
        ASSERT_NE(h, nullptr);
        status = session.pipeline->inGate(
            [&] { return h->get(record.data(), uint32_t(record.size()), nullptr, 0, nullptr, 0, 0); });
        h->release();
        session.close();
    });
    ASSERT_EQ(status, 0u);
    ASSERT_EQ(rgb.size(), 2560u * 1600u);
    EXPECT_EQ(reciprocal, 0x10000000u / (3u * 2560 * 1600));
    uint32_t bins[3][256] = {};
    for (uint32_t p : rgb)
        for (int c = 0; c < 3; ++c) ++bins[c][p >> (16 - 8 * c) & 0xFF];
    uint32_t version = 0, filled = 0;
    std::memcpy(&version, record.data(), 4);
    std::memcpy(&filled, record.data() + 3076, 4);
    EXPECT_EQ(version, 1u);
    EXPECT_EQ(filled, 256u);
    uint64_t total = 0;
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t c = 0; c < 3; ++c) {
            uint32_t got = 0;
            std::memcpy(&got, record.data() + 4 + 12 * i + 4 * c, 4);
            ASSERT_EQ(got, bins[c][i]) << "bin " << i << " channel " << c;
            total += got;
        }
    EXPECT_EQ(total, 3ull * 2560 * 1600);
}

// Every frame the statistics stage counts raises its interrupt; the pipe's
// job on "glb_cdfd" estimates the panel power from that frame's histogram:
// the sRGB-decoded bin values weighted 0.31, 0.26 and 0.43, over the
// display's pixels, in thousandths, as the test computes it from the frame
// itself. The periods' sub-frames are counted and weighted by the means.
TEST_F(ReadoutFrames, ThePowerEstimateOfAShownFrameIsItsWeightedHistogram) {
    draw();
    std::vector<uint32_t> rgb;
    uint64_t apl = 0, estimates = 0, subframes = 0, red = 0, interrupts = 0;
    uint32_t jobs = 0;
    run_linked([&] {
        Session session;
        ASSERT_TRUE(session.open());
        ASSERT_TRUE(show());
        QumbSleepMilliseconds(60);  // further frames of the same picture
        session.pipeline->inGate([&] {
            session.pipe->wait_statistics();
            return 0u;
        });
        rgb = board_->display().scanout().last().rgb;
        const GLB::FrameStatistics& st = session.pipe->frame_statistics();
        apl = st.value(4), estimates = st.value(6), subframes = st.value(3), red = st.value(0);
        jobs = session.pipe->statistics_jobs();
        interrupts = board_->display().scanout().readouts().interrupts();
        session.close();
    });
    ASSERT_EQ(rgb.size(), 2560u * 1600u);
    uint64_t bins[3][256] = {};
    for (uint32_t p : rgb)
        for (int c = 0; c < 3; ++c) ++bins[c][p >> (16 - 8 * c) & 0xFF];
    const double gains[3] = {0.31f, 0.26f, 0.43f};
    double sum = 0;
    for (int i = 0; i < 256; ++i) {
        const double x = i / 255.0, v = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        for (int c = 0; c < 3; ++c) sum += gains[c] * v * double(bins[c][i]);
    }
    EXPECT_EQ(apl, uint64_t(int64_t(int32_t(sum / (2560.0 * 1600.0) * 1000))));
    EXPECT_GT(apl, 0u);
    EXPECT_GE(interrupts, 3u);
    EXPECT_GE(jobs, 2u);
    EXPECT_EQ(estimates, jobs) << "one estimate a job";
    EXPECT_GE(subframes, jobs - 1) << "each period past the first counts its sub-frames";
    EXPECT_GT(red, 0u);
}

// Without a display size the power scale has no denominator: estimates
// read 0 rather than dividing by it.
TEST(FrameStatisticsScale, APipeWithoutADisplaySizeEstimatesNothing) {
    UPPipeLyx_Vardon pipe;
    const float gains[3] = {1, 2, 4};
    pipe.build_lut256(gains, true);
    const GLB::FrameStatistics::Coefficients& c = pipe.power_coefficients();
    EXPECT_EQ(c.scale, 0.0);
    EXPECT_DOUBLE_EQ(c.r[255], 1.0);
    EXPECT_DOUBLE_EQ(c.g[51], 2 * 51 / 255.0) << "linear";
    EXPECT_DOUBLE_EQ(c.b[0], 0.0);
    pipe.build_lut256(nullptr, false);
    EXPECT_DOUBLE_EQ(c.b[255], 4.0) << "null gains keep the stored ones";
    EXPECT_NEAR(c.r[128], std::pow((128 / 255.0 + 0.055) / 1.055, 2.4), 1e-12) << "sRGB decoded";
    EXPECT_DOUBLE_EQ(c.r[10], 10 / 255.0 / 12.92);
}

}  // namespace
