// The exposure and white-balance filters' per-frame steps on a uniform
// scene of the simulated sensor: each statistics record is laid out as the
// statistics block writes it (header, 32 x 32 tiles at 16 512, raw 8-bit
// sums before white balance), the frame's metadata carries the exposure
// applied to it (integration two frames, gain one frame after the result)
// and the white-balance gains of two frames before.
#include <math.h>
#include <string.h>

#include <array>
#include <deque>
#include <vector>

#include "camera/algorithms/ae/ae_channel.h"
#include "camera/algorithms/ae/tests/ae_fixture.h"
#include "camera/algorithms/awb/awb_channel.h"
#include "camera/frame/capture/exposure_update.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

struct Scene {
    static constexpr uint32_t kTiles = 32, kTileAt = 16512, kPixels = 512;
    static constexpr uint32_t kBytes = kTileAt + kTiles * kTiles * 64 + 4608;
    std::vector<uint8_t> rec = std::vector<uint8_t>(kBytes);
    double r = 1, g = 1, b = 1;         // scene colour
    double brightness = 50.0 / 240000;  // 8-bit green per EIT tick
    Scene() {
        put16(stathdr::kTilesAcross, kTiles);
        put16(stathdr::kTilesDown, kTiles);
        put16(stathdr::kTileWidth, 16 * kTiles);  // the region: tiles of 16 x 32
        put16(stathdr::kTileHeight, 32 * kTiles);
        put32(stathdr::kTileOffset, kTileAt);
        put32(stathdr::kMiscOffset, kTileAt + kTiles * kTiles * 64);
    }
    void put32(uint32_t at, uint32_t v) { memcpy(&rec[at], &v, 4); }
    void put16(uint32_t at, uint16_t v) { memcpy(&rec[at], &v, 2); }
    void Expose(uint64_t eit) {
        const auto level = [&](double c) {
            const double v = c * brightness * static_cast<double>(eit);
            return static_cast<uint32_t>(v > 255 ? 255 : v);
        };
        const uint32_t lr = level(r), lg = level(g), lb = level(b);
        for (uint32_t t = 0; t < kTiles * kTiles; ++t)
            for (uint32_t f = 0; f < 2; ++f) {
                const uint32_t at = kTileAt + t * 64;
                put32(at + 4 * f, lr * kPixels);
                put32(at + 16 + 4 * f, lg * kPixels);
                put32(at + 32 + 4 * f, lb * kPixels);
                put32(at + 48 + 4 * f, kPixels);
            }
    }
};

struct Rig {
    CAEChannel ae{"AEDev00", nullptr, 0};
    CAWBChannel awb{"AWBBRGB00", nullptr};
    Scene scene;
    std::deque<std::pair<uint32_t, sAEMetaData>> pending;
    sAEMetaData applied{}, result{};
    uint16_t gains[4] = {7611, 4096, 4096, 9183};
    std::deque<std::array<uint16_t, 4>> gainsInFlight;
    uint32_t frame = 0;
    std::vector<uint64_t> eit;
    sAWBMetaData wb{};

    Rig() {
        ae.Setup(CAEChannel::SimulatedSensorMode(), CAEChannel::kHostTable, CAEChannel::kTableEntries);
        applied.exposure = 96000;
        applied.analogGain = 256;
        applied.ispGain = 256;
    }
    void Step() {
        ++frame;
        while (!pending.empty() && pending.front().first <= frame) {
            applied = pending.front().second;
            pending.pop_front();
        }
        const uint64_t e = applied.exposure * applied.analogGain / 256;
        eit.push_back(e);
        scene.Expose(e);
        sMetaData meta{};
        meta.frameNumber = frame;
        meta.exposureLines = static_cast<uint32_t>(applied.exposure / 480);
        meta.analogGain = applied.analogGain;
        meta.ispGain = 256;
        meta.frameRateQ8 = 25 * 256;
        memcpy(meta.awbGains, gains, sizeof gains);
        sAEMetaData out{};
        ASSERT_TRUE(ae.Frame(scene.rec.data(), Scene::kBytes, &meta, &out));
        result = out;
        if (out.updateFlags) pending.push_back({frame + ((out.updateFlags & 2) ? 2u : 1u), out});
        ASSERT_TRUE(awb.Frame(scene.rec.data(), Scene::kBytes, &meta, &wb));
        gainsInFlight.push_back({wb.gain[0], wb.gain[1], wb.gain[2], wb.gain[3]});
        if (gainsInFlight.size() > 2) {
            memcpy(gains, gainsInFlight.front().data(), sizeof gains);
            gainsInFlight.pop_front();
        }
    }
    // The first frame from which five frames in a row apply the same EIT.
    int SettledAt(size_t from) const { return camtest::SettledAt(eit, from); }
};

TEST(AEAWBChannels, GreySceneSettlesAndFollowsBrightness) {
    Camera c;
    c.run([&] {
        Rig rig;
        for (int i = 0; i < 100; ++i) rig.Step();
        const int settled = rig.SettledAt(0);
        ASSERT_GE(settled, 0);
        EXPECT_LE(settled, 30);
        const double start = static_cast<double>(rig.eit.back());
        rig.scene.brightness *= 2;
        for (int i = 0; i < 20; ++i) rig.Step();
        EXPECT_NEAR(static_cast<double>(rig.eit.back()), start / 2, start / 2 * 0.05);
        rig.scene.brightness /= 8;
        for (int i = 0; i < 30; ++i) rig.Step();
        EXPECT_NEAR(static_cast<double>(rig.eit.back()), start * 4, start * 4 * 0.05);
        EXPECT_GT(rig.applied.analogGain, 256);
        EXPECT_LE(rig.applied.exposure, 960000u);
    });
}

// Every result carries the scene's lux as the core measured it (the
// frames it applies to take it): settled, twice the light is twice the lux.
TEST(AEAWBChannels, TheResultCarriesTheScenesLux) {
    Camera c;
    c.run([&] {
        Rig rig;
        for (int i = 0; i < 60; ++i) rig.Step();
        const float lux = rig.result.lux;
        EXPECT_GT(lux, 1.0f);
        EXPECT_EQ(lux, rig.ae.last.lux);
        rig.scene.brightness *= 2;
        for (int i = 0; i < 40; ++i) rig.Step();
        EXPECT_NEAR(rig.result.lux, 2 * lux, 2 * lux * 0.05f);
        EXPECT_EQ(rig.result.updateFlags, 0);  // settled: nothing to set, the lux still given
    });
}

// The controller's boundaries carry the tuning's gain cap (80x here); the
// sensor's own mode caps its gain at 16x, and a scene far too dark for
// either never asks the sensor for more.
TEST(AEAWBChannels, ADarkSceneNeverAsksPastTheSensorsGainCap) {
    Camera c;
    c.run([&] {
        Rig rig;
        aecore::sEITParams tuned = CAEChannel::SimulatedSensorMode();
        tuned.maxAGC = 2048;
        tuned.maxHighAGC = 20480;
        ASSERT_EQ(rig.ae.core.SetEITBoundaries(0, &tuned), 0);
        ASSERT_EQ(rig.ae.core.UpdateEITBoundaries(0), 0);
        rig.scene.brightness /= 2000;
        uint32_t most = 0;
        for (int i = 0; i < 80; ++i) {
            rig.Step();
            most = rig.applied.analogGain > most ? rig.applied.analogGain : most;
        }
        EXPECT_EQ(most, 4096u);  // at the cap, not past it
        EXPECT_EQ(rig.ae.core.maxHighAGC, 4096u);
        EXPECT_EQ(rig.ae.core.maxAGC, 2048u);  // below the sensor's cap: kept
        // A tuning's cap below the sensor's stays the tuning's.
        tuned.maxHighAGC = 3000;
        ASSERT_EQ(rig.ae.core.SetEITBoundaries(0, &tuned), 0);
        ASSERT_EQ(rig.ae.core.UpdateEITBoundaries(0), 0);
        EXPECT_EQ(rig.ae.core.maxHighAGC, 3000u);
    });
}

TEST(AEAWBChannels, GrayWorldBalancesWarmAndCoolScenes) {
    const struct {
        const char* what;
        double r, b;
    } scenes[] = {{"3000 K", 0.718, 0.285}, {"6500 K", 0.449, 0.650}};
    Camera c;
    c.run([&] {
        for (const auto& s : scenes) {
            Rig rig;
            rig.scene.r = s.r / 0.55;  // green 0.55 of the scene's white
            rig.scene.b = s.b / 0.55;
            rig.Step();
            const double want = s.r / s.b;
            const double first = static_cast<double>(rig.gains[3]) / rig.gains[0];
            EXPECT_GT(fabs(first - want) / want, 0.2) << s.what;
            for (int i = 0; i < 20; ++i) rig.Step();
            const double got = static_cast<double>(rig.wb.gain[3]) / rig.wb.gain[0];
            EXPECT_NEAR(got, want, want * 0.02) << s.what;
            // Balanced and exposed: the raw mean times its gain agrees across channels.
            const double meanR = s.r * rig.wb.gain[0], meanB = s.b * rig.wb.gain[3];
            EXPECT_NEAR(meanR / meanB, 1.0, 0.02) << s.what;
        }
    });
}

TEST(AEAWBChannels, RecordsThatDoNotHoldTheirTilesAreSkipped) {
    Camera c;
    c.run([&] {
        Rig rig;
        sMetaData meta{};
        sAEMetaData out{};
        sAWBMetaData wb{};
        EXPECT_FALSE(rig.ae.Frame(rig.scene.rec.data(), 1000, &meta, &out));
        EXPECT_FALSE(rig.awb.Frame(rig.scene.rec.data(), 1000, &meta, &wb));
        rig.scene.put32(stathdr::kTileOffset, Scene::kBytes - 64);
        EXPECT_FALSE(rig.ae.Frame(rig.scene.rec.data(), Scene::kBytes, &meta, &out));
        // One byte short of the header: refused before any of it is read,
        // even a header that names no tiles.
        rig.scene.put16(stathdr::kTilesAcross, 0);
        rig.scene.put32(stathdr::kTileOffset, 0);
        EXPECT_FALSE(rig.ae.Frame(rig.scene.rec.data(), sizeof(_FE_3A_Stats_Ridez) - 1, &meta, &out));
        EXPECT_EQ(rig.ae.refused, 3u);
        rig.scene.put16(stathdr::kTilesAcross, Scene::kTiles);
        rig.scene.put32(stathdr::kTileOffset, Scene::kTileAt);
        EXPECT_EQ(rig.ae.frames, 0u);
        // The white-balance core does without the tiles: grey world's defaults.
        EXPECT_TRUE(rig.awb.Frame(rig.scene.rec.data(), Scene::kBytes, &meta, &wb));
        EXPECT_EQ(wb.preGain[0], 7611);
    });
}

}  // namespace
}  // namespace camtest
