// The IMX353 and IMX356 drivers against the family's chip model at 0x20:
// the probe, the link-rate requests, the modes and their margins, the
// readout window and the thumbnails.
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <tuple>
#include <vector>

#include "camera/foundation/calibration/fdr_syscfg_manager.h"
#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/calibration/nvm_layout_v1.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx356.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx356a.h"
#include "camera/hardware/sensors/imx343/image_sensor_imx372.h"
#include "framework/environment/environment.h"
#include "camera/hardware/sensors/tests/sensor_rig.h"
#include "camera/tests/camera_rig.h"
#include "sim/devices/imx343_family_sensor.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

struct Chip : sim::Imx343FamilySensor {
    explicit Chip(sim::Clock& clock) : Imx343FamilySensor(clock, kImx356) {}
};
using Sensor = CImageSensorIMX356;

struct Rig : SensorRig<Chip> {
    explicit Rig(Camera& c) : SensorRig(c, 0x20, [](sConnectivity& k) { k.hsOutputVoltage = 300; }) {}
};

void settle() { ZIV_scheduler_pause(2000); }

// A host module record naming `id` with no image.
std::vector<uint8_t> record(uint32_t id) {
    std::vector<uint8_t> m(36, 0);
    memcpy(m.data(), &id, sizeof id);
    return m;
}

// The probe's driver, its module information read, then `body`; the
// driver is deleted before the rails go.
template <typename F>
void withProbed(Rig& r, F body) {
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX356* s = Sensor::IsAttached(bus, "IMX356", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        body(*s);
        settle();
        delete s;
    });
}

// An IMX353 die is kept only for camera projects 3 and 4 (bits 2-4 of NVM
// byte 0x34); a refusal after the rails came up takes them down again.
TEST(Imx356, TheProbeTakesAnImx356OrAMatchingImx353Die) {
    struct Case {
        uint8_t letter, project;
        uint32_t moduleId;
        bool kept;
    };
    const Case cases[] = {{0x56, 2 << 2, 0, true},     {0x56, 0, 0x356, true},   {0x53, 3 << 2, 0, true},
                          {0x53, 4 << 2 | 3, 0, true}, {0x53, 2 << 2, 0, false}, {0x56, 0, 0x372, false},
                          {0x43, 0, 0, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_reg(1, k.letter);
        std::vector<uint8_t> nvm(4096, 0);
        nvm[0x34] = k.project;
        r.chip.set_nvm(nvm);
        const std::vector<uint8_t> module = record(k.moduleId);
        bool kept = false;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX356* s = Sensor::IsAttached(bus, "IMX356", nullptr, module.data(), 0, 0);
            kept = s != nullptr;
            delete s;
        });
        EXPECT_EQ(kept, k.kept) << std::hex << int{k.letter} << " " << int{k.project};
        const auto count = [&](char c) { return std::count(r.lineLog.begin(), r.lineLog.end(), c); };
        EXPECT_GT(count('+'), 0) << r.lineLog;
        EXPECT_EQ(count('-'), k.kept ? 0 : count('+')) << r.lineLog;
        EXPECT_EQ(r.chip.powered(), k.kept) << r.lineLog;
    }
}

// A missing part is no bus fault.
TEST(Imx356, AnAbsentPartLeavesTheErrorCountAsItWas) {
    Camera c;
    Rig r(c);
    c.board.smbus(Rig::kBus).remove_target(0x20);
    r.run([&](CSMBusController* bus) {
        const uint32_t before = bus->ErrorCountGet();
        EXPECT_EQ(Sensor::IsAttached(bus, "IMX356", nullptr, nullptr, 0, 0), nullptr);
        EXPECT_EQ(bus->ErrorCountGet(), before);
    });
}

// Table indices, raw codes above 4096 (on the IMX356 up to 0xFFFE), and
// 0xFFFF: link power management off, once.
TEST(Imx356, LinkRateRequestsTakeIndicesRawCodesOrPowerManagementOff) {
    struct Case {
        uint32_t request, status, override;
    };
    const Case cases[] = {{4097, 0, 4097}, {4096, 1, 0},        {4, 1, 0},
                          {2, 0, 30020},   {0x8000, 0, 0x8000}, {0xFFFE, 0, 0xFFFE}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        withProbed(r, [&](Sensor& s) {
            EXPECT_EQ(s.MipiFreqConfigSet(k.request), k.status) << k.request;
            EXPECT_EQ(s.LinkFreqOverrideGet(), k.override) << k.request;
        });
    }
    Camera c;
    Rig r(c);
    size_t first = 0, second = 0;
    withProbed(r, [&](Sensor& s) {
        s.StreamingStart();
        EXPECT_EQ(s.MipiFreqConfigSet(0xFFFF), 0u);
        settle();
        first = r.chip.written_to(0x0550).size();
        EXPECT_EQ(s.MipiFreqConfigSet(0xFFFF), 0u);
        settle();
        second = r.chip.written_to(0x0550).size();
    });
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(r.chip.reg(0x0550), 0);
}

TEST(Imx356, TheImx353RefusesNegativeIndicesTheImx356TakesAsCodes) {
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX353 s("IMX353", nullptr, bus, nullptr);
        EXPECT_EQ(s.MipiFreqConfigSet(0x8000), 1u);
        EXPECT_EQ(s.MipiFreqConfigSet(4097), 0u);
        EXPECT_EQ(s.LinkFreqOverrideGet(), 4097u);
    });
}

// Binned modes (3, 8) 20 lines, pipelined ones (4, 5, 7) 32, both masked
// to four lines; a mode past the ten rows refused and the active one
// kept; each mode's timing and output reach the part.
TEST(Imx356, ModesKeepTheirMarginsAndTimingAndARowPastTheTableIsRefused) {
    struct Case {
        int16_t mode;
        uint32_t margin, mask, fine, height;
    };
    const Case cases[] = {{0, 14, 0x3FFFE, 724, 3024}, {3, 20, 0x3FFFC, 366, 1188}, {4, 32, 0x3FFFC, 0, 2376},
                          {7, 32, 0x3FFFC, 0, 2384},   {8, 20, 0x3FFFC, 366, 1512}, {9, 14, 0x3FFFE, 724, 3024}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        withProbed(r, [&](Sensor& s) {
            ASSERT_EQ(s.ConfigSet(k.mode), 0u) << k.mode;
            EXPECT_EQ(s.IntegrationMargin(), k.margin) << k.mode;
            EXPECT_EQ(s.CoarseMask(), k.mask) << k.mode;
            EXPECT_EQ(s.FineIntegrationGet(), k.fine) << k.mode;
            EXPECT_EQ(s.ConfigSet(10), 1u);
            EXPECT_EQ(s.CurrentConfigGet(), k.mode);
        });
        const sCImageSensorConfig& row = imx356cfg::ModeTable(false)[k.mode].config;
        EXPECT_EQ(r.chip.triple(0x0155), row.frameLength) << k.mode;
        EXPECT_EQ(r.chip.word(0x015A), row.minIntegration) << k.mode;
        EXPECT_EQ(r.chip.word(0x017A), k.height) << k.mode;
        EXPECT_EQ(r.chip.pixel_clock_hz(), 792000000u) << k.mode;
        // Unset, the link's apply and power-management bytes go out as 1,
        // and with it on the table's rate.
        EXPECT_EQ(r.chip.reg(0x0525), 1) << k.mode;
        EXPECT_EQ(r.chip.reg(0x0550), 1) << k.mode;
        EXPECT_EQ(r.chip.word(0x0528), 31080u) << k.mode;
    }
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) { EXPECT_EQ(s.FineIntegration(10), 0u); });
}

// A two-readout mode's offset counts its own window, last line less first
// (mode 7: lines 320-2703, pipelined, + 241; mode 9: 0-3023, + 57), asked
// before the mode is selected or after; a mode without a second readout
// has none.
TEST(Imx356, TheSifrOffsetCountsTheModesOwnWindowWhicheverModeIsCurrent) {
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(7), 2703u - 320u + 241u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(9), 3023u + 57u);
        EXPECT_EQ(s.OffsetForSifrRDHeightGet(-1), 0u);
        for (int16_t mode : {7, 9}) {
            ASSERT_EQ(s.ConfigSet(mode), 0u);
            EXPECT_EQ(s.OffsetForSifrRDHeightGet(-1), mode == 7 ? 2624u : 3080u) << mode;
        }
    });
}

// The mode's window, aligned to its lines, in both halves; again with the
// same window only the row offset goes out.
TEST(Imx356, AnUnchangedReadoutWindowQueuesOnlyItsOffset) {
    Camera c;
    Rig r(c);
    size_t offsets = 0, heights = 0, windows = 0;
    withProbed(r, [&](Sensor& s) {
        ASSERT_EQ(s.ConfigSet(2), 0u);
        settle();
        EXPECT_EQ(r.chip.word(0x0160), 324u);  // mode 2's first row, alignment 4
        EXPECT_EQ(r.chip.word(0x0162), 2699u);
        EXPECT_EQ(r.chip.word(0x0164), 324u);
        offsets = r.chip.written_to(0x0176).size();
        heights = r.chip.written_to(0x017A).size();
        windows = r.chip.written_to(0x0160).size();
        s.ReadOutSizeSet(false, 0, 0, 0, 0, 0, false);
        s.StreamingStart();  // a trigger that carries what was queued
        s.DigitalGainUpdate(256);
        settle();
    });
    EXPECT_EQ(r.chip.written_to(0x0176).size(), offsets + 1);
    EXPECT_EQ(r.chip.written_to(0x017A).size(), heights);
    EXPECT_EQ(r.chip.written_to(0x0160).size(), windows);
}

TEST(Imx356, ThumbnailsOfAZeroDividerHaveNoSize) {
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        uint32_t h = 9, v = 9, w = 9, t = 9;
        s.ThumbnailGet(0, &h, &v, &w, &t);
        EXPECT_EQ(w, 4224u / 8);
        EXPECT_EQ(t, 3024u / 8);
        s.ThumbnailSet(0, 12);
        s.ThumbnailGet(0, &h, &v, &w, &t);
        EXPECT_EQ(w, 0u);
        EXPECT_EQ(t, 3024u / 12);
        EXPECT_EQ(s.StreamInfoGet()->type[1].size, 0u);
    });
}

// Only the SIFR mode (9) carries non-image data: its larger thumbnail, 2
// bytes a pixel of the even sizes.
TEST(Imx356, OnlyTheSifrModeHasNonImageData) {
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) {
        ASSERT_EQ(s.ConfigUpdate(0), 0u);
        EXPECT_EQ(s.NonImageDataMaxSizeGet(), 0u);
        ASSERT_EQ(s.ConfigUpdate(9), 0u);
        EXPECT_EQ(s.NonImageDataMaxSizeGet(), 2u * (4224 / 8) * (6048 / 8));
        s.ThumbnailSet(6, 10);
        EXPECT_EQ(s.NonImageDataMaxSizeGet(), 2u * (4224 / 6 & ~1u) * (6048 / 10 & ~1u));
    });
}

// The generation's output levels: the family's steps, and a refusal that
// names the driver.
TEST(Imx356, AnOutputLevelOffTheStepsIsRefusedByName) {
    Camera c;
    Rig r(c);
    uint32_t status[4] = {};
    withProbed(r, [&](Sensor& s) {
        status[0] = s.SensorHsOutputLevelSet(225);
        status[1] = s.SensorHsOutputLevelSet(210);
        status[2] = s.SensorHsOutputLevelSet(475);
        EXPECT_EQ(s.HsOutputLevel(), 225);
        status[3] = s.SensorHsOutputLevelSet(0xFFFF);
        EXPECT_EQ(s.HsOutputLevel(), 300);
    });
    EXPECT_EQ(status[0], 0u);
    EXPECT_EQ(status[1], 1u);
    EXPECT_EQ(status[2], 1u);
    EXPECT_EQ(status[3], 0u);
    EXPECT_EQ(Camera::count("IMX356 ERROR: LPDP Illegal Set Output Level: 210 mV"), 1u);
    EXPECT_EQ(Camera::count("IMX356 ERROR: LPDP Illegal Set Output Level: 475 mV"), 1u);
    EXPECT_EQ(Camera::count("LPDP output level == 0xFFFF: using default: 300 mV."), 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The module image's OTP, read by the probe: boot argument 0's bit 1 turns
// ECC off for the family's successors (bit 0 for the IMX343 itself); a
// block-layout header asks for it off.
TEST(Imx356, TheModuleImageIsReadWithTheEccItsHeaderOrBootArgumentAsks) {
    struct Case {
        uint8_t header0, header1;
        uint32_t arg0;
        uint8_t ecc;
    };
    const Case cases[] = {{0x43, 0x24, 0, 0x21}, {0xFE, 0x00, 0, 0x29}, {0x43, 0x00, 0, 0x21},
                          {0xFE, 0x01, 0, 0x21}, {0x43, 0x24, 2, 0x29}, {0x43, 0x24, 1, 0x21}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> image(4096);
        for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + 3);
        image[0] = k.header0, image[1] = k.header1;
        r.chip.set_nvm(image);
        bool same = false, loaded = false;
        r.run([&](CSMBusController* bus) {
            CEnvironment env("env", 4, false);
            env.BootArgs()[0] = k.arg0;
            env.BootArgsCopied(1);
            CImageSensorIMX356* s = Sensor::IsAttached(bus, "IMX356", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            loaded = s->NvmLoaded();
            same = memcmp(s->Nvm(), image.data(), image.size()) == 0;
            delete s;
        });
        EXPECT_TRUE(same) << k.arg0;
        EXPECT_TRUE(loaded);
        EXPECT_EQ(r.chip.reg(0x3300), k.ecc) << std::hex << int{k.header0} << " " << k.arg0;
        EXPECT_EQ(r.chip.page_reads(), 1u + 64u + 1u);  // the header, the pages, the project byte
    }
}

// A host's module image is the module's: nothing is read from the part.
TEST(Imx356, AHostModuleImageSkipsTheOtp) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> m(36 + 64, 0);
    const uint32_t size = 64;
    memcpy(m.data() + 32, &size, sizeof size);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX356* s = Sensor::IsAttached(bus, "IMX356", nullptr, m.data(), 0, 0);
        ASSERT_NE(s, nullptr);
        delete s;
    });
    EXPECT_EQ(r.chip.page_reads(), 1u);  // the project byte alone
}

// Module images written bit by bit as the modules store their records:
// x (13 bits) and y (12 bits) codes after q - 1 unused bits.
struct FamilyImage : DefectImage {
    FamilyImage() { bytes.resize(4096); }
    void record(uint32_t q, uint32_t x, uint32_t y) { put(x << 12 | y, 24 + q); }
};

// The probe's driver over `image` with `orientation`, its defects loaded.
template <typename F>
void withImage(Rig& r, const std::vector<uint8_t>& image, uint32_t orientation, F body) {
    r.chip.set_nvm(image);
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX356* s = Sensor::IsAttached(bus, "IMX356", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        s->OrientationSet(orientation);
        s->LoadDefectTable(0, 36, 8, 12);
        body(*s);
        delete s;
    });
}

std::vector<std::pair<uint16_t, uint16_t>> defects(const Sensor& s) {
    std::vector<std::pair<uint16_t, uint16_t>> v;
    for (uint32_t i = 0; i < s.DefectCount(); ++i) v.emplace_back(s.DefectAt(i).row, s.DefectAt(i).column);
    return v;
}

// Column code 10, row code 20 is the pixel {row 8, column 2}; mirrored on
// the 4224 x 3024 array with orientation 3; a 2 x 4 block (category 0)
// grows towards lower coordinates before the mirror, so the mirrored block
// grows away from the pixel as the plain one does.
TEST(Imx356, DefectRecordsBecomePixelsOnTheArrayByOrientation) {
    using P = std::pair<uint16_t, uint16_t>;
    struct Case {
        uint32_t category, orientation;
        std::vector<P> want;
    };
    const Case cases[] = {
        {1, 0, {{8, 2}}},
        {1, 3, {{3015, 4221}}},
        {0, 0, {{8, 2}, {8, 3}, {9, 2}, {9, 3}, {10, 2}, {10, 3}, {11, 2}, {11, 3}}},
        {0,
         3,
         {{3015, 4221},
          {3015, 4222},
          {3016, 4221},
          {3016, 4222},
          {3017, 4221},
          {3017, 4222},
          {3018, 4221},
          {3018, 4222}}},
        {11, 0, {{8, 2}}},
    };
    for (const Case& k : cases) {
        FamilyImage img;
        const uint32_t q = k.category == 1 ? 3 : 1;
        if (k.category == 11) {
            img.bytes[36 + 0xA85] = 1;
            img.at(36 + 0xA86, 5);
        } else {
            img.bytes[0xB00 + k.category] = 1;
            img.at(0xB0B);
        }
        img.record(q, 10, 20);
        Camera c;
        Rig r(c);
        std::vector<P> got;
        withImage(r, img.bytes, k.orientation, [&](Sensor& s) { got = defects(s); });
        EXPECT_EQ(got, k.want) << k.category << " " << k.orientation;
    }
}

// Each later category starts at the next byte; the list stops at its 500
// entries and a count past the image's end stops there, with a line each.
TEST(Imx356, TheDefectListStopsAtItsRoomAndAtTheImagesEnd) {
    // The driver's defect count over `image`.
    auto load = [](const FamilyImage& image) {
        Camera c;
        Rig r(c);
        uint32_t count = 0;
        withImage(r, image.bytes, 0, [&](Sensor& s) { count = s.DefectCount(); });
        return count;
    };
    {
        FamilyImage img;
        img.bytes[0xB01] = 1;
        img.bytes[0xB04] = 1;
        img.at(0xB0B);
        img.record(3, 10, 20);  // 27 bits: category 4 from byte 0xB0F
        img.at(0xB0F);
        img.record(1, 30, 40);
        Camera c;
        Rig r(c);
        std::vector<std::pair<uint16_t, uint16_t>> got;
        withImage(r, img.bytes, 0, [&](Sensor& s) { got = defects(s); });
        EXPECT_EQ(got, (std::vector<std::pair<uint16_t, uint16_t>>{{8, 2}, {28, 22}}));
    }
    FamilyImage many;
    many.bytes[0xB00] = 70;  // 70 blocks of 8 pixels
    many.at(0xB0B);
    for (uint32_t i = 0; i < 70; ++i) many.record(1, 8 + 2 * i, 12);
    EXPECT_EQ(load(many), Sensor::kMaxDefects);
    EXPECT_EQ(Camera::count("IMX356: LoadDefectTable: the defect list is full at 500 entries\n"),
              2u);  // ModuleInfoGet's, the test's
    // The same count over an image whose records end at its last byte.
    FamilyImage cut;
    cut.bytes[0xB05] = 0xFF;
    cut.bytes[0xB06] = 0xFF;
    cut.at(0xB0B);
    for (uint32_t i = 0; i < 10; ++i) cut.record(1, 8 + i, 12);
    EXPECT_EQ(load(cut), 10u);
    EXPECT_EQ(Camera::count("IMX356: LoadDefectTable: a defect category runs past the module image\n"), 2u);
}

// A mode's table: the window's rows from its start, 2:1 in a binned mode
// (window rows 5 and 6 are output rows 3 and 2), cropped, the marker
// before the first row of 2048 or more.
TEST(Imx356, AModesDefectTableIsItsWindowBinnedAndCropped) {
    FamilyImage img;
    img.bytes[0xB04] = 4;
    img.at(0xB0B);
    for (uint32_t row : {5u, 6u, 2048u, 330u}) img.record(1, 8 + 40, 12 + row);
    Camera c;
    Rig r(c);
    std::vector<uint32_t> words0, words8;
    std::vector<std::pair<uint16_t, uint16_t>> records8;
    uint32_t count2 = 0;
    withImage(r, img.bytes, 0, [&](Sensor& s) {
        sSensorStaticDefectTable info{};
        uint32_t count = 0;
        ASSERT_EQ(s.StaticDefectTableGet(0, &info, &count, nullptr), 0u);
        const auto* t = static_cast<const uint32_t*>(info.table);
        words0.assign(t, t + info.count);
        uint16_t rec[8][5] = {};
        ASSERT_EQ(s.StaticDefectTableGet(8, &info, &count, rec), 0u);
        t = static_cast<const uint32_t*>(info.table);
        words8.assign(t, t + info.count);
        for (uint32_t i = 0; i < count; ++i) records8.emplace_back(rec[i][1], rec[i][0]);
        s.StaticDefectTableGet(2, nullptr, &count2, nullptr);
        EXPECT_EQ(s.StaticDefectTableGet(10, &info, &count, nullptr), 1u);
    });
    EXPECT_EQ(words0, (std::vector<uint32_t>{5u << 13 | 40, 6u << 13 | 40, 330u << 13 | 40, 0x00FFFFFF,
                                             (2048u << 13 | 40) & 0xFFFFFF}));
    // Mode 8 bins 2:1 from row 0: rows 5, 6, 330 are 3, 2, 164; 2048 is 1024.
    EXPECT_EQ(records8, (std::vector<std::pair<uint16_t, uint16_t>>{{2, 20}, {3, 20}, {164, 20}, {1024, 20}}));
    EXPECT_EQ(words8.size(), 4u);
    EXPECT_EQ(count2, 2u);  // mode 2's window starts at row 324: 330 and 2048
}

// The flat layout's grid at 96: both flag bits or it is invalid, whatever
// its checksum; with both, the grid and checksum byte sum to 0.
TEST(Imx356, TheShadingGridIsValidOnlyWithBothFlagsAndItsChecksum) {
    struct Case {
        uint8_t flags;
        int8_t checksumError;
        uint8_t valid;
    };
    const Case cases[] = {{3, 0, 1}, {3, 1, 0}, {1, 0, 0}, {2, 0, 0}};
    for (const Case& k : cases) {
        std::vector<uint8_t> image(4096, 0);
        image[0] = 0x43;
        image[96] = k.flags;
        uint8_t sum = 0;
        for (uint32_t i = 0; i < 660; ++i) sum = static_cast<uint8_t>(sum + (image[99 + i] = static_cast<uint8_t>(i)));
        image[759] = static_cast<uint8_t>(-sum + k.checksumError);
        Camera c;
        Rig r(c);
        uint8_t valid = 9;
        std::vector<uint8_t> grid(660);
        withImage(r, image, 0, [&](Sensor& s) { s.PerModuleLSCGet(&valid, grid.data(), nullptr, nullptr); });
        EXPECT_EQ(valid, k.valid) << int{k.flags} << " " << int{k.checksumError};
        EXPECT_EQ(grid[5], 5);
    }
}

// The information record: the bus address and clock, the patterns, the
// longest frame of the mode's slowest rate, 376 and the part's word; the
// HDR description of a mode that is none.
TEST(Imx356, InformationAndHdrDescriptionsComeFromTheMode) {
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) {
        ASSERT_EQ(s.ConfigSet(3), 0u);
        uint8_t record[256] = {};
        ASSERT_EQ(s.InfoGet(record), 0u);
        uint32_t head[6] = {};
        memcpy(head, record, sizeof head);
        EXPECT_EQ(head[0], 32u);
        EXPECT_EQ(head[1], 1000000u);
        EXPECT_EQ(head[2], 9u);
        EXPECT_EQ(head[3], 1u);
        EXPECT_EQ(head[4] & 0xFFFF, 2048u);
        EXPECT_EQ(head[5], 256000000u / 350);  // mode 3's slowest rate at 792 MHz
        uint16_t tail[2] = {};
        memcpy(tail, record + 188, sizeof tail);
        EXPECT_EQ(tail[0], 376u);
        EXPECT_EQ(tail[1], 256u);
        sSensorHDRInfo hdr{};
        ASSERT_EQ(s.HDRConfigGet(3, &hdr), 0u);
        EXPECT_EQ(hdr.ratio, 256u);
        EXPECT_EQ(hdr.value, 16u);
        EXPECT_EQ(hdr.maxLong, hdr.maxShort);
        EXPECT_EQ(s.HDRConfigGet(10, &hdr), 1u);
        EXPECT_EQ(s.UpdateHdrRatio(512), 0u);
        const uint32_t first[5] = {s.OrientationFirstPixGet(0), s.OrientationFirstPixGet(1),
                                   s.OrientationFirstPixGet(2), s.OrientationFirstPixGet(3),
                                   s.OrientationFirstPixGet(4)};
        EXPECT_EQ(std::vector<uint32_t>(first, first + 5), (std::vector<uint32_t>{1, 0, 3, 2, 4}));
        EXPECT_EQ(s.OrientationRegValGet(3), 3u);
        EXPECT_EQ(s.OrientationRegValGet(7), 0u);
    });
}

// The SIFR image's clip levels only in a SIFR mode: (1023 - black) x 4096
// / gain + black; a zero gain writes nothing.
TEST(Imx356, SifrClipLevelsFollowTheWhiteBalanceGains) {
    struct Case {
        int16_t mode;
        uint16_t red, blue;
        size_t writes;
        uint32_t redLevel, blueLevel;
    };
    const Case cases[] = {{9, 4096, 8192, 1, 1023, 520}, {9, 0, 4096, 0, 0, 0}, {0, 4096, 4096, 0, 0, 0}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        withProbed(r, [&](Sensor& s) {
            ASSERT_EQ(s.ConfigSet(k.mode), 0u);
            s.UpdateHdrWB(k.red, k.blue);
        });
        EXPECT_EQ(r.chip.written_to(0x01E0).size(), k.writes) << k.mode << " " << k.red;
        if (k.writes) {
            EXPECT_EQ(r.chip.word(0x01E0), k.redLevel);
            EXPECT_EQ(r.chip.word(0x01E6), k.blueLevel);
        }
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The stabiliser's record from the flat layout: all-zero hall corners give
// the default travel limits; a sign byte of 0x80 in an offset pair counts
// from 254; a new fudge factor recomputes the gains.
TEST(Imx356, TheStabiliserRecordFollowsTheFlatLayout) {
    struct Case {
        uint8_t sign, fraction;
        bool corners;
    };
    const Case cases[] = {{0x80, 0x80, false}, {0x05, 0x00, false}, {0xFF, 0x00, true}};
    for (const Case& k : cases) {
        std::vector<uint8_t> image(4096, 0);
        image[0] = 0x43;
        image[920] = k.sign, image[921] = k.fraction;
        image[902] = 1;     // fudge 1.0
        image[926] = 0x01;  // gain word 256
        image[928] = 0x01;
        if (k.corners) image[960] = 0x75, image[961] = 0x30;  // hall x 30000 of the first corner
        Camera c;
        Rig r(c);
        std::vector<uint8_t> before, after;
        float fudge = 0;
        r.chip.set_nvm(image);
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX356* s = Sensor::IsAttached(bus, "IMX356", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            fudge = s->FudgeFactor();
            before.assign(s->OisRecord(), s->OisRecord() + Sensor::kOisBytes);
            s->OisCalFudgeFactorSet(2.0f);
            after.assign(s->OisRecord(), s->OisRecord() + Sensor::kOisBytes);
            delete s;
        });
        auto s32 = [](const std::vector<uint8_t>& v, size_t at) {
            int32_t x;
            memcpy(&x, v.data() + at, 4);
            return x;
        };
        EXPECT_EQ(fudge, 1.0f);
        EXPECT_EQ(before[0] & 8, 8);     // the calibrated-gain form
        EXPECT_EQ(s32(before, 312), 2);  // N[9]'s top bits 000
        // Calibrated form: the hall offset is the signed word itself.
        EXPECT_EQ(s32(before, 20), static_cast<int16_t>(k.sign << 8 | k.fraction));
        const int32_t g = s32(before, 4);
        EXPECT_EQ(g, static_cast<int32_t>(65536.0 / 2048 * 312));  // u16(946) is 0: gx 2048
        EXPECT_EQ(s32(after, 4), static_cast<int32_t>(65536.0 / 2048 * 624));
        if (k.corners) {
            // Angles 0: the gain x (x - offset / 256), the offset -256.
            EXPECT_EQ(s32(before, 64), static_cast<int32_t>(g / 256.0 * 30001));
            EXPECT_EQ(s32(before, 68), -23040);
        } else {
            EXPECT_EQ(s32(before, 64), 23040);
            EXPECT_EQ(s32(before, 68), -23040);
            EXPECT_EQ(s32(before, 72), 23040);
            EXPECT_EQ(s32(before, 76), -23040);
        }
    }
}

// The module's number forms; the offset pair of the raw form is f / 256 +
// (s >= 0x80 ? s - 254 : s).
TEST(Imx356, ConvertersReadTheModulesFixedPointForms) {
    EXPECT_EQ(Sensor::ConvertWord(0xFF, 8, 0xFE00, 8), -2);
    EXPECT_EQ(Sensor::ConvertWord(0x7F, 8, 0xFF00, 8), 0x7FFF);
    EXPECT_FLOAT_EQ(Sensor::ConvertQS(0x0180, 10, 6, 0), 6.0f);
    EXPECT_FLOAT_EQ(Sensor::ConvertQS(0xFFC0, 10, 6, 0), -1.0f);
    EXPECT_FLOAT_EQ(Sensor::ConvertQS(0xFFFFFFC0u, 10, 6, 0),
                    -1.0f);  // a sign-extended word: bits above the field ignored
    EXPECT_FLOAT_EQ(Sensor::ConvertQS(0x4000, 2, 14, 8), 1.0f / 256);
    EXPECT_FLOAT_EQ(Sensor::ConvertAS(0x8101, 7, 8, 1, 400), 401.0f);
    EXPECT_FLOAT_EQ(Sensor::ConvertAS(0x0101, 7, 8, 1, 400), 399.0f);
    EXPECT_EQ(Sensor::OffsetPair(0x80, 0x00), -126);
    EXPECT_EQ(Sensor::OffsetPair(0x80, 0x80), -125);  // -126 + 0.5, truncated
    EXPECT_EQ(Sensor::OffsetPair(0xFF, 0x00), 1);
    EXPECT_EQ(Sensor::OffsetPair(0x7F, 0xFF), 127);
}

// A skip ratio only in a SIFR mode (7, 9): elsewhere refused with its
// line and SIFR off; a SIFR mode's stream start marks the quiet time.
TEST(Imx356, ASifrSkipRatioNeedsASifrMode) {
    struct Case {
        int16_t mode;
        uint32_t ratio;
        bool on;
        uint32_t kept;
    };
    const Case cases[] = {{9, 2, true, 2}, {7, 3, true, 3}, {0, 2, false, 0}, {9, 0, false, 0}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        withProbed(r, [&](Sensor& s) {
            s.DbgLevelSet(10);
            ASSERT_EQ(s.ConfigSet(k.mode), 0u);
            s.SifrSkipRatioSet(k.ratio);
            EXPECT_EQ(s.SifrOn(), k.on) << k.mode << " " << k.ratio;
            EXPECT_EQ(s.SifrSkipRatioGet(), k.kept) << k.mode << " " << k.ratio;
            EXPECT_EQ(s.SIFRRatioGet(), k.on ? 0x400u : 256u);
        });
        EXPECT_EQ(Camera::count("Cfg num: 0 Sifr: 0 skipRatio: 2"), k.mode == 0 ? 1u : 0u);
    }
}

// A host image larger than the driver's 4096 bytes is cut there.
TEST(Imx356, AHostImageLargerThanTheNvmIsCut) {
    std::vector<uint8_t> m(36 + 8192, 0x5A);
    const uint32_t size = 8192;
    memcpy(m.data() + 32, &size, sizeof size);
    m[36 + 4095] = 0x77;
    Camera c;
    Rig r(c);
    r.run([&](CSMBusController* bus) {
        auto* s = new Sensor("IMX356", nullptr, bus, m.data());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Nvm()[4095], 0x77);
        EXPECT_EQ(s->Nvm()[0], 0x5A);
        EXPECT_EQ(s->DefectCount(), 0u);  // the members past the image untouched
        delete s;
    });
}

// The first readout's averages clamped to +/-64 in the capture's colour
// order; the second's sums signed by their sign byte.
TEST(Imx356, BlackLevelsAreSignedClampedAndInTheCapturesOrder) {
    Camera c;
    Rig r(c);
    const uint8_t averages[10] = {0xFF, 0xF0, 0, 0, 0, 3, 0, 100, 0xFF, 0x00};  // -16; then 3, 100, -256, ...
    for (uint16_t i = 0; i < 2; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0400 + i), averages[i]);
    for (uint16_t i = 0; i < 8; ++i) r.chip.set_reg(static_cast<uint16_t>(0x0404 + i), averages[2 + i]);
    const uint8_t level[3] = {1, 0x12, 0x34}, groups[12] = {0, 0, 5, 1, 0, 6, 0, 0, 7, 0, 0, 8};
    for (uint16_t i = 0; i < 3; ++i) r.chip.set_reg(static_cast<uint16_t>(0x04B5 + i), level[i]);
    for (uint16_t i = 0; i < 12; ++i) r.chip.set_reg(static_cast<uint16_t>(0x04BD + i), groups[i]);
    std::vector<int32_t> ev0, evm;
    withProbed(r, [&](Sensor& s) {
        int32_t a[5] = {}, b[5] = {};
        s.ReadBlackLevel(a, b, true, true, true);
        ev0.assign(a, a + 5);
        evm.assign(b, b + 5);
        EXPECT_EQ(s.BlackLevelClampEnable(false), 0u);
    });
    EXPECT_EQ(ev0, (std::vector<int32_t>{3, 0, -64, 64, -16}));
    EXPECT_EQ(evm,
              (std::vector<int32_t>{static_cast<int32_t>(0xFFFF0006u), 5, 8, 7, static_cast<int32_t>(0xFFFF1234u)}));
    EXPECT_EQ(r.chip.reg(0x7511), 0x21);
    EXPECT_EQ(r.chip.reg(0x7514), 0x08);
}

// Debug codes 190 and 191 make the part the sync master or take it out;
// the sync writes of the next mode follow.
TEST(Imx356, DebugCodesSetTheSyncMode) {
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) {
        s.DbgLevelSet(5);
        EXPECT_EQ(s.DbgLevelSet(190), 5);
        EXPECT_EQ(s.SyncModeGet(), 1u);
        ASSERT_EQ(s.ConfigSet(0), 0u);
        settle();
        EXPECT_EQ(r.chip.reg(0x0108), 2);
        EXPECT_EQ(s.DbgLevelSet(191), 5);
        EXPECT_EQ(s.SyncModeGet(), 0u);
        EXPECT_EQ(s.DbgLevelSet(103), 5);
        EXPECT_EQ(s.DbgLevelSet(7), 5);
        EXPECT_EQ(s.DbgLevel(), 7);
    });
    EXPECT_EQ(Camera::count("DbgLevelSet: SyncMode 1\n"), 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The IMX353's own init settings: the integrator's table (TN: NVM byte 1
// 0x1A), the fab's list, the version the module code selects.
TEST(Imx356, TheImx353TakesItsIntegratorsTableFabListAndVersion) {
    struct Case {
        uint8_t integrator, fab, codeHigh;
        uint32_t mode;
        const char* banner;
        uint16_t extraFirst;  // 0x4905's value, 0 with no list
    };
    const Case cases[] = {
        {0x10, 3, 0x20, 0, "MTY 198 ES2 Sensor C2000 Config FW Ver: 3.4.2, Cfg#: 0", 0x4C},
        {0x10, 0, 0x20, 2, "MTN 198 ES2 Sensor C2000 Config FW Ver: 3.4.2, Cfg#: 2", 0x40},
        {0x1A, 3, 0x20, 0, "TNY ES2 Sensor C2000 Config FW Ver: 3.2.2, Cfg#: 0", 0x51},
        {0x1A, 0, 0x20, 0, "TNN ES2 Sensor C2000 Config FW Ver: 3.2.2, Cfg#: 0", 0x44},
        {0x1A, 3, 0x30, 9, "TNY ES2 Sensor C3000 Config FW Ver: 2.7.2, Cfg#: 9", 0},
    };
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> nvm(4096, 0);
        nvm[0] = 0x43, nvm[1] = k.integrator, nvm[4] = k.codeHigh;
        r.chip.set_nvm(nvm);
        r.chip.set_reg(0x0002, static_cast<uint8_t>(k.fab << 6));
        uint32_t status = 9;
        r.chip.set_powered(true);
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX353 s("IMX353", nullptr, bus, nullptr);
            s.SetVirtualChannel(0);
            s.ModuleInfoGet(nullptr);
            status = s.InitSettingsSet(k.mode);
            settle();
        });
        EXPECT_EQ(status, 0u) << k.banner;
        EXPECT_EQ(Camera::count(k.banner), 1u) << k.banner;
        const std::vector<uint8_t> extra = r.chip.written_to(0x4905);
        EXPECT_EQ(extra.empty() ? 0 : extra.back(), k.extraFirst) << k.banner;
    }
    // MT ES1 holds eight mode lists: index 8 has none.
    Camera c;
    Rig r(c);
    r.chip.set_reg(0x0008, 1);
    r.chip.set_powered(true);
    uint32_t status = 0;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX353 s("IMX353", nullptr, bus, nullptr);
        s.ModuleInfoGet(nullptr);
        status = s.InitSettingsSet(8);
    });
    EXPECT_EQ(status, 1u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The flat layout names its project and version in bytes 1 and 2 and its
// serial in the 11 bytes from 19; a block layout no container takes has
// the fixed-layout parser's (its build-date words as the serial).
TEST(Imx356, TheFlatLayoutNamesItsProjectAndSerial) {
    std::vector<uint8_t> image(4096, 0);
    image[0] = 0x43, image[1] = 36, image[2] = 3;
    const uint8_t serial[11] = {0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70, 0x81, 0x92, 0xa3, 0xb4};
    memcpy(image.data() + 19, serial, sizeof serial);
    std::vector<uint8_t> block(4096, 0);
    block[0] = 0xFE;
    for (const auto& [img, project, version] : {std::tuple{image, 36u, 3u}, std::tuple{block, 0u, 0u}}) {
        Camera c;
        Rig r(c);
        char flat[32] = {}, other[32] = {};
        uint32_t got = 9, want = 8;
        withImage(r, img, 0, [&](Sensor& s) {
            EXPECT_EQ(s.GetProjectID(), project);
            EXPECT_EQ(s.GetProjectVer(), version);
            got = s.getSensorSerialNumString(flat, sizeof flat);
            if (project) {
                want = CImageSensor::getSensorSerialNumString(other, sizeof other, serial);
                return;
            }
            ASSERT_NE(s.OldParser(), nullptr);
            EXPECT_EQ(s.BlockParser(), nullptr);
            const CNVMParserV1& p = *s.OldParser();
            want = CImageSensor::getSensorSerialNumString(other, sizeof other, p.GetBuildInfoPPPYWW(),
                                                          p.GetBuildInfoDSSSS(), p.GetBuildInfoEEEERX());
        });
        EXPECT_EQ(got, want);
        EXPECT_STREQ(flat, other);
    }
}

// The flat layout's module record: build fields from bytes 3, 6, 9, 10
// and 11, the colour words (12 bits x 8) and AF limits (from 1024; a sum
// of 0 is 2047) at the places flag bits 0 and 1 of byte 0x50 choose, the
// build word, the module code, the serial and its date digits.
TEST(Imx356, TheFlatLayoutFillsTheModuleRecord) {
    struct Case {
        uint8_t flags;
        uint32_t colourAt, limitsAt, otherColour, otherLimits;
    };
    const Case cases[] = {{3, 0x51, 0x59, 0x47, 0x40}, {0, 0x47, 0x40, 0x51, 0x59}};
    for (const Case& k : cases) {
        std::vector<uint8_t> image(4096, 0);
        image[0] = 0x43, image[1] = 36, image[3] = 0x11, image[4] = 0x2A, image[5] = 0x01, image[6] = 7;
        image[9] = 0xA0, image[10] = 0x60, image[11] = 0x2C, image[0x50] = k.flags;
        const uint8_t colour[8] = {0xF1, 0x23, 0x02, 0x00, 0x00, 0x10, 0x0F, 0xFF};
        memcpy(image.data() + k.colourAt, colour, sizeof colour);
        memset(image.data() + k.otherColour, 0x05, 8);
        const uint8_t limits[4] = {0x00, 0x64, 0xFC, 0x00};  // 100, then -1024 as a word
        memcpy(image.data() + k.limitsAt, limits, sizeof limits);
        memset(image.data() + k.otherLimits, 0x03, 4);
        const uint8_t serial[11] = {0x1a, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70, 0x81, 0x92, 0xa3, 0xb4};
        memcpy(image.data() + 19, serial, sizeof serial);
        Camera c;
        Rig r(c);
        sCImageSensorModuleInfo m{};
        withImage(r, image, 0, [&](Sensor& s) { m = s.ModuleInfo(); });
        EXPECT_EQ(m.config1, 2);
        EXPECT_EQ(m.irFilterId, 7);
        EXPECT_EQ(m.actuatorId, 5);
        EXPECT_EQ(m.lensId, 3);
        EXPECT_EQ(m.driverCode, 0x2C);
        EXPECT_EQ(m.cameraBuild, 0x2A01);
        EXPECT_EQ(m.actuatorPresent + m.lensPresent + m.irFilterPresent + m.focusPresent, 4u);
        const uint16_t want[4] = {0x123 * 8, 0x200 * 8, 0x010 * 8, 0xFFF * 8};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(m.colorCal[0][i], want[i]) << i << " flags " << int{k.flags};
        EXPECT_EQ(m.afInfinity, 1124);
        EXPECT_EQ(m.afMacro, 0x7FF);
        const uint8_t code[4] = {0x11, 0x1a, 0x2b, 0x3c};
        uint32_t id = 0;
        memcpy(&id, code, sizeof id);
        EXPECT_EQ(m.moduleId, id);
        char text[32] = {};
        CImageSensor::getSensorSerialNumString(text, sizeof text, serial);
        EXPECT_EQ(strncmp(m.serial, text, sizeof m.serial), 0);
        EXPECT_EQ(m.year, text[3] & 0x0F);
        EXPECT_EQ(m.month, 10 * (text[4] & 0x0F) + (text[5] & 0x0F));
        EXPECT_EQ(m.day, text[6] & 0x0F);
        EXPECT_EQ(m.processCode, 5);  // the IMX356's colour process, whatever the layout
    }
}

// The colour process each part stores in the record: the IMX353 3 only
// with the block layout's container, the IMX356A 5 on any layout.
TEST(Imx356, TheColourProcessGoesToTheRecord) {
    std::ifstream file(ZIV_IMX356_BLOCK_NVM, std::ios::binary);
    const std::vector<uint8_t> block{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(block.size(), 4096u);
    std::vector<uint8_t> flat(4096, 0);
    flat[0] = 0x43, flat[1] = 36;
    for (const auto& [image, imx353] : {std::pair{block, 3}, std::pair{flat, 0}}) {
        Camera c;
        Rig r(c);
        r.chip.set_nvm(image);
        r.chip.set_powered(true);
        uint8_t process353 = 9, process356a = 9;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX353 s("IMX353", nullptr, bus, nullptr);
            s.ModuleInfoGet(nullptr);
            process353 = s.ModuleInfo().processCode;
            CImageSensorIMX356A a("IMX356A", nullptr, bus, nullptr);
            a.ModuleInfoGet(nullptr);
            process356a = a.ModuleInfo().processCode;
            settle();
        });
        EXPECT_EQ(process353, imx353);
        EXPECT_EQ(process356a, 5);
    }
}

// Layout bytes 20 and 243 with camera build 'P' take the M81 parser beside
// the flat record; another build or layout byte none; the block layout
// keeps the fixed-layout parser beside its container. The focus-pixel
// coefficients answer through that parser, or 1 without one.
TEST(Imx356, EachLayoutTakesItsParsers) {
    struct Case {
        uint8_t b0, b1, b4;
        bool old, m81;
    };
    const Case cases[] = {{20, 36, 'P', true, true},
                          {243, 36, 'P', true, true},
                          {20, 36, 'Q', false, false},
                          {0x43, 36, 'P', false, false},
                          {0xFE, 0, 'P', true, false}};
    for (const Case& k : cases) {
        std::vector<uint8_t> image(4096, 0);
        image[0] = k.b0, image[1] = k.b1, image[4] = k.b4;
        image[9] = 0x40, image[10] = 0x20;
        Camera c;
        Rig r(c);
        bool old = false;
        uint32_t build = 0, lens = 0, fpdc = 9;
        withImage(r, image, 0, [&](Sensor& s) {
            old = s.OldParser() != nullptr;
            if (old) build = s.OldParser()->GetBuildInfoCameraBuild(), lens = s.ModuleInfo().lensId;
            sSensorFPDC f{};
            fpdc = s.FPDCGet(&f);
        });
        EXPECT_EQ(old, k.old) << int{k.b0} << " " << k.b4;
        EXPECT_EQ(fpdc, k.old ? 0u : 1u) << int{k.b0};
        if (k.m81) {
            EXPECT_EQ(build, uint32_t{'P'});
            EXPECT_EQ(lens, 1u);  // the flat record's own: byte 10's top bits
        }
    }
}

// The repo script's block-layout image: its container gives the build
// fields, the colour ratios in the record's order, the AF limits and the
// 15 x 11 shading grid (invalid once a grid byte breaks the block's CRC);
// the defect records beside the blocks still load.
TEST(Imx356, TheBlockLayoutImageReadsThroughItsContainer) {
    std::ifstream file(ZIV_IMX356_BLOCK_NVM, std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    ASSERT_EQ(image.size(), 4096u);
    std::vector<uint8_t> broken = image;
    const uint32_t shading = broken[13] | broken[14] << 8;  // the revision-4 header's shading place
    ASSERT_GT(shading, 0u);
    broken[shading + 4 + 100] ^= 1;
    for (const auto& [img, valid] : {std::pair{image, 1}, std::pair{broken, 0}}) {
        Camera c;
        Rig r(c);
        sCImageSensorModuleInfo m{};
        bool container = false;
        uint32_t project = 0, count = 0;
        uint8_t ok = 9;
        std::vector<uint8_t> grid(660);
        withImage(r, img, 0, [&](Sensor& s) {
            container = s.BlockParser() != nullptr;
            m = s.ModuleInfo();
            project = s.GetProjectID();
            count = s.DefectCount();
            s.PerModuleLSCGet(&ok, grid.data(), nullptr, nullptr);
        });
        ASSERT_TRUE(container);
        EXPECT_EQ(project, 0x39u);
        EXPECT_EQ(m.config1, 3);
        EXPECT_EQ(m.actuatorId, 4);
        EXPECT_EQ(m.lensId, 5);
        // Ratios 256 : 192 (A) and 320 : 160 (D50), R/G before B/G.
        EXPECT_GT(m.colorCal[0][0], 0);
        EXPECT_EQ(m.colorCal[0][0] * 3, m.colorCal[0][1] * 4);
        EXPECT_EQ(m.colorCal[0][2], m.colorCal[0][3] * 2);
        EXPECT_EQ(m.colorCal[0][0] * 5, m.colorCal[0][2] * 4);
        EXPECT_NE(m.afInfinity, 0);
        EXPECT_LT(m.afInfinity, m.afMacro);
        EXPECT_EQ(ok, valid);
        if (valid) {
            EXPECT_EQ(grid[0], img[shading + 4]);
        }
        EXPECT_EQ(count, 10u);  // the default block of 8, a pixel and one of category 11
    }
}

// A block-layout image (header revision 2) naming focus-pixel gain and
// crosstalk sections at 0x400 and 0x800, the gain section's values not 0.
std::vector<uint8_t> pdafBlockImage() {
    std::vector<uint8_t> n(4096, 0);
    n[0] = 0xFE, n[1] = 0, n[2] = 2;
    n[30] = 0x00, n[31] = 0x04;
    n[32] = 0x00, n[33] = 0x08;
    const unsigned gainBytes = PDAF::SensorUnit::GainMapBytes(PDAF::MT_IMX353_2x1HHC);
    for (unsigned i = 0; i < gainBytes && 0x402 + i < 0x800; ++i) n[0x402 + i] = static_cast<uint8_t>(0x40 + i % 7);
    return n;
}

bool anyGain(const PDAF::SensorUnit& u) {
    const auto& g = u.nvm.gain;
    return std::any_of(&g[0][0][0], &g[0][0][0] + sizeof g / sizeof g[0][0][0], [](int16_t v) { return v != 0; });
}

// The phase-detection window of a mode: the crop row's first column and
// line with the digital crop at the binning, the output at the binning
// (a second readout's two frames, taller than the descriptor's rows,
// halved), with the family's 2x1 descriptor (1) and the unit decoded from
// the module's sections.
TEST(Imx356, APhaseDetectionWindowCoversTheModeOnTheArray) {
    Camera c;
    Rig r(c);
    const unsigned gainBytes = PDAF::SensorUnit::GainMapBytes(PDAF::MT_IMX353_2x1HHC);
    ASSERT_GT(gainBytes, 0u);
    ASSERT_LT(0x402 + gainBytes, 0x800u);
    uint32_t hasPdaf = 9;
    withImage(r, pdafBlockImage(), 0, [&](Sensor& s) {
        s.GetBasicModuleInfo(nullptr, nullptr, nullptr, &hasPdaf);
        EXPECT_TRUE(anyGain(s.PdafUnit()));
        PDAF::Sensor p{};
        ASSERT_EQ(s.PDAFInfoGet(3, &p), 0u);
        ASSERT_NE(p.descr, nullptr);
        EXPECT_EQ(p.descr->id, PDAF::MT_IMX353_2x1HHC);
        EXPECT_EQ(p.unit, &s.PdafUnit());
        EXPECT_EQ(p.window.x, 0);
        EXPECT_EQ(p.window.y, 320 + 2 * 2);
        EXPECT_EQ(p.window.w, 2 * 2112);
        EXPECT_EQ(p.window.h, 2 * 1188);
        EXPECT_EQ(p.binX, 2);
        ASSERT_EQ(s.PDAFInfoGet(1, &p), 0u);
        EXPECT_EQ(p.window.x, 96);
        EXPECT_EQ(p.window.w, 4032);
        EXPECT_EQ(p.binY, 1);
        ASSERT_EQ(s.PDAFInfoGet(7, &p), 0u);  // 4224 x 4768: two frames of 2384 rows
        EXPECT_EQ(p.window.h, 4768 / 2);
        ASSERT_EQ(s.PDAFInfoGet(9, &p), 0u);
        EXPECT_EQ(p.window.h, 6048 / 2);
        EXPECT_EQ(s.PDAFInfoGet(10, &p), 1u);
    });
    EXPECT_EQ(hasPdaf, 1u);
}

// The IMX353 decodes its unit from a flat image's own places (gain map at
// 0x7C0, crosstalk at 0x900) when no container names them.
TEST(Imx353, AFlatImagesFocusPixelSectionsDecodeIntoTheUnit) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> nvm(4096, 0);
    nvm[0] = 0x43, nvm[1] = 0x10;
    for (unsigned i = 0; i < 0x900 - 0x7C0; ++i) nvm[0x7C0 + i] = static_cast<uint8_t>(0x40 + i % 7);
    r.chip.set_nvm(nvm);
    r.chip.set_powered(true);
    bool decoded = false;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX353 s("IMX353", nullptr, bus, nullptr);
        s.ModuleInfoGet(nullptr);
        decoded = anyGain(s.PdafUnit());
    });
    EXPECT_TRUE(decoded);
}

// The module record's sensor-version word: register 0x0002 above the
// revision's low nibble (0x0008).
TEST(Imx356, TheRecordCarriesTheSensorVersionWord) {
    Camera c;
    Rig r(c);
    r.chip.set_reg(0x0008, 0x13);
    r.chip.set_reg(0x0002, 0xC5);
    uint32_t word = 0;
    withProbed(r, [&](Sensor& s) { word = s.ModuleInfo().nvmRevision; });
    EXPECT_EQ(word, 0xC503u);
}

// Records the misc outputs asked of the supply; no rails to map.
class OutputLog : public CPowerSupply {
public:
    OutputLog() : CPowerSupply("OutputLog", nullptr, 0xffff) {}
    uint32_t ConvertPowerRailBitfields(unsigned long, ePowerRail) override { return 0; }
    uint32_t GetPowerRail(unsigned long, ePowerRail, void**) override { return 0; }
    uint32_t MiscOutputSet(ePowerOutputSrc src, float, int flag, unsigned long channel) override {
        if (src == ePowerOutputAnalog2) asked.emplace_back(flag, channel);
        return 0;
    }
    std::vector<std::pair<int, unsigned long>> asked;
};

// The binned init lists (3 and 8) want the supply's third output, the
// others not, for the part's channel: the IMX353's own init and the
// IMX356's.
TEST(Imx356, BinnedInitListsTurnTheSuppliesThirdOutputOn) {
    for (const bool imx353 : {false, true}) {
        Camera c;
        Rig r(c);
        r.chip.set_powered(true);
        std::vector<std::pair<int, unsigned long>> asked;
        r.run([&](CSMBusController* bus) {
            auto* log = new OutputLog();
            CPowerSupply::instance = log;
            CImageSensorIMX353* s = imx353 ? new CImageSensorIMX353("IMX353", nullptr, bus, nullptr)
                                           : new CImageSensorIMX356("IMX356", nullptr, bus, nullptr);
            s->SetVirtualChannel(1);
            s->ModuleInfoGet(nullptr);
            for (const uint32_t index : {3u, 0u, 8u}) s->InitSettingsSet(index);
            settle();
            delete s;
            asked = log->asked;
            CPowerSupply::instance = nullptr;
            delete log;
        });
        const std::vector<std::pair<int, unsigned long>> want = {{1, 1ul}, {0, 1ul}, {1, 1ul}};
        EXPECT_EQ(asked, want) << (imx353 ? "IMX353" : "IMX356");
    }
}

// A module without focus-pixel sections (the flat image) has no phase
// detection to describe: the base's empty description, the flag clear.
TEST(Imx356, AModuleWithoutFocusPixelSectionsDescribesNoPhaseDetection) {
    Camera c;
    Rig r(c);
    uint32_t hasPdaf = 9;
    PDAF::Sensor p{};
    p.binX = 7;
    withProbed(r, [&](Sensor& s) {
        s.GetBasicModuleInfo(nullptr, nullptr, nullptr, &hasPdaf);
        EXPECT_EQ(s.PDAFInfoGet(3, &p), 0u);
    });
    EXPECT_EQ(hasPdaf, 0u);
    EXPECT_EQ(p.descr, nullptr);
    EXPECT_EQ(p.binX, 0);
}

// The register-setting lists at their full lengths: the common lists open
// with the maker's access sequence; the IMX356's entry 9 is entry 6's
// list; each fab's supply-rejection list has 17 writes (none for fab 1).
bool sameList(const imx353cfg::sList& a, const imx353cfg::sList& b) {
    if (a.count != b.count) return false;
    for (size_t i = 0; i < a.count; ++i)
        if (a.list[i].reg != b.list[i].reg || a.list[i].value != b.list[i].value) return false;
    return true;
}

TEST(Imx356, RegisterListsHaveThePartsLengthsAndFixedEntries) {
    // The firmware's tables are read inside its run, where its memory is.
    Camera c;
    c.run(
        [&] {
            for (bool m801 : {true, false}) {
                const imx353cfg::sList* t = imx356cfg::Settings(m801);
                for (uint32_t m = 0; m < 10; ++m) EXPECT_EQ(t[m].count, 281u) << m801 << " " << m;
                EXPECT_EQ(t[10].count, 409u);
                EXPECT_TRUE(sameList(t[9], t[6]));
                EXPECT_FALSE(sameList(t[9], t[7]));
                EXPECT_EQ(t[10].list[0].reg, 0x30EB);
                EXPECT_EQ(t[10].list[2].reg, 0x300A);
                EXPECT_EQ(t[10].list[3].reg, 0x300B);
            }
            for (uint32_t fab : {0u, 2u, 3u}) {
                ASSERT_NE(imx356cfg::PsrrList(fab), nullptr);
                EXPECT_EQ(imx356cfg::PsrrList(fab)->count, 17u);
            }
            EXPECT_EQ(imx356cfg::PsrrList(1), nullptr);
            struct Case {
                bool tn, es1, m801, fab3;
                uint32_t modes, modeWrites, commonWrites;
            };
            const Case cases[] = {{false, true, true, true, 8, 105, 549},   {true, true, false, false, 9, 105, 549},
                                  {false, false, true, true, 10, 289, 388}, {false, false, false, false, 10, 289, 388},
                                  {true, false, true, true, 9, 289, 388},   {true, false, false, false, 9, 289, 388}};
            for (const Case& k : cases) {
                const imx353cfg::sSettings t = imx353cfg::Imx353Settings(k.tn, k.es1, k.m801, k.fab3);
                EXPECT_EQ(t.modeCount, k.modes);
                for (uint32_t m = 0; m < t.modeCount; ++m) EXPECT_EQ(t.modes[m].count, k.modeWrites) << m;
                EXPECT_EQ(t.common.count, k.commonWrites);
                EXPECT_EQ(t.common.list[0].reg, 0x30EB);
            }
            const imx353cfg::sSettings tnEs1 = imx353cfg::Imx353Settings(true, true, true, true);
            EXPECT_TRUE(sameList(tnEs1.modes[8], tnEs1.modes[3]));  // TN ES1's entry 8
            const imx353cfg::sList mty = imx353cfg::Imx353Extra(imx353cfg::eExtra::Mty);
            ASSERT_EQ(mty.count, 16u);
            EXPECT_EQ(mty.list[15].reg, 0xD945);
            EXPECT_EQ(mty.list[15].value, 0x0E);
            EXPECT_EQ(imx353cfg::Imx353Extra(imx353cfg::eExtra::TnPsrrPrq).count, 15u);
        },
        2000000);
}

// The IMX353's quiet times from the readout window's end past the init's
// first row, by mode; the family's from the lines read out.
TEST(Imx356, QuietTimesFollowTheModesReadout) {
    struct Case {
        int16_t mode;
        uint32_t quiet1;
    };
    // d = the window's last row (the IMX356 keeps no init first row: 0).
    const Case cases[] = {{0, (3023 + 73) & ~1u},
                          {2, (2699 + 73) & ~1u},
                          {3, (2703 / 2 + 132) & ~3u},
                          {5, (2703 + 140) & ~3u},
                          {6, (3023 + 89) & ~1u}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        withProbed(r, [&](Sensor& s) {
            ASSERT_EQ(s.ConfigSet(k.mode), 0u);
            s.ComputeQuietTime(0, false);
            EXPECT_EQ(s.QuietTime(1), k.quiet1) << k.mode;
            EXPECT_EQ(s.QuietTime(2), 4u);
            EXPECT_EQ(s.QuietTime(5), 4u);
        });
    }
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) {
        ASSERT_EQ(s.ConfigSet(0), 0u);
        // The family's: readout - (readout - lines) / 2 + 97, more lines than
        // the readout counting as the readout.
        const uint32_t read = s.ReadoutLines();
        EXPECT_EQ(s.CImageSensorIMX343::ComputeQuietTime(read / 2, false), read - (read - read / 2) / 2 + 97);
        EXPECT_EQ(s.CImageSensorIMX343::ComputeQuietTime(read + 99999, false), read + 97);
    });
}

// The capture's per-frame call (the sensor slot with the frame's lines)
// writes the four quiet windows once a mode changed them, and nothing more
// until they change again; a second readout's skip ratio works the
// second-readout windows out again from the line offset.
TEST(Imx356, TheCapturesPerFrameCallWritesTheQuietWindowsOnceTheyChanged) {
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) {
        CImageSensor& slot = s;
        ASSERT_EQ(s.ConfigSet(0), 0u);
        ASSERT_TRUE(s.QuietTimeDirty());
        slot.UpdateQuietTime(0);
        settle();
        EXPECT_EQ(r.chip.triple(0x0369), s.QuietTime(1));
        EXPECT_EQ(r.chip.triple(0x036D), 4u);
        EXPECT_EQ(r.chip.triple(0x0371), 4u);
        EXPECT_EQ(r.chip.triple(0x0375), 4u);
        EXPECT_FALSE(s.QuietTimeDirty());
        r.chip.set_reg(0x036B, 0x55);
        slot.UpdateQuietTime(0);
        settle();
        EXPECT_EQ(r.chip.reg(0x036B), 0x55u);  // unchanged windows: no write
        // Mode 9 reads a second frame at the line offset: its skip ratio
        // gives windows 5 and 6 from that offset.
        ASSERT_EQ(s.ConfigSet(9), 0u);
        ASSERT_EQ(s.TotalVSizeSet(s.TotalVSizeGet(), 3200), 0u);
        s.SifrSkipRatioSet(2);
        EXPECT_EQ(s.QuietTime(6), 3072u);
        slot.UpdateQuietTime(0);
        settle();
        EXPECT_EQ(r.chip.triple(0x0375), 3072u);
    });
}

// Windows 5 and 6 of the second readout follow each new line offset as
// it is stored (a frame-length or a two-exposure update), and an offset
// inside the first 128 lines opens window 6 at the frame's start.
TEST(Imx356, TheSecondReadoutsWindowsFollowEachNewLineOffset) {
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) {
        CImageSensor& slot = s;
        ASSERT_EQ(s.ConfigSet(9), 0u);
        s.SifrSkipRatioSet(2);
        const uint32_t frame = s.TotalVSizeGet();
        const uint32_t base5 = s.QuietTime(5) - s.SifrLineOffset();
        struct Step {
            bool exposure;
            uint32_t offset, window6;
        };
        const Step steps[] = {{false, 3200, 3072}, {true, 3400, 3272}, {false, 129, 0},
                              {false, 100, 0},     {true, 127, 0},     {false, 132, 4}};
        for (const Step& k : steps) {
            if (k.exposure) ASSERT_EQ(s.ExposureWithTotalVUpdate(frame, k.offset, 400000, 100000), 0u);
            else ASSERT_EQ(s.TotalVSizeSet(frame, k.offset), 0u);
            ASSERT_TRUE(s.QuietTimeDirty()) << k.offset;
            slot.UpdateQuietTime(0);
            settle();
            EXPECT_EQ(r.chip.triple(0x0375), k.window6) << k.offset;
            // Past the offset by the readout's span; bit 0 is cleared.
            const int32_t past = static_cast<int32_t>(r.chip.triple(0x0371) - k.offset - base5);
            EXPECT_TRUE(past == 0 || past == -1 || past == 1) << k.offset << ": " << past;
        }
        // A frame-length update without an offset keeps the one in force.
        ASSERT_EQ(s.TotalVSizeSet(frame, 0), 0u);
        settle();
        EXPECT_EQ(r.chip.triple(0x018D), 132u);
        EXPECT_EQ(s.SifrLineOffset(), 132u);
    });
}

// A stream start in the second-readout mode works windows 5 and 6 out
// again from the line offset in force; in a plain mode it leaves the
// windows as written.
TEST(Imx356, AStreamStartWorksTheSecondReadoutsWindowsOutAgain) {
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) {
        CImageSensor& slot = s;
        ASSERT_EQ(s.ConfigSet(0), 0u);
        slot.UpdateQuietTime(0);
        settle();
        s.StreamingStart();
        EXPECT_FALSE(s.QuietTimeDirty());
        s.StreamingStop();
        ASSERT_EQ(s.ConfigSet(9), 0u);
        s.SifrSkipRatioSet(2);
        ASSERT_EQ(s.TotalVSizeSet(s.TotalVSizeGet(), 3200), 0u);
        slot.UpdateQuietTime(0);
        settle();
        ASSERT_FALSE(s.QuietTimeDirty());
        s.StreamingStart();
        EXPECT_TRUE(s.QuietTimeDirty());
        EXPECT_EQ(s.QuietTime(6), 3072u);
        s.StreamingStop();
    });
}

// Each fab's supply-rejection list after the mode's lists, with its
// banner; a fab without one is logged and sends none.
TEST(Imx356, EachFabTakesItsSupplyRejectionList) {
    struct Case {
        uint8_t fab;
        const char* line;
        uint16_t first;  // 0x4905's value, 0 with none
    };
    const Case cases[] = {{0, "MTPN 198 Sensor C0000 Config FW Ver: 4.2.7, Cfg#: 0", 0x40},
                          {2, "MTPO 198 Sensor C0000 Config FW Ver: 4.2.7, Cfg#: 0", 0x44},
                          {3, "MTPY 198 Sensor C0000 Config FW Ver: 4.2.7, Cfg#: 0", 0x48},
                          {1, "UpdateTuningRegisters ERROR: 198 Unknown Sensor FAB ID: 0x1", 0}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_reg(0x0002, static_cast<uint8_t>(k.fab << 6));
        withProbed(r, [&](Sensor& s) {
            EXPECT_EQ(s.FabId(), k.fab);
            ASSERT_EQ(s.ConfigSet(0), 0u);
        });
        EXPECT_EQ(Camera::count(k.line), 1u) << k.line;
        const std::vector<uint8_t> w = r.chip.written_to(0x4905);
        EXPECT_EQ(w.empty() ? 0 : w.back(), k.first) << k.line;
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

struct Chip372 : sim::Imx343FamilySensor {
    explicit Chip372(sim::Clock& clock) : Imx343FamilySensor(clock, kImx372) {}
};
struct Rig372 : SensorRig<Chip372> {
    explicit Rig372(Camera& c) : SensorRig(c, 0x20, [](sConnectivity& k) { k.hsOutputVoltage = 300; }) {}
};

std::vector<uint8_t> imx372Image() {
    std::ifstream file(ZIV_IMX372_BLOCK_NVM, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An IMX372 die is kept; an IMX353 die only for camera project 0x28 or
// none (the container's, 0x39 in the script's image; else the byte the
// header's bytes 6-7 place); a record naming another sensor and every
// other refusal after the rails came up take them down again.
TEST(Imx372, TheProbeTakesAnImx372OrAnImx353DieOfItsProject) {
    struct Case {
        uint8_t letter;
        int project;  // -1: the script's block image
        uint32_t moduleId;
        bool kept;
    };
    const Case cases[] = {{0x72, -1, 0, true},        {0x72, 0x39, 0x372, true}, {0x53, 0x28, 0, true},
                          {0x53, 0, 0, true},         {0x53, 0x39, 0, false},    {0x53, -1, 0, false},
                          {0x72, 0x39, 0x356, false}, {0x56, 0x39, 0, false}};
    for (const Case& k : cases) {
        Camera c;
        Rig372 r(c);
        r.chip.set_reg(1, k.letter);
        std::vector<uint8_t> nvm = imx372Image();
        ASSERT_EQ(nvm.size(), 4096u);
        if (k.project >= 0) {
            nvm.assign(4096, 0);
            nvm[0] = 0x43, nvm[6] = 0x00, nvm[7] = 0x02;
            nvm[0x202] = static_cast<uint8_t>(k.project);
        }
        r.chip.set_nvm(nvm);
        const std::vector<uint8_t> module = record(k.moduleId);
        bool kept = false;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX372* s = CImageSensorIMX372::IsAttached(bus, "IMX372", nullptr, module.data(), 0, 0);
            kept = s != nullptr;
            delete s;
        });
        EXPECT_EQ(kept, k.kept) << std::hex << int{k.letter} << " " << int{k.project} << " " << k.moduleId;
        const auto count = [&](char c) { return std::count(r.lineLog.begin(), r.lineLog.end(), c); };
        EXPECT_GT(count('+'), 0) << r.lineLog;
        EXPECT_EQ(count('-'), k.kept ? 0 : count('+')) << r.lineLog;
    }
}

// The block image with its shading block rewritten: `revision`, a grid
// of columns x rows (planes of 100 + i % 7), sealed.
std::vector<uint8_t> withShading(std::vector<uint8_t> image, uint8_t revision, size_t columns, size_t rows) {
    constexpr size_t kShadingSlot = 13;
    const size_t at = image[kShadingSlot] | image[kShadingSlot + 1] << 8;
    const size_t n = columns * rows;
    if (at + 4 + 4 * n >= image.size()) return {};
    image[at] = static_cast<uint8_t>(revision << 2 | 1);
    image[at + 2] = static_cast<uint8_t>(columns);
    image[at + 3] = static_cast<uint8_t>(rows);
    for (size_t i = 0; i < 4 * n; ++i) image[at + 4 + i] = static_cast<uint8_t>(100 + i % 7);
    image[at + 1] = CNVMParserDualCamera::ComputeCRC8(&image[at + 2], 2 + 4 * n, 0xEA);
    return image;
}

// A shading block whose own grid is not the one its revision names (a
// 17 x 13 block, sealed, where revision 2 reads 19 x 15) is not valid:
// copied into the revision's 1140-byte table it would leave the tail
// stale and be taken for a 19 x 15 grid. The revision's own grid is.
TEST(Imx372, AShadingBlockOfAnotherGridThanItsRevisionsIsNotValid) {
    for (const auto& [columns, rows, valid] : {std::tuple{17, 13, 0}, std::tuple{19, 15, 1}}) {
        Camera c;
        Rig372 r(c);
        r.chip.set_nvm(withShading(imx372Image(), 2, columns, rows));
        uint8_t ok = 9;
        std::vector<uint8_t> grid(1140, 0xAA);
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX372* s = CImageSensorIMX372::IsAttached(bus, "IMX372", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            s->PerModuleLSCGet(&ok, grid.data(), nullptr, nullptr);
            delete s;
        });
        EXPECT_EQ(ok, valid) << columns << " x " << rows;
        if (valid) {
            EXPECT_EQ(grid[1139], 100 + 1139 % 7);
        }
    }
}

// The block image: its container's grid of revision 2 is 19 x 15 (1140
// values), the coded defects (a block of 8, a pair of type 1, a pixel) are
// eleven pixels, no phase-detection record; the module record takes the
// shading revision and the super-wide module's own code and build; a raw
// link code while stopped
// is only logged and leaves the selection; 4096 and a past-the-table
// index are refused.
TEST(Imx372, TheModuleDataAndTheLinkRate) {
    Camera c;
    Rig372 r(c);
    r.chip.set_nvm(imx372Image());
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX372* s = CImageSensorIMX372::IsAttached(bus, "IMX372", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        EXPECT_NE(s->BlockParser(), nullptr);
        EXPECT_EQ(s->LscGridType(), 2);
        EXPECT_EQ(s->ModuleInfo().lscVersion, 2);  // the record's shading revision, for the host
        // The super-wide module's own: its code at 0xFCC-0xFD0 (0xFCE not
        // part of it), its build and configuration from the container
        // (0x2A, 1), not the image's build word (0x2A81).
        EXPECT_EQ(s->ModuleInfo().moduleId,
                  uint32_t{'S'} | uint32_t{'W'} << 8 | uint32_t{'I'} << 16 | uint32_t{'D'} << 24);
        EXPECT_EQ(s->ModuleInfo().cameraBuild, 0x2A01);
        uint32_t columns = 0, rows = 0, bytes = 0;
        s->PerModuleLSCInfoGet(&columns, &rows, &bytes);
        EXPECT_EQ(columns, 19u);
        EXPECT_EQ(rows, 15u);
        EXPECT_EQ(bytes, 1140u);
        std::vector<uint8_t> grid(1140);
        std::vector<float> xs(19), ys(15);
        uint8_t valid = 9;
        s->PerModuleLSCGet(&valid, grid.data(), xs.data(), ys.data());
        EXPECT_EQ(valid, 1);
        EXPECT_FLOAT_EQ(xs[18], 0.99f);
        EXPECT_FLOAT_EQ(ys[4], 0.14f);
        EXPECT_EQ(s->DefectCount(), 11u);
        PDAF::Sensor p{};
        p.binX = 7;
        EXPECT_EQ(s->PDAFInfoGet(3, &p), 0u);
        EXPECT_EQ(p.binX, 0);
        const uint32_t before = s->MipiFreqGet();
        EXPECT_EQ(s->MipiFreqConfigSet(5000), 0u);
        EXPECT_EQ(s->MipiFreqGet(), before);
        EXPECT_EQ(s->MipiFreqConfigSet(4096), 1u);
        EXPECT_EQ(s->MipiFreqConfigSet(2), 0u);
        EXPECT_EQ(s->MipiFreqGet(), 30020u * 100000u);
        EXPECT_EQ(s->ConfigSet(11), 1u);
        EXPECT_EQ(s->CurrentConfigGet(), 0);
        settle();
        delete s;
    });
    EXPECT_EQ(Camera::count("DEBUG Override: frequency (Hz): 1000000000"), 1u);
    EXPECT_TRUE(r.chip.written_to(0x0528).empty());
}

// Platform 0xE0's supply-rejection list: fab 3's by the module's flex
// and its revision (the build block's word at 35: revision in its low
// byte, flex in its top bits), asked through the module's container.
TEST(Imx372, Fab3TakesTheFlexListOnlyAtFlexRevisionFive) {
    struct Case {
        uint8_t fab, flexRev, flex;
        uint16_t first;  // 0x4905's value: the list's seed
    };
    const Case cases[] = {{3, 5, 1, 0x18}, {3, 5, 2, 0x1C}, {3, 4, 1, 0x14},
                          {3, 5, 3, 0x14}, {3, 0, 8, 0x14}, {0, 5, 1, 0x10}};
    constexpr size_t kBuild = 128, kBuildBytes = 65;
    for (const Case& k : cases) {
        Camera c;
        Rig372 r(c);
        std::vector<uint8_t> nvm = imx372Image();
        ASSERT_GT(nvm.size(), kBuild + kBuildBytes);
        nvm[kBuild + 35] = k.flexRev;
        nvm[kBuild + 36] = static_cast<uint8_t>(k.flex << 4);
        nvm[kBuild + 1] = CNVMParserDualCamera::ComputeCRC8(&nvm[kBuild + 2], kBuildBytes - 2, 0xEA);
        r.chip.set_nvm(nvm);
        r.chip.set_reg(0x0002, static_cast<uint8_t>(k.fab << 6));
        uint32_t flex = 0, status = 9;
        r.run([&](CSMBusController* bus) {
            const uint32_t saved = FW_platformID;
            FW_platformID = 0xE0;
            CImageSensorIMX372* s = CImageSensorIMX372::IsAttached(bus, "IMX372", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            ASSERT_NE(s->BlockParser(), nullptr);
            flex = static_cast<CNVMParserBase*>(s->BlockParser())->GetBuildInfoFlex();
            status = s->InitSettingsSet(0);
            settle();
            delete s;
            FW_platformID = saved;
        });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(flex, k.flex) << int{k.flex};
        const std::vector<uint8_t> w = r.chip.written_to(0x4905);
        EXPECT_EQ(w.empty() ? 0 : w.back(), k.first) << int{k.fab} << " " << int{k.flexRev} << " " << int{k.flex};
    }
}

// Mode 10 (full height, SIFR) sends its own list of 275 writes after the
// common 423 with its frame length at the default 792 MHz clock.
TEST(Imx372, ModeTenRunsItsOwnList) {
    Camera c;
    Rig372 r(c);
    r.chip.set_nvm(imx372Image());
    uint32_t status = 9;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX372* s = CImageSensorIMX372::IsAttached(bus, "IMX372", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        const imx353cfg::sList* t = s->Table();
        EXPECT_EQ(t[11].count, 423u);
        EXPECT_EQ(t[10].count, 275u);
        status = s->ConfigSet(10);
        EXPECT_EQ(s->IsSifrOnGet(), 1u);
        EXPECT_EQ(s->FineIntegrationGet(), 0u);
        settle();
        // The least SIFR offset: the current mode's readout lines + 57 for
        // the mode itself, asked as the current one or by its index, and
        // none for mode 0, which reads no second exposure.
        const uint32_t offset = s->OffsetForSifrRDHeightGet(-1);
        EXPECT_GE(offset, 57u);
        EXPECT_EQ(s->OffsetForSifrRDHeightGet(10), offset);
        EXPECT_EQ(s->OffsetForSifrRDHeightGet(0), 0u);
        // Another SIFR mode's record (the host's configuration answer before
        // it selects it) carries that mode's own offset: its default
        // window's lines (the row's start row down to a multiple of 4, to its
        // end rounded the same way) + 241 when pipelined, + 57 otherwise.
        unsigned others = 0, pipelined = 0;
        for (int32_t mode = 0; mode < 10; ++mode) {
            const sCImageSensorConfig* row = s->Row(mode);
            ASSERT_NE(row, nullptr);
            if (!s->IsSifrOn(mode)) continue;
            const uint32_t start = row->readout[1] / 4 * 4, end = (start + row->height + 3) / 4 * 4 - 1;
            const bool piped = s->IsPipelinedConfiguration(mode) != 0;
            EXPECT_EQ(s->OffsetForSifrRDHeightGet(mode), end - start + 1 + (piped ? 241u : 57u)) << mode;
            ++others;
            pipelined += piped;
        }
        EXPECT_GE(others, 1u);
        EXPECT_GE(pipelined, 1u);
        delete s;
    });
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(r.chip.word(0x0155 + 1), 10576u);
    EXPECT_EQ(r.chip.word(0x017A), 3024u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// A part whose first bus transfer is not acknowledged.
struct FlakyChip : sim::Imx343FamilySensor {
    explicit FlakyChip(sim::Clock& clock) : Imx343FamilySensor(clock, kImx356) {}
    bool failFirst = false;
    int starts = 0;
    bool start(uint8_t address) override {
        if (failFirst && starts++ == 0) return false;
        return Imx343FamilySensor::start(address);
    }
};
struct FlakyRig : SensorRig<FlakyChip> {
    explicit FlakyRig(Camera& c) : SensorRig(c, 0x20, [](sConnectivity& k) { k.hsOutputVoltage = 300; }) {}
};

// The IMX356A reads the identity twice: a first read that fails alone
// does not refuse the part; a record of another sensor and wrong bytes
// take the rails down again.
TEST(Imx356A, TheSecondIdentityReadDecides) {
    struct Case {
        uint8_t letter;
        uint32_t moduleId;
        bool failFirst, kept;
    };
    const Case cases[] = {{0x56, 0, false, true},
                          {0x53, 0x356, false, true},
                          {0x56, 0, true, true},
                          {0x72, 0, false, false},
                          {0x56, 0x372, false, false}};
    for (const Case& k : cases) {
        Camera c;
        FlakyRig r(c);
        r.chip.set_reg(1, k.letter);
        r.chip.failFirst = k.failFirst;
        const std::vector<uint8_t> module = record(k.moduleId);
        bool kept = false;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX356A* s = CImageSensorIMX356A::IsAttached(bus, "IMX356A", nullptr, module.data(), 0, 0);
            kept = s != nullptr;
            delete s;
        });
        EXPECT_EQ(kept, k.kept) << std::hex << int{k.letter} << " " << k.moduleId << " " << k.failFirst;
        const auto count = [&](char c) { return std::count(r.lineLog.begin(), r.lineLog.end(), c); };
        EXPECT_EQ(count('-'), k.kept ? 0 : count('+')) << r.lineLog;
    }
}

// Fab 0, 2 and 3 take their tables (another keeps the one before); on
// platform 0xE2 fab 2 takes the EDY NGK list (35 writes), elsewhere the
// ABD list (17); grid type 2 is 17 x 13 of 884 values.
TEST(Imx356A, TablesAndListsByFabAndPlatformAndTheSecondGrid) {
    struct Case {
        uint32_t platform;
        uint8_t fab;
        uint32_t psrr;
    };
    const Case cases[] = {{0xE2, 2, 35}, {0xE3, 2, 17}, {0xE2, 3, 35}, {0xE3, 0, 0}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        r.chip.set_reg(0x0002, static_cast<uint8_t>(k.fab << 6));
        uint32_t status = 9, modeWrites = 0;
        size_t psrrWrites = 0;
        r.run([&](CSMBusController* bus) {
            const uint32_t saved = FW_platformID;
            FW_platformID = k.platform;
            CImageSensorIMX356A* s = CImageSensorIMX356A::IsAttached(bus, "IMX356A", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            ASSERT_NE(s->Table(), nullptr);
            modeWrites = static_cast<uint32_t>(s->Table()[0].count);
            status = s->InitSettingsSet(0);
            psrrWrites = r.chip.written_to(0x4905).size();
            settle();
            delete s;
            FW_platformID = saved;
        });
        EXPECT_EQ(status, 0u);
        EXPECT_EQ(modeWrites, k.fab == 2 ? 281u : 275u) << int{k.fab};
        EXPECT_EQ(psrrWrites, k.psrr ? 1u : 0u) << std::hex << k.platform << " " << int{k.fab};
        if (k.psrr == 0) {
            EXPECT_EQ(Camera::count("Unsupported platform ID 0xe3, fabID 0x0"), 1u);
        }
    }
}

// The IMX356A's shading reader: revision 2 the 17 x 13 grid of 884
// values, revisions 0 and 1 the 15 x 11 grid of 660; a block of the other
// grid is not valid. Module 0x39 has a revision-1 shading block only in
// configuration 0 (the script's image is configuration 32, whose
// revision-1 block has no reader and so is never valid).
TEST(Imx356A, TheShadingGridIsTheRevisionsOwn) {
    struct Case {
        uint8_t configuration, revision;
        size_t columns, rows;
        uint8_t valid;
        uint32_t bytes;
        uint8_t recorded;  // the record's shading revision: 0 where the container takes no block
    };
    const Case cases[] = {{32, 2, 17, 13, 1, 884, 2},
                          {32, 2, 15, 11, 0, 884, 2},
                          {0, 1, 15, 11, 1, 660, 1},
                          {0, 1, 17, 13, 0, 660, 1},
                          {32, 1, 15, 11, 0, 660, 0}};
    for (const Case& k : cases) {
        Camera c;
        Rig r(c);
        std::vector<uint8_t> image = imx372Image();
        ASSERT_EQ(image.size(), 4096u);
        image[6] = k.configuration;
        image = withShading(image, k.revision, k.columns, k.rows);
        ASSERT_FALSE(image.empty());
        r.chip.set_nvm(image);
        uint8_t ok = 9, recorded = 0xEE;
        uint32_t bytes = 0;
        std::vector<uint8_t> grid(884, 0xAA);
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX356A* s = CImageSensorIMX356A::IsAttached(bus, "IMX356A", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            recorded = s->ModuleInfo().lscVersion;
            s->PerModuleLSCInfoGet(nullptr, nullptr, &bytes);
            s->PerModuleLSCGet(&ok, grid.data(), nullptr, nullptr);
            delete s;
        });
        EXPECT_EQ(bytes, k.bytes) << int{k.revision};
        EXPECT_EQ(recorded, k.recorded) << int{k.configuration} << " " << int{k.revision};
        EXPECT_EQ(ok, k.valid) << int{k.configuration} << " " << int{k.revision} << ": " << k.columns << " x "
                               << k.rows;
        if (k.valid) {
            EXPECT_EQ(grid[bytes - 1], 100 + (bytes - 1) % 7);
        }
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Only FE 00 is the block layout: a flat image whose byte 1 (its project)
// is 0 gets no module record from the block layout's places.
TEST(Imx356A, AFlatImageOfProjectZeroIsNoBlockLayout) {
    Camera c;
    Rig r(c);
    std::vector<uint8_t> nvm(4096, 0);
    nvm[0] = 0x43;
    for (uint32_t i = 36; i < 46; ++i) nvm[i] = static_cast<uint8_t>(i);
    r.chip.set_nvm(nvm);
    uint32_t moduleId = 9;
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX356A* s = CImageSensorIMX356A::IsAttached(bus, "IMX356A", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        moduleId = s->ModuleInfo().moduleId;
        delete s;
    });
    EXPECT_EQ(moduleId, 0u);
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// Debug code 104 reports the module's calibration and keeps the level: the
// position by project, the AF limits from the parser (the M81 parser gives
// none), the position sensor's peaks where the flat record keeps them
// (words at 58 and 60, byte-swapped for project 24, 1024 added but for 26).
TEST(Imx356, DebugCode104ReportsTheModulesCalibration) {
    struct Case {
        uint8_t project;
        const char* where;
        int infd, mcup;
    };
    const Case cases[] = {{24, "Tele", 0x0201 + 1024, 0x0403 + 1024},
                          {26, "Tele", 0x0102, 0x0304},
                          {23, "Wide", 0x0102 + 1024, 0x0304 + 1024},
                          {25, "Wide", 0x0102 + 1024, 0x0304 + 1024},
                          {0x33, "?", 0, 0}};
    const auto line = [](const char* where, const char* text, int v) {
        char b[160];
        snprintf(b, sizeof b, "%s %s%8d\n", where, text, v);
        return std::string(b);
    };
    for (const Case& k : cases) {
        std::vector<uint8_t> image(4096, 0);
        image[0] = 20, image[1] = k.project, image[4] = 'P';
        image[58] = 1, image[59] = 2, image[60] = 3, image[61] = 4;
        Camera c;
        Rig r(c);
        int kept = 0, level = 0;
        withImage(r, image, 0, [&](Sensor& s) {
            s.DbgLevelSet(6);
            kept = s.DbgLevelSet(104);
            level = s.DbgLevel();
        });
        EXPECT_EQ(kept, 6);
        EXPECT_EQ(level, 6);
        EXPECT_EQ(Camera::count(line(k.where, "AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: ", 0)), 1u)
            << int{k.project};
        EXPECT_EQ(Camera::count(line(k.where, "AF Infinity Down peak (pINFD) 11 bit unsigned DAC:        ", k.infd)),
                  1u)
            << int{k.project};
        EXPECT_EQ(Camera::count(line(k.where, "AF Macro Up peak (pMCUP) 11 bit unsigned DAC:             ", k.mcup)),
                  1u)
            << int{k.project};
        EXPECT_EQ(Camera::count(std::string(k.where) +
                                " vcm sag                                                   0.00000000\n"),
                  1u);
    }
    // The block layout's container gives the limits the module record holds.
    std::ifstream file(ZIV_IMX356_BLOCK_NVM, std::ios::binary);
    const std::vector<uint8_t> image{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Camera c;
    Rig r(c);
    sCImageSensorModuleInfo m{};
    withImage(r, image, 0, [&](Sensor& s) {
        m = s.ModuleInfo();
        s.DbgLevelSet(104);
    });
    ASSERT_NE(m.afInfinity, 0);
    EXPECT_EQ(Camera::count(line("?", "AF Infinity Down plus Offset (INFD+) 11 bit unsigned DAC: ", m.afInfinity)), 1u);
    EXPECT_EQ(Camera::count(line("?", "AF Macro Up plus Offset (MCUP+) 11 bit unsigned DAC:      ", m.afMacro)), 1u);
}

// A block image for module 0x39/config 32 with a distortion block (EFL 4):
// the host's block for that module, held by the manager before the module
// is read, replaces the container's distortion parser; without the
// manager the module's own stays. A flat image has no container to take
// blocks: refused, the reason logged at level 10.
void distortionBlock(std::vector<uint8_t>& b, size_t at, float efl) {
    b[at] = 2;
    memcpy(&b[at + 11], &efl, 4);
}

std::vector<uint8_t> blockHeader(size_t bytes, uint16_t distortionAt) {
    std::vector<uint8_t> b(bytes, 0);
    b[0] = 0xFE, b[2] = 4, b[4] = 0x39, b[6] = 32;
    b[31] = static_cast<uint8_t>(distortionAt), b[32] = static_cast<uint8_t>(distortionAt >> 8);
    return b;
}

TEST(Imx372, HostBlocksForItsModuleReplaceTheModulesOwn) {
    for (bool host : {false, true}) {
        Camera c;
        Rig372 r(c);
        std::vector<uint8_t> nvm = blockHeader(4096, 0x200);
        distortionBlock(nvm, 0x200, 4.0f);
        r.chip.set_nvm(nvm);
        std::vector<uint8_t> block = blockHeader(512, 0x80);
        distortionBlock(block, 0x80, 5.0f);
        sDistortionCalData dist{};
        uint32_t got = 1, ext = 0;  // the container's distortion record; no extrinsic one
        r.run([&](CSMBusController* bus) {
            CFDRSysCfgManager* m = host ? CFDRSysCfgManager::Instance() : nullptr;
            if (m) m->AddSysCfgDataBlock(block.data(), static_cast<uint32_t>(block.size()), 0);
            CImageSensorIMX372* s = CImageSensorIMX372::IsAttached(bus, "IMX372", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            ASSERT_NE(s->BlockParser(), nullptr);
            s->ModuleInfoGet(nullptr);
            got = s->DistCalDataGet(&dist);
            sExtBaseCalData e{};
            ext = s->ExtBaseCalDataGet(&e);
            settle();
            delete s;
            delete m;
        });
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(ext, 1u);
        EXPECT_EQ(Camera::count("pNVMParserDistCal override existing instance"), host ? 1u : 0u);
        EXPECT_EQ(Camera::count("IMX372: ParseFdrSysCfgDataBlocks: FDRSysCfg data block 0\n"), host ? 1u : 0u);
        EXPECT_EQ(Camera::count("FDRSysCfgManager: GetCalData: Match 0xffff module 0x39:W"), host ? 1u : 0u);
    }
    // The IMX356A walks the blocks at its module information too.
    {
        Camera c;
        FlakyRig r(c);
        std::vector<uint8_t> nvm = blockHeader(4096, 0x200);
        distortionBlock(nvm, 0x200, 4.0f);
        r.chip.set_nvm(nvm);
        std::vector<uint8_t> block = blockHeader(512, 0x80);
        distortionBlock(block, 0x80, 5.0f);
        r.run([&](CSMBusController* bus) {
            CFDRSysCfgManager* m = CFDRSysCfgManager::Instance();
            m->AddSysCfgDataBlock(block.data(), static_cast<uint32_t>(block.size()), 0);
            CImageSensorIMX356A* s = CImageSensorIMX356A::IsAttached(bus, "IMX356A", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            settle();
            delete s;
            delete m;
        });
        EXPECT_EQ(Camera::count("IMX356A: ParseFdrSysCfgDataBlocks: FDRSysCfg data block 0\n"), 1u);
        EXPECT_EQ(Camera::count("pNVMParserDistCal override existing instance"), 1u);
    }
    Camera c;
    Rig r(c);
    uint32_t refused[3] = {};
    withImage(r, std::vector<uint8_t>(4096, 0), 0, [&](Sensor& s) {
        CFDRSysCfgManager* m = CFDRSysCfgManager::Instance();
        s.DbgLevelSet(0);
        refused[0] = s.ParseFdrSysCfgDataBlocks();
        s.DbgLevelSet(10);
        refused[1] = s.ParseFdrSysCfgDataBlocks();
        sDistortionCalData d{};
        refused[2] = s.DistCalDataGet(&d);
        delete m;
    });
    EXPECT_EQ(refused[0], 1u);
    EXPECT_EQ(refused[1], 1u);
    EXPECT_EQ(refused[2], 1u);
    EXPECT_EQ(Camera::count("IMX356: ParseFdrSysCfgDataBlocks: NVMParser V2 missing"), 1u);
}

// The overlay distortion of a super-wide module (0x3E, configuration 32)
// through its container: the record, its validity and the overlay focal
// length of the position sensor's record (the block's 30.0 at 226), none
// of them without the block or without a container; the module reports
// no focus.
TEST(Imx372, TheOverlayDistortionComesFromItsContainer) {
    enum Image { kFlat, kNoOverlay, kOverlay };
    for (Image image : {kFlat, kNoOverlay, kOverlay}) {
        Camera c;
        Rig372 r(c);
        std::vector<uint8_t> nvm(4096, 0);
        if (image != kFlat) {
            nvm = blockHeader(4096, 0);
            nvm[4] = 0x3E;
        }
        if (image == kOverlay) {
            nvm[51] = 0x00, nvm[52] = 0x02;
            uint8_t* b = &nvm[0x200];
            b[0] = 1;
            const float efl = 4.0f;
            memcpy(b + 11, &efl, 4);
            const uint16_t halves[][2] = {{222, 0x4900}, {224, 0x4D00}, {226, 0x4F80}, {230, 0x4D00}, {232, 0x4F80}};
            for (const auto& h : halves)
                b[h[0]] = static_cast<uint8_t>(h[1]), b[h[0] + 1] = static_cast<uint8_t>(h[1] >> 8);
        }
        r.chip.set_nvm(nvm);
        uint32_t valid = 9, got = 9, none = 0, a = 9, b = 9;
        uint8_t flag = 9;
        float pfl = -1.0f;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX372* s = CImageSensorIMX372::IsAttached(bus, "IMX372", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            EXPECT_EQ(s->BlockParser() != nullptr, image != kFlat);
            sDistortionCalData d{};
            got = s->DistOverlayCalDataGet(&d);
            none = s->DistOverlayCalDataGet(nullptr);
            valid = s->IsValid_distortionOL();
            pfl = s->GetFixedPinHoleFocalLengthDistOL(&flag);
            uint32_t type = 9, last = 9;
            s->GetBasicModuleInfo(&a, &b, &type, &last);
            settle();
            delete s;
        });
        const bool overlay = image == kOverlay;
        EXPECT_EQ(got, overlay ? 0u : 1u) << image;
        EXPECT_EQ(none, 1u);
        EXPECT_EQ(valid, overlay ? 1u : 0u) << image;
        EXPECT_EQ(flag, overlay ? 1 : 0) << image;
        EXPECT_FLOAT_EQ(pfl, overlay ? 30.0f : 0.0f) << image;
        EXPECT_EQ(a, 0u);
        EXPECT_EQ(b, 1u);
    }
}

}  // namespace
}  // namespace camtest

namespace camtest {
namespace {

// The IMX372's own timing rules and strobe: binned (3) or pipelined (4, 5,
// 7) modes take frame lengths in fours, the others in twos; a binned
// mode's integration rounds up to fours; its init writes the link-apply
// flag as a word (both bytes). Its pulse and request leave out
// the family's strobe-select entries (0x034C, 0x034F, 0x0360); its
// training writes the board's swap polarity first.
TEST(Imx372, TimingRulesStrobeAndTrainingOfItsOwn) {
    Camera c;
    SensorRig<Chip372> r(c, 0x20, [](sConnectivity& k) {
        k.hsOutputVoltage = 300;
        k.laneSwapPolarity = 3;
    });
    r.chip.set_nvm(imx372Image());
    struct Case {
        int16_t mode;
        bool binned, pipelined;
        uint32_t frame, integration;
    };
    const Case cases[] = {{0, false, false, 1002, 1002}, {3, true, false, 1000, 1004}, {7, false, true, 1000, 1002}};
    r.run([&](CSMBusController* bus) {
        CImageSensorIMX372* s = CImageSensorIMX372::IsAttached(bus, "IMX372", nullptr, nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        s->ModuleInfoGet(nullptr);
        for (const Case& k : cases) {
            ASSERT_EQ(s->ConfigUpdate(k.mode), 0u);
            const sCImageSensorConfig* row = s->Row(k.mode);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->binH || row->binV, k.binned) << k.mode;
            EXPECT_EQ(s->IsPipelinedConfiguration(k.mode) != 0, k.pipelined) << k.mode;
            EXPECT_EQ(s->FrameSizeRound(1003), k.frame) << k.mode;
            EXPECT_EQ(s->IntegrationTimeQuery(1001), k.integration) << k.mode;
        }
        ASSERT_EQ(s->MipiFreqConfigSet(2), 0u);  // stopped: taken at the next init
        ASSERT_EQ(s->ConfigSet(0), 0u);
        settle();
        EXPECT_EQ(r.chip.word(0x0528), 30020u);
        const size_t swaps = r.chip.written_to(0x05D4).size();
        s->FullLinkTraining();
        EXPECT_EQ(r.chip.written_to(0x05D4).size(), swaps + 1);
        settle();
        const size_t timerClears = r.chip.written_to(0x5204).size();
        s->FlashOutPulseConfig(200, 50);
        settle();
        EXPECT_NE(r.chip.triple(0x0365), 0u);  // the pulse's delay in lines
        s->FlashOutRequest(true);
        settle();
        EXPECT_EQ(r.chip.triple(0x0365), 0u);                          // a request starts at once: all three bytes
        EXPECT_EQ(r.chip.written_to(0x5204).size(), timerClears + 1);  // the pulse clears the timer
        uint8_t valid = 0;
        s->GetFixedPinHoleFocalLength(&valid);
        EXPECT_EQ(valid, 1);
        delete s;
    });
    for (uint16_t reg : {0x034C, 0x034F, 0x0360}) EXPECT_TRUE(r.chip.written_to(reg).empty()) << std::hex << reg;
    EXPECT_EQ(r.chip.written_to(0x0340), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(r.chip.written_to(0x0348), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(Camera::count("FullLinkTraining: Swap Pol: 0x3,  Line: 2628"), 1u);
    EXPECT_EQ(r.chip.written_to(0x0526), std::vector<uint8_t>{1});  // the apply word's second byte
    EXPECT_EQ(Camera::count("LPDP full link training passed!"), 1u);
}

// The IMX356A's training polls the receiver's lane status at most five
// times and takes only 0x77 then 0x07 (three lanes locked); the swap
// polarity goes first.
TEST(Imx356A, TrainingPollsTheLaneStatusFiveTimesAtMost) {
    for (uint8_t second : {uint8_t{0x07}, uint8_t{0x00}}) {
        Camera c;
        SensorRig<FlakyChip> r(c, 0x20, [](sConnectivity& k) {
            k.hsOutputVoltage = 300;
            k.laneSwapPolarity = 5;
        });
        r.chip.set_dpcd([second](uint32_t address) -> uint8_t {
            return address == 0x00202 ? 0x77 : address == 0x00203 ? second : 0;
        });
        size_t reads = 0;
        r.run([&](CSMBusController* bus) {
            CImageSensorIMX356A* s = CImageSensorIMX356A::IsAttached(bus, "IMX356A", nullptr, nullptr, 0, 0);
            ASSERT_NE(s, nullptr);
            s->ModuleInfoGet(nullptr);
            s->DbgLevelSet(10);
            ASSERT_EQ(s->ConfigSet(0), 0u);
            settle();
            const size_t before = r.chip.aux_requests();
            EXPECT_EQ(s->FullLinkTraining(), 0u);
            reads = r.chip.aux_requests() - before;
            settle();
            delete s;
        });
        EXPECT_EQ(reads, second ? 1u : 5u);
        EXPECT_EQ(r.chip.written_to(0x05D4), std::vector<uint8_t>{5});
        EXPECT_EQ(r.chip.written_to(0x0511).back(), 0x82);  // lane code 1
        EXPECT_EQ(Camera::count("IMX356A::FullLinkTraining: Swap Pol: 0x5,  Line: 467"), 1u);
        EXPECT_EQ(Camera::count("LPDP full link training passed!"), second ? 1u : 0u);
        EXPECT_EQ(Camera::count("LPDP full link training had failed: 0x7700"), second ? 0u : 1u);
    }
}

}  // namespace
}  // namespace camtest
