// The Bayer-domain commands: defect-pixel correction, black level and zero
// bias, the raw noise filter, highlight recovery, the front scaler, the
// phase-detection sensor, the lens-shading records, side-by-side binning,
// the dual rescaler, MBNR and the raw data outputs. Most only store their
// setting in the channel's data for the per-frame set-ups; the enables, the
// black level, the zero bias and the RNF geometry also program the
// channel's raw drivers at once (both raw scalers when the channel runs
// both paths). A short payload, a channel that does not exist or an index
// past its table is refused with an "ALGO ERR: " line and changes nothing.
#include <stdint.h>
#include <string.h>

#include "camera/control/algo/algo_cmd_fields.h"
#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/foundation/device/le_bytes.h"
#include "framework/log/logger.h"

using namespace algoctl;
using sBayer = CAlgoControl::sBayerSettings;

namespace {

// A new code needs a row in kShapes and a case in Store or Program. With the row alone it would be
// accepted, fall through both switches and change nothing, without a log line.
enum : uint32_t {
    kOpDPCEnable = 6,
    kOpDPCTable = 7,
    kOpBLC = 8,
    kOpZeroBias = 9,
    kOpOutputConfig = 10,
    kOpRNFEnable = 11,
    kOpRNFCenter = 12,
    kOpRNFRadiusScale = 13,
    kOpRNFBinning = 14,
    kOpGainAdaptEnable = 15,
    kOpGainAdaptSet = 16,
    kOpGainAdaptGet = 17,
    kOpRadialGains = 18,
    kOpRNFKnobSet = 19,
    kOpRNFKnobGet = 20,
    kOpRNFStrengthSet = 21,
    kOpRNFStrengthGet = 22,
    kOpHREnable = 23,
    kOpFSCLCrop = 24,
    kOpFSCLSize = 25,
    kOpPDAFSensor = 26,
    kOpFlashLs = 28,
    kOpLsCropped = 29,
    kOpLsMode = 30,
    kOpSBS = 38,
    kOpDualRscl = 39,
    kOpMBNREnable = 40,
    kOpMBNRConfig = 41,
    kOpMBNRConfigGet = 42,
    kOpPDCRaw = 214,
    kOpFPCData = 215,
    kOpCAR = 219,
};

// The gain-adaptation record: count u16, eight u16 gains, eight u8 knobs.
constexpr size_t kGainsAt = 2, kKnobsAt = kGainsAt + 2 * sBayer::kGainSteps,
                 kGainAdaptBytes = kKnobsAt + sBayer::kGainSteps;
// Both sizes come from the stored fields themselves, so the shapes and the copies in Store follow
// when a field's size changes.
constexpr size_t kPdafBytes = sizeof(sBayer{}.pdafSensor), kLsCroppedBytes = sizeof(sBayer{}.lsCropped);
constexpr uint32_t kCaptureType3 = 3, kMbnrModeOff = 2, kMinBits = 8, kMaxBits = 16;
constexpr uint16_t kUnitRadialGain = 4096;  // 1.0 with 12 fraction bits

// Each command's fields after the channel head, in bytes, as its facade
// packs them.
struct sShape {
    uint32_t op, bytes;
};
// The sizes are sums of unpadded fields. The black level has 4 + 2 + 5 * 4 = 26 bytes, with the
// clip at 18 and the bit depth at 22, and the defect table has 8 + 4 + 4 + 4 = 20. CmdBayer checks
// the length against these rows, so the fixed offsets used below depend on them.
constexpr sShape kShapes[] = {
    {kOpDPCEnable, 2},
    {kOpDPCTable, 20},
    {kOpBLC, 26},
    {kOpZeroBias, 2},
    {kOpOutputConfig, 0},
    {kOpRNFEnable, 2},
    {kOpRNFCenter, 4},
    {kOpRNFRadiusScale, 2},
    {kOpRNFBinning, 2},
    {kOpGainAdaptEnable, 1},
    {kOpGainAdaptSet, kGainAdaptBytes},
    {kOpGainAdaptGet, kGainAdaptBytes},
    {kOpRadialGains, 8},
    {kOpRNFKnobSet, 1},
    {kOpRNFKnobGet, 1},
    {kOpRNFStrengthSet, 5},
    {kOpRNFStrengthGet, 5},
    {kOpHREnable, 5},
    {kOpFSCLCrop, sizeof(sBTRect)},
    {kOpFSCLSize, 4},
    {kOpPDAFSensor, kPdafBytes},
    {kOpFlashLs, 8},
    {kOpLsCropped, kLsCroppedBytes},
    {kOpLsMode, 4},
    {kOpSBS, 1},
    {kOpDualRscl, 2},
    {kOpMBNREnable, 9},
    {kOpMBNRConfig, 7},
    {kOpMBNRConfigGet, 4 + sizeof(CAlgoControl::sIspMBNRConfigInfo)},
    {kOpPDCRaw, 2},
    {kOpFPCData, 2},
    {kOpCAR, 1},
};

const sShape* ShapeOf(uint32_t op) { return algocmd::FindShape(kShapes, op); }

using algocmd::sArgs;

// Why a command's fields are refused; null when they are in range.
const char* BadField(uint32_t op, const sArgs& a) {
    // CmdBayer calls this after the length check, so the fields can be read here. Store and
    // Program index their tables with these values unchecked, so a command with a new index needs
    // its limit here.
    switch (op) {
        case kOpDPCTable:
            // A null table passes with any length, since DPCTable then stores a length of 0 and
            // copies nothing.
            return a.at<uint64_t>(0) && a.at<uint32_t>(8) > sBayer::kDpcTableBytes ? "table length" : nullptr;
        case kOpBLC: {
            // The clip repeats its top bits below them: 8 to 16 bits.
            const uint32_t bits = a.at<uint32_t>(22);
            if (a.at<uint32_t>(0) >= sBayer::kColours) return "colour channel";
            return bits < kMinBits || bits > kMaxBits ? "bit depth" : nullptr;
        }
        // Store copies the gains through this address, so a null one has to be stopped here.
        case kOpRadialGains: return a.at<uint64_t>(0) ? nullptr : "no gains";
        case kOpRNFStrengthSet:
        case kOpRNFStrengthGet:
        // The use case follows a single byte, the strength or the enable, and so lies at byte 1.
        case kOpHREnable: return a.at<uint32_t>(1) >= sBayer::kUseCases ? "use case" : nullptr;
        case kOpMBNREnable: return a.at<uint32_t>(5) >= sBayer::kUseCases ? "use case" : nullptr;
        case kOpMBNRConfig:
            // The level is the third byte, after the two values of the pair. Together with the use
            // case it picks the pair that MBNRConfig overwrites.
            if (a.p[2] >= sBayer::kMbnrLevels) return "level";
            return a.at<uint32_t>(3) >= sBayer::kUseCases ? "use case" : nullptr;
        case kOpMBNRConfigGet: return a.at<uint32_t>(0) >= sBayer::kUseCases ? "use case" : nullptr;
        default: return nullptr;
    }
}

// The black level of colour c at the given depth, applied at 16 bits: the
// gain spreads black to clip over the full range.
void BLC(sBayer& b, const CAlgoControl::sBayerDrivers& d, const sArgs& a) {
    // The fields lie at 0 (colour), 4 (gain), 6 and 10 (offsets), 18 (clip) and 22 (depth). Bytes
    // 14 to 17 hold the facade's unused argument and are not read.
    const uint32_t c = a.at<uint32_t>(0), o0 = a.at<uint32_t>(6), o1 = a.at<uint32_t>(10);
    const uint32_t clip = a.at<uint32_t>(18), bits = a.at<uint32_t>(22);
    // At 10 bits the shift is 6, so an offset of 64 becomes 4096 at 16 bits.
    const uint32_t s = kMaxBits - bits, black0 = o0 << s, black1 = o1 << s;
    // Repeating the top bits makes a full-scale clip stay full scale: at 10 bits 1023 gives 65472
    // | 63 = 65535, where the shift alone would stop at 65472.
    const uint32_t clip16 = clip << s | clip >> (bits - s);
    const uint32_t range = clip16 - black0 + 1;
    // This is 65536 / range with 16 fraction bits. With black at 4096 and the clip at 65535 the
    // range is 61440 and n is 69905, about 1.067. A range that wraps to 0 gives a gain of 0
    // instead of a division by zero.
    const uint32_t n = range ? static_cast<uint32_t>((uint64_t{1} << 32) / range) : 0;
    // Above about 15x the 32-bit product would wrap to a near-zero gain:
    // it saturates instead.
    const uint64_t product = uint64_t{n} * a.at<uint16_t>(4);
    const uint32_t gain = product > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(product);
    b.blcOffset[c][0] = static_cast<uint16_t>(black0), b.blcOffset[c][1] = static_cast<uint16_t>(black1);
    // The stored gain keeps four more bits than the one given to the driver. For n = 69905 and a
    // gain of 4096 the product is 286330880, so 69905 is stored here and 4369 is programmed below.
    b.blcGain[c] = gain >> 12;
    // Without a raw driver the values are still stored; just the programming is skipped.
    if (!d.rawProc) return;
    // The driver gets the black level as a negative offset in 17-bit two's complement. A black of
    // 4096 becomes 131072 - 4096 = 126976.
    constexpr uint32_t kOffsetBits = (1u << 17) - 1;
    // The second unit is programmed only when the channel runs both paths, and then with the same
    // values as the first.
    for (uint32_t unit = 0; unit < (d.bothPaths ? 2u : 1u); ++unit) {
        CISPGOCDrvRidez* blc = d.rawProc->BLCGet(unit);
        blc->GainSet(c, static_cast<uint16_t>(gain >> 16));
        blc->OffsetsSet(c, (0u - black0) & kOffsetBits, (0u - black1) & kOffsetBits);
    }
}

void DPCTable(sBayer& b, const sArgs& a) {
    // The payload carries the table's address as a 64-bit integer, so the caller's memory has to
    // stay valid until the command has run.
    const uint8_t* table = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(a.at<uint64_t>(0)));
    const uint32_t length = a.at<uint32_t>(8);
    // Type 3 has a table of its own in slot 1, and any other type uses slot 0.
    const uint32_t t = a.at<uint32_t>(12) == kCaptureType3 ? 1 : 0;
    // The caller's table is read while it waits, never past its length.
    b.dpcLength[t] = table && length ? length : 0;
    // BadField has limited the length to kDpcTableBytes. A length of 0 leaves the old bytes in the
    // table, so readers must go by dpcLength.
    if (b.dpcLength[t]) memcpy(b.dpcTable[t], table, length);
    b.dpcParam[t] = a.at<uint32_t>(16);
}

void GainAdaptSet(sBayer& b, const sArgs& a) {
    const uint16_t count = a.at<uint16_t>(0);
    // The count is limited to the eight steps the record holds, while both arrays are copied
    // whole. Entries past the count are thus stored too and come back from GainAdaptGet.
    b.gainAdaptCount = count < sBayer::kGainSteps ? count : static_cast<uint16_t>(sBayer::kGainSteps);
    memcpy(b.gainAdaptGain, a.p + kGainsAt, sizeof b.gainAdaptGain);
    memcpy(b.gainAdaptKnob, a.p + kKnobsAt, sizeof b.gainAdaptKnob);
}

void GainAdaptGet(const sBayer& b, sArgs& a) {
    a.put(0, b.gainAdaptCount);
    memcpy(a.p + kGainsAt, b.gainAdaptGain, sizeof b.gainAdaptGain);
    memcpy(a.p + kKnobsAt, b.gainAdaptKnob, sizeof b.gainAdaptKnob);
}

void MBNREnable(sBayer& b, const sArgs& a) {
    const uint32_t mode = a.at<uint32_t>(0), u = a.at<uint32_t>(5);
    // The enable byte is stored for the use case, but mbnrActive follows the mode alone: any mode
    // other than 2 makes it active.
    b.mbnr[u].mode = mode, b.mbnr[u].enable = a.p[4];
    b.mbnrActive[u] = mode != kMbnrModeOff;
}

void MBNRConfig(sBayer& b, const sArgs& a) {
    // One pair of one level is replaced, and the use case's mode, enable and other levels keep
    // their values. The flag marks that a level has changed.
    uint8_t* pair = b.mbnr[a.at<uint32_t>(3)].pair[a.p[2]];
    pair[0] = a.p[0], pair[1] = a.p[1];
    b.mbnrChanged = true;
}

// What is only stored for the per-frame set-ups; false for the others.
bool Store(sBayer& b, uint32_t op, sArgs& a) {
    // The get commands write their answers into the payload, which is why it is not const here.
    switch (op) {
        case kOpDPCTable: DPCTable(b, a); break;
        case kOpGainAdaptEnable: b.gainAdaptEnable = a.flag(0); break;
        case kOpGainAdaptSet: GainAdaptSet(b, a); break;
        case kOpGainAdaptGet: GainAdaptGet(b, a); break;
        case kOpRadialGains:
            // The gains are copied at once, so the caller's table is no longer needed after the
            // command.
            memcpy(b.radialGains, reinterpret_cast<const void*>(static_cast<uintptr_t>(a.at<uint64_t>(0))),
                   sizeof b.radialGains);
            break;
        // Both values start equal. Reading the knob returns rnfKnob, the one set here, and not the
        // working value.
        case kOpRNFKnobSet: b.rnfKnob = b.rnfKnobWorking = a.p[0]; break;
        case kOpRNFKnobGet: a.p[0] = b.rnfKnob; break;
        case kOpRNFStrengthSet: b.rnfStrength[a.at<uint32_t>(1)] = a.p[0]; break;
        case kOpRNFStrengthGet: a.p[0] = b.rnfStrength[a.at<uint32_t>(1)]; break;
        case kOpHREnable: b.hrEnable[a.at<uint32_t>(1)] = a.flag(0); break;
        case kOpFSCLCrop: memcpy(&b.fsclCrop, a.p, sizeof b.fsclCrop); break;
        case kOpFSCLSize:
            b.fsclWidth = a.at<uint16_t>(0), b.fsclHeight = a.at<uint16_t>(2), b.fsclSizeSet = true;
            break;
        case kOpPDAFSensor: memcpy(b.pdafSensor, a.p, sizeof b.pdafSensor); break;
        case kOpFlashLs:
            // Just the address is kept, unlike the radial gains. The configuration must stay valid
            // for as long as the channel may use it.
            b.flashLsConfig = reinterpret_cast<const void*>(static_cast<uintptr_t>(a.at<uint64_t>(0)));
            b.flashLsSet = true;
            break;
        case kOpLsCropped: memcpy(b.lsCropped, a.p, sizeof b.lsCropped), b.lsCroppedSet = true; break;
        // The comparison with mode 1 is stored beside the mode, so the two have to be set
        // together.
        case kOpLsMode: b.lsMode = a.at<uint32_t>(0), b.lsModeIs1 = b.lsMode == 1; break;
        case kOpSBS: b.sbsEnable = a.flag(0); break;
        case kOpDualRscl: b.dualRscl[0] = a.flag(0), b.dualRscl[1] = a.flag(1); break;
        case kOpMBNREnable: MBNREnable(b, a); break;
        case kOpMBNRConfig: MBNRConfig(b, a); break;
        // The whole record goes behind the 4-byte use case, which matches the shape and the offset
        // MBNRConfigGet reads from.
        case kOpMBNRConfigGet: memcpy(a.p + 4, &b.mbnr[a.at<uint32_t>(0)], sizeof b.mbnr[0]); break;
        case kOpPDCRaw: b.pdcRaw[0] = a.flag(0), b.pdcRaw[1] = a.flag(1); break;
        case kOpFPCData: b.fpcData[0] = a.flag(0), b.fpcData[1] = a.flag(1); break;
        case kOpCAR: b.carEnable = a.flag(0); break;
        // Accepted; neither changes anything in this generation.
        case kOpOutputConfig:
        // Without these cases the two codes would return false and go on to Program.
        case kOpRNFBinning: break;
        default: return false;
    }
    return true;
}

// The commands that store and program the raw drivers.
void Program(sBayer& b, const CAlgoControl::sBayerDrivers& d, uint32_t op, const sArgs& a) {
    // The raw driver may be null, so each case stores its setting apart from the driver call. The
    // centre is the exception, as it has no stored value.
    CISPRawProcDrvRidez* raw = d.rawProc;
    switch (op) {
        case kOpDPCEnable:
            b.dpcEnable = a.flag(0);
            // The driver takes a bypass, the opposite of the enable, so the value is inverted.
            if (raw) raw->PDCBypass(!b.dpcEnable, 0);
            break;
        case kOpBLC: BLC(b, d, a); break;
        case kOpZeroBias:
            b.zeroBias = a.at<uint16_t>(0);
            // The loop condition also tests the driver, so without one the body never runs. Both
            // units get the same bias when the channel runs both paths.
            for (uint32_t unit = 0; raw && unit < (d.bothPaths ? 2u : 1u); ++unit)
                raw->RawScaleGet(unit)->ZeroBiasSet(b.zeroBias);
            break;
        case kOpRNFEnable:
            b.rnfEnable = a.flag(0);
            if (raw) raw->RNFBypass(!b.rnfEnable);
            break;
        case kOpRNFCenter: {
            // Programmed only: the centre follows the frame size later.
            const uint16_t x = a.at<uint16_t>(0), y = a.at<uint16_t>(2);
            if (raw) raw->RNFOptCenterSet(x, y);
            // The noise reduction sits behind its own driver pointer and gets the same centre even
            // when the raw driver is absent.
            if (d.msProc) d.msProc->MBNROptCenterSet(x, y);
            if (raw) raw->CCFOptCenterSet(x, y);
            break;
        }
        case kOpRNFRadiusScale:
            b.rnfRadiusScale = a.at<uint16_t>(0);
            // The one scale goes to both the RNF and the CCF, so the two follow the same radius.
            if (raw) raw->RNFRadiusScaleSet(b.rnfRadiusScale), raw->CCFRadiusScaleSet(b.rnfRadiusScale);
            break;
        default: break;
    }
}

}  // namespace

// Clearing comes first, because it would wipe the values set after it. What remains to set are the
// settings whose neutral value is not 0.
void CAlgoControl::BayerDefaults(sBayerSettings& b) {
    b = {};
    b.dpcParam[0] = b.dpcParam[1] = sBayerSettings::kDpcParamDefault;
    // Zero would be a gain of nothing, so each step starts at 4096, which is 1.0.
    for (uint16_t& g : b.radialGains) g = kUnitRadialGain;
}

// This returns the live settings, so later commands change what the pointer shows. A missing
// channel gives null.
const CAlgoControl::sBayerSettings* CAlgoControl::Bayer(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? &c->bayer : nullptr;
}

const CBuffer* CAlgoControl::DpcSettingsHeld(uint64_t channel) const {
    const sChannelData* c = Ch(channel);
    return c ? c->dpc : nullptr;
}

// True means the code belongs to this table, even when the command was refused. False means it
// does not, and the payload has not been read.
bool CAlgoControl::CmdBayer(uint32_t op, unsigned long length, uint8_t* p) {
    const sShape* shape = ShapeOf(op);
    if (!shape) return false;
    const size_t need = kChannelHead + shape->bytes;
    uint64_t channel = ~0ull;
    if (p && length >= kChannelHead) memcpy(&channel, p, sizeof channel);
    sChannelData* c = Ch(channel);
    sArgs a{p ? p + kChannelHead : nullptr};
    // The order is needed: BadField reads the fields, so it may run only once the length is known
    // to cover them. A null payload counts as short.
    const char* why = !p || length < need ? "short payload" : !c ? "no channel" : BadField(op, a);
    if (why) {
        CLogger::Print("ALGO ERR: Bayer command %u refused (%s; ch %llu, %lu bytes)\n", op, why,
                       static_cast<unsigned long long>(channel), length);
        return true;
    }
    // Store is tried first, and the drivers are looked up only when it returns false.
    if (!Store(c->bayer, op, a)) Program(c->bayer, BayerDrivers(channel), op, a);
    return true;
}

// ---- facades

namespace {

// The channel head and the command's fields, in the facade's order.
using algocmd::sPack;

}  // namespace

int CAlgoControl::DPCEnable(uint64_t ch, bool enable, bool flag) {
    // The flag goes into the channel head as well as byte 1. Program reads byte 0 alone for this
    // command.
    const sPack p = sPack(ch, flag).v<uint8_t>(enable).v<uint8_t>(flag);
    return Request(kOpDPCEnable, p.bytes, p.length);
}
int CAlgoControl::DefectivePixelTableConfig(uint64_t ch, const void* table, uint32_t length, uint32_t type,
                                            uint32_t parameter) {
    // The table itself does not travel, just its address, so it must stay readable until the
    // request has been handled.
    const sPack p = sPack(ch).address(table).v(length).v(type).v(parameter);
    return Request(kOpDPCTable, p.bytes, p.length);
}
int CAlgoControl::BLCConfig(uint64_t ch, uint32_t colour, uint16_t gain, uint32_t offset0, uint32_t offset1,
                            uint32_t unused, uint32_t clip, uint32_t bitDepth) {
    // BLC reads these by fixed offsets. The unused value has to stay in the list, or the clip and
    // the depth would move four bytes forward.
    const sPack p = sPack(ch).v(colour).v(gain).v(offset0).v(offset1).v(unused).v(clip).v(bitDepth);
    return Request(kOpBLC, p.bytes, p.length);
}
int CAlgoControl::RNFEnable(uint64_t ch, bool enable, bool flag) {
    const sPack p = sPack(ch, flag).v<uint8_t>(enable).v<uint8_t>(flag);
    return Request(kOpRNFEnable, p.bytes, p.length);
}
int CAlgoControl::RNFOptCenterSet(uint64_t ch, uint16_t x, uint16_t y) {
    const sPack p = sPack(ch).v(x).v(y);
    return Request(kOpRNFCenter, p.bytes, p.length);
}
int CAlgoControl::RNFRadiusScaleSet(uint64_t ch, uint16_t scale) {
    const sPack p = sPack(ch).v(scale);
    return Request(kOpRNFRadiusScale, p.bytes, p.length);
}
int CAlgoControl::RNFBinningModeSet(uint64_t ch, uint8_t h, uint8_t v) {
    const sPack p = sPack(ch).v(h).v(v);
    return Request(kOpRNFBinning, p.bytes, p.length);
}
int CAlgoControl::RNFKnobGainAdaptationEnable(uint64_t ch, bool enable) {
    const sPack p = sPack(ch).v<uint8_t>(enable);
    return Request(kOpGainAdaptEnable, p.bytes, p.length);
}
int CAlgoControl::RNFKnobGainAdaptationTableSet(uint64_t ch, uint16_t count, const uint16_t* gains,
                                                const uint8_t* knobs) {
    // The count is limited but the copy is not: both arrays are read for eight entries whatever
    // the count, so a caller with three steps still has to pass arrays of eight.
    const uint16_t n = count < sBayer::kGainSteps ? count : static_cast<uint16_t>(sBayer::kGainSteps);
    const sPack p = sPack(ch).v(n).raw(gains, 2 * sBayer::kGainSteps).raw(knobs, sBayer::kGainSteps);
    return Request(kOpGainAdaptSet, p.bytes, p.length);
}
int CAlgoControl::RNFKnobGainAdaptationTableGet(uint64_t ch, uint16_t* count, uint16_t* gains, uint8_t* knobs) {
    sPack p(ch);
    // There are no arguments to pack. The length grows by the record's 2 + 16 + 8 = 26 bytes,
    // because the shape asks for the answer's space.
    p.length += kGainAdaptBytes;
    uint8_t answer[kGainAdaptBytes];
    const int r = Request(kOpGainAdaptGet, p.bytes, p.length, answer, kChannelHead, sizeof answer);
    // The answer goes to a local buffer first, so a failed request leaves all three of the
    // caller's outputs untouched. Each of them may be null.
    if (r != 0) return r;
    if (count) memcpy(count, answer, 2);
    if (gains) memcpy(gains, answer + kGainsAt, 2 * sBayer::kGainSteps);
    if (knobs) memcpy(knobs, answer + kKnobsAt, sBayer::kGainSteps);
    return r;
}
int CAlgoControl::RNFRadialGainsInit(uint64_t ch, const uint16_t* gains) {
    // 514 bytes do not fit a command: the table is read while the caller waits.
    const sPack p = sPack(ch).address(gains);
    return Request(kOpRadialGains, p.bytes, p.length);
}
int CAlgoControl::RNFKnobSet(uint64_t ch, uint8_t knob) {
    const sPack p = sPack(ch).v(knob);
    return Request(kOpRNFKnobSet, p.bytes, p.length);
}
int CAlgoControl::RNFKnobGet(uint64_t ch, uint8_t* knob) {
    const sPack p = sPack(ch).v<uint8_t>(0);
    return Request(kOpRNFKnobGet, p.bytes, p.length, knob, kChannelHead, knob ? 1 : 0);
}
int CAlgoControl::RNFStrengthSet(uint64_t ch, uint8_t strength, uint32_t useCase) {
    const sPack p = sPack(ch).v(strength).v(useCase);
    return Request(kOpRNFStrengthSet, p.bytes, p.length);
}
int CAlgoControl::RNFStrengthGet(uint64_t ch, uint8_t* strength, uint32_t useCase) {
    // The zero byte keeps the answer's place at byte 0, so the use case lands at byte 1, just as
    // in the set command.
    const sPack p = sPack(ch).v<uint8_t>(0).v(useCase);
    return Request(kOpRNFStrengthGet, p.bytes, p.length, strength, kChannelHead, strength ? 1 : 0);
}
int CAlgoControl::HREnable(uint64_t ch, bool enable, uint32_t useCase) {
    const sPack p = sPack(ch).v<uint8_t>(enable).v(useCase);
    return Request(kOpHREnable, p.bytes, p.length);
}
int CAlgoControl::FSCLCropSet(uint64_t ch, const sBTRect* crop) {
    const sPack p = sPack(ch).raw(crop, sizeof *crop);
    return Request(kOpFSCLCrop, p.bytes, p.length);
}
int CAlgoControl::FSCLOutputSizeSet(uint64_t ch, uint16_t width, uint16_t height) {
    const sPack p = sPack(ch).v(width).v(height);
    return Request(kOpFSCLSize, p.bytes, p.length);
}
int CAlgoControl::PDAFSensorSet(uint64_t ch, const sPDAFSensor& sensor) {
    // Store copies kPdafBytes from the payload, so a sensor struct of another size stops the build
    // instead of shifting bytes.
    static_assert(sizeof sensor == kPdafBytes);
    const sPack p = sPack(ch).raw(&sensor, sizeof sensor);
    return Request(kOpPDAFSensor, p.bytes, p.length);
}
int CAlgoControl::FlashLsParamsFullImageSet(uint64_t ch, const void* config) {
    // The command stores this address without copying what it points to, so the caller must keep
    // the configuration alive after the call returns.
    const sPack p = sPack(ch).address(config);
    return Request(kOpFlashLs, p.bytes, p.length);
}
int CAlgoControl::LSParamsCroppedImageSet(uint64_t ch, const void* params64) {
    // The parameters are copied into the payload, so params64 must point to at least
    // kLsCroppedBytes readable bytes, and the caller may reuse them afterwards.
    const sPack p = sPack(ch).raw(params64, kLsCroppedBytes);
    return Request(kOpLsCropped, p.bytes, p.length);
}
int CAlgoControl::LensShadingModeSet(uint64_t ch, uint32_t mode) {
    const sPack p = sPack(ch).v(mode);
    return Request(kOpLsMode, p.bytes, p.length);
}
int CAlgoControl::SBSEnable(uint64_t ch, bool enable) {
    const sPack p = sPack(ch).v<uint8_t>(enable);
    return Request(kOpSBS, p.bytes, p.length);
}
int CAlgoControl::DualRsclEnable(uint64_t ch, bool a, bool b) {
    const sPack p = sPack(ch, b).v<uint8_t>(a).v<uint8_t>(b);
    return Request(kOpDualRscl, p.bytes, p.length);
}
int CAlgoControl::MBNREnable(uint64_t ch, uint32_t mode, bool enable, uint32_t useCase) {
    const sPack p = sPack(ch).v(mode).v<uint8_t>(enable).v(useCase);
    return Request(kOpMBNREnable, p.bytes, p.length);
}
int CAlgoControl::MBNRConfig(uint64_t ch, uint8_t a, uint8_t b, uint8_t level, uint32_t useCase) {
    const sPack p = sPack(ch).v(a).v(b).v(level).v(useCase);
    return Request(kOpMBNRConfig, p.bytes, p.length);
}
int CAlgoControl::MBNRConfigGet(uint64_t ch, uint32_t useCase, sIspMBNRConfigInfo* info) {
    sPack p = sPack(ch).v(useCase);
    // Extending the length leaves room for the record behind the use case. Without it CmdBayer
    // would refuse the command as a short payload.
    p.length += sizeof *info;
    // The answer starts after the 4-byte use case, and a null info asks for 0 bytes back.
    return Request(kOpMBNRConfigGet, p.bytes, p.length, info, kChannelHead + 4, info ? sizeof *info : 0);
}
int CAlgoControl::PDCRawEnable(uint64_t ch, bool a, bool b) {
    const sPack p = sPack(ch, b).v<uint8_t>(a).v<uint8_t>(b);
    return Request(kOpPDCRaw, p.bytes, p.length);
}
int CAlgoControl::FPCDataEnable(uint64_t ch, bool a, bool b) {
    const sPack p = sPack(ch, b).v<uint8_t>(a).v<uint8_t>(b);
    return Request(kOpFPCData, p.bytes, p.length);
}
int CAlgoControl::CAREnable(uint64_t ch, bool enable) {
    const sPack p = sPack(ch, enable).v<uint8_t>(enable);
    return Request(kOpCAR, p.bytes, p.length);
}
