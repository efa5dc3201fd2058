// The IMX353 and IMX356 drivers against the family's chip model at 0x20:
// the probe, the link-rate requests, the modes and their margins, the
// readout window and the thumbnails.
#include <string.h>

#include <algorithm>
#include <vector>

#include "camera/sensors/imx343/image_sensor_imx356.h"
#include "camera/sensors/tests/sensor_rig.h"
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
    const Case cases[] = {{0x56, 2 << 2, 0, true},     {0x56, 0, 0x356, true}, {0x53, 3 << 2, 0, true},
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
    const Case cases[] = {{4097, 0, 4097}, {4096, 1, 0}, {4, 1, 0}, {2, 0, 30020}, {0x8000, 0, 0x8000}, {0xFFFE, 0, 0xFFFE}};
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
    }
    Camera c;
    Rig r(c);
    withProbed(r, [&](Sensor& s) { EXPECT_EQ(s.FineIntegration(10), 0u); });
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

}  // namespace
}  // namespace camtest
