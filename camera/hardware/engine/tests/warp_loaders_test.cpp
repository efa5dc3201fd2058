// The microcontroller loaders on the board's memories: a load clears all
// but the memory's last word, copies the program and starts the core by 14
// then 1; repeated loads and stops write nothing; resume loads the sensor
// core before the warp core.
#include "camera/hardware/engine/warp_loaders.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

constexpr uint64_t kWarpControl = 0x10008, kSensor = 0x40000, kSensorControl = 0x50008, kFWarp = 0x20000;

TEST(WarpLoaders, ALoadClearsCopiesAndStartsOnceAndAStopHoldsTheCore) {
    Camera c;
    c.board.warp().poke(1023 * 4, 0x77);  // the warp memory's last word
    size_t writesAfterLoad = 0, writesAfterRepeat = 0, writesAfterDoubleStop = 0;
    c.run([&] {
        CISPBESProcDrvRidez::LoadWarpM3();
        writesAfterLoad = c.board.warp().log().size();
        CISPBESProcDrvRidez::LoadWarpM3();
        writesAfterRepeat = c.board.warp().log().size();
        CISPBESProcDrvRidez::StopWarpM3();
        CISPBESProcDrvRidez::StopWarpM3();
        writesAfterDoubleStop = c.board.warp().log().size();
        CISPMSProcDrvRidez::LoadFWarpM3();
        CISPMSProcDrvRidez::StopFWarpM3();
    });
    EXPECT_EQ(writesAfterLoad, 1023u + 589u + 2u);
    EXPECT_EQ(writesAfterRepeat, writesAfterLoad);
    EXPECT_EQ(writesAfterDoubleStop, writesAfterLoad + 1);
    EXPECT_EQ(c.board.warp().reg(1023 * 4), 0x77u);
    EXPECT_EQ(c.board.warp().reg(588 * 4), c.board.warp().reg(kFWarp + 588 * 4));  // one program, twice
    EXPECT_NE(c.board.warp().reg(0), 0u);
    EXPECT_EQ(c.board.warp().writes(kWarpControl), (std::vector<uint32_t>{14, 1, 14}));
    EXPECT_EQ(c.board.warp().writes(kFWarp + 0x10008), (std::vector<uint32_t>{14, 1, 14}));
}

TEST(WarpLoaders, ResumeAfterSuspendReloadsSensorThenWarp) {
    Camera c;
    size_t first = 0, second = 0, idle = 0;
    c.run([&] {
        CISPBESProcDrvRidez::Resume();  // nothing loaded yet: both load
        first = c.board.warp().log().size();
        CISPBESProcDrvRidez::Resume();  // without a suspend: nothing
        idle = c.board.warp().log().size();
        CISPBESProcDrvRidez::Suspend();
        c.board.warp().clear_log();
        CISPBESProcDrvRidez::Resume();
        second = c.board.warp().log().size();
        CISPBESProcDrvRidez::Suspend();
    });
    EXPECT_EQ(idle, first);
    EXPECT_EQ(second, 4095u + 446u + 2 + 1023u + 589u + 2);
    const auto& log = c.board.warp().log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().offset, kSensor);  // the sensor core's memory first
    EXPECT_EQ(c.board.warp().writes(kSensorControl).back(), 14u);
}

}  // namespace
}  // namespace camtest
