// The exposure core on a uniform grey scene of the simulated sensor's mode:
// each sent exposure reaches the statistics after its latency (gain two
// frames, integration three), the tiles average scene x EIT on the 8-bit
// scale. The core must settle, and follow brightness steps.
#include <deque>

#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

struct Loop {
    AEFrame f;
    CAEAFE ae{"AEDev00", nullptr, 0};
    aecore::EITUpdateParams sent{};
    std::deque<std::pair<uint32_t, aecore::EITUpdateParams>> pending;
    aecore::EITUpdateParams applied{};
    double scene = 50.0 / 240000;  // 8-bit average per EIT tick
    uint32_t frame = 0;
    std::vector<uint64_t> eit;  // exposure x gain applied per frame

    Loop() {
        const aecore::sEITParams p = SimMode();
        ae.SetEITBoundaries(0, &p);
        ae.UpdateEITBoundaries(0);
        ae.ExposureGainTableSet(0, 4, 3, kTable, 1);
        applied.exposure = 96000;  // 4 ms start-up
        applied.analogGain = applied.digitalGain = 256;
        applied.residualGain = 256;
        applied.currentEIT = 96000;
        sent = applied;
        ae.sentExposure = &sent;
    }
    void Step() {
        ++frame;
        while (!pending.empty() && pending.front().first <= frame) {
            applied = pending.front().second;
            pending.pop_front();
        }
        const uint64_t e = aecore::ComputeEIT(applied, 256);
        eit.push_back(e);
        const double avg = scene * e;
        const uint32_t v = static_cast<uint32_t>(avg > 255 ? 255 : avg);
        f.fill(v, v, v);
        f.applied.frameCounter = static_cast<uint16_t>(frame);
        f.applied.exposure = applied.exposure;
        f.applied.analogGain = applied.analogGain;
        f.applied.residualGain = applied.residualGain;
        f.applied.currentEIT = e;
        f.in.frameCounter = frame;
        ae.SetStats(&f.in, &f.st);
        ae.SetCurrentEITUpdateParam(&f.applied);
        ae.Process(60u << 16);
        aecore::sAEMetaData out{};
        ae.GetMetaData(&out, nullptr, nullptr);
        if (!out.updateFlags) return;
        const uint32_t latency = (out.updateFlags & aecore::kFlagLongLatency) ? ae.expLatency : ae.gainLatency;
        sent = ae.curExpParams;
        sent.currentEIT = out.currentEIT;
        ae.curCounter = static_cast<uint16_t>(frame + latency);
        pending.push_back({frame + latency, sent});
    }
    // The first frame from which five frames in a row apply the same EIT.
    int SettledAt(size_t from) const { return camtest::SettledAt(eit, from); }
};

TEST(AELoop, SettlesAndFollowsBrightnessSteps) {
    Camera c;
    c.run([&] {
        Loop l;
        for (int i = 0; i < 40; ++i) l.Step();
        const int settled = l.SettledAt(0);
        ASSERT_GE(settled, 0);
        EXPECT_LE(settled, 30);
        const double start = static_cast<double>(l.eit.back());
        EXPECT_NEAR(start, 240000, 240000 * 0.05);

        l.scene *= 2;
        for (int i = 0; i < 25; ++i) l.Step();
        EXPECT_LE(l.SettledAt(40), 20);
        EXPECT_NEAR(static_cast<double>(l.eit.back()), start / 2, start / 2 * 0.05);

        l.scene /= 8;  // a quarter of the first scene: beyond the 40 ms frame
        for (int i = 0; i < 30; ++i) l.Step();
        EXPECT_NEAR(static_cast<double>(l.eit.back()), start * 4, start * 4 * 0.05);
        EXPECT_GT(l.applied.analogGain, 256);
        EXPECT_LE(l.applied.exposure, 960000u);
    });
}

}  // namespace
}  // namespace camtest
