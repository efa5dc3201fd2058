// The depth engine driver on the camera board: the input format it takes,
// the preparation's compute-and-send rules (a failed computation sends
// nothing), the cached preset image, the split-PD mode, and the per-frame
// channel set-up against the live window, which refuses buffers the
// programmed geometry would run past.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <array>
#include <string>
#include <vector>

#include "camera/hardware/depth_engine/cam_params.h"
#include "camera/hardware/depth_engine/pde_copy.h"
#include "camera/hardware/depth_engine/reg_field.h"
#include "camera/hardware/depth_engine/regs_update.h"
#include "camera/hardware/depth_engine/regs_update_gdr.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "framework/log/logger.h"
#include "ziv/device.h"

namespace camtest {
namespace {

using namespace zuriri;
using namespace pcecal;

// Collects error log text while an object lives, by putting its own function into the logger's
// global hook and restoring the old hook and enable flag at the end. The hook is a plain function
// pointer without an object argument, which is why the text is static. A second capture inside the
// first would clear the text collected so far.
class ErrorCapture {
public:
    ErrorCapture() : mOld(CLogger::ErrorOutMethod), mOldEnabled(CLogger::errorEnabled) {
        sText.clear();
        CLogger::ErrorOutMethod = &ErrorCapture::out;
        CLogger::errorEnabled = true;
    }
    ~ErrorCapture() {
        CLogger::ErrorOutMethod = mOld;
        CLogger::errorEnabled = mOldEnabled;
    }
    // Swapping with an empty string also clears the store, so a caller gets just what was logged
    // since the previous call.
    static std::string take() {
        std::string t;
        t.swap(sText);
        return t;
    }

private:
    // A message is cut at 511 characters by the buffer, while the returned length is that of the
    // full message, as vsnprintf reports it.
    static int out(const char*, const char*, size_t, const char* format, va_list args) {
        char b[512];
        const int n = vsnprintf(b, sizeof b, format, args);
        sText += b;
        return n;
    }
    static inline std::string sText;
    RuzPrefixedOut mOld;
    bool mOldEnabled;
};

// The calibration of the preset test: camera B 640 × 480, projector 30 mm
// along x, reference plane 600 mm.
std::vector<uint8_t> calibration() {
    // Starts from a zeroed record of exactly the accepted length; memcpy writes each value at its
    // byte offset without depending on alignment. Tests copy this record and change single fields,
    // so it has to stay acceptable to the converter as it stands.
    std::vector<uint8_t> b(kRecordBytes, 0);
    auto put = [&](uint32_t at, double v) { memcpy(&b[at], &v, 8); };
    auto put16 = [&](uint32_t at, uint16_t v) { memcpy(&b[at], &v, 2); };
    auto intrinsics = [&](uint32_t at, double pitch, double f) {
        put(at + kPitch, pitch);
        put(at + kFocal, f);
        // The principal point is in the units of the pitch, not in pixels: 320 · 0.003 = 0.96 is
        // the middle of a 640-pixel line.
        put(at + kCx, 320 * pitch);
        put(at + kCy, 240 * pitch);
        for (uint32_t i = 0; i < 256; ++i) {
            // Both radius tables hold the same ramp from 0 to 2.4, so the lens maps each radius to
            // itself and distortion plays no part in the expected numbers.
            put(at + kUndistorted + 8 * i, 2.4 * i / 255);
            put(at + kDistorted + 8 * i, 2.4 * i / 255);
        }
        put16(at + kWidth, 640);
        put16(at + kHeight, 480);
    };
    intrinsics(kCameraB, 0.003, 1.85);
    intrinsics(kPatternCamera, 0.003, 1.85);
    intrinsics(kCameraA, 0.0014, 4.2);
    for (uint32_t i = 0; i < 9; ++i) {
        // Indexes 0, 4 and 8 are the diagonal of a row-major 3 × 3 matrix, so both rotations are
        // the identity.
        put(kCameraAPose + 8 * i, i % 4 == 0 ? 1.0 : 0.0);
        put(kProjectorRotation + 8 * i, i % 4 == 0 ? 1.0 : 0.0);
    }
    // The plane takes four doubles: the distance and then the normal, whose third component is set
    // three doubles further on. The plane thus faces straight along z.
    put(kPlane, 600.0);
    put(kPlane + 24, 1.0);
    put(kProjectorTranslation, 30.0);
    put(kCam4Translation, 30.0);
    return b;
}

// The drivers take the register window as a pointer, whereas the tests read single registers by
// adding an offset to the same base address.
void* window() { return reinterpret_cast<void*>(kWindowBase); }

// One driver goes through the whole table, so the order of the rows matters: the last known
// format, 3/1 with 14 bits, comes just before the refused ones, and these must still report 14
// bits and unpacked. Results are gathered inside the engine's run and judged afterwards.
TEST(DepthDriver, SetRuParamsTakesTheFourKnownFormatsAndKeepsTheLastOnAnyOther) {
    Engine e;
    struct Case {
        uint32_t code, subCode;
        bool known;
        uint32_t depth;
        uint8_t packed;
    };
    // Code and sub-code count as a pair: 3 and 15 are known with sub-code 1 but refused with 0,
    // and code 1 is packed with sub-code 0 alone.
    const Case cases[] = {{1, 0, true, 10, 1},  {1, 1, true, 10, 0},   {15, 1, true, 12, 0}, {3, 1, true, 14, 0},
                          {3, 0, false, 14, 0}, {15, 0, false, 14, 0}, {2, 1, false, 14, 0}};
    std::vector<std::string> failures;
    double scale = 0;
    bool nullTaken = false;
    e.run([&] {
        CPDEDrv drv("PDEDrv", nullptr, window());
        for (const Case& c : cases) {
            const sRuInputFormat f{c.code, c.subCode, 1280, 0, 0};
            const sRuParams p{&f, 0, 1, 0, 0};
            const bool taken = drv.SetRuParams(&p);
            if (taken != c.known || drv.InputBitDepth() != c.depth || drv.InputPacked() != c.packed)
                failures.push_back(std::to_string(c.code) + "/" + std::to_string(c.subCode));
        }
        // A null request is accepted, unlike an unknown format. The depth scale read after it is
        // expected at 3.15.
        nullTaken = drv.SetRuParams(nullptr);
        scale = drv.DepthScale();
    });
    EXPECT_TRUE(failures.empty()) << failures.size() << " first " << (failures.empty() ? "" : failures[0]);
    EXPECT_TRUE(nullTaken);
    EXPECT_EQ(scale, 3.15);
}

// Follows one driver through a computed image, a refused calibration, a stored image, a freshly
// stored one and a type that does not send. The steps build on each other, since each window check
// compares with what the step before left there.
TEST(DepthDriver, PrepareCfgSendsWhatItComputedAndNothingAfterAFailure) {
    Engine e;
    const std::vector<uint8_t> cal = calibration();
    std::vector<uint8_t> bad = cal;
    const double zero = 0;
    // A zero focal length of camera B is one of the values the converter must refuse, while the
    // rest of the record stays good.
    memcpy(&bad[kCameraB + kFocal], &zero, 8);
    // Several start values are the opposite of the expected ones, so a step that did not run
    // cannot pass by accident.
    long computed = 1, refused = 0, cachedOff = 1, cachedOn = 0, noSend = 1;
    uint32_t afterType10 = 0;
    uint32_t dxcAfterCompute = 0, workingDxc = 0, dxcAfterRefusal = 0, cachedWord = 0, afterCachedOn = 0;
    RUStage stageAfterCache = 0;
    bool cacheHoldsWorking = false;
    uint32_t scalerWindow = 0, scalerWorking = 1, workingDxc11 = 1;
    double slope = 0, expectedSlope = 0;
    std::string logged;
    e.run([&] {
        ErrorCapture log;
        CPDEDrv drv("PDEDrv", nullptr, window());
        const sRuInputFormat f{1, 1, 1280, 0, 0};
        const sRuParams p{&f, 0, 0, 0, 0};
        drv.SetRuParams(&p);
        computed = drv.PrepareCfg(cal.data(), cal.size(), 0, 0, 640, 480, false, 0, 0, 0, 0, false);
        // The first value comes from the live window and the next from the working image; they
        // agree when the send really carried over what was computed.
        dxcAfterCompute = ZIV_reg_read32(kWindowBase + kDxc + 0x20);
        workingDxc = drv.Update()->GetRegisters(1, false)->at(kDxc + 0x20);
        double offset = 0;
        drv.GetNormalizedDxToCanoncialDisparity(&offset, &slope);
        // The driver's slope is 1000 / 32 times the computed one, which is repeated here from the
        // stage's own result.
        expectedSlope = 1000 * drv.Update()->Stage()->calc.dxInvDepthSlope / 32;
        refused = drv.PrepareCfg(bad.data(), bad.size(), 0, 0, 640, 480, false, 0, 0, 0, 0, false);
        dxcAfterRefusal = ZIV_reg_read32(kWindowBase + kDxc + 0x20);
        // Type 7 without the cache sends the stored preset-11 image as it is.
        drv.Update()->GetRegisters(11, true)->at(kDxc + 0x20) = 0x0A5A5A;
        cachedOff = drv.PrepareCfg(cal.data(), cal.size(), 7, 0, 1280, 960, false, 0, 0, 0, 0, false);
        cachedWord = ZIV_reg_read32(kWindowBase + kDxc + 0x20);
        stageAfterCache = drv.Update()->CurrentStage();
        // With the cache it computes preset 11, stores and sends it.
        cachedOn = drv.PrepareCfg(cal.data(), cal.size(), 7, 0, 1280, 960, false, 0, 0, 0, 0, true);
        afterCachedOn = ZIV_reg_read32(kWindowBase + kDxc + 0x20);
        // (The send merges the live transfer words into the working image
        // after the store, so the processing blocks are compared.)
        cacheHoldsWorking = memcmp(&drv.Update()->GetRegisters(11, true)->at(kIscl0),
                                   &drv.Update()->GetRegisters(11, false)->at(kIscl0), kRmaCommon - kIscl0) == 0;
        scalerWindow = ZIV_reg_read32(kWindowBase + kIscl1 + 0x14);
        scalerWorking = drv.Update()->GetRegisters(11, false)->at(kIscl1 + 0x14);
        workingDxc11 = drv.Update()->GetRegisters(11, false)->at(kDxc + 0x20);
        // Type 10 computes preset 18 and sends nothing.
        noSend = drv.PrepareCfg(cal.data(), cal.size(), 10, 0, 640, 480, false, 0, 0, 0, 0, false);
        // Type 10 must leave the window as the previous step did, so this is later compared with
        // the value read after the cached send, not with zero.
        afterType10 = ZIV_reg_read32(kWindowBase + kDxc + 0x20);
        // Taken before the capture ends its life with the run; the text must contain the message
        // for the refused calibration.
        logged = ErrorCapture::take();
    });
    EXPECT_EQ(computed, 0);
    EXPECT_NE(dxcAfterCompute, 0u);
    EXPECT_EQ(dxcAfterCompute, workingDxc);
    EXPECT_DOUBLE_EQ(slope, expectedSlope);
    EXPECT_EQ(refused, kCalibrationRefused);
    EXPECT_EQ(dxcAfterRefusal, dxcAfterCompute);  // the previous image stays
    EXPECT_EQ(cachedOff, 0);
    EXPECT_EQ(cachedWord, 0x0A5A5Au);
    EXPECT_EQ(stageAfterCache, 1u);  // nothing was computed
    EXPECT_EQ(cachedOn, 0);
    EXPECT_TRUE(cacheHoldsWorking);
    EXPECT_EQ(afterCachedOn, workingDxc11);
    EXPECT_NE(afterCachedOn, 0x0A5A5Au);
    EXPECT_EQ(scalerWindow, scalerWorking);
    EXPECT_NE(scalerWorking, 0u);
    EXPECT_EQ(noSend, 0);
    EXPECT_EQ(afterType10, afterCachedOn);  // type 10 sent nothing
    EXPECT_NE(logged.find("nothing sent"), std::string::npos);
}

// Fixes the limits of the mode choice from both sides: 512 lines are enough to avoid the warning,
// 1100 are needed for mode 1, and that mode also needs the tall flag. A forced mode 2 comes
// without a warning even at 300 lines.
TEST(DepthDriver, SplitPDModeFromTheInputHeight) {
    Engine e;
    struct Case {
        unsigned height;
        bool tall, forced;
        unsigned mode;
        bool logged;
    };
    const Case cases[] = {{511, false, false, 0, true},  {512, false, false, 0, false},  {1100, true, false, 1, false},
                          {1099, true, false, 0, false}, {1100, false, false, 0, false}, {300, true, true, 2, false}};
    std::vector<unsigned> modes;
    std::vector<std::string> logs;
    e.run([&] {
        ErrorCapture log;
        CPDEDrv drv("PDEDrv", nullptr, window());
        for (const Case& c : cases) {
            drv.SetSplitPDMode(0, c.height, 0, c.tall, 0, 0, c.forced);
            modes.push_back(drv.SplitPDMode());
            // Emptied after each case, so a warning is charged to the height that caused it.
            logs.push_back(ErrorCapture::take());
        }
    });
    ASSERT_EQ(modes.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(modes[i], cases[i].mode) << cases[i].height;
        const bool small = logs[i].find("inputHeight is too small (" + std::to_string(cases[i].height) +
                                        "), PCE does not support resolution smaller than 128x128") != std::string::npos;
        EXPECT_EQ(small, cases[i].logged) << cases[i].height;
    }
}

// Geometry is planted in the window first because the driver judges a buffer against the live
// registers, not against a request. Accepted calls must show up in the channel records and masks;
// refused ones must change nothing.
TEST(DepthDriver, ChannelSetUpWritesTheLiveWindowAndRefusesBuffersItCannotFit) {
    Engine e;
    sim::DepthWindow& w = e.board.depth_window();
    // An Rg output of 320 × 240 and an Rgs1 output of 552 × 656.
    w.poke(kRg + 0xB8, 319 | 239u << 16);
    // These size fields hold the last index, so 551 and 655 stand for 552 × 656. The read record
    // two statements on holds plain sizes, 640 and 480.
    w.poke(kRgs1 + 0x08, 551 | 655u << 16);
    w.poke(kRmaChannel0 + 28, 640 | 480u << 16);
    // With lines of 1280 bytes and 480 rows, a read buffer needs 614,400 bytes; the cases below
    // offer exactly that and one line less.
    w.poke(kRmaChannel0 + 20, 1280);
    struct Case {
        ePDEWMACh ch;
        uint32_t block, width, height;
    };
    // Records of neighbouring channels lie 0x30 apart, so the gap at 0x1F260 belongs to channel
    // 11. Channels 10 and 14 expect half the width of the output they belong to: 160 for 320 and
    // 276 for 552.
    const Case plain[] = {{8, 0x1F1D0, 320, 240},  {9, 0x1F200, 320, 240},  {10, 0x1F230, 160, 240},
                          {12, 0x1F290, 552, 656}, {13, 0x1F2C0, 552, 656}, {14, 0x1F2F0, 276, 656}};
    std::vector<bool> taken;
    bool small = true, misaligned = true, tooSmallRead = true, rmaTaken = false, unknown = true, offBoundary = true;
    uint32_t counter5 = 0, counter6 = 1;
    const uint32_t address = 0x0C800000;
    e.run([&] {
        CPDEDrv drv("PDEDrv", nullptr, window());
        drv.ResetWMAChannels();
        // Each buffer is 1152 bytes per row plus the 64-byte start offset, so it fits with nothing
        // to spare. An accepted call thus shows that the limit itself is allowed.
        for (const Case& c : plain)
            taken.push_back(drv.SetWMAChannelBuffer(c.ch, reinterpret_cast<void*>(uintptr_t{address}), 1152,
                                                    1152 * c.height + 64, 64));
        // One row short, and a start off a 64-byte boundary.
        small = drv.SetWMAChannelBuffer(8, reinterpret_cast<void*>(uintptr_t{address}), 1152, 1152 * 240 - 1, 0);
        // An offset of 8 breaks the 64-byte alignment although the buffer is large enough, so the
        // refusal can only come from the alignment.
        offBoundary = drv.SetWMAChannelBuffer(9, reinterpret_cast<void*>(uintptr_t{address}), 1152, 1 << 20, 8);
        misaligned = drv.SetRMAChannel(0, reinterpret_cast<void*>(uintptr_t{address + 8}), 1280 * 480);
        tooSmallRead = drv.SetRMAChannel(0, reinterpret_cast<void*>(uintptr_t{address}), 1280 * 479);
        rmaTaken = drv.SetRMAChannel(0, reinterpret_cast<void*>(uintptr_t{address}), 1280 * 480);
        unknown = drv.SetWMAChannelBuffer(11, reinterpret_cast<void*>(uintptr_t{address}), 1152, 1 << 20, 0);
        // Bit 22 is set on top of 0x123 to show that the counter keeps just the low 22 bits.
        // Channel 6 gets a non-zero word as well, so its expected 0 must come from the driver and
        // not from an empty register.
        w.poke(kWmaCommon + 0xE8 + 8 * 5, 0x00400123);
        w.poke(kWmaCommon + 0xE8 + 8 * 6, 0x77);
        counter5 = drv.GetWMADataCounter(5);
        counter6 = drv.GetWMADataCounter(6);
        drv.DMATrigger(6);
    });
    ASSERT_EQ(taken.size(), std::size(plain));
    // Built from the accepted channels 8, 9, 10, 12, 13 and 14, which gives 0x7700; both mask
    // registers must hold exactly this, with no bit for the refused channel 11.
    uint32_t mask = 0;
    for (size_t i = 0; i < std::size(plain); ++i) {
        const Case& c = plain[i];
        EXPECT_TRUE(taken[i]) << c.ch;
        EXPECT_EQ(w.word(c.block), 1u) << c.ch;
        EXPECT_EQ(w.word(c.block + 20), address + 64) << c.ch;
        EXPECT_EQ(w.word(c.block + 24), 1152u) << c.ch;
        EXPECT_EQ(w.word(c.block + 32), c.width | c.height << 16) << c.ch;
        mask |= 1u << c.ch;
    }
    EXPECT_EQ(w.word(kWmaCommon), mask);
    EXPECT_EQ(w.word(kWmaCommon + 0x7C), mask);
    EXPECT_FALSE(small);
    EXPECT_FALSE(offBoundary);
    // Channel 9 was set up with offset 64 and then refused with offset 8, so the address must
    // still be the first one.
    EXPECT_EQ(w.word(0x1F200 + 20), address + 64);  // the earlier set-up stays
    EXPECT_FALSE(misaligned);
    EXPECT_FALSE(tooSmallRead);
    EXPECT_TRUE(rmaTaken);
    EXPECT_EQ(w.word(kRmaChannel0 + 16), address);
    EXPECT_FALSE(unknown);
    // The record of channel 11 stays untouched: the refusal comes before a write.
    EXPECT_EQ(w.word(0x1F260), 0u);
    EXPECT_EQ(counter5, 0x123u);  // read without the enable mask, bits 0-21
    EXPECT_EQ(counter6, 0u);      // disabled
    // Checks the start words for the trigger value 6: three are written, and the one at 0x3C is
    // not.
    for (uint32_t o : {0x48u, 0x4Cu, 0x50u}) EXPECT_EQ(w.word(kTop + o), 1u) << o;
    EXPECT_EQ(w.word(kTop + 0x3C), 0u);
}

// The driver aligns by hand and keeps the address of the real allocation in the eight bytes before
// the returned block, where aligned_free needs it.
TEST(DepthDriver, AlignedMemoryKeepsItsAllocationBeforeTheBlock) {
    Engine e;
    e.run([&] {
        for (unsigned long a : {64ul, 128ul}) {
            void* p = CPDEDrv::allocateAligneddMem(1000, a);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % a, 0u);
            uintptr_t raw = 0;
            memcpy(&raw, static_cast<uint8_t*>(p) - 8, 8);
            // The stored address must lie at least 8 bytes below the block, or the note would fall
            // outside the allocation. The distance stays under the alignment plus 8, at most 71
            // bytes for 64.
            EXPECT_LE(raw + 8, reinterpret_cast<uintptr_t>(p));
            EXPECT_LT(reinterpret_cast<uintptr_t>(p) - raw, a + 8);
            CPDEDrv::aligned_free(p);
        }
        // 48 is not a power of two and is refused with null; freeing null must be harmless.
        EXPECT_EQ(CPDEDrv::allocateAligneddMem(100, 48), nullptr);
        CPDEDrv::aligned_free(nullptr);
    });
}

// Runs the refinement driver's register calls without computing a preset, then checks which
// records they reached. Each channel gets an address of its own, 0x1000 apart, so a wrong mapping
// shows up as a wrong number and not just as a missing write.
TEST(DepthDriver, RefinementChannelsStartsAndStatus) {
    Engine e;
    sim::DepthWindow& w = e.board.depth_window();
    // Each status word gets a different non-zero value, 0x10 plus its offset, so the two saved
    // words tell which registers they came from: those at 0x3C and 0x44.
    for (uint32_t o : {0x34u, 0x3Cu, 0x44u, 0x4Cu, 0x54u}) w.poke(kGdrRmaCtl + o, 0x10 + o);
    uint32_t saved0 = 0, saved1 = 0;
    e.run([&] {
        CGDRDrv drv("GDRDrv", nullptr, window());
        // Saving has to come before the reset at the end, which clears these words.
        drv.GDRStoreRMADoneStatus();
        saved0 = drv.SavedRMADoneStatus(0);
        saved1 = drv.SavedRMADoneStatus(1);
        // Runs past the mapped channels on purpose: 7, 8 and 15 have no read record and must write
        // nothing.
        for (uint32_t ch = 0; ch < 16; ++ch)
            drv.GDRSetRMAChannel(ch, reinterpret_cast<void*>(uintptr_t{0x0C400000 + 0x1000 * ch}), 0);
        for (uint32_t ch = 0; ch < 8; ++ch)
            drv.GDRSetWMAChannel(ch, reinterpret_cast<void*>(uintptr_t{0x0C500000 + 0x1000 * ch}), 0);
        drv.DMATrigger(15);
        drv.GDRDMAResetStatus();
    });
    EXPECT_EQ(saved0, 0x10u + 0x3C);
    EXPECT_EQ(saved1, 0x10u + 0x44);
    // eGDRRMACh 0..14 name GR2, GR5, GR6, GR0, GR3, GR1, GR4, -, -, GR7..GR12.
    const int gr[15] = {2, 5, 6, 0, 3, 1, 4, -1, -1, 7, 8, 9, 10, 11, 12};
    for (uint32_t ch = 0; ch < 15; ++ch) {
        if (gr[ch] < 0) continue;
        EXPECT_EQ(w.word(kGR0 + kGRStride * gr[ch] + 16), 0x0C400000u + 0x1000 * ch) << ch;
    }
    // Counting the records with an address catches a stray write into a record that the mapping
    // loop does not look at.
    uint32_t writtenGr = 0;
    for (uint32_t i = 0; i < kGRCount; ++i) writtenGr += w.word(kGR0 + kGRStride * i + 16) != 0;
    EXPECT_EQ(writtenGr, 13u);  // 7, 8 and 15 wrote nothing
    // Write channels 0 to 5 go to the records 1 to 6, and channel 6 goes to record 0.
    const int gw[7] = {1, 2, 3, 4, 5, 6, 0};
    for (uint32_t ch = 0; ch < 7; ++ch) EXPECT_EQ(w.word(kGW0 + kGWStride * gw[ch] + 20), 0x0C500000u + 0x1000 * ch);
    // The trigger value 15 starts the read controls 7, 8, 10 and 11; 9, 12 and 0 must stay idle.
    for (uint32_t r : {7u, 8u, 10u, 11u}) EXPECT_EQ(w.word(kGdrRdCtl0 + kGdrRdCtlStride * r), 1u) << r;
    for (uint32_t r : {9u, 12u, 0u}) EXPECT_EQ(w.word(kGdrRdCtl0 + kGdrRdCtlStride * r), 0u) << r;
    // The status words clear the bits written as ones.
    for (uint32_t o : {0x38u, 0x40u, 0x48u, 0x50u, 0x58u}) EXPECT_EQ(w.word(kGdrWmaCtl + o), 0u) << o;
    for (uint32_t o : {0x34u, 0x3Cu, 0x44u, 0x4Cu, 0x54u}) EXPECT_EQ(w.word(kGdrRmaCtl + o), 0u) << o;
    // The refinement preset of a type and the use case of a board.
    EXPECT_EQ(CGDRDrv::GdrStageOf(0), 0u);
    // Type 7 falls back to stage 0, which the preset test below relies on.
    EXPECT_EQ(CGDRDrv::GdrStageOf(7), 0u);
    EXPECT_EQ(CGDRDrv::GdrStageOf(1), 4u);
    EXPECT_EQ(CGDRDrv::GdrStageOf(6), 3u);
    EXPECT_EQ(CGDRDrv::UseCaseOf(224, true), 0u);
    // The flag matters for boards 226 and 227: without it both drop to use case 0.
    EXPECT_EQ(CGDRDrv::UseCaseOf(226, true), 1u);
    EXPECT_EQ(CGDRDrv::UseCaseOf(226, false), 0u);
    EXPECT_EQ(CGDRDrv::UseCaseOf(227, true), 2u);
    EXPECT_EQ(CGDRDrv::UseCaseOf(227, false), 0u);
    EXPECT_EQ(CGDRDrv::UseCaseOf(200, false), 3u);
}

// Checks one fixed program in three ways: preset 18 computed but not sent, mode 0 sent through the
// driver, and two further settings made in the working image alone. The window is read after the
// run and must still hold mode 0, since the later changes are not sent.
TEST(DepthDriver, SplitPDPresetBuildsItsProgramAndTheModeFields) {
    Engine e;
    sim::DepthWindow& w = e.board.depth_window();
    const std::vector<uint8_t> cal = calibration();
    long computed = 1;
    uint32_t afterType10 = 1;
    int sent = 1;
    std::vector<uint32_t> mode1;
    uint32_t tiny = 0;
    e.run([&] {
        CPDEDrv drv("PDEDrv", nullptr, window());
        // Type 10 computes preset 18 (no calibration is converted for it)
        // and sends nothing.
        computed = drv.PrepareCfg(cal.data(), cal.size(), 10, 0, 640, 480, false, 0, 0, 0, 0, false);
        afterType10 = ZIV_reg_read32(kWindowBase + kGms);
        // A height of 511 with both flags off selects mode 0, and the call also sends the image.
        sent = drv.SetSplitPDMode(4032, 511, 0x1F80, false, 0x123, 0x456, false);
        // Mode 1: W 4032 gives u 2016, P 1008, Q 1002.
        RegsUpdate& ru = *drv.Update();
        // Called on the register builder and not on the driver, so this changes the working image
        // without a send.
        ru.SetSplitPDMode(4032, 1200, 0x1F80, 1, 0x123, 0x456);
        const zuririRegs_t* img = ru.GetRegisters(18, false);
        for (uint32_t o : {kIscl0 + 0x8, kIscl0 + 0x3C, kIscl0 + 0x2C, 0x1F1D0u + 0x20, kRg + 0x78, kIscl0})
            mode1.push_back(img->at(o));
        // Mode 0 at the narrowest: W 4 gives u 0, P 0, Q -6; H 2 gives m 0,
        // v 0, F -6; the eighths round down to -1.
        ru.SetSplitPDMode(4, 2, 0x40, 0, 0, 0);
        tiny = ru.GetRegisters(18, false)->at(kRg + 0x40);
    });
    // Q is -6 here: -6 / 8 rounds down to -1, less 4 is -5, and in seven bits that reads 123.
    // Division that rounds towards zero would give 124.
    EXPECT_EQ(GetField(tiny, 24, 30), 123u);
    EXPECT_EQ(GetField(tiny, 8, 14), 123u);
    EXPECT_EQ(computed, 0);
    EXPECT_EQ(afterType10, 0u);
    EXPECT_EQ(sent, 0);
    // The fixed program reached the window.
    EXPECT_EQ(w.word(kGms), 0x410113Fu);
    // Bits 8 and 10, the two write channels whose records at 0x1F1D0 and 0x1F230 are checked
    // below.
    EXPECT_EQ(w.word(kWmaCommon), 0x500u);
    EXPECT_EQ(w.word(kRmaChannel0 + 16), 0xA00000u);
    EXPECT_EQ(w.word(kRmaChannel0 + kRmaStride + 16), 0x1400000u);
    EXPECT_EQ(w.word(0x1F230 + 0x14), 0x3200000u);
    // Mode 0 with H 511: L 4, m = (511 - 2) / 4 = 127, v = 128, u = 4032,
    // P = 2016, Q = 2010, F = 58.
    EXPECT_EQ(GetField(w.word(kIscl0), 8, 10), 3u);
    EXPECT_EQ(w.word(kIscl0 + 0x4), (4031u & 0x7FF) | 127u << 16);  // W - 1 in 11 bits
    EXPECT_EQ(w.word(kIscl0 + 0x8), 4031u | 127u << 16);
    EXPECT_EQ(GetField(w.word(kIscl0 + 0xC), 0, 29), 0x3FFE0000u);  // -131072 in 30 bits
    EXPECT_EQ(w.word(kIscl1 + 0x3C), 65921u);
    EXPECT_EQ(w.word(kIscl1 + 0x50), 1043034u);
    EXPECT_EQ(w.word(kTop + 0xB0), 511u << 16 | 4032);
    EXPECT_EQ(GetField(w.word(kRmaChannel0 + 20), 6, 29), 0x1F80u);
    EXPECT_EQ(GetField(w.word(kDr0), 20, 31), 0x123u);
    EXPECT_EQ(GetField(w.word(kDr1), 20, 31), 0x456u);
    EXPECT_EQ(w.word(0x1F1D0 + 0x20), 2010u | 58u << 16);
    // The second output has half the width of the first, 2010 / 2, with the same 58 rows.
    EXPECT_EQ(w.word(0x1F230 + 0x20), 1005u | 58u << 16);
    // 4082 shifted right by 6 is 63 units of 64 bytes.
    EXPECT_EQ(GetField(w.word(0x1F1D0 + 0x18), 6, 29), (4032u + 50) >> 6);
    // 2010 / 8 = 251, less 4 is 247, which wraps to 119 in seven bits. The row value next to it is
    // 7 - 4 = 3 and fits.
    EXPECT_EQ(GetField(w.word(kRg + 0x40), 24, 30), (2010u / 8 - 4) & 127);
    EXPECT_EQ(GetField(w.word(kRg + 0x40), 8, 14), 58u / 8 - 4);
    ASSERT_EQ(mode1.size(), 6u);
    EXPECT_EQ(GetField(mode1[0], 0, 11), 2015u);
    EXPECT_EQ(mode1[1], 30063u);
    EXPECT_EQ(mode1[2], 66322u);
    EXPECT_EQ(GetField(mode1[3], 0, 13), 1002u);
    EXPECT_EQ(GetField(mode1[4], 0, 9), 1001u);
    EXPECT_EQ(GetField(mode1[5], 8, 10), 7u);
}

// Steps through several stages on one builder, copying what is needed after each, because the next
// CreateRegistersList rebuilds the working image. Only the first preparation goes through the
// driver and reaches the window.
TEST(DepthDriver, RefinementPresetsComputeTheirImageAndSendIt) {
    Engine e;
    sim::DepthWindow& w = e.board.depth_window();
    int prepared = 1, refused = 0, post0 = 1;
    uint16_t post0Height = 1;
    uint32_t mask = 0, gr3 = 1, guide2 = 0, windowBefore = 0, windowAfter = 1, rotationSize = 0, postMask = 0;
    std::vector<uint32_t> table;
    e.run([&] {
        CGDRDrv drv("GDRDrv", nullptr, window());
        // Type 7 is no refinement type: stage 0, the pre-pass.
        prepared = drv.GDRPrepareCfgRidez(7, 640, 480, false, false);
        const zuririRegs_t* img = drv.Update()->GetRegisters();
        // Samples the weight table where its step changes: entries 16 and 17 stand for 16 and 18,
        // so the spacing has doubled there. The mask keeps the low 15 bits, enough for 16384,
        // which stands for 1.0.
        for (uint32_t i : {0u, 1u, 16u, 17u, 64u}) table.push_back(img->at(kGdr + 0x5C + 4 * i) & 0x7FFF);
        mask = img->at(kGdrRmaCtl + 4);
        gr3 = img->at(kGR0 + 3 * kGRStride) & 1;
        windowBefore = ZIV_reg_read32(kWindowBase + kGdr + 0x5C);
        RegsUpdateGdr& ru = *drv.Update();
        // Stage 9 is refused with -10; reading the window on both sides shows that nothing was
        // sent.
        refused = ru.CreateRegistersList(9, 640, 480, false, 0, false);
        windowAfter = ZIV_reg_read32(kWindowBase + kGdr + 0x5C);
        // A width of 0 is accepted, and the computed output height becomes 0 as well.
        post0 = ru.CreateRegistersList(2, 0, 480, false, 0, false);
        post0Height = ru.Params().outHeight;
        postMask = ru.GetRegisters()->at(kGdrRmaCtl + 4);
        ru.CreateRegistersList(0, 640, 480, true, 2, false);
        guide2 = ru.GetRegisters()->at(kGdr + 0x194) & 0xFFFF;
        ru.CreateRegistersList(6, 640, 480, false, 0, true);
        rotationSize = ru.GetRegisters()->at(kGW0 + 3 * kGWStride + 0x20);
    });
    EXPECT_EQ(prepared, 0);
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0], 16384u);
    // exp(-0.05) · 16384 rounds to 15585; the next two samples are 7362 and 6661.
    EXPECT_EQ(table[1], static_cast<uint32_t>(lround(exp(-0.05) * 16384)));
    EXPECT_EQ(table[2], static_cast<uint32_t>(lround(exp(-0.05 * 16) * 16384)));
    EXPECT_EQ(table[3], static_cast<uint32_t>(lround(exp(-0.05 * 18) * 16384)));
    // exp(-0.05 · 1024) is far below half a unit, so it rounds to zero.
    EXPECT_EQ(table[4], 0u);  // t = 1024
    // Read records 0, 1, 2 and 6 are on, which agrees with the enable bit of record 3 being off.
    EXPECT_EQ(mask & 0x7F, 0x47u);
    EXPECT_EQ(gr3, 0u);
    EXPECT_EQ(windowBefore, 16384u);  // the image reached the window
    EXPECT_EQ(w.word(kGR0 + 2 * kGRStride + 16), 0x0C800000u);
    EXPECT_EQ(refused, -10);
    EXPECT_EQ(windowAfter, 16384u);
    EXPECT_EQ(post0, 0);
    EXPECT_EQ(post0Height, 0);
    // Each term is one pair of read records: 7 with 10, 8 with 11, and 9 with 12. Together they
    // fill the seven bits of the mask.
    EXPECT_EQ(postMask & 0x1F80, 0x480u | 0x900u | 0x1200u);
    EXPECT_EQ(guide2, 3215u);
    EXPECT_EQ(rotationSize, 328u | 184u << 16);
}

// The post pass over a VGA map: stage 2 reads three full-size pairs and
// writes 640 wide; stage 3 reads the full and the half level and writes
// 320 wide. The only output, GW0, is on in both write masks.
TEST(DepthDriver, RefinementPostPassReadsItsLevelsAndWritesOneOutput) {
    // Runs both stages on one builder and copies the registers of interest into a small struct for
    // each, as the second run overwrites the image of the first.
    Engine e;
    struct Post {
        uint32_t control, gw0[4], masks[2], readMask, pairs[6][3];
    } vga{}, half{};
    e.run([&] {
        CGDRDrv drv("GDRDrv", nullptr, window());
        RegsUpdateGdr& ru = *drv.Update();
        for (auto [stage, out] : {std::pair{2u, &vga}, std::pair{3u, &half}}) {
            // A failed assertion here leaves the lambda, and the structs then stay zero, so the
            // checks below fail too.
            ASSERT_EQ(ru.CreateRegistersList(stage, 640, 480, false, 0, true), 0);
            const zuririRegs_t* img = ru.GetRegisters();
            const uint32_t gw0 = kGW0;
            out->control = img->at(kGdrPost);
            // The four offsets are the write record's enable word, address, stride and size.
            for (uint32_t i = 0; i < 4; ++i) out->gw0[i] = img->at(gw0 + std::array{0x00u, 0x14u, 0x18u, 0x20u}[i]);
            out->masks[0] = img->at(kGdrWmaCtl);
            out->masks[1] = img->at(kGdrWmaCtl + 4);
            out->readMask = img->at(kGdrRmaCtl + 4);
            // Ordered so that two neighbours form a pair, which makes k / 2 the level in the
            // checks below.
            const uint32_t gr[6] = {7, 10, 8, 11, 9, 12};
            for (uint32_t k = 0; k < 6; ++k) {
                out->pairs[k][0] = img->at(kGR0 + kGRStride * gr[k] + 0x10);
                out->pairs[k][1] = img->at(kGR0 + kGRStride * gr[k] + 0x1C);
                out->pairs[k][2] = img->at(kGdrRdCtl0 + kGdrRdCtlStride * gr[k] + 8) & 0xF;
            }
        }
    });
    // Stage 2: three levels (bits 0-1 = 2), each pair 640 x 480 at its
    // level; the output at the fourth base, 640 x 480, stride 20 units.
    EXPECT_EQ(vga.control & 3, 2u);
    // The six maps lie 0x400000 apart, so a pair takes 0x800000 and the output follows at
    // 0x19000000 + 3 · 0x800000.
    const uint32_t addr[6] = {0x19000000, 0x19400000, 0x19800000, 0x19C00000, 0x1A000000, 0x1A400000};
    for (uint32_t k = 0; k < 6; ++k) {
        EXPECT_EQ(vga.pairs[k][0], addr[k]) << k;
        EXPECT_EQ(vga.pairs[k][1], 640u | 480u << 16) << k;
        // Both members of a pair carry the same code, 1 to 3 from the first pair to the last.
        EXPECT_EQ(vga.pairs[k][2], k / 2 + 1) << k;
    }
    EXPECT_EQ(vga.readMask & 0x1F80, 0x1F80u);
    EXPECT_EQ(vga.gw0[0] & 1, 1u);
    EXPECT_EQ(vga.gw0[1], 0x1A800000u);
    // 20 units of 64 bytes are 1280 bytes, two for each of the 640 pixels. The half-size output
    // needs 10.
    EXPECT_EQ(GetField(vga.gw0[2], 6, 29), 20u);
    EXPECT_EQ(vga.gw0[3], 640u | 480u << 16);
    // Stage 3: two levels, the second halved; the output 320 x 240 at the
    // third base, stride 10 units; the third pair stays off.
    EXPECT_EQ(half.control & 3, 1u);
    EXPECT_EQ(half.pairs[0][1], 640u | 480u << 16);
    EXPECT_EQ(half.pairs[2][1], 320u | 240u << 16);
    // The second member of the second pair keeps its address although the level is halved: the
    // maps have fixed places that do not depend on their size.
    EXPECT_EQ(half.pairs[3][0], 0x19C00000u);
    // The bits of records 9 and 12 are absent, which is how the third pair shows as off.
    EXPECT_EQ(half.readMask & 0x1F80, 0x480u | 0x900u);
    EXPECT_EQ(half.gw0[1], 0x1A000000u);
    EXPECT_EQ(GetField(half.gw0[2], 6, 29), 10u);
    EXPECT_EQ(half.gw0[3], 320u | 240u << 16);
    for (const Post* p : {&vga, &half}) {
        EXPECT_EQ(p->masks[0] & 0x7F, 1u);
        EXPECT_EQ(p->masks[1] & 0x7F, 1u);
    }
}

// A P812 record: intrinsics i with focal length 3 + i, principal point
// (1, 0.7), 4000 × 3000; extrinsics 0 at x = 10 mm, 1 rotated 90° about z
// at x = -10 mm.
std::vector<uint8_t> p812Record() {
    // Filled through the layout constants; the whole record is 384 bytes. Giving each intrinsics
    // entry its own focal length lets a test tell from that number alone which entry a camera was
    // filled from.
    std::vector<uint8_t> b(p812cal::kRecordBytes, 0);
    auto put = [&](uint32_t at, double v) { memcpy(&b[at], &v, 8); };
    for (uint32_t i = 0; i < 4; ++i) {
        // Entries 0 and 1 lie at the front and 2 and 3 behind the two poses, so entry 3 starts at
        // 288 + 48 = 336.
        const uint32_t at =
            (i < 2 ? p812cal::kIntrinsics0 : p812cal::kIntrinsics2) + p812cal::kIntrinsicsBytes * (i % 2);
        put(at + p812cal::kFocal, 3.0 + i);
        put(at + p812cal::kCx, 1.0);
        put(at + p812cal::kCy, 0.7);
        const uint16_t w = 4000, h = 3000;
        memcpy(&b[at + p812cal::kWidth], &w, 2);
        memcpy(&b[at + p812cal::kHeight], &h, 2);
    }
    // R1 turns x into y. A turn that is not symmetric makes a transposed matrix visible in the
    // results.
    const double R0[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, R1[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (uint32_t i = 0; i < 9; ++i) {
        put(p812cal::kExtrinsics0 + 8 * i, R0[i]);
        put(p812cal::kExtrinsics0 + p812cal::kExtrinsicsBytes + 8 * i, R1[i]);
    }
    // The translation follows the nine doubles of the rotation, hence offset 72 for x.
    put(p812cal::kExtrinsics0 + 72, 10);
    put(p812cal::kExtrinsics0 + p812cal::kExtrinsicsBytes + 72, -10);
    return b;
}

// Converts the same record with both picture references, once more with its last byte cut off, and
// finally through the driver. The expected poses follow by hand from the two in the record, so
// signs and transposition are both covered.
TEST(DepthDriver, P812ConversionChoosesThePictureReferenceAndReExpressesThePose) {
    Engine e;
    const std::vector<uint8_t> rec = p812Record();
    struct Got {
        int status;
        double f0, f1, f2, t0[3], r0[9], pitch2;
        uint32_t w2;
    };
    std::vector<Got> got;
    long prepared = 0;
    uint32_t windowAfter = 1;
    e.run([&] {
        for (uint8_t pic : {uint8_t(1), uint8_t(0)}) {
            RUUserParams u{};
            u.picRefSelect = pic;
            u.outputWidth = 1000;
            u.outputHeight = 1000;
            RUCamCalibFull full;
            Got g{};
            g.status = ConvertP812Calib2RUCamCalib(rec.data(), rec.size(), 0, u, full);
            g.f0 = full.cam[0].focalLength;
            g.f1 = full.cam[1].focalLength;
            g.f2 = full.cam[2].focalLength;
            memcpy(g.t0, full.cam[0].translation, sizeof(g.t0));
            memcpy(g.r0, full.cam[0].rotation, sizeof(g.r0));
            g.pitch2 = full.cam[2].pixelPitch;
            g.w2 = full.cam[2].sourceWidth;
            got.push_back(g);
        }
        RUUserParams u{};
        u.outputWidth = 1000;
        u.outputHeight = 1000;
        RUCamCalibFull full;
        // Just the status of this entry counts; the rest is filled with zeros.
        got.push_back({ConvertP812Calib2RUCamCalib(rec.data(), rec.size() - 1, 0, u, full), 0, 0, 0, {}, {}, 0, 0});
        // Preset 27 computes from it and is sent.
        CPDEDrv drv("PDEDrv", nullptr, window());
        // A marker in the window, so that a send can be recognised without knowing the value it
        // writes.
        e.board.depth_window().poke(kDxc + 0x20, 0x5A5A);
        prepared = drv.PrepareCfgP812(rec.data(), rec.size(), 19, 1000, 1000, 1);
        windowAfter = ZIV_reg_read32(kWindowBase + kDxc + 0x20);
    });
    ASSERT_EQ(got.size(), 3u);
    // picRefSelect 1: camera 0 is record 0, camera 1 record 1, camera 2 the
    // further record of index 1 (record 3).
    EXPECT_EQ(got[0].status, 0);
    EXPECT_EQ(got[0].f0, 3);
    EXPECT_EQ(got[0].f1, 4);
    // Camera 1 comes from entry 1, and camera 2 then takes entry 2 + 1 = 3, whose focal length is
    // 3 + 3.
    EXPECT_EQ(got[0].f2, 6);
    // t_i = -R_i·t_record: t0 = (-10, 0, 0), t1 = R1·(10, 0, 0) = (0, 10, 0);
    // in camera 1's frame t0' = R1ᵀ·(t0 - t1) = R1ᵀ·(-10, -10, 0) = (-10, 10, 0).
    EXPECT_NEAR(got[0].t0[0], -10, 1e-12);
    EXPECT_NEAR(got[0].t0[1], 10, 1e-12);
    EXPECT_NEAR(got[0].t0[2], 0, 1e-12);
    // R0' = R1ᵀ: a -90° turn about z.
    EXPECT_NEAR(got[0].r0[1], 1, 1e-12);
    EXPECT_NEAR(got[0].r0[3], -1, 1e-12);
    // Camera 2 at 1000 × 1000 from 4000 × 3000: p = 1·(0.25 + 1/3)/(0.25/3).
    EXPECT_EQ(got[0].w2, 1000u);
    // The value is 7: the width shrinks by 0.25 and the height by 1/3, so the two scales are
    // averaged and not taken from one side alone.
    EXPECT_NEAR(got[0].pitch2, (0.25 + 1.0 / 3) / (0.25 / 3), 1e-12);
    // picRefSelect 0: camera 0 is record 1, camera 2 record 2.
    EXPECT_EQ(got[1].f0, 4);
    EXPECT_EQ(got[1].f1, 3);
    EXPECT_EQ(got[1].f2, 5);
    // One byte short of the record is already refused.
    EXPECT_EQ(got[2].status, -1);
    EXPECT_EQ(prepared, 0);
    EXPECT_NE(windowAfter, 0x5A5Au);
}

// A copy that fails fails its preparation: every sending call returns the
// copy's code (refused without the second engine, timed out when it never
// completes), and the live window keeps what it had.
TEST(DepthDriver, AFailedCopyFailsThePreparationThatSendsIt) {
    // Breaks the copy in two ways and goes through the four calls that send: a normal preparation,
    // the P812 one, the split mode and a refinement. The final good run shows that the register
    // compared does change when a copy succeeds.
    Engine e;
    const std::vector<uint8_t> cal = calibration(), p812 = p812Record();
    long noEngine[4] = {}, stalled = 0, recovered = 1;
    uint32_t dxcBefore = 0, dxcAfterFailures = 1, dxcRecovered = 0;
    e.run([&] {
        CPDEDrv drv("PDEDrv", nullptr, window());
        CGDRDrv gdr("GDRDrv", nullptr, window());
        const sRuInputFormat f{1, 1, 1280, 0, 0};
        const sRuParams p{&f, 0, 0, 0, 0};
        drv.SetRuParams(&p);
        dxcBefore = ZIV_reg_read32(kWindowBase + kDxc + 0x20);
        // The engine pointer is global, so it is kept and put back; without that, the stalled and
        // the recovered runs would be refused as well.
        CPIODMA* engine = CPIODMA::pInstance2;
        CPIODMA::pInstance2 = nullptr;
        noEngine[0] = drv.PrepareCfg(cal.data(), cal.size(), 0, 0, 640, 480, false, 0, 0, 0, 0, false);
        noEngine[1] = drv.PrepareCfgP812(p812.data(), p812.size(), 19, 640, 480, 0);
        // 600 lines are above the 512-line limit, so the copy is what this call fails on.
        noEngine[2] = drv.SetSplitPDMode(0, 600, 0, false, 0, 0, false);
        noEngine[3] = gdr.GDRPrepareCfgRidez(1, 640, 480, false, false);
        CPIODMA::pInstance2 = engine;
        // Now the engine is there but does not finish, which must give the time-out code and not
        // the refusal.
        e.board.piodma(1).set_stall(true);
        stalled = drv.PrepareCfg(cal.data(), cal.size(), 0, 0, 640, 480, false, 0, 0, 0, 0, false);
        dxcAfterFailures = ZIV_reg_read32(kWindowBase + kDxc + 0x20);
        e.board.piodma(1).set_stall(false);
        // Lets time pass after the stall is lifted before the next preparation uses the same
        // engine.
        ZIV_scheduler_pause(2000);
        recovered = drv.PrepareCfg(cal.data(), cal.size(), 0, 0, 640, 480, false, 0, 0, 0, 0, false);
        dxcRecovered = ZIV_reg_read32(kWindowBase + kDxc + 0x20);
    });
    EXPECT_EQ(noEngine[0], kCopyRefused);
    EXPECT_EQ(noEngine[1], kCopyRefused);
    EXPECT_EQ(noEngine[2], kCopyRefused);
    EXPECT_EQ(noEngine[3], kCopyRefused);
    EXPECT_EQ(stalled, kCopyTimedOut);
    // Neither the refusals nor the time-out may leave part of an image behind in the compared
    // register.
    EXPECT_EQ(dxcAfterFailures, dxcBefore);
    EXPECT_EQ(recovered, 0);
    EXPECT_NE(dxcRecovered, dxcBefore);
}

// Computes four types on one driver and reads the results of each right after its preparation,
// before the next one replaces them. Type 0 serves as the reference with the fixed target width.
TEST(DepthDriver, TheGmcAndRegistrationPresetsComputeWithTheirOwnSteps) {
    Engine e;
    std::vector<uint8_t> cal = calibration();
    // Unequal pads, so that exchanging left and right would change the expected range. They are
    // written as 16-bit values, of which the calibration keeps the low bytes.
    const uint16_t padLeft = 20, padRight = 24;
    memcpy(&cal[kPadLeft], &padLeft, 2);
    memcpy(&cal[kPadRight], &padRight, 2);
    long gmc = 1, dense = 1, sparse = 1;
    uint16_t refStart = 0, refEnd = 0;
    uint8_t gmcCode = 0, sparseCode = 9;
    uint32_t denseTarget = 0, sparseTarget = 0, plainTarget = 0;
    e.run([&] {
        CPDEDrv drv("PDEDrv", nullptr, window());
        gmc = drv.PrepareCfg(cal.data(), cal.size(), 2, 0, 640, 480, false, 0, 0, 0, 0, false);
        refStart = drv.Update()->Stage()->calc.rgRefXStart;
        refEnd = drv.Update()->Stage()->calc.rgRefXEnd;
        gmcCode = drv.Update()->Stage()->calc.rgPattern[8];
        dense = drv.PrepareCfg(cal.data(), cal.size(), 6, 0, 1920, 1080, false, 0, 0, 0, 0, false);
        denseTarget = drv.Update()->Stage()->calc.targetCam.procWidth;
        sparse = drv.PrepareCfg(cal.data(), cal.size(), 3, 0, 1920, 1080, false, 0, 0, 0, 0, false);
        sparseTarget = drv.Update()->Stage()->calc.targetCam.procWidth;
        sparseCode = drv.Update()->Stage()->calc.rgPattern[8];
        drv.PrepareCfg(cal.data(), cal.size(), 0, 0, 640, 480, false, 0, 0, 0, 0, false);
        plainTarget = drv.Update()->Stage()->calc.targetCam.procWidth;
    });
    EXPECT_EQ(gmc, 0);
    // s = 0.8: ⌊0.8 · 20⌋ and ⌈0.8 · (20 + 640 + 24 − 24 − 1)⌉.
    EXPECT_EQ(refStart, 16u);
    // 0.8 · 659 = 527.2, rounded up; the start is rounded down, so the range does not lose pixels
    // at either end.
    EXPECT_EQ(refEnd, 528u);
    EXPECT_EQ(gmcCode, 2u);  // the dense codes
    EXPECT_EQ(dense, 0);
    EXPECT_EQ(sparse, 0);
    // Started at 9, so this 0 was really read from the computed pattern.
    EXPECT_EQ(sparseCode, 0u);
    EXPECT_EQ(plainTarget, 552u);
    EXPECT_NE(denseTarget, 552u);  // registered into camera 2, not the fixed camera
    EXPECT_EQ(denseTarget, sparseTarget);
}

// Uses a height that is not a multiple of 8, so the rounded and the plain size can be told apart:
// the read side works with 752 rows while the write record keeps 750.
TEST(DepthDriver, PortraitThirdPassProgramsARefinementPassAndItsCache) {
    Engine e;
    sim::DepthWindow& w = e.board.depth_window();
    const std::vector<uint8_t> cal = calibration();
    long prepared = 1;
    uint32_t cached = 0, working = 1;
    std::vector<uint32_t> refine;
    e.run([&] {
        CPDEDrv drv("PDEDrv", nullptr, window());
        // Type 22 is preset 22 itself; with the cache it also fills cache B.
        prepared = drv.PrepareCfg(cal.data(), cal.size(), 22, 0, 1000, 750, false, 0, 0, 0, 0, true);
        // The same register is read from the stored and the working image; equal values show that
        // the cache received this preset's refinement part.
        cached = drv.Update()->GetRegisters(22, true)->at(kGW0 + 3 * kGWStride + 0x20);
        working = drv.Update()->GetRegisters(22, false)->at(kGW0 + 3 * kGWStride + 0x20);
        const zuririRegs_t* img = drv.Update()->GetRegisters(22, false);
        refine = {img->at(kGR0 + 2 * kGRStride + 0x0C), img->at(kGR0 + 2 * kGRStride + 0x1C),
                  img->at(kGW0 + 3 * kGWStride + 0x18), img->at(kGdrRdCtl0 + 2 * kGdrRdCtlStride + 0x0C)};
    });
    ASSERT_EQ(refine.size(), 4u);
    EXPECT_EQ(GetField(refine[0], 8, 16), 0x104u);                  // format 4, packed
    // 752 / 8 = 94 rows, and 8 · 1000 = 8000 is already a multiple of 8, so the mask changes
    // nothing here.
    EXPECT_EQ(refine[1], (752u / 8) << 16 | (8 * 1000u & 0xFFF8));  // in 8-pixel units
    // 2000 bytes per line are 31.25 units of 64 bytes and take 32.
    EXPECT_EQ(GetField(refine[2], 6, 29), (2 * 1000u + 63) / 64);
    EXPECT_EQ(refine[3], 752u << 16 | 1000u);
    EXPECT_EQ(prepared, 0);
    EXPECT_EQ(cached, 750u << 16 | 1000u);
    EXPECT_EQ(working, cached);
    // W8 = 1000, H8 = 752; the refinement image reached the window only
    // where the depth engine's list sends it (Ppcommon, Iscl, Dr).
    EXPECT_EQ(GetField(w.word(kIscl0), 29, 31), 2u);
    EXPECT_EQ(w.word(kDr1) & 0x20000, 0x20000u);
    EXPECT_EQ(w.word(kPpcommon + 0x20) & 0x2201FF7C, 0x2201FF7Cu);
}

// Stages 9 and 10 are the two whose table row sets swapCameras. The test checks the exchange by
// focal length, and checks the prediction matrices by multiplying them with the forward mapping
// rebuilt here.
TEST(DepthDriver, ProbingPatternPresetsExchangeTheImagesAndComputeOneRgsBlock) {
    Engine e;
    std::vector<uint8_t> cal = calibration();
    // Different from camera B's 1.85, or an exchange of the two cameras could not be seen.
    const double patternFocal = 1.9;
    memcpy(&cal[kPatternCamera + kFocal], &patternFocal, 8);
    long p9 = 1, p10 = 1;
    uint32_t flag = 0, rfvMode = 0;
    double weight1 = -1, weight0 = 0, picFocal = 0, predFocal = 0;
    uint16_t rma0w = 0, rma0h = 0;
    bool finite = false;
    double inverseError = 1;
    e.run([&] {
        // Starts at 1 outside and is cleared here, so a run that does not get this far fails the
        // limit at the end.
        inverseError = 0;
        CPDEDrv drv("PDEDrv", nullptr, window());
        p9 = drv.PrepareCfg(cal.data(), cal.size(), 5, 0, 640, 480, false, 0, 0, 0, 0, false);
        // A reference into the driver's current stage, so its values are read before the
        // preparation of the other preset below.
        const PceStage& st = *drv.Update()->Stage();
        flag = st.calc.rgFlag;
        rfvMode = st.calc.rfvMode;
        weight0 = st.calc.rgs[0].weight;
        weight1 = st.calc.rgs[1].weight;
        picFocal = st.calc.picCam.focalLength;
        predFocal = st.calc.predictionCam.focalLength;
        rma0w = st.calc.rmaSize[0][0];
        rma0h = st.calc.rmaSize[0][1];
        finite = st.CheckComputed();
        // Each prediction matrix undoes its transfer M = G · H (infrared
        // camera to the projector at one depth, then through the reference
        // plane to the pattern camera): predHomography0 · M₁ and
        // predHomography1 · M₀ are the identity (up to scale).
        const CalcParams& c = st.calc;
        // Which depth goes with which matrix depends on the side the projector is on, judged here
        // by the x translations.
        const bool nearFirst = c.refCam.translation[0] < c.usCam.translation[0];
        const double zNear = st.stageParams->nearDistance, zFar = st.stageParams->farDistance;
        CamParams B{};
        // A working copy, because the principal point is moved below and the stage's own camera
        // must stay as computed. It has tables of its own and is freed after use.
        CopyCamParams(c.picCam, B, true);
        // The prediction offset counts pixels while the principal point is in pitch units, hence
        // the product.
        B.principalX -= c.predOffsetX * B.pixelPitch;
        B.principalY -= c.predOffsetY * B.pixelPitch;
        Mat3 H0, H1, G;
        RegsUpdate_calcHomographyCoefficients(B, c.usCam, nearFirst ? zNear : zFar, H0);
        RegsUpdate_calcHomographyCoefficients(B, c.usCam, nearFirst ? zFar : zNear, H1);
        const Vec3 n{{{c.planeNormal[0], c.planeNormal[1], c.planeNormal[2]}}};
        RegsUpdate_calcHomographyCoefficients(c.usCamLut, c.refCam, n, c.planeDistance, G);
        FreeCamParams(B);
        const Mat3 M[2] = {MatMul(G, H1), MatMul(G, H0)};
        const double(*pred[2])[3] = {c.predHomography0, c.predHomography1};
        for (unsigned k = 0; k < 2; ++k) {
            Mat3 P;
            memcpy(P.m, pred[k], sizeof(P.m));
            const Mat3 I = MatMul(P, M[k]);
            for (unsigned i = 0; i < 3; ++i)
                for (unsigned j = 0; j < 3; ++j)
                    inverseError = fmax(inverseError, fabs(I.m[i][j] / I.m[2][2] - (i == j ? 1.0 : 0.0)));
        }
        p10 = drv.PrepareCfg(cal.data(), cal.size(), 1, 0, 640, 480, false, 0, 0, 0, 0, false);
    });
    EXPECT_EQ(p9, 0);
    EXPECT_EQ(p10, 0);
    EXPECT_TRUE(finite);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(rfvMode, 2u);
    EXPECT_NE(weight0, 0);
    // The weight keeps the zero it got at construction, since the block was not computed.
    EXPECT_EQ(weight1, 0);               // the second block is not computed
    EXPECT_EQ(picFocal, 1.85);           // after the exchange the picture camera is the infrared one
    EXPECT_EQ(predFocal, patternFocal);  // and the prediction camera the pattern's
    // The size read is that of the infrared image, 640 × 480.
    EXPECT_EQ(rma0w, 640u);
    EXPECT_EQ(rma0h, 480u);
    EXPECT_LT(inverseError, 1e-9);
}

// Runs preset 12 and then 13 on the same driver. The second must come out without a prediction
// although the first has just made one.
TEST(DepthDriver, RgbIrSecondPassesComputeTheirPredictionAndChannels) {
    Engine e;
    std::vector<uint8_t> cal = calibration();
    // Camera A 20 mm beside camera B.
    const double tx = 20;
    memcpy(&cal[kCameraAPose + 72], &tx, 8);
    long p12 = 1, p13 = 1;
    bool finite12 = false;
    uint32_t flag = 0, levels = 0, rows = 0, pred13 = 1;
    double outScale = 0, h00 = 0;
    e.run([&] {
        CPDEDrv drv("PDEDrv", nullptr, window());
        p12 = drv.PrepareCfg(cal.data(), cal.size(), 8, 0, 1280, 960, false, 0, 0, 0, 0, false);
        const PceStage& st = *drv.Update()->Stage();
        finite12 = st.CheckComputed();
        // The table row of preset 12 has a zero rgFlag, so this 1 is set by the computation and
        // not taken over from the row.
        flag = st.calc.rgFlag;
        levels = st.calc.rgLevels;
        outScale = st.calc.rgs[1].outScale[0];
        h00 = st.calc.predHomography0[2][2];
        rows = st.calc.scaledInputRows;
        p13 = drv.PrepareCfg(cal.data(), cal.size(), 9, 0, 1280, 960, false, 0, 0, 0, 0, false);
        // Preset 12 left this element non-zero, so a zero shows that the results of a stage do not
        // carry over into the next.
        pred13 = drv.Update()->Stage()->calc.predHomography0[2][2] == 0;
    });
    EXPECT_EQ(p12, 0);
    EXPECT_TRUE(finite12);
    EXPECT_EQ(flag, 1u);
    EXPECT_EQ(levels, 2u);
    EXPECT_EQ(outScale, 2);
    EXPECT_NE(h00, 0);
    EXPECT_GT(rows, 0u);
    EXPECT_EQ(p13, 0);
    EXPECT_TRUE(pred13);  // preset 13 computes no prediction
}

// Preset 11 (type 7 with the cache), the RGB-infrared first pass, word for
// word where the layout fixes its words: a 1280 × 960 request gives the
// portrait output 480 × 640; read record 0 is off, record 1 reads the
// transposed output at the input's line bytes (10-bit, not packed), write
// record 14 is the tiled 4T × ⌈Oh/16⌉ output, and the pass leaves its
// prediction and GMS windows at their construction values.
TEST(DepthDriver, TheRgbIrFirstPassProgramsItsChannelsWordForWord) {
    // Compares register words with numbers worked out from the request. Width and height change
    // places on the way, 960 / 2 = 480 and 1280 / 2 = 640, so most expected words tell the two
    // sides apart.
    Engine e;
    std::vector<uint8_t> cal = calibration();
    const double tx = 20;
    memcpy(&cal[kCameraAPose + 72], &tx, 8);
    long prepared = 1;
    std::vector<uint32_t> w;
    bool noPrediction = false, noGms = false;
    uint32_t outW = 0, outH = 0;
    e.run([&] {
        CPDEDrv drv("PDEDrv", nullptr, window());
        // Sets the line length of 1280 bytes that read record 1 must show later.
        const sRuInputFormat f{1, 1, 1280, 0, 0};
        const sRuParams p{&f, 0, 0, 0, 0};
        drv.SetRuParams(&p);
        prepared = drv.PrepareCfg(cal.data(), cal.size(), 7, 0, 1280, 960, false, 0, 0, 0, 0, true);
        const PceStage& st = *drv.Update()->Stage();
        outW = st.userParams->outputWidth;
        outH = st.userParams->outputHeight;
        noPrediction = true;
        // Compared with exact zero, since construction clears these fields and this pass must not
        // write them.
        for (const auto& row : st.calc.predHomography0)
            for (double v : row) noPrediction = noPrediction && v == 0;
        noGms = true;
        for (auto v : st.calc.gmsWindows) noGms = noGms && v == 0;
        // Four words of the read side come first and four of the write record after them, each
        // group in the order enable, stride, size; the checks below use the same order.
        for (uint32_t o : {kRmaChannel0, kRmaChannel0 + kRmaStride, kRmaChannel0 + kRmaStride + 20,
                           kRmaChannel0 + kRmaStride + 28, 0x1F10Cu, 0x1F10Cu + 24, 0x1F10Cu + 32, 0x1F10Cu + 40})
            w.push_back(ZIV_reg_read32(kWindowBase + o));
    });
    ASSERT_EQ(prepared, 0);
    EXPECT_EQ(outW, 480u);
    EXPECT_EQ(outH, 640u);
    ASSERT_EQ(w.size(), 8u);
    EXPECT_EQ(w[0] & 1, 0u);                    // read record 0 off
    EXPECT_EQ(w[1] & 1, 1u);                    // read record 1 on
    // FieldMask keeps the field at bits 6 to 29 in place, so a count of 64-byte units reads
    // directly as bytes: 20 units show as 1280.
    EXPECT_EQ(w[2] & FieldMask(6, 29), 1280u);  // ⌈1280 / 64⌉ lines of 64 bytes
    EXPECT_EQ(w[3], 640u | 480u << 16);         // Oh × Ow
    const uint32_t T = 480;                     // ⌈Ow / 16⌉ · 16
    EXPECT_EQ(w[4] & 1, 1u);
    // 8 · 480 = 3840 bytes are already a multiple of 64, so the rounding leaves 3840.
    EXPECT_EQ(w[5] & FieldMask(6, 29), (8 * T + 63) / 64 * 64);
    // A row of tiles is 4 · 480 = 1920 wide and covers 16 lines, so 640 lines need 40.
    EXPECT_EQ(w[6], 4 * T | 40u << 16);  // ⌈640 / 16⌉ rows
    EXPECT_EQ(w[7] & 1, 1u);             // tiled
    EXPECT_TRUE(noPrediction);
    EXPECT_TRUE(noGms);
}

// Checks the matching heights first, which need no engine, and then runs the rear stereo types
// through one driver, asking for the right preset, success and finite results for each.
TEST(DepthDriver, RearStereoPresetsComputeFromTheirTypes) {
    const uint16_t s43[2] = {4032, 3024}, s169[2] = {3840, 2160}, square[2] = {1000, 1000}, odd[2] = {1001, 1000};
    // The plain ratio gives 480 for the first call but 378 here and 516 for the next, so the
    // widths 672 and 688 have heights of their own.
    EXPECT_EQ(GetMatchingResolution(s43, 640), 480);
    EXPECT_EQ(GetMatchingResolution(s169, 672), 392);
    EXPECT_EQ(GetMatchingResolution(s43, 688), 528);
    EXPECT_EQ(GetMatchingResolution(square, 640), 640);
    EXPECT_EQ(GetMatchingResolution(odd, 641), 640);  // 640.36 rounded down to even
    Engine e;
    // The partner 15 mm beside the reference: along x for the landscape
    // pairs, along y for the portrait ones (turned by -90° into x).
    std::vector<uint8_t> landscape = calibration(), portrait = calibration();
    const double offset = 15;
    memcpy(&landscape[kCameraAPose + 72], &offset, 8);
    // Offset 80 is the y translation, one double after x.
    memcpy(&portrait[kCameraAPose + 80], &offset, 8);
    struct Case {
        uint32_t type;
        bool cache, portrait;
        RUStage stage;
    };
    // Types do not follow the order of the presets: 15 to 18 count down from 26 to 23. Two entries
    // also run with the cache on.
    const Case cases[] = {{11, true, true, 19},   {12, false, true, 20},  {13, false, true, 21},
                          {15, false, false, 26}, {16, false, false, 25}, {17, false, false, 24},
                          {18, false, false, 23}, {20, true, true, 29},   {21, false, true, 30}};
    std::vector<long> results;
    std::vector<RUStage> stages;
    std::vector<bool> finite;
    e.run([&] {
        CPDEDrv drv("PDEDrv", nullptr, window());
        for (const Case& c : cases) {
            const std::vector<uint8_t>& cal = c.portrait ? portrait : landscape;
            results.push_back(
                drv.PrepareCfg(cal.data(), cal.size(), c.type, 0, 1920, 1080, false, 0, 0, 0, 0, c.cache));
            stages.push_back(drv.Update()->CurrentStage());
            // The stage pointer is tested first, so a preparation that left none counts as a
            // failure and does not end the run.
            finite.push_back(drv.Update()->Stage() && drv.Update()->Stage()->CheckComputed());
        }
    });
    ASSERT_EQ(results.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(results[i], 0) << "type " << cases[i].type;
        EXPECT_EQ(stages[i], cases[i].stage) << "type " << cases[i].type;
        EXPECT_TRUE(finite[i]) << "type " << cases[i].type;
    }
}

}  // namespace
}  // namespace camtest
