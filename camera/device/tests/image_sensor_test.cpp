// The image-sensor base: register tables in bursts on the sensor model,
// exposure in time, custom settings, module data, the lens-shading grid,
// shutter and integration limits, serial numbers and CRC-8.
#include <cstring>
#include <string>

#include "camera/device/image_sensor.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

class CTestSensor : public CImageSensor {
public:
    using CImageSensor::CImageSensor;
    uint32_t ExposureUpdate(uint32_t lines) override {
        lastLines = lines;
        return 0;
    }
    uint32_t lastLines = 0;
};

TEST(ImageSensor, ATableGoesOutAsAQueuedBurstAndASynchronousWrite) {
    Camera c;
    uint32_t result = 9;
    c.run([&] {
        CSMBusController* smb = Camera::bus(0);
        CTestSensor s("sensor", nullptr, nullptr, smb, 0x10, nullptr, false);
        const sSensorRegister table[] = {{0x0100, 0x1A1}, {0x0101, 0x02}, {0x0200, 0x03}};
        result = s.sendSensorConfig(3, table);
        delete smb;
    });
    EXPECT_EQ(result, 0u);
    const auto& writes = c.board.sensor().writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], (std::vector<uint8_t>{0x01, 0x00, 0xA1, 0x02}));  // low bytes only
    EXPECT_EQ(writes[1], (std::vector<uint8_t>{0x02, 0x00, 0x03}));
    EXPECT_EQ(c.board.sensor().reg(0x0101), 0x02);
}

TEST(ImageSensor, ExposureCustomSettingsAndLimits) {
    Camera c;
    uint32_t lines = 0, refused = 0, count = 0, shutter = 0, shortShutter = 0, nvmEnd = 9, nvm = 0, maxInt = 0;
    float xs[3] = {}, ys[1] = {7};
    uint8_t copy[4] = {};
    c.run([&] {
        CTestSensor s("sensor", nullptr, nullptr, nullptr, 0x10, nullptr, false);
        s.PixelClockSet(100000000);
        s.ExposureTimeUpdate(10000);
        lines = s.lastLines;
        for (uint16_t i = 0; i < 64; ++i) s.CustomSettingsSet(i, i);
        refused = s.CustomSettingsSet(64, 1);
        count = s.CustomSettingCount();
        s.LineLengthSet(2224);
        shutter = s.SensorShutterValueQuery(5000);
        shortShutter = s.SensorShutterValueQuery(100);
        static uint8_t module[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        s.ModuleDataSet(module, sizeof module);
        nvmEnd = s.NVMDataGet(8, copy, 4, false);
        nvm = s.NVMDataGet(6, copy, 4, false);
        s.PerModuleComputeUniformLSCGridPos(3, 1, 0, 100, 5, 50, xs, ys);
        sCImageSensorConfig cfg{};
        cfg.minFrameRate = 112;
        maxInt = s.MaxIntegrationTimeGet(cfg);
    });
    EXPECT_EQ(lines, 1000000u);  // 10,000 us at 100 MHz, without the 32-bit overflow
    EXPECT_EQ(refused, 1u);      // the 65th is refused, the firmware goes on
    EXPECT_EQ(count, 64u);
    EXPECT_EQ(shutter, 4448u);
    EXPECT_EQ(shortShutter, 2224u);
    EXPECT_EQ(nvmEnd, 0u);
    EXPECT_EQ(nvm, 2u);
    EXPECT_EQ(copy[0], 7);
    EXPECT_EQ(copy[1], 8);
    EXPECT_FLOAT_EQ(xs[1], 50.0f);
    EXPECT_FLOAT_EQ(xs[2], 100.0f);
    EXPECT_FLOAT_EQ(ys[0], 5.0f);  // a one-point grid: its start, no division by 0
    EXPECT_EQ(maxInt, 2285714u);
}

TEST(ImageSensor, SerialNumbersAndTheirCheckCharacter) {
    struct Case {
        uint32_t a, b, c;
        const char* text;
        uint32_t result;
    };
    const Case cases[] = {
        {0, 1, 34, "00000000001000010", 1},
        {0, 1, 33, "0000000000100000Z", 0},
        {0, 0, 0, "00000000000000000", 0},
    };
    std::vector<std::string> texts;
    std::vector<uint32_t> results;
    uint32_t small = 0, fromBytes = 9, past = 0;
    char bytesText[18] = {}, pastText[18] = {};
    Camera c;
    c.run([&] {
        for (const Case& k : cases) {
            char text[18] = {};
            results.push_back(CImageSensor::getSensorSerialNumString(text, sizeof text, k.a, k.b, k.c));
            texts.emplace_back(text);
        }
        char tooSmall[17];
        small = CImageSensor::getSensorSerialNumString(tooSmall, sizeof tooSmall, 0, 0, 0);
        const uint8_t bytes[11] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 33};
        fromBytes = CImageSensor::getSensorSerialNumString(bytesText, sizeof bytesText, bytes);
        // A leading digit past the alphabet is '?', and fails the check.
        past = CImageSensor::getSensorSerialNumString(pastText, sizeof pastText, 0xFFFFFFFF, 0, 0);
    });
    ASSERT_EQ(texts.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(texts[i], cases[i].text);
        EXPECT_EQ(results[i], cases[i].result) << cases[i].text;
    }
    EXPECT_EQ(small, 1u);
    EXPECT_EQ(fromBytes, 0u);
    EXPECT_STREQ(bytesText, "0000000000100000Z");
    EXPECT_EQ(past, 1u);
    EXPECT_EQ(pastText[0], '?');
}

TEST(ImageSensor, CRC8MatchesTheReferenceImplementation) {
    // Values from python3-crcmod: mkCrcFun(0x1<poly>, initCrc=0, rev=False).
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    const uint8_t transfer[] = {0x10, 0x30, 0x00, 0xBE, 0xEF};
    const uint8_t beef[] = {0xBE, 0xEF};
    EXPECT_EQ(CImageSensor::ComputeCRC8(check, sizeof check, 0x07), 0xF4);
    EXPECT_EQ(CImageSensor::ComputeCRC8(transfer, sizeof transfer, 0x07), 0x81);
    EXPECT_EQ(CImageSensor::ComputeCRC8(check, sizeof check, 0x31), 0xA2);
    EXPECT_EQ(CImageSensor::ComputeCRC8(beef, sizeof beef, 0x31), 0x13);
    EXPECT_EQ(CImageSensor::ComputeCRC8(nullptr, 4, 0x07), 0);
}

}  // namespace
}  // namespace camtest
