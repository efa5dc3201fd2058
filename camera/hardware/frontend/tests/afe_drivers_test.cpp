// The AF-processing block's drivers on the ISP window's storage: pattern
// positions and black level of the PDP block, what Setup copies from the
// record and when it lets the engine's DMA run, and the pass-through.
#include <string.h>

#include <memory>
#include <vector>

#include "camera/hardware/frontend/afe_drivers.h"
#include "camera/hardware/frontend/goc_lsc.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/host_region.h"
#include "framework/buffers/buffer.h"

namespace camtest {
namespace {

constexpr uint64_t kIsp = sim::ZizazozBoard::kIspBase;
constexpr uint64_t kProc0 = 0x22B960000ull - kIsp, kProc1Bank1 = 0x22B978000ull - kIsp;
constexpr uint64_t kPdp = 0x54, kGoc = 0x148, kAfe = 0x1D0;
constexpr uint64_t kDma0 = 0x22BB10910ull - kIsp, kDma1Bank1 = 0x22BB10C34ull + 0x8000 - kIsp;

// The block's table ports (PDP, extraction, engine gain) of unit 0, bank 0.
constexpr unsigned kPdpTable = 24, kFpxTable = 25, kGainTable = 26;
uint64_t dataWrites(Camera& c, unsigned table) { return c.board.table_ports().data_writes(0, table); }

std::unique_ptr<PDAF::ISP::AFEProc> record() {
    auto p = std::make_unique<PDAF::ISP::AFEProc>();
    memset(p.get(), 0, sizeof *p);
    return p;
}

TEST(AfeDrivers, PatternPositionsMoveAndWrapAtThirteenBitsAndBlackLevelIsSeventeen) {
    Camera c;
    auto p = std::make_unique<PDAF::ISP::PDP>();
    for (uint32_t i = 0; i < 1214; ++i) p->w[i] = i;
    p->w[1179] = 0xE000E000u | 0x1FFE << 16 | 0x1FFF;  // both at the top of 13 bits, neighbours set
    p->w[1180] = 10 | 20 << 16;
    c.run([&] {
        CPDPDrvRidez d("pdp", nullptr, reinterpret_cast<void*>(kIsp + kProc0 + kPdp));
        d.PDPSetParams(*p, 3, 2);
        d.PDPSetBlackLevel(64);
    });
    const uint64_t b = kProc0 + kPdp;
    EXPECT_EQ(c.board.isp().reg(b + 0x64), 0xE000E000u | 2u);
    EXPECT_EQ(c.board.isp().reg(b + 0x68), 13u | 22u << 16);
    EXPECT_EQ(c.board.isp().reg(b + 0x24), 1163u);
    EXPECT_EQ(c.board.isp().reg(b + 0xA4 + 4 * 15), 1210u);
    EXPECT_EQ(c.board.isp().reg(b + 0x1C), 1161u);
    EXPECT_EQ(c.board.isp().reg(b + 0xEC), 1213u);
    EXPECT_EQ(c.board.isp().reg(b + 0x04), 0x1FFC0u);  // -64 in 17 bits, after parameter word 1
    EXPECT_EQ(c.board.isp().reg(b + 0x08), 0x40u);
    EXPECT_EQ(dataWrites(c, kPdpTable), 4u * 289);
}

// PDPSet keeps the generator's record for the sensor and programs it
// unmoved: a sensor without phase detection gives the bypassed head words.
TEST(AfeDrivers, PdpSetProgramsTheGeneratorsRecordUnmoved) {
    Camera c;
    auto expect = std::make_unique<PDAF::ISP::PDP>();
    memset(expect.get(), 0, sizeof *expect);
    PDAF::Sensor sensor = {};
    PDAF::ISP::PDP::Input in = {};
    in.black = 64;
    expect->Gen(sensor, in);
    uint32_t kept0 = 0;
    c.run([&] {
        CPDPDrvRidez d("pdp", nullptr, reinterpret_cast<void*>(kIsp + kProc0 + kPdp));
        d.PDPSet(sensor, in);
        kept0 = d.Record()->w[0];
    });
    const uint64_t b = kProc0 + kPdp;
    EXPECT_EQ(kept0, expect->w[0]);
    EXPECT_EQ(c.board.isp().reg(b + 0x00), expect->w[0]);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(c.board.isp().reg(b + 0x04 + 4 * i), expect->w[1 + i]) << i;
    EXPECT_EQ(c.board.isp().reg(b + 0x64), expect->w[1179]) << "no pattern moved";
    EXPECT_EQ(dataWrites(c, kPdpTable), 4u * 289);
}

struct SetupResult {
    bool dma = true;
    uint32_t enable = 0, size = 0, address = 0, payload = 0, control = 0, crop[5] = {};
    uint64_t fpxWords = 0, gainWords = 0;
};

// Setup on unit 0, bank 0 with a buffer of `capacity` bytes in host memory
// at `at` in the shared region.
SetupResult setup(const PDAF::ISP::AFEProc& p, uint32_t capacity, bool loadTables, uint64_t at = 0x1000) {
    Camera c;
    SetupResult r;
    c.board.isp().poke(kDma0 + 0x10, 0x3F);  // the address register's low bits stay
    c.run([&] {
        mapShared();
        CAFEProcDrvRidez d("AfeProc", nullptr, 0, 0);
        CBuffer out(nullptr, false);
        const void* a[1] = {reinterpret_cast<void*>(kShared + at)};
        const unsigned long sizes[1] = {capacity}, strides[1] = {0};
        out.Assign(0, 1, a, sizes, strides);
        d.Setup(p, capacity ? &out : nullptr, r.dma, loadTables);
        r.payload = out.BlockPayload(0);
    });
    r.enable = c.board.isp().reg(kDma0);
    r.size = c.board.isp().reg(kDma0 + 0x14);
    r.address = c.board.isp().reg(kDma0 + 0x10);
    r.control = c.board.isp().reg(kProc0 + kAfe);
    r.fpxWords = dataWrites(c, kFpxTable);
    r.gainWords = dataWrites(c, kGainTable);
    for (uint32_t i = 0; i < 5; ++i) r.crop[i] = c.board.isp().reg(kProc0 + 0x38 + 4 * i);
    return r;
}

TEST(AfeDrivers, SetupRunsTheEngineDmaOnlyIntoABufferThatHoldsTheRecordsSize) {
    auto p = record();
    p->GenDefault(1, 640, 480, 8, 4, 320, 240, 64, 4096);
    p->afe.w[0] = 1;  // horizontal stream
    p->afe.w[PDAF::ISP::AFE::kDmaSize] = 4800;
    const SetupResult big = setup(*p, 4800, false), small = setup(*p, 4784, false), none = setup(*p, 0, false);
    // The address register drops the low six bits: elsewhere is refused.
    const SetupResult misaligned = setup(*p, 4800, false, 0x1008);
    EXPECT_TRUE(big.dma);
    EXPECT_EQ(big.enable & 1, 1u);
    EXPECT_EQ(big.size, 1200u);
    EXPECT_EQ(big.address, static_cast<uint32_t>(kShared + 0x1000) | 0x3F);
    EXPECT_EQ(big.payload, 4800u);
    EXPECT_EQ(big.control & 1, 0u);  // engine enabled
    EXPECT_EQ(big.gainWords, 65u);
    for (const SetupResult& r : {small, none, misaligned}) {
        EXPECT_FALSE(r.dma);
        EXPECT_EQ(r.enable & 1, 0u);
        EXPECT_EQ(r.size, 0u);
        EXPECT_EQ(r.address, 0x3Fu);
    }
    EXPECT_EQ(small.payload, 0u);
    // Crop source size, then x, width, y, height of the record's head.
    EXPECT_EQ(big.crop[0], 640u | 480u << 16);
    EXPECT_EQ(big.crop[1], 8u);
    EXPECT_EQ(big.crop[2], 320u);
    EXPECT_EQ(big.crop[3], 4u);
    EXPECT_EQ(big.crop[4], 240u);
}

TEST(AfeDrivers, ExtractionTablesLoadOnlyWhenAsked) {
    auto p = record();
    p->GenDefault(0, 640, 480, 0, 0, 640, 480, 0, 4096);
    p->fpx.w[0] = 1;
    const SetupResult loaded = setup(*p, 0, true), kept = setup(*p, 0, false);
    EXPECT_EQ(loaded.fpxWords, 16u * 81);
    EXPECT_EQ(kept.fpxWords, 0u);
    EXPECT_EQ(loaded.control & 0x5u, 0x4u);  // extraction on, not bypassed
    EXPECT_FALSE(loaded.dma);
}

TEST(AfeDrivers, BypassPassesTheInputThroughAHundredTwentyEightBySixtyFourCrop) {
    Camera c;
    c.board.isp().poke(kDma1Bank1, 1);
    c.board.isp().poke(kDma1Bank1 + 0x14, 99);
    c.board.isp().poke(kProc1Bank1 + kAfe, 0x03C00006u);  // engine mode, extraction and correction on
    c.board.isp().poke(kProc1Bank1 + kAfe + 0x1C8, 0xFFFFFFFFu);
    sBTRect goc = {};
    c.run([&] {
        CAFEProcDrvRidez d("AfeProc", nullptr, 1, 1);
        d.Bypass(2, 1920, 1080);
        d.GOC()->RegionGet(&goc);
    });
    const auto reg = [&](uint64_t o) { return c.board.isp().reg(kProc1Bank1 + o); };
    EXPECT_EQ(reg(0x00) & 3, 2u);
    EXPECT_EQ(reg(0x04), 1920u | 1080u << 16);
    EXPECT_EQ(reg(0x38), 1920u | 1080u << 16);
    EXPECT_EQ(reg(0x3C), 0u);
    EXPECT_EQ(reg(0x40), 128u);
    EXPECT_EQ(reg(0x44), 0u);
    EXPECT_EQ(reg(0x48), 64u);
    EXPECT_EQ(reg(0x4C) & 1, 1u);
    EXPECT_EQ(reg(kPdp) & 1, 1u);
    EXPECT_EQ(reg(kGoc) & 1, 1u);  // gain/offset/clip bypassed
    EXPECT_EQ(goc.width, 128u);
    EXPECT_EQ(goc.height, 64u);
    EXPECT_EQ(reg(kAfe), 0x03000003u);  // disabled; extraction, correction and the streams off
    EXPECT_EQ(reg(kAfe + 0x1C8), 0xE000E000u);
    EXPECT_EQ(c.board.isp().reg(kDma1Bank1) & 1, 0u);
    EXPECT_EQ(c.board.isp().reg(kDma1Bank1 + 0x14), 0u);
}

TEST(AfeDrivers, AnotherBankHasNoOutputDma) {
    Camera c;
    c.board.isp().poke(kDma0, 1);
    c.run([&] {
        CAFEProcDrvRidez d("AfeProc", nullptr, 0, 2);
        d.AFEDMAEnable(false);
        d.AFEDMASetByteSize(64);
    });
    EXPECT_EQ(c.board.isp().reg(kDma0), 1u);
}

}  // namespace
}  // namespace camtest
