// The back-end scaler driver on a shadow image: DDA steps rounded and held
// at 4.0, horizontal coefficients written only for a new set (until a
// reset), the reset image from zero and all-ones registers, the warp
// set-up's fields, the input-source table, the pyramid's fields, the
// refused scaler indices and the microcontrollers loaded by the first
// driver and stopped by the last.
#include "camera/hardware/engine/driver/Ridez/bes_proc_drv.h"

#include "camera/foundation/parammaths/scaler_taps.h"
#include "camera/hardware/engine/logical_dma.h"
#include "camera/hardware/engine/reg_layout.h"
#include "camera/hardware/engine/tests/engine_rig.h"

namespace camtest {
namespace {

using Bes = CISPBESProcDrvRidez;

// A 1920 x 1080 output of the given input on scaler s, coefficients on.
void Size(Bes& b, uint16_t inW, uint16_t inH, uint16_t outW, uint16_t outH, uint8_t s, uint32_t dma = 20) {
    // The one dimension pair given here drives both steps; the two trailing zeros are the extra
    // width and height, so the output size reaches the registers without additions.
    b.SetOutputPictureSizeFormat(inW, inH, outW, outH, 0, 4, 0, 0, s, true, 0, dma, false, 0, 0);
}

// Every case runs on both scalers and both axes, so one table of ratios checks four step registers
// per row.
TEST(BesProcDriver, DdaStepsAreRoundedRatiosHeldAtFour) {
    struct Case {
        uint16_t in, out;
        // Input over output in 16.16 fixed point, so 0x10000 is a step of 1.0.
        uint32_t step;
    };
    // 1280 / 1920 is 43690.67 and rounds up to 43691, while 1 / 3 is 21845.33 and rounds down.
    // 3999 / 1000 gives 0x3FFBE, just under the limit, and 4095 / 1000 is held at 0x40000. An
    // output of 0 must give a step of 0 instead of dividing.
    const Case cases[] = {{1920, 1280, 0x18000}, {1, 3, 21845},         {1280, 1920, 43691}, {4000, 1000, 0x40000},
                          {4095, 1000, 0x40000}, {3999, 1000, 0x3FFBE}, {5, 0, 0},           {4224, 4224, 0x10000}};
    Engine e;
    std::vector<uint32_t> got;
    // Results are copied into locals and checked after the run: an ASSERT inside the lambda would
    // return from the lambda alone and let the test go on.
    e.run([&] {
        auto* img = Engine::image("W");
        {
            // The inner block ends the driver before the image is deleted, because the driver was
            // handed the raw pointer and the test owns the image.
            Bes bes("BES", nullptr, img);
            for (const Case& c : cases) {
                for (uint8_t s : {uint8_t{0}, uint8_t{1}}) {
                    Size(bes, c.in, c.in, c.out, c.out, s);
                    got.push_back(img->ReadRawReg(Bes::Regs(s)->ddaX));
                    got.push_back(img->ReadRawReg(Bes::Regs(s)->ddaY));
                }
            }
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // The loop below runs over what was collected, so without this check a run that stopped early
    // would pass on fewer values.
    ASSERT_EQ(got.size(), 4 * (sizeof cases / sizeof cases[0]));
    // Four reads per case in the order scaler 0 X, scaler 0 Y, scaler 1 X, scaler 1 Y. For example
    // got[9] is case 2 (1280 / 1920), scaler 0, Y.
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], cases[i / 4].step) << cases[i / 4].in << "/" << cases[i / 4].out;
}

// A repeated frame's sizes choose the same horizontal set: its 144 writes
// are not made again (a value poked into the table stays), while the
// vertical tables are rewritten every time; a reset forgets the set.
TEST(BesProcDriver, HorizontalCoefficientsOnlyForANewSet) {
    // A marker written behind the driver's back: a coefficient register that still reads it was
    // not written since.
    constexpr uint32_t kPoke = 0xBEEF;
    Engine e;
    uint32_t kept = 0, vertical = 0, afterReset = 0, afterNewSet = 0, chroma = 0;
    int16_t want[72] = {}, wantNew[72] = {};
    uint8_t set = 0, vset = 0;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Bes bes("BES", nullptr, img);
            const Bes::sRegs& r = *Bes::Regs(1);
            // The first sizing after construction loads the horizontal tables and makes the driver
            // remember their set; the set numbers are read only after it.
            Size(bes, 4032, 3024, 1920, 1080, 1);
            set = bes.HorzSet(1), vset = bes.VertSet(1);
            // The pokes go straight to the image, so the driver's remembered set does not change
            // and the next sizing can still take it for loaded.
            img->WriteRawReg(0, r.coeffYH, kPoke);
            img->WriteRawReg(0, r.coeffYV, kPoke);
            img->WriteRawReg(0, r.coeffCH + 4, kPoke);
            Size(bes, 4032, 3024, 1920, 1080, 1);
            kept = img->ReadRawReg(r.coeffYH);
            chroma = img->ReadRawReg(r.coeffCH + 4);
            vertical = img->ReadRawReg(r.coeffYV);
            // After the reset the same sizes must write the tables again, which replaces the
            // marker left in the first luma coefficient.
            bes.Reset();
            Size(bes, 4032, 3024, 1920, 1080, 1);
            afterReset = img->ReadRawReg(r.coeffYH);
            // A ratio of 1.0 selects another set, so the horizontal tables are written without a
            // reset. Each coefficient has its own 4-byte register, so offset 8 is coefficient 2.
            Size(bes, 1920, 1080, 1920, 1080, 1);
            afterNewSet = img->ReadRawReg(r.coeffYH + 8);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    // Rounding in integers: the ratio is taken with 17 fraction bits, then 1 is added and the sum
    // halved. 4032 / 1920 gives 275251, then 137626, the nearest value to 2.1 x 65536 = 137625.6.
    // The product stays within 32 bits for inputs below 32768.
    const uint32_t step = ((4032u * 131072) / 1920 + 1) / 2;
    EXPECT_EQ(set, scalertaps::SetForRatio(step));
    EXPECT_EQ(vset, scalertaps::SetForRatio(((3024u * 131072) / 1080 + 1) / 2));
    memcpy(want, scalertaps::BesSet(set), sizeof want);
    memcpy(wantNew, scalertaps::BesSet(0), sizeof wantNew);
    EXPECT_EQ(kept, kPoke);
    EXPECT_EQ(chroma, kPoke);
    // Coefficients are signed but the register returns the low 16 bits zero-extended. Without the
    // cast a negative coefficient would be sign-extended to 32 bits and not match.
    EXPECT_EQ(vertical, static_cast<uint16_t>(scalertaps::BesSet(vset)[0]));
    EXPECT_EQ(afterReset, static_cast<uint16_t>(want[0]));
    EXPECT_EQ(afterNewSet, static_cast<uint16_t>(wantNew[2]));
}

// The reset image over registers that held 0 and over ones: the table's
// words whole, scaler 0's control only its disable bit.
TEST(BesProcDriver, ResetImageFromZeroAndFromOnes) {
    struct Word {
        uint32_t offset, fromZero, fromOnes;
    };
    // Equal columns mean the whole word is replaced, and differing columns mean old bits survive.
    // At 0x230034 a fill of 0 becomes 1 and a fill of ones stays, so bit 0 is merged in; at
    // 0x230500 both fills come back unchanged.
    const Word words[] = {
        {0x260000, 0x7E1, 0x7E1},
        {0x260004, 0x01E00280, 0x01E00280},
        {0x260010, 0x10000, 0x10000},
        {0x26001C, 0, 0},
        {0x260498, 0, 0},
        {0x2604C0, 0x12345678, 0x12345678},
        {0x2604C8, 0, 0},
        {0x270004, 0x01E00280, 0x01E00280},
        {0x27002C, 0x12345678, 0x12345678},
        {0x27003C, 0xFD8, 0xFD8},
        {0x270044, 0, 0},
        {0x270048, 0xFEFE, 0xFEFE},
        {0x270050, 1, 1},
        {0x2700C8, 0x916, 0x916},
        {0x2700D0, 0xFEFE, 0xFEFE},
        {0x2700D4, 0, 0},
        {0x230034, 1, 0xFFFFFFFF},
        {0x230500, 0, 0xFFFFFFFF},
        {0x2604A0, 0, 0xFFFFFFFF},  // between the table's spans: untouched
    };
    Engine e;
    std::vector<uint32_t> zero, ones;
    uint8_t sets[2] = {};
    e.run([&] {
        for (uint32_t fill : {0u, 0xFFFFFFFFu}) {
            auto* img = Engine::image("W");
            // The fill has to come before the driver exists, since the constructor itself writes
            // the reset image and no Reset() is called here. A new image for each fill keeps the
            // two runs apart.
            for (const Word& w : words) img->WriteRawReg(0, w.offset, fill);
            {
                Bes bes("BES", nullptr, img);
                for (const Word& w : words) (fill ? ones : zero).push_back(img->ReadRawReg(w.offset));
                sets[fill ? 1 : 0] = bes.HorzSet(0);
            }
            delete img;
        }
    });
    ASSERT_TRUE(e.ready);
    ASSERT_EQ(zero.size(), sizeof words / sizeof words[0]);
    ASSERT_EQ(ones.size(), zero.size());
    for (size_t i = 0; i < zero.size(); ++i) {
        EXPECT_EQ(zero[i], words[i].fromZero) << std::hex << words[i].offset;
        EXPECT_EQ(ones[i], words[i].fromOnes) << std::hex << words[i].offset;
    }
    // With no set remembered after construction, the first sizing cannot skip the horizontal
    // tables.
    EXPECT_EQ(sets[0], Bes::kNoSet);
    EXPECT_EQ(sets[1], Bes::kNoSet);
}

TEST(BesProcDriver, OutputFormatWarpSetUpSourcesAndPyramidFields) {
    Engine e;
    uint32_t ctl1 = 0, out1 = 0, out0 = 0, ctl0 = 0, options = 0, crop = 0, pyr[3] = {}, grid = 0;
    uint32_t pipe[4] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Bes bes("BES", nullptr, img);
            // Two planes, pixel format 20, option A and B set: bits 1-4.
            bes.SetOutputPictureSizeFormat(1920, 1080, 1280, 720, 2, 4, 1, 1, 1, false, 0, 21, false, 6, 6);
            ctl1 = img->ReadRawReg(0x260000), out1 = img->ReadRawReg(0x260008);
            bes.SetOutputPictureSizeFormat(1920, 1080, 1280, 720, 2, 5, 1, 3, 0, false, 0, 18, false, 6, 4);
            out0 = img->ReadRawReg(0x23003C);
            // Ones in the control word expose fields that must be cleared, and zeros in the low
            // three option bits expose those that must be set.
            img->WriteRawReg(0, 0x230034, 0xFFFFFFFF);
            img->WriteRawReg(0, 0x2304FC, 0xFFFFFFF8);
            // The eighth argument is the scaler. The fifth, 6, leaves 2 in bits 11-12, and the
            // ninth, 2, leaves 0 in bit 13, so the control word becomes 0xFFFFD37F.
            bes.SetupWarpConfig(9, 9, 9, 3, 6, 9, 9, 0, 2, 9, 5, 3);
            ctl0 = img->ReadRawReg(0x230034), options = img->ReadRawReg(0x2304FC);
            img->WriteRawReg(0, 0x23050C, 0);
            bes.SetScalerCropStart(-2, 8, 0);
            crop = img->ReadRawReg(0x230500);
            bes.SetAuxPyrProcConfig(true, false, 3, 0);
            pyr[0] = img->ReadRawReg(0x270000), pyr[1] = img->ReadRawReg(0x270038), pyr[2] = img->ReadRawReg(0x270050);
            bes.SetGridOffset(33, 7, 0);
            grid = img->ReadRawReg(0x230040);
            bes.ConfigInputSource(0, 3);
            pipe[0] = img->PipeSelShadow(22);
            bes.ConfigInputSource(1, 3);
            pipe[1] = img->PipeSelShadow(21);
            bes.ConfigInputSource(1, 4);
            pipe[2] = img->PipeSelShadow(21);
            // Source 9 has no entry in the table. The selector still holds 0x22 from the first
            // call, so reading 0 afterwards shows that it was rewritten and not left alone.
            bes.ConfigInputSource(0, 9);
            pipe[3] = img->PipeSelShadow(22);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(ctl1, 0x7E1u | 2 | 4 | 8 | 16);
    EXPECT_EQ(out1, 1280u | 722u << 16);                  // scaler 1 takes no extra width or height
    EXPECT_EQ(out0, (1280u + 6) | (720u + 2 + 4) << 16);  // scaler 0 does
    // Bits 5-13 replaced: taps 3 and 3, width class 6 mod 4, argument 9 mod 2.
    EXPECT_EQ(ctl0, (0xFFFFFFFFu & ~0x3FE0u) | 3u << 5 | 3u << 8 | 2u << 11 | 0u << 13);
    EXPECT_EQ(options, 0xFFFFFFF8u | 1u | 1u << 2);
    // The start of -2 is stored as a 14-bit two's complement number, 0x4000 - 2 = 0x3FFE, in the
    // upper half; bits 30 and 31 stay clear.
    EXPECT_EQ(crop, 0x3FFEu << 16);
    EXPECT_EQ(pyr[0] & 4, 4u);
    EXPECT_EQ(pyr[1] & 1, 0u);
    // The reset image leaves 1 in this register, so a clear bit 0 shows that the call removed it
    // as well as setting bit 9.
    EXPECT_EQ(pyr[2] & 0x601, 1u << 9);
    // The offset of 33 wraps to 1 in the lower half, while 7 fits and goes unchanged into the
    // upper half.
    EXPECT_EQ(grid, 1u | 7u << 16);
    EXPECT_EQ(pipe[0], 0x22u);
    EXPECT_EQ(pipe[1], 0x00u);
    EXPECT_EQ(pipe[2], 0x23u);
    EXPECT_EQ(pipe[3], 0u);
}

TEST(BesProcDriver, AScalerItDoesNotHaveChangesNothing) {
    Engine e;
    bool same = false;
    e.run([&] {
        auto* img = Engine::image("W");
        {
            Bes bes("BES", nullptr, img);
            // Taken after construction, so the reset image is already in the snapshot and only the
            // calls below can make a difference.
            std::vector<uint32_t> before;
            for (uint32_t o = 0x260000; o < 0x2604A0; o += 4) before.push_back(img->ReadRawReg(o));
            for (uint32_t o = 0x230034; o < 0x230510; o += 4) before.push_back(img->ReadRawReg(o));
            // Clears what was printed so far, so that the counts below cover the refused calls
            // alone.
            fwtest::gPrinted.clear();
            bes.EnableScaler(true, 2);
            Size(bes, 1920, 1080, 1280, 720, 2);
            bes.SetScalerVertNumTap(4, 2);
            int16_t table[72] = {1};
            bes.ScalerCoeffYHorzAccess(table, 2, true);
            bes.SetScalerCropStart(4, 4, 3);
            bes.SetDDAStep(1, 1, 3);
            bes.SetupWarpConfig(0, 0, 0, 1, 1, 0, 0, 2, 1, 0, 1, 1);
            // Scaler 0 exists, but this combination is refused too. The refusal has to come before
            // the first register write, or the snapshots would differ.
            bes.SetOutputPictureSizeFormat(1920, 1080, 1280, 720, 0, 0, 0, 0, 0, true, 0, 16, false, 0, 0);
            std::vector<uint32_t> after;
            for (uint32_t o = 0x260000; o < 0x2604A0; o += 4) after.push_back(img->ReadRawReg(o));
            for (uint32_t o = 0x230034; o < 0x230510; o += 4) after.push_back(img->ReadRawReg(o));
            same = before == after;
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    EXPECT_TRUE(same);
    // Exactly one line per operation: the refused sizing must return before it reaches other
    // setters, which would print lines of their own and raise their counts.
    for (const char* op : {"EnableScaler", "SetOutputPictureSizeFormat", "SetScalerVertNumTap",
                           "ScalerCoeffYHorzAccess", "SetupWarpConfig"})
        EXPECT_EQ(Camera::count(std::string(op) + "(): Scaler 2 is not supported in Ridez's BES.\n"), 1u) << op;
    EXPECT_EQ(Camera::count("Does not support 1 plane for Halde WARP\n"), 1u);
}

// Two drivers alive load each core once; the first one's end leaves them
// running, the last one's stops both.
TEST(BesProcDriver, TheFirstDriverLoadsTheCoresAndTheLastStopsThem) {
    constexpr uint64_t kWarpControl = 0x10008, kSensorControl = 0x50008;
    Engine e;
    std::vector<uint32_t> warpTwo, warpOne, warpNone, sensorNone;
    uint32_t counts[3] = {};
    e.run([&] {
        // Heap objects let the test end the drivers one at a time. The live count is shared by all
        // drivers, so the expected 2 also needs every earlier driver to be gone.
        auto* a = new Bes("A", nullptr, nullptr);
        auto* b = new Bes("B", nullptr, nullptr);
        counts[0] = Bes::LiveCount();
        warpTwo = e.board.warp().writes(kWarpControl);
        delete a;
        counts[1] = Bes::LiveCount();
        warpOne = e.board.warp().writes(kWarpControl);
        delete b;
        counts[2] = Bes::LiveCount();
        warpNone = e.board.warp().writes(kWarpControl);
        sensorNone = e.board.warp().writes(kSensorControl);
    });
    ASSERT_TRUE(e.ready);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(counts[2], 0u);
    // The recorded history of the control register: 14 then 1 for a load, and another 14 for the
    // stop. A second load would have added another pair when B was made.
    EXPECT_EQ(warpTwo, (std::vector<uint32_t>{14, 1}));
    EXPECT_EQ(warpOne, warpTwo);
    EXPECT_EQ(warpNone, (std::vector<uint32_t>{14, 1, 14}));
    EXPECT_EQ(sensorNone, (std::vector<uint32_t>{14, 1, 14}));
}

// The nine bound channels and the output transfer: a scaler's luma and
// chroma channels take the addresses down to 64 bytes, the rest as their
// start; a source size keeps its odd width; a table reads back whole.
TEST(BesProcDriver, ChannelsTransferAddressesSizesAndTableReadBack) {
    Engine e;
    std::vector<uint32_t> bound;
    uint32_t y0[3] = {}, c0[3] = {}, y1[2] = {}, c1[2] = {}, source = 0;
    int16_t back[72] = {};
    e.run([&] {
        auto* img = Engine::image("W");
        {
            // Declared before the driver and so destroyed after it, which keeps the channels alive
            // as long as the driver refers to them.
            CISPLogicalDMAManagerRidez manager("M", nullptr, -1, false);
            Bes bes("BES", nullptr, img, &manager);
            // An index without a channel is recorded as 0, so the zeros in the expected list are
            // unbound slots.
            for (uint32_t i = 0; i < 16; ++i) bound.push_back(bes.Dma(i) ? bes.Dma(i)->Id() : 0);
            bes.SetDMATransferAddress(0x80001234, 0x80005678, 4224, 4096, 0);
            y0[0] = bes.Dma(5)->address, y0[1] = bes.Dma(5)->stride, y0[2] = bes.Dma(5)->hBorder;
            c0[0] = bes.Dma(6)->address, c0[1] = bes.Dma(6)->stride, c0[2] = bes.Dma(6)->hBorder;
            bes.SetDMATransferAddress(0x90000041, 0x90000082, 1920, 1920, 1);
            y1[0] = bes.Dma(7)->address, y1[1] = bes.Dma(7)->hBorder;
            c1[0] = bes.Dma(8)->address, c1[1] = bes.Dma(8)->hBorder;
            bes.SetSrcSize(4001, 3001, 1);
            source = img->ReadRawReg(0x260004);
            int16_t odd[72];
            // The values run from -1001 to 1626, all different and of both signs, so a swapped
            // entry or a lost sign shows up. The last argument of the access chooses the
            // direction: true writes the table, false reads it back.
            for (int i = 0; i < 72; ++i) odd[i] = static_cast<int16_t>(i * 37 - 1001);
            bes.ScalerCoeffCHVertAccess(odd, 0, true);
            bes.ScalerCoeffCHVertAccess(back, 0, false);
        }
        delete img;
    });
    ASSERT_TRUE(e.ready);
    const std::vector<uint32_t> want = {151, 153, 157, 0, 0, 198, 199, 184, 185, 0, 0, 152, 154, 0, 0, 0};
    EXPECT_EQ(bound, want);
    EXPECT_EQ(y0[0], 0x80001200u);
    EXPECT_EQ(y0[1], 4224u);
    // The bytes cut off by the alignment become the border: 0x1234 is 0x1200 plus 0x34.
    EXPECT_EQ(y0[2], 0x34u);
    EXPECT_EQ(c0[0], 0x80005640u);
    EXPECT_EQ(c0[1], 4096u);
    // Chroma counts the border in two-byte units: 0x5678 lies 56 bytes past 0x5640, which gives
    // 28. On scaler 1 the 2 bytes past 0x90000080 give 1 in the same way.
    EXPECT_EQ(c0[2], (0x80005678u / 2) % 32);
    EXPECT_EQ(y1[0], 0x90000040u);
    EXPECT_EQ(y1[1], 1u);
    EXPECT_EQ(c1[0], 0x90000080u);
    EXPECT_EQ(c1[1], 1u);
    EXPECT_EQ(source, 4001u | 3001u << 16);
    for (int i = 0; i < 72; ++i) EXPECT_EQ(back[i], static_cast<int16_t>(i * 37 - 1001)) << i;
}

}  // namespace
}  // namespace camtest
