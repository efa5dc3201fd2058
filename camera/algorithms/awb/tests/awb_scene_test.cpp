// White balance over the board's statistics path: the simulated sensor's
// neutral patch at 3000 K and 6500 K (GRBG, pedestal 64), the statistics
// block with the pedestal taken off by the black-level command, its tiles
// by DMA in the statistics record, the white-balance channel on them.
// Grey world must bring B's gain over R's to the scene's R / B.
#include <string.h>

#include <vector>

#include "camera/algorithms/awb/awb_channel.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/frame/stats/stat_commands.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/frame/stats/tests/black_level.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "sim/devices/fe_stats_block.h"
#include "sim/devices/sensor_scene.h"

namespace camtest {
namespace {

constexpr uint32_t kW = 640, kH = 480, kTiles = 16, kTileAt = 16512;
constexpr uint32_t kRecordBytes = kTileAt + kTiles * kTiles * 64 + 4608;

// One frame of the scene through the block: the statistics record the
// white-balance channel reads (header, 16 x 16 tiles at 16 512).
std::vector<uint8_t> record(sim::FeStatsBlock& block, CFEStatsDrvRidez& drv, const sim::SensorScene& scene) {
    sim::SensorFrame f;
    f.width = kW, f.height = kH;
    f.pixels.assign(kW * kH, 0);
    scene.paint(f, 8.0, 1.0);  // green 800 codes over black: the 8-bit means lose under 1 %
    auto* area = reinterpret_cast<uint8_t*>(kShared);
    block.frame(0, 0, f);
    std::vector<uint8_t> rec(kRecordBytes);
    auto put16 = [&](uint32_t at, uint16_t v) { memcpy(&rec[at], &v, 2); };
    auto put32 = [&](uint32_t at, uint32_t v) { memcpy(&rec[at], &v, 4); };
    put16(stathdr::kTilesAcross, kTiles);
    put16(stathdr::kTilesDown, kTiles);
    put16(stathdr::kTileWidth, kW);
    put16(stathdr::kTileHeight, kH);
    put32(stathdr::kTileOffset, kTileAt);
    put32(stathdr::kMiscOffset, kTileAt + kTiles * kTiles * 64);
    memcpy(&rec[kTileAt], area, kTiles * kTiles * 64);
    return rec;
}

TEST(AWBScene, GreyWorldBalancesTheSensorsWarmAndCoolPatches) {
    const struct {
        double kelvin, rOverB;  // R / B of the patch: 0.718 / 0.285, 0.449 / 0.650
    } scenes[] = {{3000, 0.718 / 0.285}, {6500, 0.449 / 0.650}};
    for (const auto& s : scenes) {
        Camera c;
        sim::FeStatsBlock& block = c.board.fe_stats();
        double got = 0;
        c.run([&] {
            mapShared();
            CFEStatsDrvRidez drv("Stats", nullptr, 0, 0);
            drv.Config(kW, kH, 1);  // Gr first
            programTenBitLevels(drv);
            drv.TileRegisonSet(0, 0, kW, kH);
            drv.TileIntervalSet(kH / kTiles, kW / kTiles);
            drv.StatsDMATransfer(reinterpret_cast<uint8_t*>(kShared) + 0x8000, reinterpret_cast<uint8_t*>(kShared), 0,
                                 kTiles * kTiles * 64, 0, 0);
            drv.TileMiscStatDMAOutputEnable(true);
            sim::SensorScene scene;
            ASSERT_TRUE(sim::SensorScene::parse("100:" + std::to_string(static_cast<int>(s.kelvin)), &scene));
            CAWBChannel awb{"AWBBRGB00", nullptr};
            sAWBMetaData wb{};
            for (uint32_t frame = 1; frame <= 20; ++frame) {
                const std::vector<uint8_t> rec = record(block, drv, scene);
                sMetaData meta{};
                meta.frameNumber = frame;
                meta.frameRateQ8 = 25 * 256;
                ASSERT_TRUE(awb.Frame(rec.data(), kRecordBytes, &meta, &wb));
            }
            got = static_cast<double>(wb.gain[3]) / wb.gain[0];
        });
        EXPECT_NEAR(got, s.rOverB, s.rOverB * 0.02) << s.kelvin;
    }
}

}  // namespace
}  // namespace camtest
