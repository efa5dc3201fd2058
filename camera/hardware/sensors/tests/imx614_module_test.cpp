// The IMX614's module OTP against its chip model and host records: the
// page reads clamped to the image, the container over
// tools/camera/imx614_otp.py's image, the defect groups mirrored into the
// 3744 x 3024 output and bounded by the list and the image, each
// configuration's packed table, the shading grid's positions and corners,
// and the black level.
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "camera/hardware/sensors/imx614/image_sensor_imx614.h"
#include "framework/environment/environment.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx614_sensor.h"

namespace camtest {
namespace {

using Chip = sim::Imx614Sensor;
using Sensor = CImageSensorIMX614;

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, sim::imx614::kAddress) {}
};

struct Image : DefectImage {
    Image() { bytes.assign(5136, 0); }
    // A record at the module's field values.
    void record(uint32_t x, uint32_t y, uint32_t d = 0, uint32_t dirBits = 0) {
        put((x << 12 | y) << dirBits | d, 24 + dirBits);
    }
};

// The host's record: an image of its own (so nothing is read from the part).
std::vector<uint8_t> hostRecord(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> m(36 + image.size(), 0);
    const uint32_t n = static_cast<uint32_t>(image.size());
    memcpy(m.data() + 32, &n, 4);
    memcpy(m.data() + 36, image.data(), image.size());
    return m;
}

template <typename Body>
void withSensor(const std::vector<uint8_t>& image, Body body) {
    Camera c;
    Rig r(c);
    const std::vector<uint8_t> record = hostRecord(image);
    r.run([&](CSMBusController* bus) {
        Sensor* s = Sensor::IsAttached(bus, "IMX614", nullptr, record.data(), 0, 0);
        ASSERT_NE(s, nullptr);
        body(*s, r.chip);
        delete s;
    });
}

std::vector<std::pair<int, int>> defects(const Sensor& s) {
    std::vector<std::pair<int, int>> got;
    for (uint32_t i = 0; i < s.DefectCount(); ++i) got.push_back({s.DefectAt(i).row, s.DefectAt(i).column});
    return got;
}

// The module information reads the whole image, page by page after the
// part booted; once whole it is not read again, and a host's image keeps
// the part's unread.
TEST(Imx614Module, TheModuleInformationReadsTheWholeImageOnce) {
    std::vector<uint8_t> image(5120);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    for (bool host : {false, true}) {
        Camera c;
        Rig r(c);
        r.chip.set_nvm(image);
        const std::vector<uint8_t> record = hostRecord(std::vector<uint8_t>(4, 0));
        r.run([&](CSMBusController* bus) {
            // Boot argument bit 2 only names the part's correction as off.
            CEnvironment env("env", 4, false);
            env.BootArgs()[0] = 4;
            env.BootArgsCopied(1);
            Sensor* s = Sensor::IsAttached(bus, "IMX614", nullptr, host ? record.data() : nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(r.chip.page_reads(), 0u);  // not by the probe
            s->ModuleInfoGet(nullptr);
            EXPECT_EQ(s->NvmLoaded(), !host);
            EXPECT_EQ(r.chip.page_reads(), host ? 0u : 81u);  // and the status read before them
            if (!host) {
                EXPECT_EQ(s->Nvm()[5119], image[5119]);
                EXPECT_EQ(r.chip.written_to(0xE100), std::vector<uint8_t>{0x21});
            }
            s->NVMDataLoadFromSensor(100, 8);
            EXPECT_EQ(r.chip.page_reads(), host ? 0u : 81u);
            delete s;
        });
        EXPECT_EQ(Camera::count("ECC_OFF camFWArg2 (614): 0x4\n"), host ? 0u : 1u);
    }
}

// tools/camera/imx614_otp.py's default image, read from the part: the
// container takes its header at 0x300; the defect groups come out mirrored.
TEST(Imx614Module, TheScriptsImageReadFromThePart) {
    std::ifstream file(ZIV_IMX614_NVM, std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(image.size(), 5120u);
    Camera c;
    Rig r(c);
    r.chip.set_nvm(image);
    r.run([&](CSMBusController* bus) {
        Sensor* s = Sensor::IsAttached(bus, "IMX614", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        sCImageSensorModuleInfo info{};
        EXPECT_EQ(s->ModuleInfoGet(&info), 0u);
        EXPECT_NE(s->NvmParser(), nullptr);
        // Group 0 at (1000, 500): 8 pixels; group 1's pair; groups 4 and 5
        // one each; group 11 at (1500, 40).
        EXPECT_EQ(s->DefectCount(), 8u + 2 + 1 + 1 + 1);
        const auto got = defects(*s);
        EXPECT_NE(std::find(got.begin(), got.end(), std::pair<int, int>{3023 - 500, 3887 - 1000}), got.end());
        EXPECT_NE(std::find(got.begin(), got.end(), std::pair<int, int>{3023 - 40, 3887 - 1500}), got.end());
        delete s;
    });
}

// Every group is mirrored: X = 3887 - x, Y = 3023 - y, kept inside
// 3744 x 3024, each pixel once; group 11 starts at bit 5 of 0x9E9 and its
// records skip their first bit.
TEST(Imx614Module, DefectGroupsAreMirroredIntoTheOutput) {
    Image img;
    img.bytes[0x0F00] = 3;  // group 0 at (160, 16), again, and at x 142 (off the output)
    img.at(0x0F0B);
    img.record(160 + 8, 16 + 16);
    img.record(160 + 8, 16 + 16);
    img.record(142 + 8, 16 + 16);
    img.bytes[0x09E8] = 1;
    img.at(0x09E9, 5);
    img.put(1, 1);  // the record's unread first bit
    img.record(1000 + 8, 40 + 16);
    withSensor(img.bytes, [&](Sensor& s, Chip&) {
        s.LoadDefectTable();
        const std::vector<std::pair<int, int>> want = {{2983, 2887}, {3004, 3726}, {3004, 3727},
                                                       {3005, 3726}, {3005, 3727}, {3006, 3726},
                                                       {3006, 3727}, {3007, 3726}, {3007, 3727}};
        EXPECT_EQ(defects(s), want);
    });
    Image edge;
    edge.bytes[0x0F00] = 1;  // field values (160, 16): x 152, y 0
    edge.at(0x0F0B);
    edge.record(160, 16);
    withSensor(edge.bytes, [&](Sensor& s, Chip&) {
        s.LoadDefectTable();
        const std::vector<std::pair<int, int>> want = {{3020, 3734}, {3020, 3735}, {3021, 3734}, {3021, 3735},
                                                       {3022, 3734}, {3022, 3735}, {3023, 3734}, {3023, 3735}};
        EXPECT_EQ(defects(s), want);
    });
}

// The module's counts: the list stops at its 500 places, the stream at the
// image's end, and the log says which.
TEST(Imx614Module, CountsStopAtTheListsRoomAndTheImagesEnd) {
    struct Case {
        uint8_t group;
        uint32_t count, pixels;
        const char* line;
    };
    const Case cases[] = {{0, 255, 500, "IMX614: defect list cut at 500 pixels\n"},
                          {5, 65535, 526, "IMX614: defect list cut at 526 pixels: the records run past the image"}};
    for (const Case& k : cases) {
        Image img;
        if (k.group == 5) {
            img.bytes[0x0F05] = static_cast<uint8_t>(k.count >> 8);
            img.bytes[0x0F06] = static_cast<uint8_t>(k.count);
        } else {
            img.bytes[0x0F00 + k.group] = static_cast<uint8_t>(k.count);
        }
        img.at(0x0F0B);
        for (uint32_t i = 0; i < 700; ++i) img.record(300 + 2 * i, 16 + 100 + (i / 600));
        uint32_t pixels = 0;
        withSensor(img.bytes, [&](Sensor& s, Chip&) {
            s.LoadDefectTable();
            pixels = s.DefectCount();
        });
        EXPECT_LE(pixels, 500u) << int{k.group};
        if (k.group == 0) {
            EXPECT_EQ(pixels, k.pixels);
        }
        EXPECT_EQ(Camera::count(k.group == 0 ? k.line : "IMX614: defect list cut at"), 1u) << int{k.group};
    }
}

// A configuration's table: window columns from 144, the binned mode's axes
// folded, one separator before row 2048.
TEST(Imx614Module, TheDefectTableOfAConfigurationIsPackedWithOneSeparator) {
    Image img;
    img.bytes[0x0F04] = 4;  // group 4: single pixels
    img.at(0x0F0B);
    const uint32_t at[4][2] = {
        {3887 - 176, 3023 - 5}, {3887 - 400, 3023 - 2047}, {3887 - 401, 3023 - 2048}, {3887 - 402, 3023 - 3000}};
    for (const auto& p : at) img.record(p[0] + 8, p[1] + 16);
    withSensor(img.bytes, [&](Sensor& s, Chip&) {
        s.LoadDefectTable();
        ASSERT_EQ(s.DefectCount(), 4u);
        sSensorStaticDefectTable t{};
        uint32_t count = 0;
        ASSERT_EQ(s.StaticDefectTableGet(0, &t, &count, nullptr), 0u);
        ASSERT_EQ(count, 5u);
        const auto* w = static_cast<const uint32_t*>(t.table);
        EXPECT_EQ(w[0], (5u << 13) | 176u);
        EXPECT_EQ(w[1], (2047u << 13) | 400u);
        EXPECT_EQ(w[2], 0xFFFFFFu);
        EXPECT_EQ(w[3], ((2048u << 13) | 401u) & 0xFFFFFF);
        EXPECT_EQ(w[4], ((3000u << 13) | 402u) & 0xFFFFFF);
        EXPECT_EQ(t.bytes, 20u);
        // Mode 2: columns from 160 (less 144), both axes binned.
        uint16_t records[8][5] = {};
        ASSERT_EQ(s.StaticDefectTableGet(2, nullptr, &count, records), 0u);
        ASSERT_GE(count, 1u);
        EXPECT_EQ(records[0][0], 80);
        EXPECT_EQ(records[0][1], 3);
        EXPECT_EQ(s.StaticDefectTableGet(4, &t, &count, nullptr), 1u);
        EXPECT_EQ(count, 0u);
    });
}

TEST(Imx614Module, ShadingPositionsByRevisionAndItsCornersFilled) {
    withSensor(std::vector<uint8_t>(64, 0), [&](Sensor& s, Chip&) {
        uint32_t columns = 0, rows = 0, bytes = 0;
        s.PerModuleLSCInfoGet(&columns, &rows, &bytes);
        EXPECT_EQ(columns, 21u);
        EXPECT_EQ(rows, 17u);
        EXPECT_EQ(bytes, 1428u);
        float xs[21] = {}, ys[17] = {};
        EXPECT_TRUE(s.PerModulePosGet(xs, ys));
        EXPECT_FLOAT_EQ(xs[1], 0.04f);
        s.LscRevisionSet(5);
        EXPECT_TRUE(s.PerModulePosGet(xs, ys));
        EXPECT_FLOAT_EQ(xs[1], 0.035f);
        EXPECT_FLOAT_EQ(ys[16], 0.99f);
        s.LscRevisionSet(6);
        EXPECT_FALSE(s.PerModulePosGet(xs, ys));
        uint8_t valid = 9;
        s.PerModuleLSCGet(&valid, nullptr, xs, ys);
        EXPECT_EQ(valid, 0);  // no container
    });
    EXPECT_EQ(Camera::count("unsupported LSC version 0x6"), 2u);
    // A plane that rises by one a column and two a row: its corners are
    // the same plane once filled (and clamped to a byte).
    std::vector<uint8_t> grid(1428, 0);
    const uint32_t start[9] = {7, 5, 4, 3, 2, 1, 1, 0, 0};
    for (uint32_t ch = 0; ch < 4; ++ch)
        for (uint32_t r = 0; r < 17; ++r)
            for (uint32_t k = 0; k < 21; ++k) {
                const uint32_t s = start[r < 9 ? r : 16 - r];
                if (k >= s && k <= 20 - s) grid[357 * ch + 21 * r + k] = static_cast<uint8_t>(100 + k + 2 * r);
            }
    Sensor::FillLscCorners(grid.data());
    for (uint32_t r = 0; r < 17; ++r)
        for (uint32_t k = 0; k < 21; ++k) EXPECT_EQ(grid[357 * 3 + 21 * r + k], 100 + k + 2 * r) << r << "," << k;
}

TEST(Imx614Module, BlackLevelAveragesAreClampedTo64) {
    Camera c;
    Rig r(c);
    const uint8_t four[8] = {0x00, 0x50, 0xFF, 0xB0, 0x00, 0x40, 0xFF, 0xC0};
    for (int i = 0; i < 8; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0404 + i), four[i]);
    r.chip.set_reg(0x0400, 0x00);
    r.chip.set_reg(0x0401, 0x50);
    r.run([&](CSMBusController* bus) {
        Sensor* s = Sensor::IsAttached(bus, "IMX614", nullptr, hostRecord(std::vector<uint8_t>(4, 0)).data(), 0, 0);
        ASSERT_NE(s, nullptr);
        s->DbgLevelSet(20);
        int32_t avg[5], sums[5];
        s->ReadBlackLevel(avg, sums, true, true, false);
        EXPECT_EQ(avg[4], 64);
        EXPECT_EQ(avg[1], 64);
        EXPECT_EQ(avg[0], -64);
        EXPECT_EQ(avg[3], 64);
        EXPECT_EQ(avg[2], -64);
        EXPECT_EQ(sums[0], 0);
        delete s;
    });
    EXPECT_EQ(Camera::count("BlkAvg EV0 data clamped to +/-64 (color=4 read=80)"), 1u);
}

}  // namespace
}  // namespace camtest
