// The front end's register-level block drivers on the ISP window's
// storage: write and read DMA, gain/offset/clip, lens shading with its
// table window, and the sensor interface with its front-end pixel path.
#include <algorithm>
#include <cstring>
#include <vector>

#include "camera/foundation/device/system_configurator_ridez.h"
#include "framework/environment/environment.h"
#include "camera/foundation/services/host_metadata_service.h"
#include "camera/hardware/frontend/goc_lsc.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/frontend/sensor_interface.h"
#include "camera/hardware/frontend/side_band.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

// The block's storage is addressed by offsets from this base, while the drivers are built with
// absolute addresses. That is why the tests subtract kIsp before reading or poking a register.
constexpr uint64_t kIsp = sim::ZizazozBoard::kIspBase;
// Turns an absolute address into the pointer a driver's constructor takes. The tests only pass or
// compare these pointers and look at the registers through the board.
void* At(uint64_t a) { return reinterpret_cast<void*>(static_cast<uintptr_t>(a)); }
constexpr uint64_t kDmaW = 0x22BB10068ull, kDmaR = 0x22BB000E8ull;  // SIF 0's output and input DMA

TEST(FeDma, FormatWordTakesCompandByFormat) {
    struct Case {
        uint32_t format, pack, expand, before, after;
    };
    // The format goes to bit 8, the packing to bit 16 and the compand code to bits 18 and 19. The
    // same expand value can give different codes: with 1, format 1 gets code 3 and format 2 gets
    // code 1. Format 0 gets code 2, and the last row ends with its old 3 although its old format
    // byte is replaced.
    const Case cases[] = {
        {1, 0, 1, 0, 1u << 8 | 3u << 18},
        {2, 1, 1, 0, 2u << 8 | 1u << 16 | 1u << 18},
        {3, 0, 2, 3u << 18, 3u << 8 | 1u << 18},
        {0, 0, 0, 3u << 18, 1u << 19},
        {4, 0, 7, 3u << 18 | 0xFF00, 4u << 8 | 3u << 18},
    };
    for (const Case& k : cases) {
        Camera c;
        // Both drivers start from the same old word and must end with the same new one; only the
        // register differs, 0x10 in the write DMA and 0x0C in the read DMA.
        c.board.isp().poke(kDmaW - kIsp + 0x10, k.before);
        c.board.isp().poke(kDmaR - kIsp + 0x0C, k.before);
        c.run([&] {
            CDMADrvRidezDst w("w", nullptr, At(kDmaW), At(kDmaW + 0x8000));
            CDMADrvRidezSrc r("r", nullptr, At(kDmaR), At(kDmaR + 0x8000));
            w.ConfigFormat(k.format, k.pack, k.expand);
            r.ConfigFormat(k.format, k.pack, k.expand);
        });
        EXPECT_EQ(c.board.isp().reg(kDmaW - kIsp + 0x10), k.after) << k.format << "/" << k.expand;
        EXPECT_EQ(c.board.isp().reg(kDmaR - kIsp + 0x0C), k.after) << k.format << "/" << k.expand;
    }
}

TEST(FeDma, WriteDmaProgramsAddressStrideRegionAndCompression) {
    Camera c;
    sBTRect region{};
    uint8_t cmp = 0;
    // These old values are poked before the drivers run, so the checks can tell the bits that a
    // setter keeps from those it replaces.
    c.board.isp().poke(kDmaW - kIsp + 0x14, 0x15);         // low six bits kept
    c.board.isp().poke(kDmaW - kIsp + 0x18, 0xC000003Fu);  // bits 0-5, 30-31 kept
    c.board.isp().poke(kDmaW - kIsp + 0x54, 0xFFFFFFFFu);
    c.board.isp().poke(kDmaW - kIsp + 0x24, 0xFFFFFFFFu);  // bits 21-31 kept
    c.run([&] {
        CDMADrvRidezDst w("w", nullptr, At(kDmaW), At(kDmaW + 0x8000));
        CDMADrvRidezSrc r("r", nullptr, At(kDmaR), At(kDmaR + 0x8000));
        // The address loses its low six bits, 0x12345678 becoming 0x12345640, and the stride
        // 0x1284 becomes 0x1280; the old low bits stay in both registers. 0x2FFF is cut to 13
        // bits, 0x0FFF, and 7 goes to the high half.
        w.DMAConfig(0x12345678, 0x1284, 0x2FFF, 7);
        // The height is too large for its field: 0x4001 loses bit 14 and becomes 1, and RegionGet
        // must report that 1, not the value passed in.
        w.RegionSet(8, 2, 600, 0x4001);
        w.RegionGet(&region);
        w.CmpEnable(true);
        w.CmpEnableGet(&cmp);
        // 0x1000 + 0x1234 is 0x2234, rounded down to 0x2200 for the words at 0x3C and 0x44.
        // Another 0x100 gives the 0x2300 at 0x40. The last argument is stored shifted left by two.
        w.DMACmpConfig(0x1000, 0x1234, 0x100, 0x12345);
        w.PixelScaleOffsetConfig(0x13, 0x8001, true);
        w.CompandSet(true, true);
        w.DMASetDSId(0, 255);  // no configurator: stream id 0
        r.PixelScaleOffsetConfig(2, 0x40, false);
        r.CmpEnable(true);  // the read DMA has no compression
        // From here the read DMA's setters write 0x8000 further on, so the size and offset are
        // looked for in the second bank. The scale and offset set before this call stay in the
        // first.
        r.RegisterBankSelect(1);
        r.SrcSizeSet(640, 480);
        r.OffsetSet(3, 5);
    });
    const auto reg = [&](uint64_t a) { return c.board.isp().reg(a - kIsp); };
    EXPECT_EQ(reg(kDmaW + 0x14), 0x12345640u | 0x15);
    EXPECT_EQ(reg(kDmaW + 0x18), 0xC0001280u | 0x3F);
    EXPECT_EQ(reg(kDmaW + 0x1C), 0x00070FFFu);  // 13 bits each
    EXPECT_EQ(reg(kDmaW + 0x2C), 0x00020008u);
    EXPECT_EQ(reg(kDmaW + 0x30), 0x00010258u);
    EXPECT_EQ(region.width, 600u);
    EXPECT_EQ(region.height, 1u);
    EXPECT_EQ(cmp, 1u);
    EXPECT_EQ(reg(kDmaW + 0x00) & 1u, 1u);  // compression enables the DMA too
    EXPECT_EQ(reg(kDmaW + 0x3C), 0x2200u);
    EXPECT_EQ(reg(kDmaW + 0x44), 0x2200u);
    EXPECT_EQ(reg(kDmaW + 0x40), 0x2300u);
    EXPECT_EQ(reg(kDmaW + 0x54), 0xF0000000u);
    EXPECT_EQ(reg(kDmaW + 0x38), 0x12345u << 2);
    EXPECT_EQ(reg(kDmaW + 0x24), 0xFFE00000u | 0x138001u);
    EXPECT_EQ(reg(kDmaW + 0x10) >> 18 & 3u, 3u);
    EXPECT_EQ(reg(kDmaW + 0x00) >> 8 & 0xFFu, 0u);
    EXPECT_EQ(reg(kDmaR + 0x20), 0x20040u);
    EXPECT_EQ(reg(kDmaR + 0x00), 0u);
    EXPECT_EQ(reg(kDmaR + 0x8000 + 0x1C), 480u << 16 | 640u);
    EXPECT_EQ(reg(kDmaR + 0x8000 + 0x18), 5u << 16 | 3u);
}

TEST(FeDma, StreamIdsComeFromTheConfiguratorWithStreamOneInTurn) {
    Camera c;
    std::vector<uint32_t> ids;
    uint32_t stream2 = 0, given = 0;
    c.run([&] {
        auto* env = new CEnvironment("env", 64, true);
        env->BootArgsCopied(64);
        // The platform and the boot arguments are set before the configurator is made, and the
        // configurator before the first request, since without one the stream id is simply 0.
        FW_platformID = 0xE4;
        auto* sc = new CSystemConfiguratorRidez("MSCSysConfigurator", nullptr, false);
        CDMADrvRidezDst w("w", nullptr, At(kDmaW), At(kDmaW + 0x8000));
        // Stream 1 steps through ids 10, 11 and 12 and gives each twice, so a round takes six
        // calls. The seventh is there to show the return to 10.
        for (int i = 0; i < 7; ++i) {
            w.DMASetDSId(1, 255);
            ids.push_back((c.board.isp().reg(kDmaW - kIsp) >> 8) & 0xFF);
        }
        w.DMASetDSId(2, 255);
        stream2 = (c.board.isp().reg(kDmaW - kIsp) >> 8) & 0xFF;
        // 255 asks for the id to be looked up; another value, as here, is used as it is. The id
        // sits in bits 8 to 15 of the DMA's first word.
        w.DMASetDSId(3, 0x42);
        given = (c.board.isp().reg(kDmaW - kIsp) >> 8) & 0xFF;
        delete sc;
        delete env;
    });
    const auto& s1 = std::vector<uint32_t>{10, 10, 11, 11, 12, 12, 10};
    EXPECT_EQ(ids, s1);
    EXPECT_EQ(stream2, 4u);
    EXPECT_EQ(given, 0x42u);
}

// A host metadata record with its DMA section at `offset`: a count word,
// then sixteen 40-byte entries.
struct DmaEntry {
    // Repeats the layout of an entry in the record: 32 + 4 + 4 bytes. The size assertion below
    // catches padding or a changed field, and the tests copy entries out with memcpy because the
    // record is only a vector of bytes.
    char name[32];
    uint8_t valid, unpacked, format, bits;
    uint16_t width, height;
};
static_assert(sizeof(DmaEntry) == 40);

TEST(FeDma, DescribesItselfInTheNextEntryOnlyWhileEnabledAndOnlyInsideTheRecord) {
    Camera c;
    constexpr uint32_t kOffset = 400;
    // 400 + 4 + 640 makes 1044 bytes, exactly enough for sixteen entries. The entries start as
    // 0xAA, so a field the driver forgets to fill shows up; the part before them, with the count,
    // is zeroed next.
    std::vector<uint8_t> record(kOffset + 4 + 16 * 40, 0xAA);
    std::memset(record.data(), 0, kOffset + 4);
    // Byte 112 of the record holds the offset of the DMA section, which is where the driver finds
    // the count.
    std::memcpy(&record[112], &kOffset, 4);
    std::vector<uint8_t> shortRecord(kOffset + 100, 0);  // its section would pass its end
    std::memcpy(&shortRecord[112], &kOffset, 4);
    std::vector<uint8_t> odd(record.size(), 0);
    std::memcpy(&odd[112], &kOffset, 4);
    c.run([&] {
        CDMADrvRidezDst w("SifOut0", nullptr, At(kDmaW), At(kDmaW + 0x8000));
        CDMADrvRidezDst off("SifOut1", nullptr, At(kDmaW + 0x400), At(kDmaW + 0x8400));
        w.Config(640, 480, 2, 1, 0);
        w.DMAConfigInfoGet(0, record.data(), record.size());  // no service: nothing
        CHostMetaDataService s("HostMetaData", nullptr);
        w.Enable(true);
        // Has to run before the loop: if a disabled DMA did write, the first entry would carry the
        // name SifOut1 and the check on names would fail.
        off.DMAConfigInfoGet(0, record.data(), record.size());  // disabled: nothing
        // One call more than there are entries. The seventeenth would start at byte 1044, the end
        // of the vector, so it must write nothing and leave the count at 16.
        for (int i = 0; i < 17; ++i) w.DMAConfigInfoGet(0, record.data(), record.size());
        w.DMAConfigInfoGet(0, shortRecord.data(), shortRecord.size());
        w.ConfigFormat(0xFF, 0, 0);  // no such format: no bits, no stop
        w.DMAConfigInfoGet(1, odd.data(), odd.size());
    });
    uint32_t count;
    std::memcpy(&count, &record[kOffset], 4);
    EXPECT_EQ(count, 16u);
    for (int i = 0; i < 16; ++i) {
        DmaEntry e;
        std::memcpy(&e, &record[kOffset + 4 + 40 * i], sizeof e);
        EXPECT_STREQ(e.name, "SifOut0") << i;
        EXPECT_EQ(e.valid, 1u);
        EXPECT_EQ(e.unpacked, 1u);
        EXPECT_EQ(e.format, 2u);
        EXPECT_EQ(e.bits, 12u);
        EXPECT_EQ(e.width, 640u);
        EXPECT_EQ(e.height, 480u);
    }
    // The short record is 500 bytes long while its section would need 1044. Not even the count may
    // change, although the count itself would still fit.
    EXPECT_TRUE(std::all_of(shortRecord.begin() + kOffset, shortRecord.end(), [](uint8_t b) { return b == 0; }));
    DmaEntry e;
    std::memcpy(&e, &odd[kOffset + 4], sizeof e);
    EXPECT_EQ(e.format, 0xFFu);
    EXPECT_EQ(e.bits, 0u);
    EXPECT_EQ(e.unpacked, 0u);
}

TEST(GocLsc, RegionsAreMultiplesOfFourAndGridStepsFractions) {
    Camera c;
    sBTRect goc{}, lsc{};
    uint32_t lowCount = 0;
    constexpr uint64_t kGoc = kIsp + 0x120000, kLsc = kIsp + 0x130000, kTable = 0x22BB00224ull;
    c.board.isp().poke(0x120000 + 0x64 + 8, 0xFFC00123);
    c.run([&] {
        CGOCDrvRidez g("goc", nullptr, At(kGoc), At(kGoc + 0x8000));
        // Every value is rounded down to a multiple of four: 5 and 6 become 4, 101 and 102 become
        // 100. RegionGet answers the second word less the first, 100 - 4 = 96.
        g.RegionSet(5, 6, 101, 102);
        g.RegionGet(&goc);
        g.Enable(false);
        // The two limits have different widths. 0x3FFFF is cut to 17 bits, 0x1FFFF, and 0x1FFFF to
        // 16 bits, 0xFFFF. Channel 3 puts them 12 bytes into their tables.
        g.ClipsSet(3, 0x3FFFF, 0x1FFFF);
        // Reads the word poked above: the count of channel 2 is 0x123, and the ones in bits 22 to
        // 31 are not part of it.
        lowCount = g.GetLowCount(2);
        CLSCDrvRidez l("lsc", nullptr, At(kLsc), At(kLsc + 0x8000), At(kTable), At(kTable + 0x8000));
        // An interval of n means n + 1 pixels, and the step is stored as a fraction of 2^32. One
        // gives 2^32 / 2 = 0x80000000 and three gives 2^32 / 4 = 0x40000000.
        l.GridIntervalSet(1, 3, 99);
        l.ConfigFirstPix(6);  // two bits
        l.RegionSet(0, 0, 640, 480);
        l.RegionGet(&lsc);
        l.LSCTableSet(0x4000, 0x10100);
        // A first argument of 0 switches the table off, so the table's first word has seen 1 and
        // then 0.
        l.LSCTableSet(0, 0x100);
    });
    EXPECT_EQ(c.board.isp().reg(0x120000 + 0x0C), 4u << 16 | 4u);
    EXPECT_EQ(c.board.isp().reg(0x120000 + 0x10), 100u << 16 | 100u);
    EXPECT_EQ(goc.x, 4u);
    EXPECT_EQ(goc.width, 96u);
    EXPECT_EQ(goc.height, 96u);
    EXPECT_EQ(c.board.isp().reg(0x120000) & 1u, 1u);  // bypass when disabled
    EXPECT_EQ(c.board.isp().reg(0x120000 + 0x44 + 12), 0x1FFFFu);
    EXPECT_EQ(c.board.isp().reg(0x120000 + 0x54 + 12), 0xFFFFu);
    EXPECT_EQ(lowCount, 0x123u);
    EXPECT_EQ(c.board.isp().reg(0x130000 + 0x14), 2u);
    EXPECT_EQ(c.board.isp().reg(0x130000 + 0x18), 0x80000000u);
    EXPECT_EQ(c.board.isp().reg(0x130000 + 0x1C), 0x40000000u);
    EXPECT_EQ(lsc.width, 640u);
    EXPECT_EQ(c.board.isp().writes(kTable - kIsp), (std::vector<uint32_t>{1, 0}));  // enabled, then off
    EXPECT_EQ(c.board.isp().reg(kTable - kIsp + 0x14), 0x100u);
}

// The table window: the node before the first pixel to the node after the
// last, on the grid's odd or even nodes, from registers and from arguments.
TEST(GocLsc, TableWindowFromRegistersMatchesTheComputation) {
    Camera c;
    constexpr uint64_t kLsc = kIsp + 0x130000, kTable = 0x22BB00224ull;
    uint16_t w = 0, h = 0, x = 0, y = 0;
    c.run([&] {
        CLSCDrvRidez l("lsc", nullptr, At(kLsc), At(kLsc + 0x8000), At(kTable), At(kTable + 0x8000));
        l.GridIntervalSet(63, 47, 0);  // 64 and 48 pixels a cell
        l.GridSpacingSet(0, 0);
        l.GridOffsetSet(0, 0);
        l.RegionSet(0, 0, 640, 480);
        // Works from the registers, so the interval, spacing, offset and region must all be set
        // before it.
        l.LSCDMASizeConfig();
        // The same grid given as arguments: 2^32 / 64 is 1 << 26, and 2^32 / 48 is cut to
        // 89478485. Height and vertical start are checked only by comparing the two ways, while
        // width and horizontal start also have fixed answers.
        CLSCDrvRidez::GetLSCDMASetting(1u << 26, static_cast<uint32_t>((1ull << 32) / 48), 0, 0, 0, 0, 0, 0, 640, 480,
                                       &w, &h, &x, &y);
    });
    // 640 / 64 = 10 cells: nodes 0..9 and the guard nodes make 12.
    EXPECT_EQ(w, 12u);
    EXPECT_EQ(x, 0u);
    EXPECT_EQ(c.board.isp().reg(kTable - kIsp + 0x1C), uint32_t{h} << 16 | w);
    EXPECT_EQ(c.board.isp().reg(kTable - kIsp + 0x18), uint32_t{y} << 16 | x);
}

TEST(SensorInterface, WindowsFollowTheFirstPointersBank) {
    Camera c;
    uint32_t index = 9;
    void* in = nullptr;
    void* out = nullptr;
    bool invalidHasDma = true;
    c.run([&] {
        // The first pointer lies in the second bank and the second in the first. Interface 3 is
        // three steps of 0x10000 from 0x22B840000, and 0x8000 more selects the bank, so both of
        // its DMA windows must also lie 0x8000 up.
        CSensorInterfaceRidez s("sif3", nullptr, At(0x22B878000ull), At(0x22B870000ull));
        index = s.Index();
        in = s.InputDMAGet()->RegisterBaseGet();
        out = s.OutputDMAGet()->RegisterBaseGet();
        CSensorInterfaceRidez bad("bad", nullptr, At(0x22B841000ull), At(0x22B849000ull));
        invalidHasDma = bad.InputDMAGet() != nullptr;
    });
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(in, At(0x22BB081C0ull));
    // The output DMAs are 0xE0 apart, and three steps make the 0x2A0. The input DMAs are 0x48
    // apart, so the input window is 0xD8 past the first one.
    EXPECT_EQ(out, At(0x22BB10068ull + 0x2A0 + 0x8000));
    EXPECT_FALSE(invalidHasDma);
    EXPECT_EQ(Camera::count("invalid sensor interface baseAddr"), 1u);
}

TEST(SensorInterface, FormatCodesBandwidthAndInput) {
    Camera c;
    std::vector<uint32_t> codes;
    // The second argument of InputSet is the address of these words. Only word 5 is set, and the
    // input register must then read 2 although the first argument is 0.
    uint32_t port1[8] = {0, 0, 0, 0, 0, 1, 0, 0};
    c.run([&] {
        CSensorInterfaceRidez s("sif0", nullptr, At(0x22B840000ull), At(0x22B848000ull));
        for (uint32_t f : {0u, 1u, 2u, 3u, 15u, 16u}) {
            s.Config(640, 480, f);
            codes.push_back((c.board.isp().reg(0x40034) >> 8) & 0xF);
        }
        // Both figures are rounded up, as dividing by 100 would give: 101 becomes 2 and 250
        // becomes 3, the second stored from bit 8.
        s.UpdateBandwidth(101, 250);
        s.InputSet(0, reinterpret_cast<uintptr_t>(port1));
        s.SifrSplitConfig(true, 0x4123);
        // Bank 1 adds 0x8000 and index 2 adds 8 bytes. The line, 100, goes to the high half and
        // the enable to bit 0.
        s.DMALineIRQConfig(1, 2, 100, true);
        s.DMALineIRQConfig(2, 2, 100, true);  // no such bank: nothing
    });
    EXPECT_EQ(codes, (std::vector<uint32_t>{0, 1, 2, 3, 4, 1}));
    EXPECT_EQ(c.board.isp().reg(0x40038), 480u << 16 | 640u);
    EXPECT_EQ(c.board.isp().reg(0x40030), 2u | 3u << 8);
    EXPECT_EQ(c.board.isp().reg(0x40008), 2u);
    EXPECT_EQ(c.board.isp().reg(0x40000) >> 16 & 1u, 1u);
    EXPECT_EQ(c.board.isp().reg(0x40004), 0x0123u);
    EXPECT_EQ(c.board.isp().reg(0x31842C + 8), 100u << 16 | 1u);
    EXPECT_EQ(c.board.isp().writes(0x31042C + 8).size(), 0u);
}

// The front-end pixel path: binning and packing share bit 0; with dual-bank
// writing the other bank gets the same words; ThumbConfig clears bit 0 in
// both banks always.
TEST(SensorInterface, PixelPathWritesFollowTheDualBankFlag) {
    Camera c;
    constexpr uint64_t P = 0x90000, Q = 0x98000;
    uint32_t binned = 0, unbinned = 0, packed = 0;
    uint16_t low[4] = {1, 2, 3, 4}, high[4] = {5, 6, 7, 8};
    c.run([&] {
        CSensorInterfaceRidez s("sif0", nullptr, At(0x22B840000ull), At(0x22B848000ull));
        s.Crop(1, 2, 3, 4);  // no path attached: nothing
        s.AttachFEP(0);
        s.BinConfig(false, 0, 0);
        // Bit 0 changes several times in this run, so the word is copied after each step; the
        // register read at the end shows only the last state.
        unbinned = c.board.isp().reg(P);
        s.BinConfig(true, 320, 240);
        binned = c.board.isp().reg(P);
        // Sets bit 0 again, which BinConfig had just cleared for binning, so the order of the two
        // calls decides how the bit ends up.
        s.SifDMAPacked(true);
        packed = c.board.isp().reg(P);
        // The flag is on for one Crop only. That call must reach both banks, and the writes after
        // the flag is off must leave the second bank alone, apart from the one clear by
        // ThumbConfig.
        s.EnableFEPDualBankWr(true);
        s.Crop(8, 16, 320, 240);
        s.EnableFEPDualBankWr(false);
        s.ThumbConfig(true, 10, 20, 30, 40, false);
        s.PreClipSet(low, high, 0, 0x7FFF);
        s.Enable(true, false);
        s.DettachFEP();
    });
    EXPECT_EQ(unbinned & 0x1Du, 0x1u);
    EXPECT_EQ(binned & 0x1Du, 0xCu);
    EXPECT_EQ(c.board.isp().reg(P + 0xD8), 240u << 16 | 320u);
    EXPECT_EQ(packed & 1u, 1u);
    // A single entry also proves that the Crop made before the path was attached wrote nothing.
    EXPECT_EQ(c.board.isp().writes(P + 0x08), (std::vector<uint32_t>{16u << 16 | 8u}));
    EXPECT_EQ(c.board.isp().writes(Q + 0x08), (std::vector<uint32_t>{16u << 16 | 8u}));
    EXPECT_EQ(c.board.isp().reg(Q + 0x0C), 240u << 16 | 320u);
    EXPECT_EQ(c.board.isp().reg(P) & 1u, 0u);
    EXPECT_EQ(c.board.isp().writes(Q).size(), 1u);  // the thumbnail's clear only
    EXPECT_EQ(c.board.isp().reg(P + 0x100), 0x601u);
    EXPECT_EQ(c.board.isp().reg(P + 0x104), 20u << 16 | 10u);
    EXPECT_TRUE(c.board.isp().writes(P + 0x118).empty());
    EXPECT_EQ(c.board.isp().reg(P + 0x138), 0x3FFFu);
    EXPECT_EQ(c.board.isp().reg(P) >> 6 & 1u, 1u);
    EXPECT_EQ(c.board.isp().reg(0x40000) & 1u, 1u);
}

TEST(SideBand, InputRoutesSelectsAndReportsBusy) {
    Camera c;
    constexpr uint64_t kIn2 = 0xD4000 + 0x20000, kGo2 = 0x690 + 8;
    uint32_t busy = 9, idle = 9, maskedEnable = 1;
    c.board.isp().poke(kGo2, 0x31);
    c.board.isp().poke(kIn2 + 0x04 + 8, 0xFFFFC002);  // bit 1 and bits 14..31 kept
    c.run([&] {
        // Made before the side-band drivers and deleted after their last use, because enabling one
        // of them unmasks its interrupt source through this driver.
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        CSideBandInDrvRidez in("SideBandIn", nullptr, 2);
        // The id goes to bit 6 and the last argument is cut to three bits at bit 3: 0x2B << 6 is
        // 0xAC0 and 7 << 3 is 0x38. The flag lands in bit 2 here, while after SpecialFn the next
        // call puts it in bit 0, so the order of the three calls matters.
        in.StreamIDSelect(true, 2, 0x2B, 0xFFFFFFFF);
        in.SpecialFn(0, 0, 0, 0);
        in.StreamIDSelect(true, 3, 0x11, 4);
        in.Destination(3);
        // Destination has already written the go word with bit 0 clear, 0xB0; Go repeats it with
        // bit 0 set, 0xB1. Writing the routing first means the go finds it in place.
        in.Go();
        c.board.isp().poke(kGo2 + 0x14, 1);
        busy = in.IsBusy();
        c.board.isp().poke(kGo2 + 0x14, 0);
        idle = in.IsBusy();
        in.Enable(true);
        in.Enable(false);
        maskedEnable = c.board.isp().reg(0x80C - 4) & 0x3FF;
        // The inputs are 0 to 4. The go word of an input 5 would be 0x690 + 20, which is the word
        // where input 0 reports busy.
        CSideBandInDrvRidez none("SideBandIn", nullptr, 5);
        none.Go();
        CSideBandInDrvRidez last("SideBandIn", nullptr, 4);
        last.Go();
        delete drv;
    });
    EXPECT_EQ(c.board.isp().reg(kIn2 + 0x04 + 8), 0xFFFFC002u | 0x2Bu << 6 | 0x38u | 1u << 2);
    EXPECT_EQ(c.board.isp().reg(kIn2 + 0x04 + 12), 0x11u << 6 | 4u << 3 | 1u);  // stream flag now 0
    EXPECT_EQ(c.board.isp().writes(kGo2), (std::vector<uint32_t>{0xB0, 0xB1}));
    EXPECT_EQ(c.board.isp().writes(0x690 + 16), (std::vector<uint32_t>{1}));  // input 4
    EXPECT_EQ(busy, 1u);
    EXPECT_EQ(idle, 0u);
    EXPECT_EQ(Camera::count("WRN: CSideBandInDrvRidez BUSY!"), 1u);
    EXPECT_EQ(c.board.isp().reg(kIn2) & 1u, 1u);
    EXPECT_EQ(maskedEnable, 0u);  // source 12 masked again
}

TEST(SideBand, EachOutputHasItsOwnDmaWindow) {
    Camera c;
    // The first four windows are 0xE0 apart but the last is only 0x78 after the fourth, so no
    // single step gives all five addresses. Every output gets its own buffer address, which shows
    // a write that lands in the wrong window.
    constexpr uint64_t kDma[5] = {0x3100F8, 0x3101D8, 0x3102B8, 0x310398, 0x310410};
    c.run([&] {
        for (uint32_t i = 0; i < 5; ++i) {
            CSideBandOutDrvRidez out("SideBandOut", nullptr, i);
            out.OutputDMAConfig(0x0D000000 + 0x1000 * i, 64);
        }
    });
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(c.board.isp().reg(kDma[i] + 0x10), 0x0D000000u + 0x1000 * i) << i;
}

TEST(SideBand, OutputProgramsSizeBandwidthLatencyAndDma) {
    Camera c;
    constexpr uint64_t kOut1 = 0xD0000 + 0x10000, kDma1 = 0x3100F8 + 0xE0;
    uint64_t code = 0;
    uint32_t enabled = 0;
    // Each time code takes two words, the low one first, so output 1 is 8 bytes on. TimeCodeGet
    // has to join them as high then low.
    c.board.isp().poke(0x124 + 8, 0x89ABCDEF);
    c.board.isp().poke(0x128 + 8, 0x01234567);
    c.board.isp().poke(kOut1, 0x3FF);
    c.run([&] {
        CConfigDrv* drv = CConfigDrv::Instance(nullptr);
        CSideBandOutDrvRidez out("SideBandOut", nullptr, 1);
        out.Reset();
        // The size is stored in units of 16 bytes: 0x12345 becomes 0x1234, with the remainder
        // dropped.
        out.StreamSize(0x12345);
        // The first figure is cut to seven bits, 0x85 becoming 5, and the second goes to bit 8,
        // giving 0x0305.
        out.UpdateBandwidth(0x85, 3);
        out.SetLatencyToleranceFactor(3);
        // The length is stored in units of 8 bytes, so 4096 becomes 512.
        out.OutputDMAConfig(0x0D000040, 4096);
        out.OutputDMAEnable(true);
        out.Enable(true);
        // Has to be read before Enable(false) below, which takes the interrupt source away again.
        enabled = c.board.isp().reg(0x82C - 4) & 0x1F;
        code = CSideBandOutDrvRidez::TimeCodeGet(1);
        out.SetLatencyToleranceFactor(0);
        out.Enable(false);
        delete drv;
    });
    EXPECT_EQ(c.board.isp().reg(kOut1), 0x1FFu);
    EXPECT_EQ(c.board.isp().reg(kOut1 + 0x2C), 0x1234u);
    EXPECT_EQ(c.board.isp().reg(kOut1 + 0x28), 0x0305u);
    EXPECT_EQ(c.board.isp().writes(kOut1 + 0x10), (std::vector<uint32_t>{0x5555, 0}));
    EXPECT_EQ(c.board.isp().reg(kDma1 + 0x10), 0x0D000040u);
    EXPECT_EQ(c.board.isp().reg(kDma1 + 0x14), 512u);
    // The DMA has its own enable: it is still on after the output itself was disabled.
    EXPECT_EQ(c.board.isp().reg(kDma1) & 1u, 1u);
    EXPECT_EQ(enabled, 0x1Fu);  // source 11
    EXPECT_EQ(code, 0x0123456789ABCDEFull);
}

}  // namespace
}  // namespace camtest
