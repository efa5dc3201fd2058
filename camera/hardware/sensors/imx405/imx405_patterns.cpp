// The IMX405 family's test patterns (image patterns and the link's bit patterns),
// its flash-strobe output and its black-level reads and clamp.
#include <initializer_list>

#include "camera/foundation/device/strobe_driver.h"
#include "camera/hardware/sensors/imx405/image_sensor_imx405_family.h"
#include "camera/hardware/sensors/sensor_capture_slots.h"
#include "camera/hardware/sensors/sensor_link_registers.h"
#include "framework/log/logger.h"
#include "ziv/thread.h"

namespace {

constexpr uint32_t kCommitOther = 0;
constexpr uint16_t kPatternMode = 0x0600, kPatternColours = 0x0602;
constexpr uint32_t kPn31 = 6, kPrbs7 = 7, kD102 = 8;
// The clamp warnings spell out 64 in their text, so a new limit must be changed there as well.
constexpr int32_t kBlackLimit = 64;

struct sWrite {
    uint16_t reg;
    uint8_t value;
};
constexpr sWrite kPn31On[] = {{0xB910, 2}, {0xB911, 1}, {0xB913, 1}, {0xB93B, 1}, {0xB93F, 1}, {0xB903, 1}};
// Mirrors the list above register by register, except that 0xB93F stays at 1.
constexpr sWrite kPn31Off[] = {{0xB910, 0}, {0xB911, 0}, {0xB913, 0}, {0xB93B, 0}, {0xB93F, 1}, {0xB903, 0}};
constexpr sWrite kPrbs7On[] = {{0xA594, 1}, {0xA51C, 1}, {0xA543, 6}, {0xA544, 1}, {0xA509, 0x0F}};
constexpr sWrite kD102On[] = {{0xA594, 1}, {0xA50A, 0}, {0xA51C, 1}, {0xA543, 1}, {0xA544, 1}, {0xA509, 0}};
// Serves both PRBS7 and D10.2: it turns the link-rate selection, cleared when either was chosen,
// back on and applies the rate again.
constexpr sWrite kBitPatternOff[] = {
    {sensorlink::kAlpmEnable, 1}, {sensorlink::kRateApply, 1}, {0xA543, 0}, {0xA544, 1}};

void pauseMs(uint32_t ms) { ZIV_scheduler_pause(static_cast<long>(ms) * 1000); }

// The cast to 16 bits carries the sign: FF C0 reads as -64.
int32_t signedWord(const uint8_t* b) { return static_cast<int16_t>(b[0] << 8 | b[1]); }

// A sign byte and a big-endian magnitude word: negative when the sign is set.
int32_t signedTriple(const uint8_t* b) {
    const int32_t v = b[1] << 8 | b[2];
    // A set sign byte fills the upper 16 bits and keeps the word as it is: 01 FF F0 gives -16,
    // while 00 FF F0 gives 65520.
    return b[0] ? static_cast<int32_t>(static_cast<uint32_t>(v) | 0xFFFF0000u) : v;
}

}  // namespace

// Image patterns are plain writes to the pattern registers, while PN31, PRBS7 and D10.2 reprogram
// the link and need a running stream. mActiveTestPattern remembers the choice, so that a later
// call knows which link writes to undo. Changes to the link block the caller for up to a few
// hundred milliseconds.
void CImageSensorIMX405Family::TestPatternSet(uint32_t pattern, bool enable) {
    auto writes = [this](std::initializer_list<sWrite> list) {
        for (const sWrite& w : list) WriteByte(w.reg, w.value);
    };
    auto colours = [this](uint16_t r, uint16_t gr, uint16_t b, uint16_t gb) {
        const uint16_t v[4] = {r, gr, b, gb};
        for (uint16_t i = 0; i < 4; ++i) WriteWord(static_cast<uint16_t>(kPatternColours + 2 * i), v[i]);
        // The mode is written last, when all four colours are in place.
        WriteWord(kPatternMode, 1);
    };
    if (!enable) {
        WriteWord(kPatternMode, 0);
        const uint32_t active = mActiveTestPattern;
        // Only a running stream gets the undo writes; the pattern mode above is cleared either
        // way.
        if ((active == kPrbs7 || active == kD102) && mStreaming) {
            CLogger::Print("PRBS7/10.2 deselected.\n");
            for (const sWrite& w : kBitPatternOff) WriteByte(w.reg, w.value);
        } else if (active == kPn31 && mStreaming) {
            CLogger::Print("PN31 deselected.\n");
            pauseMs(300);
            for (const sWrite& w : kPn31Off) WriteByte(w.reg, w.value);
        }
        // Only a link pattern is replaced here, by the number the caller passed.
        if (active == kPn31 || active == kPrbs7 || active == kD102) mActiveTestPattern = pattern;
        return;
    }
    // PN31 has to be taken off the link before another pattern goes on. The nested call takes the
    // disable path and returns there, so it cannot recurse further. While streaming this costs 300
    // + 60 ms before the new pattern starts.
    if (mActiveTestPattern == kPn31 && pattern != kPn31) {
        TestPatternSet(0, false);
        pauseMs(60);
    }
    switch (pattern) {
        case 0: WriteWord(kPatternMode, 2); break;
        case 1: colours(512, 512, 512, 512); break;
        case 2: colours(1023, 0, 0, 0); break;
        // Green is two channels, so both the second and the fourth value are set.
        case 3: colours(0, 1023, 0, 1023); break;
        case 4: colours(0, 0, 1023, 0); break;
        case 5: WriteWord(kPatternMode, 0x100); break;
        case kPn31:
            if (!mStreaming) {
                CLogger::Print("PN31 Test Pattern not available unless streaming started.\n");
                break;
            }
            CLogger::Print("PN31 selected.\n");
            pauseMs(300);
            for (const sWrite& w : kPn31On) WriteByte(w.reg, w.value);
            break;
        case kPrbs7:
        case kD102:
            if (!mStreaming) {
                CLogger::Print(pattern == kPrbs7 ? "PRBS7 Test Pattern not available unless streaming started.\n"
                                                 : "D10.2 Test Pattern not available unless streaming started.\n");
                break;
            }
            CLogger::Print(pattern == kPrbs7 ? "PRBS7 selected. Issue propertywrite (ch) 0x500 0\n"
                                             : "D10.2 selected. Issue propertywrite (ch) 0x500 0\n");
            // The link-rate selection goes off and is applied before the pattern registers are
            // touched, with 200 ms between the two steps.
            writes({{sensorlink::kAlpmEnable, 0}, {sensorlink::kRateApply, 1}});
            pauseMs(200);
            if (pattern == kPrbs7)
                for (const sWrite& w : kPrbs7On) WriteByte(w.reg, w.value);
            else
                for (const sWrite& w : kD102On) WriteByte(w.reg, w.value);
            break;
        // Other numbers go to the mode register as they are, cut to 16 bits.
        default: WriteWord(kPatternMode, static_cast<uint16_t>(pattern)); break;
    }
    mActiveTestPattern = pattern;
}

// ---- flash-strobe output: times in microseconds, as lines of the mode

void CImageSensorIMX405Family::FlashOutPulseConfig(uint32_t delayUs, uint32_t widthUs) {
    const float line = LineTimeGet();
    // The division drops the fraction: with a line of 4.62 us, 100 us becomes 21 lines. A line
    // time of 0 gives 0 lines instead of a division by zero.
    const uint32_t width = line > 0 ? static_cast<uint32_t>(static_cast<float>(widthUs) / line) : 0;
    const uint32_t delay = line > 0 ? static_cast<uint32_t>(static_cast<float>(delayUs) / line) : 0;
    Queue(0x0347, 0, 1);
    // The pulse is at least 2 lines wide, also when the width came out as 0.
    Queue(0x0359, width < 2 ? 2 : width, 3);
    Queue(0x5211, 1, 1);
    // A delay of a frame or more is only logged; the writes below still go out, with the delay cut
    // to 21 bits.
    if (delay >= mFrameLength && mDbgLevel >= kDbgLevelError)
        RUZ_ERR(mLogSource, "%s: Delay time too long %d > %d", Name(), static_cast<int>(delay),
                static_cast<int>(mFrameLength));
    Queue(0x0348, 1, 1);
    Queue(0x012F, 1, 1);
    Queue(0x0365, delay & 0x1FFFFF, 3);
    Commit(kCommitOther, false);
}

void CImageSensorIMX405Family::FlashOutRequest(bool on) {
    if (on) {
        // The pulse covers the strobe's high period plus a fifth: 3608 lines and a period of 1
        // frame give 4329.
        const auto width = static_cast<uint32_t>(static_cast<double>(mFrameLength) * 1.2 *
                                                 static_cast<double>(CStrobeDriver::strobe_hi_period_frames));
        Queue(0x0347, 0, 1);
        Queue(0x0359, width, 3);
        // 0x0340, the register FlashOutTrigger writes by itself, is queued last, after the width
        // and the other switches.
        for (const uint16_t r : {0x012F, 0x034F, 0x0360, 0x0348, 0x0340}) Queue(r, 1, 1);
    } else {
        for (const uint16_t r : {0x012F, 0x0340, 0x0348}) Queue(r, 0, 1);
    }
    Commit(kCommitOther, false);
}

// Relies on an earlier FlashOutPulseConfig for width and delay; that method leaves 0x0340 alone.
void CImageSensorIMX405Family::FlashOutTrigger() {
    Queue(0x0340, 1, 1);
    Commit(kCommitOther, false);
}

uint32_t CImageSensorIMX405Family::BlackLevelClampEnable(bool on) {
    Queue(0xD907, 0x76, 1);
    Queue(0x7140, on ? 1 : 0, 1);
    return Commit(kCommitOther, false);
}

// Both arrays need room for five values: the colours in 0 to 3 and the level in 4. The part sends
// the colours in the order 1, 0, 3, 2. Revision 1 keeps the same data at other addresses. A value
// that was not asked for, or whose read failed, becomes 0, so a 0 does not prove a successful
// read.
void CImageSensorIMX405Family::ReadBlackLevel(int32_t* ev0, int32_t* evm, bool readLevel, bool readColors,
                                              bool readEvm) {
    const bool es1 = mRevision == 1;
    if (ev0) {
        uint8_t b[8] = {};
        ev0[4] = readLevel && ReadBytes(es1 ? 0x0418 : 0x0400, b, 2) == 0 ? signedWord(b) : 0;
        if (readColors && ReadBytes(es1 ? 0x041C : 0x0404, b, 8) == 0) {
            ev0[1] = signedWord(b), ev0[0] = signedWord(b + 2), ev0[3] = signedWord(b + 4), ev0[2] = signedWord(b + 6);
        } else {
            ev0[0] = ev0[1] = ev0[2] = ev0[3] = 0;
        }
        // Clamping applies only while mClampFirstBlackRead is set: 90 becomes 64 and -90 becomes
        // -64.
        for (int i = 0; i < 5 && mClampFirstBlackRead; ++i) {
            if (ev0[i] >= -kBlackLimit && ev0[i] <= kBlackLimit) continue;
            if (mDbgLevel >= kDbgLevelWarning)
                CLogger::Error("WRN: ", mLogSource, __LINE__, "BlkAvg EV0 data clamped to +/-64 (color=%d read=%d)\n",
                               i, static_cast<int>(ev0[i]));
            ev0[i] = ev0[i] < 0 ? -kBlackLimit : kBlackLimit;
        }
    }
    if (!evm) return;
    uint8_t level[3] = {}, groups[12] = {};
    // Here the two reads stand or fall together: if either fails, all five values are 0. Above,
    // the level and the colours fail separately.
    if (readEvm && ReadBytes(es1 ? 0x0471 : 0x04B5, level, 3) == 0 &&
        ReadBytes(es1 ? 0x0479 : 0x04BD, groups, 12) == 0) {
        evm[4] = signedTriple(level);
        evm[1] = signedTriple(groups), evm[0] = signedTriple(groups + 3), evm[3] = signedTriple(groups + 6),
        evm[2] = signedTriple(groups + 9);
    } else {
        for (int i = 0; i < 5; ++i) evm[i] = 0;
    }
}

// The reads change nothing of the driver: the const slots may make them.
void CImageSensorIMX405Family::ReadBlackLevel(uint32_t* first, uint32_t* second) const {
    int32_t ev0[5] = {}, evm[5] = {};
    // The const_cast is needed to reach the overload that does the reading, which is not const.
    const_cast<CImageSensorIMX405Family*>(this)->ReadBlackLevel(ev0, evm, true, true, true);
    BlackLevelWords(ev0, first);
    BlackLevelWords(evm, second);
}

void CImageSensorIMX405Family::ReadEVMBlackLevel(uint32_t* levels) const {
    int32_t out[5] = {};
    const_cast<CImageSensorIMX405Family*>(this)->ReadEVMBlackLevel(out, true, true);
    BlackLevelWords(out, levels);
}

// Unlike ReadBlackLevel, this uses the same addresses for every revision and clamps whatever the
// flag says. The index order of the results is the same.
void CImageSensorIMX405Family::ReadEVMBlackLevel(int32_t* out, bool readLevel, bool readColors) {
    if (!out) return;
    uint8_t b[8] = {};
    out[4] = readLevel && ReadBytes(0x0402, b, 2) == 0 ? signedWord(b) : 0;
    if (readColors && ReadBytes(0x040C, b, 8) == 0) {
        out[1] = signedWord(b), out[0] = signedWord(b + 2), out[3] = signedWord(b + 4), out[2] = signedWord(b + 6);
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
    for (int i = 0; i < 5; ++i) {
        if (out[i] >= -kBlackLimit && out[i] <= kBlackLimit) continue;
        if (mDbgLevel >= kDbgLevelWarning)
            CLogger::Error("WRN: ", mLogSource, __LINE__, "BlkAvg EVM data clamped to +/-64 (color=%d read=%d)\n", i,
                           static_cast<int>(out[i]));
        out[i] = out[i] < 0 ? -kBlackLimit : kBlackLimit;
    }
}
