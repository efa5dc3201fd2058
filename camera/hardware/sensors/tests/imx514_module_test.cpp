// The IMX514's module NVM against its chip model and host records: the
// page reads clamped to the image, the "NVM0" map and its refusals, the
// module information, the mirrored defect pixels and their limits, each
// configuration's packed table, the lens-shading grid and its CRC-8, and
// the black level.
#include <string.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "camera/hardware/sensors/imx514/image_sensor_imx514.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx514_sensor.h"

namespace camtest {
namespace {

using Chip = sim::Imx514Sensor;
using Sensor = CImageSensorIMX514;

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, sim::imx514::kAddress) {}
};

// An image with the NVM0 header at 0x300 naming its blocks.
struct Image : DefectImage {
    static constexpr uint32_t kB = 0x320, kC = 0x370, kD = 0x380, kE = 0x400;
    Image() {
        bytes.assign(5136, 0);
        base(0, kB);
        base(1, kC);
        base(2, kD);
        base(3, kE);
    }
    void base(int k, uint32_t at) {
        bytes[0x306 + 2 * k] = static_cast<uint8_t>(at >> 8);
        bytes[0x307 + 2 * k] = static_cast<uint8_t>(at);
    }
    // A record of `type` at the module's field values.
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
        Sensor* s = Sensor::IsAttached(bus, "IMX514", nullptr, record.data(), 0, 0);
        ASSERT_NE(s, nullptr);
        body(*s, r.chip);
        delete s;
    });
}

TEST(Imx514Module, ReadsArePagesOrWordsClampedToTheImage) {
    struct Case {
        uint32_t offset, size, pages;
        bool loaded;
        uint32_t firstByte, lastByte;  // read back (0: left 0)
    };
    // A word read never crosses a page: 62-63, then the next page from 64.
    const Case cases[] = {{0, 5136, 80, true, 0, 5119},
                          {5100, 100, 1, false, 5100, 5119},
                          {62, 8, 2, false, 62, 65},
                          {5200, 10, 0, false, 0, 0}};
    std::vector<uint8_t> image(5120);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 1);
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_nvm(image);
        r.run([&](CSMBusController* bus) {
            Sensor* s = Sensor::IsAttached(bus, "IMX514", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->NVMDataLoadFromSensor(k.offset, k.size);
            EXPECT_EQ(s->NvmLoaded(), k.loaded) << k.offset;
            if (k.lastByte) {
                EXPECT_EQ(s->Nvm()[k.firstByte], image[k.firstByte]) << k.offset;
                EXPECT_EQ(s->Nvm()[k.lastByte], image[k.lastByte]) << k.offset;
            }
            EXPECT_EQ(s->Nvm()[5120], 0);  // the id's place stays the id's
            const size_t pages = r.chip.page_reads();
            s->NVMDataLoadFromSensor(0, 5136);  // once whole, never again
            if (k.loaded) {
                EXPECT_EQ(r.chip.page_reads(), pages);
            }
            delete s;
        });
        EXPECT_EQ(r.chip.page_reads() >= k.pages, true) << k.offset;
    }
}

// tools/camera/imx514_nvm.py's default image, read from the part: its
// module fields, the mirrored cluster and pair, the extra type's pixel as
// stored, and a valid shading grid.
TEST(Imx514Module, TheScriptsImageReadFromThePart) {
    std::ifstream file(ZIV_IMX514_NVM, std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(image.size(), 5120u);
    Camera c;
    Rig r(c);
    r.chip.set_nvm(image);
    r.run([&](CSMBusController* bus) {
        Sensor* s = Sensor::IsAttached(bus, "IMX514", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->ModuleInfoGet(nullptr), 0u);
        EXPECT_TRUE(s->NvmLoaded());
        EXPECT_TRUE(s->NvmMapped());
        EXPECT_EQ(s->CameraBuild(), 0x514E);
        EXPECT_EQ(s->ModuleBuild(), 3);
        const sCImageSensorModuleInfo& m = s->ModuleInfo();
        EXPECT_EQ(m.config1, 5);
        EXPECT_EQ(m.lensId, 3);
        EXPECT_EQ(m.irFilterId, 2);
        // Filter type 3: process 5, the record's own field; the NV-storage
        // mode stays as the colour section left it.
        EXPECT_EQ(m.processCode, 5);
        EXPECT_EQ(m.colorCalMode, 0);
        EXPECT_EQ(m.lscVersion, 1);
        const uint8_t serial[7] = {0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70};
        EXPECT_EQ(memcmp(m.sensorSerial, serial, 7), 0);
        EXPECT_EQ(m.sensorSerialSet, 1);
        // D's selector picks the second block: pair 2 first.
        EXPECT_EQ(s->OpticalCentre()[0], 2004 / 8 * 8);
        EXPECT_EQ(s->OpticalCentre()[2], 2000 / 8 * 8);
        std::vector<std::pair<int, int>> got;
        for (uint32_t i = 0; i < s->DefectCount(); ++i) got.push_back({s->DefectAt(i).row, s->DefectAt(i).column});
        const std::vector<std::pair<int, int>> want = {{34, 92},     {2521, 3031}, {2523, 3031}, {3020, 4030},
                                                       {3020, 4031}, {3021, 4030}, {3021, 4031}, {3022, 4030},
                                                       {3022, 4031}, {3023, 4030}, {3023, 4031}};
        EXPECT_EQ(got, want);
        uint8_t valid = 0, grid[660];
        s->PerModuleLSCGet(&valid, grid, nullptr, nullptr);
        EXPECT_EQ(valid, 1);
        EXPECT_EQ(grid[7], 0x40 + 4 * 5);  // node (7, 0) of the first plane
        delete s;
    });
    EXPECT_EQ(Camera::count("IMX514:colorFilterType = 3 process = 5 lsc 1"), 1u);
    EXPECT_GE(r.chip.page_reads(), 80u);
}

TEST(Imx514Module, TheMapNamesTheModulesFieldsUnlessItsHeaderOrBasesAreWrong) {
    struct Case {
        const char* what;
        uint8_t rev;
        uint32_t b;
        bool mapped;
        const char* line;
    };
    const Case cases[] = {
        {"mapped", 0, Image::kB, true, "IMX514:colorFilterType = 3 process = 5 lsc 1"},
        {"revision", 1, Image::kB, false, "IMX514 NVM0: ecc 0x00, type 0x00, rev 0x01, crc 0x00, global 0x00"},
        {"base past the image", 0, 5100, false, "IMX514 NVM0: blocks past the image: 0x13ec"},
    };
    for (const Case& k : cases) {
        Image img;
        img.bytes[0x302] = k.rev;
        img.base(0, k.b);
        uint8_t* b = img.bytes.data() + Image::kB;
        b[4] = 1;
        b[5] = 0x2A;
        b[6] = 0x51, b[7] = 0x4E;
        b[21] = 2 << 5;
        b[25] = 3 << 5;
        const uint16_t centres[2][4] = {{252, 189, 252, 188}, {250, 187, 250, 0xF000 | 186}};  // 12 bits a centre
        for (int blk = 0; blk < 2; ++blk)
            for (int i = 0; i < 4; ++i) {
                img.bytes[(blk ? Image::kD : Image::kC) + 2 + 2 * i] = static_cast<uint8_t>(centres[blk][i] >> 8);
                img.bytes[(blk ? Image::kD : Image::kC) + 3 + 2 * i] = static_cast<uint8_t>(centres[blk][i]);
            }
        img.bytes[Image::kD] = 1;  // the second block's centres
        img.bytes[Image::kE] = 3 | 1 << 2;
        img.bytes[0x13C9] = 3 << 3;
        withSensor(img.bytes, [&](Sensor& s, Chip&) {
            s.ModuleInfoGet(nullptr);
            EXPECT_EQ(s.NvmMapped(), k.mapped) << k.what;
            const sCImageSensorModuleInfo& m = s.ModuleInfo();
            EXPECT_EQ(s.CameraBuild(), k.mapped ? 0x514E : 0) << k.what;
            EXPECT_EQ(m.cameraBuild, k.mapped ? 0x514E : 0) << k.what;
            EXPECT_EQ(m.driverCode, k.mapped ? 1 : 0) << k.what;  // the camera build's presence
            EXPECT_EQ(s.ModuleBuild(), k.mapped ? 1 : 0) << k.what;
            EXPECT_EQ(m.config1, k.mapped ? 5 : 0) << k.what;
            EXPECT_EQ(m.lensId, k.mapped ? 3 : 0);
            EXPECT_EQ(m.irFilterId, k.mapped ? 2 : 0);
            // Pair 2 first, then 3, 0, 1, each times 8.
            EXPECT_EQ(s.OpticalCentre()[0], k.mapped ? 250 * 8 : 0) << k.what;
            EXPECT_EQ(s.OpticalCentre()[1], k.mapped ? 186 * 8 : 0) << k.what;
            EXPECT_EQ(s.OpticalCentre()[2], k.mapped ? 250 * 8 : 0) << k.what;
            EXPECT_EQ(s.OpticalCentre()[3], k.mapped ? 187 * 8 : 0) << k.what;
        });
        EXPECT_EQ(Camera::count(k.line), 1u) << k.what;
    }
}

// Types 0-10 mirrored about the array, the extra type as stored; pixels
// off the array dropped; the list's room and the image's end stop it.
TEST(Imx514Module, DefectRecordsBecomeMirroredPixelsInsideTheArray) {
    Image img;
    img.bytes[0x0F00] = 1;  // type 0 at (8, 16): x 0, y 0
    img.bytes[0x0F01] = 1;  // type 1 at (8, 16) pointing down-left: (-2, 2) leaves the array
    img.at(0x0F0B);
    img.record(8, 16);
    img.align();
    img.record(8, 16, 3, 2);
    img.bytes[0x0670] = 1;  // the extra type at (108, 66): (100, 50) as stored
    img.at(0x0671);
    img.record(108, 66);
    withSensor(img.bytes, [&](Sensor& s, Chip&) {
        s.LoadDefectTable();
        std::vector<std::pair<int, int>> got;
        for (uint32_t i = 0; i < s.DefectCount(); ++i) got.push_back({s.DefectAt(i).row, s.DefectAt(i).column});
        const std::vector<std::pair<int, int>> want = {{50, 100},    {3020, 4030}, {3020, 4031},
                                                       {3021, 4030}, {3021, 4031}, {3022, 4030},
                                                       {3022, 4031}, {3023, 4030}, {3023, 4031}};
        EXPECT_EQ(got, want);  // the type-1 pair's first pixel is the cluster's (4031, 3023)
    });
}

TEST(Imx514Module, ModuleCountsStopAtTheListsRoomAndTheImagesEnd) {
    struct Case {
        uint8_t type;
        uint32_t count, pixels;
        const char* line;
    };
    // 255 type-0 clusters of eight pixels fill the list; 65535 type-5
    // pixels claimed, the records end with the image (from 0x0F0B, 423).
    const Case cases[] = {{0, 255, 500, "IMX514: defect list cut at 500 pixels\n"},
                          {5, 65535, 423, "IMX514: defect list cut at 423 pixels: the records run past the image"}};
    for (const Case& k : cases) {
        Image img;
        if (k.type == 5) {
            img.bytes[0x0F05] = static_cast<uint8_t>(k.count >> 8);
            img.bytes[0x0F06] = static_cast<uint8_t>(k.count);
        } else {
            img.bytes[0x0F00 + k.type] = static_cast<uint8_t>(k.count);
        }
        img.at(0x0F0B);
        for (uint32_t i = 0; i < 600; ++i) img.record(8 + 2 * i, 16 + 100);
        uint32_t pixels = 0;
        withSensor(img.bytes, [&](Sensor& s, Chip&) {
            s.LoadDefectTable();
            pixels = s.DefectCount();
            // Sorted, each once, all on the array.
            for (uint32_t i = 1; i < pixels; ++i) {
                const sSensorDefect &a = s.DefectAt(i - 1), &b = s.DefectAt(i);
                EXPECT_TRUE(a.row < b.row || (a.row == b.row && a.column < b.column));
            }
        });
        EXPECT_EQ(pixels, k.pixels) << int{k.type};
        EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
    }
}

// A configuration's table: the window's pixels in its coordinates, a
// separator before row 2048, binned axes folded.
TEST(Imx514Module, TheDefectTableOfAConfigurationIsPackedWithItsSeparator) {
    Image img;
    img.bytes[0x0670] = 3;  // the extra type: no mirroring
    img.at(0x0671);
    img.record(8 + 10, 16 + 2047);
    img.record(8 + 11, 16 + 2048);
    img.record(8 + 5, 16 + 400);
    withSensor(img.bytes, [&](Sensor& s, Chip&) {
        s.LoadDefectTable();
        sSensorStaticDefectTable t{};
        uint32_t count = 0;
        ASSERT_EQ(s.StaticDefectTableGet(0, &t, &count, nullptr), 0u);
        ASSERT_EQ(count, 4u);
        const auto* w = static_cast<const uint32_t*>(t.table);
        EXPECT_EQ(w[0], (400u << 13) | 5u);
        EXPECT_EQ(w[1], (2047u << 13) | 10u);
        EXPECT_EQ(w[2], 0xFFFFFFu);
        EXPECT_EQ(w[3], ((2048u << 13) | 11u) & 0xFFFFFF);
        EXPECT_EQ(t.bytes, 16u);
        // Configuration 3: rows from 376, both axes binned, 2016 x 1136.
        uint16_t records[8][5] = {};
        ASSERT_EQ(s.StaticDefectTableGet(3, nullptr, &count, records), 0u);
        // Rows less 376 (24, 1671, 1672) and columns folded: v mod 4 of 1
        // or 3 is the pair's second line.
        ASSERT_EQ(count, 3u);
        const uint16_t want[3][2] = {{3, 12}, {4, 835}, {5, 836}};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(records[i][0], want[i][0]) << i;
            EXPECT_EQ(records[i][1], want[i][1]) << i;
        }
        // Configuration 1 starts at (448, 336): nothing of these lies in it.
        ASSERT_EQ(s.StaticDefectTableGet(1, &t, &count, nullptr), 0u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(s.StaticDefectTableGet(10, &t, &count, nullptr), 1u);
    });
}

TEST(Imx514Module, LensShadingIsValidOnlyWithBothStatusBitsAndItsCrc) {
    struct Case {
        uint8_t status;
        bool badCrc;
        uint8_t valid;
    };
    const Case cases[] = {{3 | 1 << 2, false, 1}, {1, false, 0}, {3, true, 0}};
    for (const Case& k : cases) {
        Image img;
        uint8_t* e = img.bytes.data() + Image::kE;
        e[0] = k.status;
        for (int i = 0; i < 660; ++i) e[4 + i] = static_cast<uint8_t>(0x40 + i % 17);
        e[1] = static_cast<uint8_t>(CImageSensor::ComputeCRC8(e + 2, 662, 0xD5) ^ (k.badCrc ? 1 : 0));
        withSensor(img.bytes, [&](Sensor& s, Chip&) {
            s.ModuleInfoGet(nullptr);
            uint32_t cols = 0, rows = 0, bytes = 0;
            s.PerModuleLSCInfoGet(&cols, &rows, &bytes);
            EXPECT_EQ(cols, 15u);
            EXPECT_EQ(rows, 11u);
            EXPECT_EQ(bytes, 660u);
            uint8_t valid = 9, grid[660] = {};
            float xs[15] = {}, ys[11] = {};
            s.PerModuleLSCGet(&valid, grid, xs, ys);
            EXPECT_EQ(valid, k.valid) << int{k.status};
            EXPECT_EQ(grid[659], 0x40 + 659 % 17);
            EXPECT_FLOAT_EQ(xs[14], 0.99f);
            EXPECT_FLOAT_EQ(ys[5], 0.5f);
        });
    }
}

TEST(Imx514Module, BlackLevelAveragesAreClampedAndSumsSignExtended) {
    Camera c;
    Rig r(c);
    const uint8_t four[8] = {0x00, 0x10, 0xFF, 0x00, 0x00, 0x41, 0x00, 0x05};
    for (int i = 0; i < 8; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0404 + i), four[i]);
    r.chip.set_reg(0x0400, 0xFF);
    r.chip.set_reg(0x0401, 0xF0);
    r.chip.set_reg(0x04B5, 1);
    r.chip.set_reg(0x04B6, 0x00);
    r.chip.set_reg(0x04B7, 0x10);
    r.chip.set_reg(0x04DD, 0x80);
    r.chip.set_reg(0x04DE, 0x00);
    r.chip.set_reg(0x04DF, 0x20);
    r.chip.set_reg(0x0403, 7);  // the second readout's average
    r.run([&](CSMBusController* bus) {
        Sensor* s = Sensor::IsAttached(bus, "IMX514", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        int32_t avg[5], sums[5];
        s->ReadBlackLevel(avg, sums, true, true, true);
        EXPECT_EQ(avg[4], -16);
        EXPECT_EQ(avg[1], 16);
        EXPECT_EQ(avg[0], -64);  // -256 clamped
        EXPECT_EQ(avg[3], 64);   // 65 clamped
        EXPECT_EQ(avg[2], 5);
        EXPECT_EQ(sums[4], static_cast<int32_t>(0xFFFF0010u));
        EXPECT_EQ(sums[1], -65536 + 0x20);
        int32_t evm[5];
        s->ReadEVMBlackLevel(evm, false, false);
        EXPECT_EQ(evm[4], 0);
        // The capture's slots read everything.
        const sSlotBlack slots = SlotBlackLevels(*s);
        EXPECT_EQ(slots.first, Readings(avg));
        EXPECT_EQ(slots.second, Readings(sums));
        s->ReadEVMBlackLevel(evm, true, true);
        EXPECT_EQ(slots.split, Readings(evm));
        EXPECT_EQ(slots.split[4], 7);
        delete s;
    });
}

}  // namespace
}  // namespace camtest
