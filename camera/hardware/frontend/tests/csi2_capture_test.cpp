// The CSI-2 port against the simulated port and sensor: the D-PHY's test
// writes and range codes, the controller's format and size, the port's
// interrupt with its error count; then frames from the sensor through
// port 0 into sensor interface 0, its output DMA and the configuration
// driver's interrupt sources.
#include <string.h>

#include <vector>

#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/frontend/mipi_csi2.h"
#include "camera/hardware/frontend/sensor_interface.h"
#include "camera/tests/camera_rig.h"
#include "ziv/vm.h"

namespace camtest {
namespace {

void* At(uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }

// A frame buffer in DRAM, mapped at its own address.
constexpr uint64_t kFrameBuffer = 0x0D000000ull, kFrameBytes = 0x100000;
uint8_t* MapFrameBuffer() {
    const uint64_t page = ZIV_mmu_page_for_address(kFrameBuffer);
    if (ZIV_mmu_virt_to_phys(page) == ~0ull)
        ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(kFrameBytes), ZIV_VM_ATTR_IMAGE_DATA);
    return static_cast<uint8_t*>(At(kFrameBuffer));
}

CMipiCsi2_Ridez* Port0() {
    return new CMipiCsi2_Ridez("CamMipi", nullptr, At(CMipiCsi2_Ridez::kPhy0), At(CMipiCsi2_Ridez::kCtrl0),
                               CMipiCsi2_Ridez::kLine0);
}

TEST(MipiCsi2, RangeCodesCoverEachRateBand) {
    const struct {
        uint64_t rate;
        uint32_t code;
    } cases[] = {{1500000000, 44}, {89999999, 0},  {4000000000ull, 15}, {90000000, 16},
                 {399999999, 53},  {400000000, 5}, {1999999999, 63},    {204999999, 50}};
    for (const auto& k : cases) EXPECT_EQ(CMipiCsi2_Ridez::RangeCode(k.rate), k.code) << k.rate;
}

// Every rate from 0 to 2.1 Gbit/s in 1 Mbit/s steps (and one below each
// step) gives the code the simulated PHY expects for it.
TEST(MipiCsi2, RangeCodesAgreeWithThePhyAcrossTheRates) {
    uint32_t wrong = 0, first = 0;
    for (uint64_t mbps = 0; mbps <= 2100; ++mbps)
        for (uint64_t rate : {mbps * 1000000, mbps * 1000000 + 999999}) {
            if (CMipiCsi2_Ridez::RangeCode(rate) == sim::Csi2Port::range_code(rate)) continue;
            if (!wrong++) first = static_cast<uint32_t>(mbps);
        }
    EXPECT_EQ(wrong, 0u) << "first at " << first << " Mbit/s";
}

TEST(MipiCsi2, DphyControlWritesTheRangeAndTheFixedSettings) {
    Camera c;
    uint32_t version = 0;
    c.board.csi_phy().poke(0x00, 0x1234);
    c.run([&] {
        CMipiCsi2_Ridez* p = Port0();
        p->DphyControl(true, eCSI2Lanes2, 0, 400000000);
        p->DphyPolarityControlData(3);
        p->DphyPolarityControlClock(false);
        p->DataFormatSet(6);
        p->ResolSet(640, 0x4000 | 480);
        version = p->VersionGet();
        delete p;
    });
    using W = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(c.board.csi(0).test_writes(), (W{{0x002, 5},
                                               {0x001, 0x20},
                                               {0x0E0, 0x88},
                                               {0x0E1, 0x01},
                                               {0x607, 0x3F},
                                               {0x807, 0x3F},
                                               {0x507, 1},
                                               {0x707, 1}}));
    EXPECT_EQ(c.board.csi(0).phy(0x04), 1u);
    EXPECT_EQ(c.board.csi(0).ctrl(0x28) & 0xFF, 8u);
    EXPECT_EQ(c.board.csi(0).ctrl(0x64), 0x100000u);
    EXPECT_EQ(c.board.csi(0).ctrl(0x30), 480u << 16 | 640u);
    EXPECT_EQ(version, 0x1234u);
}

TEST(MipiCsi2, InterruptCountsErrorsAndHandsEveryStatusToTheCallback) {
    struct Case {
        uint32_t status, error, errors;
    };
    const Case cases[] = {{1u << 10, 0x20, 1}, {1u << 10, 0, 0}, {1u << 0, 0, 1}, {1u << 12, 0x40, 0}};
    for (const Case& k : cases) {
        Camera c;
        static std::vector<uint32_t> seen;
        seen.clear();
        uint32_t errors = 9, statusAfter = 9;
        c.run([&] {
            CMipiCsi2_Ridez* p = Port0();
            p->InstallCallback([](void*, uint32_t, uint32_t status) { seen.push_back(status); }, nullptr);
            p->InterruptEnable(0);
            c.board.csi(0).inject(k.status, k.error);
            ZIV_scheduler_pause(100);
            errors = p->ErrorCountGet();
            statusAfter = c.board.csi(0).ctrl(0x0C);
            delete p;
        });
        EXPECT_EQ(seen, (std::vector<uint32_t>{k.status})) << k.status;
        EXPECT_EQ(errors, k.errors) << k.status;
        EXPECT_EQ(statusAfter, 0u);
    }
}

TEST(MipiCsi2, AnUnknownWindowTouchesNothing) {
    Camera c;
    c.run([&] {
        CMipiCsi2_Ridez p("Bad", nullptr, At(0x22C114800ull), At(CMipiCsi2_Ridez::kCtrl0), 22);
        p.OnOff(true);
        p.DphyControl(true, eCSI2Lanes2, 0, 400000000);
    });
    EXPECT_EQ(Camera::count("illegal baseAddr"), 1u);
    EXPECT_TRUE(c.board.csi(0).test_writes().empty());
    EXPECT_EQ(c.board.csi(0).ctrl(0x00), 0u);
}

// One armed frame: sync at the first line, frame done after the last, the
// region in DRAM, then DMA done and source done; the next frame, not armed,
// reports so. A PHY set for another lane count passes no frame.
struct Capture {
    std::vector<uint32_t> sif, done;
    uint32_t pixel0 = 0xFFFF, pixel1 = 0, last = 0;
};

Capture RunCapture(Camera& c, eCSO2LaneCnt lanes) {
    Capture out;
    static Capture* rec;
    rec = &out;
    c.run(
        [&] {
            auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
            CMipiCsi2_Ridez* port = Port0();
            CSensorInterfaceRidez sif("Sif0", nullptr, At(0x22B840000ull), At(0x22B848000ull));
            constexpr uint32_t kW = 640, kH = 480, kStride = 2 * kW;
            uint8_t* frame = MapFrameBuffer();
            const uint64_t pa = kFrameBuffer;
            memset(frame, 0xEE, kStride * kH);
            drv->InterruptRegister(
                2, [](void*, uint32_t bits, uint32_t) { rec->sif.push_back(bits); }, nullptr);
            drv->InterruptRegister(
                61, [](void*, uint32_t bits, uint32_t) { rec->done.push_back(bits); }, nullptr);
            drv->Unmask(2);
            drv->Unmask(61);
            port->DphyControl(true, lanes, 0, 400000000);
            port->DataFormatSet(1);
            port->ResolSet(kW, kH);
            port->InterruptEnable(0);
            port->OnOff(true);
            sif.Config(kW, kH, 1);
            sif.InputSet(2, 0);  // CSI-2 port 1 first: no frames
            sif.InputSet(0, 0);
            sif.Enable(true, false);
            CDMADrv* dma = sif.OutputDMAGet();
            dma->Config(kW, kH, 1, 1, 0);
            dma->DMAConfigBaseStride(pa, kStride);
            dma->Enable(true);
            drv->SourceGo(0, 0, 255);
            c.board.csi_sensor().start();
            ZIV_scheduler_pause(80000);  // one frame and the next's start
            c.board.csi_sensor().stop();
            out.pixel0 = frame[0] | frame[1] << 8;
            out.pixel1 = frame[2] | frame[3] << 8;
            out.last = frame[kStride * (kH - 1) + kStride - 2] | frame[kStride * (kH - 1) + kStride - 1] << 8;
            delete port;
            delete drv;
        },
        400000);
    return out;
}

TEST(MipiCsi2, FramesFromTheSensorReachTheSensorInterfaceAndItsDma) {
    Camera c;
    const Capture got = RunCapture(c, eCSI2Lanes2);
    // The armed frame's sync rises and falls; the next one's does too, with
    // the mark of a frame that began unarmed.
    EXPECT_EQ(got.sif, (std::vector<uint32_t>{1u << 2, 1u << 3, 1u << 2 | 1u << 8, 1u << 3}));
    EXPECT_EQ(got.done, (std::vector<uint32_t>{1u}));
    EXPECT_EQ(got.pixel0, 0u);  // the frame's number
    EXPECT_EQ(got.pixel1, 1u);  // the ramp
    EXPECT_EQ(got.last, (639u + 479u) & 0x3FF);
    EXPECT_EQ(c.board.csi(0).passed(), 2u);
    EXPECT_EQ(c.board.sifs().frames_written(0), 1u);
}

TEST(MipiCsi2, AWrongLaneCountPassesNoFrame) {
    Camera c;
    const Capture got = RunCapture(c, eCSI2Lanes4);
    EXPECT_TRUE(got.sif.empty());
    EXPECT_EQ(c.board.csi(0).passed(), 0u);
    EXPECT_EQ(c.board.csi(0).dropped(), 2u);
}

}  // namespace
}  // namespace camtest
