// The OV7739 driver against its chip model: the probe and its OTP read,
// the gain table's walk, exposure in sixteenths of a line, the frame rate
// from the mode's pixel clock, standby and streaming.
#include <array>
#include <utility>

#include "camera/foundation/device/smbus_controller.h"
#include "camera/hardware/sensors/ov7739/image_sensor_ov7739.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/ov7739_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

constexpr unsigned kBus = 1;
using O = CImageSensorOV7739;

void settle() { ZIV_scheduler_pause(3000); }

TEST(Ov7739, GainTableWalk) {
    struct Case {
        uint32_t gain, code, applied;
    };
    for (const Case& k :
         {Case{300, 2, 292}, Case{4092, 127, 4092}, Case{9000, 127, 4092}, Case{2064, 112, 2064}, Case{256, 0, 256},
          Case{100, 0, 256}, Case{2063, 62, 2027}, Case{374, 7, 374}, Case{1040, 31, 1005}, Case{1041, 48, 1041}}) {
        uint32_t applied = 0;
        EXPECT_EQ(O::GainCode(k.gain, &applied), k.code) << k.gain;
        EXPECT_EQ(applied, k.applied) << k.gain;
    }
    EXPECT_EQ(O::ExposureValue(0, 788, 543), 16u);
    EXPECT_EQ(O::ExposureValue(788 * 1000, 788, 543), (543u - 4) * 16);
    EXPECT_EQ(O::ExposureValue(788 * 10, 788, 543), 160u);
}

TEST(Ov7739, ProbeReadsTheOtpAndAnotherModuleIsRefusedWithoutTraffic) {
    Camera c;
    sim::Ov7739Sensor chip;
    std::array<uint8_t, 16> otp{};
    for (uint8_t i = 0; i < 16; ++i) otp[i] = static_cast<uint8_t>(0x10 + i);
    chip.set_otp(otp);
    c.board.smbus(kBus).add_target(sim::Ov7739Sensor::kAddress, &chip);
    bool other = false;
    size_t trafficAfterRefusal = 1;
    unsigned loadsAtProbe = 0;
    uint8_t last = 0;
    uint16_t irFilter = 0;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        const uint32_t module[16] = {0x0614};
        other = O::IsAttached(smb, "OV7739", nullptr, module, 0, 0) == nullptr;
        trafficAfterRefusal = chip.writes().size();
        O* s = O::IsAttached(smb, "OV7739", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        loadsAtProbe = chip.otp_loads();
        last = s->Otp()[15];
        // Reads past the 16 bytes are refused, however they are split.
        for (const auto& [offset, length] :
             {std::pair{0u, 17u}, std::pair{10u, 7u}, std::pair{17u, 1u}, std::pair{16u, 0u}})
            EXPECT_EQ(s->NVMDataLoadFromSensor(offset, length), 1u) << offset << " " << length;
        EXPECT_EQ(s->NVMDataLoadFromSensor(8, 8), 0u);
        irFilter = s->ModuleInfo().irFilterId;
        delete s;
        delete smb;
    });
    EXPECT_TRUE(other);
    EXPECT_EQ(trafficAfterRefusal, 0u);
    EXPECT_EQ(last, 0x1F);
    EXPECT_EQ(irFilter, 0x1D & 0x0F);
    EXPECT_EQ(loadsAtProbe, 1u);
}

TEST(Ov7739, ModesRateExposureAndStreaming) {
    Camera c;
    sim::Ov7739Sensor chip;
    c.board.smbus(kBus).add_target(sim::Ov7739Sensor::kAddress, &chip);
    uint32_t rate = 0, refused = 0, length = 0;
    bool streaming = false, standby = false;
    c.run([&] {
        CSMBusController* smb = Camera::bus(kBus);
        O* s = O::IsAttached(smb, "OV7739", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ConfigSet(1);
        refused = s->ConfigSet(2);
        rate = s->FrameRateSet(256);
        length = s->TotalVSizeGet();
        s->ExposureUpdate(0);
        s->Standby(false);
        settle();
        streaming = chip.streaming();
        s->StreamingStop();
        standby = s->InStandby();
        delete s;
        ZIV_scheduler_pause(3000);
        delete smb;
    });
    EXPECT_EQ(refused, 1u);
    EXPECT_EQ(rate, 512u);
    EXPECT_EQ(length, 8137u);
    EXPECT_EQ(chip.word(0x380E), 8137u);
    EXPECT_EQ(chip.word(0x350C), 8137u);
    EXPECT_EQ(chip.word(0x3501), 16u);
    EXPECT_EQ(chip.word(0x3804), 656u);
    EXPECT_EQ(chip.word(0x380A), 488u);
    EXPECT_TRUE(streaming);
    EXPECT_TRUE(standby);
    EXPECT_FALSE(chip.streaming());
    EXPECT_EQ(chip.reg(0x3008), 0x42u);
}

}  // namespace
}  // namespace camtest
