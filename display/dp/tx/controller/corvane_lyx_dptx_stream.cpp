// The video stream registers: line time, M/N and the bandwidth ratio, the
// stream switch, and the readback of a stream the boot loader programmed.
#include <string.h>

#include "display/av/link/lyx_av_timing.h"
#include "display/av/log/lyx_av_names.h"
#include "display/dp/link/lyx_dp_stream.h"
#include "display/dp/device/lyx_dp_tx_port.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_regs.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/runtime/object/qumb_values.h"
#include "display/runtime/platform/lyx_expert.h"
#include "ziv/syslog.h"

using namespace dptx;

namespace {
constexpr uint32_t kTraceLink = 1u << 0;
constexpr uint32_t kMaxRatio = 0x10001;  // 1.0 plus one unit in 16.16
constexpr uint32_t kNVid = 0x008000;
// Bits per second on a lane for one unit of the DisplayPort link rate code: 0x0A is 2.7 Gbps and
// 0x1E is 8.1 Gbps.
constexpr uint64_t kRateUnit = 270000000;
constexpr uint32_t kBadMode = 0xe00002e6;

// A read-back stream's colour, by coefficient bit | range bit << 1 |
// format << 2: {encoding, colorimetry, range}. Indices 1 and 15 describe
// no colour.
struct ReadbackColour {
    uint32_t encoding, colorimetry, range;
};
// Coefficient 0, range 1 and format 2 make index 10: encoding 3, colorimetry 0, range 1. The way
// back from configureVideoColor is not exact, as several colorimetries share the same bits: 14 and
// 15 both read back as 14.
constexpr ReadbackColour kReadbackColours[16] = {
    {0, 16, 0}, {0, 0, 0}, {0, 10, 1}, {0, 13, 1}, {2, 2, 0},  {2, 3, 0},  {2, 0, 1},  {2, 1, 1},
    {3, 2, 0},  {3, 3, 0}, {3, 0, 1},  {3, 1, 1},  {0, 12, 0}, {0, 11, 0}, {0, 14, 1}, {0, 0, 0},
};

const char* nameOf(QumbStaticString* s) { return s ? s->getCStringNoCopy() : "?"; }

// Uses the given clock if there is one, else works it out from totals and the 16.16 rate: 2200 *
// 1125 at 60 Hz is 148500000. The product is taken in 64 bits because the rate carries 16 fraction
// bits. Pixel repetition n divides by n + 1 and interlace halves. An empty timing gives 0, which
// callers must expect.
uint32_t pixelClockOf(const LyxAVVideoLinkData& data) {
    const LyxAVVideoTimingData& t = data.timing;
    if (t.pixelClock) return t.pixelClock;
    uint64_t clock = (uint64_t(t.vertical.Total) * t.horizontal.Total * t.vertical.SyncRate) >> 16;
    if (t.horizontal.PixelRepetition) clock /= t.horizontal.PixelRepetition + 1;
    if (t.flags & kLyxAVTimingInterlaced) clock /= 2;
    return uint32_t(clock);
}
}  // namespace

// Puts the interface in a known state before a mode is loaded: BIST off, F_SEL clear and the two
// video reset bits released. handleCompleteLink sets those reset bits again. F_SEL stays clear
// until configureVideoTiming has written the new numbers.
void CorvaneLyxDPTXController::prepareVideoInterface() {
    setReg(kVideoCtl4, 0);
    clearBits(kTimingCtl, 1u << 4);
    clearBits(kFuncReset, 0x60);
    setBits(kVideoCtl1, 1u << 8);
}

void CorvaneLyxDPTXController::configureVideoTiming(const LyxAVVideoLinkData& data) {
    const LyxAVVideoTimingData& t = data.timing;
    writeField(kVideoCrc, 0, 1, _videoCRCEnabled ? 1 : 0);
    writeField(kTimingCtl, 2, 1u << 2, (t.flags & kLyxAVTimingInterlaced) ? 1 : 0);
    // The register bit is the inverse of SyncPolarity: polarity 0 writes a 1.
    // getSlaveVideoLinkDataFromRegisters inverts it back, so the two must change together.
    writeField(kTimingCtl, 1, 1u << 1, t.vertical.SyncPolarity ? 0 : 1);
    writeField(kTimingCtl, 0, 1u << 0, t.horizontal.SyncPolarity ? 0 : 1);
    // Both arrays follow the register order, total, active, front porch, sync, back porch, because
    // the loops below step by 4 bytes from kVTotal and kHTotal.
    const uint32_t vertical[] = {t.vertical.Total, t.vertical.Active, t.vertical.FrontPorch, t.vertical.SyncWidth,
                                 t.vertical.BackPorch};
    const uint32_t horizontal[] = {t.horizontal.Total, t.horizontal.Active, t.horizontal.FrontPorch,
                                   t.horizontal.SyncWidth, t.horizontal.BackPorch};
    for (uint32_t i = 0; i < 5; ++i) setReg(kVTotal + 4 * i, vertical[i]);
    for (uint32_t i = 0; i < 5; ++i) setReg(kHTotal + 4 * i, horizontal[i]);
    // F_SEL goes on last, once all ten totals and widths are in place.
    setBits(kTimingCtl, 1u << 4);
}

uint32_t CorvaneLyxDPTXController::configureVideoMSA(const LyxAVVideoLinkData& data) {
    LyxDPMSA msa = {};
    bool needVSC = false;
    LyxDPComputeMSA(&msa, data, &needVSC);
    LYX_AV_DEBUG(log_, kTraceLink, this, "MISC0=0x%02x MISC1=0x%02x needVSC=%s", msa.misc0, msa.misc1,
                 needVSC ? "YES" : "NO");
    // Some colours cannot be told by the MISC bytes alone and need a VSC packet. Failing to place
    // it is logged and the mode goes on; stopVideoLink removes the packet by its type.
    if (needVSC) {
        LyxDPVSCSDP packet;
        LyxDPBuildVSCSDP(&packet, data);
        const uint8_t* vsc = reinterpret_cast<const uint8_t*>(&packet);
        LYX_AV_DEBUG(log_, kTraceLink, this, "VSC SDP[16-18] = { 0x%02x, 0x%02x, 0x%02x }", packet.data[16],
                     packet.data[17], packet.data[18]);
        if (uint32_t s = setSDPEnabled(vsc, true))
            LYX_AV_LOG(log_, kLyxAVLogError, this, "failed to enable VSC SDP, ret=0x%08x (ignored)", s);
    }
    writeField(kVideoCtl3, 8, 0x1FFFF00, 0x100u | uint32_t(msa.misc1) << 8 | msa.misc0);
    return 0;
}

// Turns the colour into a format, depth, range and coefficient bit. All checks come before the
// first write, so a refused colour leaves both registers as they were. Depth 10, encoding 0, range
// 1 and colorimetry 10 give 1 << 7 | 2 << 4 | 0 = 0xA0 with the coefficient bit clear.
uint32_t CorvaneLyxDPTXController::configureVideoColor(const LyxAVVideoLinkData& data) {
    const LyxAVVideoColorData& c = data.color;
    if (c.DynamicRange > 1 || c.PixelEncoding >= 13) return kQumbBadArgument;
    // 4 marks a depth with no code; the test below refuses it.
    uint32_t depth = c.Depth == 6 ? 0 : c.Depth == 8 ? 1 : c.Depth == 10 ? 2 : c.Depth == 12 ? 3 : 4;
    if (depth > 3) return kQumbBadArgument;
    uint32_t format = 0, range = c.DynamicRange, bt709 = 0;
    switch (c.PixelEncoding) {
        case 0:
        case 12: format = 0; break;
        case 2:
        case 4:
        case 8: format = 1; break;
        case 3:
        case 11: format = 2; break;
        case 5:
        case 6:
        case 7:
        case 9:
        // These encodings travel as 8-bit format 0 whatever depth the caller gave; validateVideo
        // lets them through only at depth 12.
        case 10: format = 0, depth = 1, range = 0; break;
        default: return kQumbBadArgument;
    }
    // Runs after the encoding switch because some colorimetries override the format and range it
    // chose: 11, 12, 14 and 15 force format 3, and 9 forces format 0.
    switch (c.Colorimetry) {
        case 0:
        case 2:
        case 8:
        case 10:
        case 16: bt709 = 0; break;
        case 1:
        case 3:
        case 6:
        case 7:
        case 13: bt709 = 1; break;
        case 9: format = 0, range = 0, bt709 = 0; break;
        case 11: format = 3, range = 0, bt709 = 1; break;
        case 12: format = 3, range = 0, bt709 = 0; break;
        case 14:
        case 15: format = 3, range = 1, bt709 = 0; break;
        default: return kQumbBadArgument;
    }
    // 0xB3 covers bits 7, 5, 4, 1 and 0, the fields set here; the others, such as the compression
    // bit 11 that the readback looks at, are kept.
    setReg(kVideoCtl2, (reg(kVideoCtl2) & ~0xB3u) | range << 7 | depth << 4 | format);
    writeField(kVideoCtl3, 7, 1u << 7, bt709);
    return 0;
}

uint32_t CorvaneLyxDPTXController::configureVideoBIST(const LyxAVVideoLinkData& data) {
    bool slave = data.mode != 0 && !_forceBISTMasterMode;
    // On an internal panel the slave bit is also set when no test pattern runs, so it is clear
    // only for a pattern generated in master mode.
    if (isInternalPanel()) writeField(kVideoCtl1, 2, 1u << 2, (slave || !data.testMode) ? 1 : 0);
    if (data.testMode) {
        uint32_t type = 0;
        if (uint32_t status = getBISTTypeForTestMode(data.testMode, &type)) return status;
        // 8 turns BIST on and 4 adds the slave bit. Without a test mode the register keeps the 0
        // from prepareVideoInterface.
        setReg(kVideoCtl4, type | (slave ? 12u : 8u));
        LYX_AV_DEBUG(log_, kTraceLink, this, "Finished Video BIST");
    }
    LYX_AV_LOG(log_, kLyxAVLogInfo, this, "slavemode=%d, mode=%d testmode=%d\n", int(slave), int(data.mode),
               int(data.testMode));
    return 0;
}

// Length of one video line in link symbols, rounded down, plus one. The symbol clock in MHz and
// the line time in microseconds are both rounded to 16.16 and multiplied. A 270 MHz symbol clock
// and 2200 pixels at 148.5 MHz give 270 * 14.8148 = 4000, so 4001 is written. A pixel clock of
// zero leaves a line time of zero and writes 1.
uint32_t CorvaneLyxDPTXController::configureLineTime(QumbService* device, const LyxAVVideoLinkData& data) {
    uint32_t code = 0;
    if (uint32_t status = getLinkRate(device, &code)) return status;
    uint64_t symbolClock = getSymbolClock(uint64_t(code) * kRateUnit);
    uint64_t pixelClock = pixelClockOf(data);
    int32_t a = int32_t((500000 + symbolClock * 65536) / 1000000);
    int32_t b = pixelClock
                    ? int32_t((pixelClock / 2 + uint64_t(data.timing.horizontal.Total) * 1000000 * 65536) / pixelClock)
                    : 0;
    int32_t symbols = int32_t((int64_t(a) * int64_t(b)) >> 16) / 65536;
    setReg(kLineTime, uint32_t(symbols + 1));
    return 0;
}

// The ratio is video over link bandwidth in 16.16, and the register takes it with 15 fraction
// bits: 0.75 arrives as 0xC000 and is written as 0x6000. Anything above kMaxRatio is refused
// before a register changes; the one spare unit allows for rounding at a full link.
uint32_t CorvaneLyxDPTXController::configureVideoMN(QumbService*, const LyxAVVideoLinkData&, uint32_t ratio) {
    uint32_t bw = ratio >> 1;
    LYX_AV_DEBUG(log_, kTraceLink, this, "BW_RATIO=0x%04x", bw);
    if (ratio > kMaxRatio) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", kQumbBadArgument);
        return kQumbBadArgument;
    }
    // A non-zero _fixedMVid is written as three bytes and the fixed-M bit selects it. Zero clears
    // that bit, so a value from an earlier stream does not stay in force.
    if (_fixedMVid) {
        setReg(kMVid0, _fixedMVid & 0xFF);
        setReg(kMVid1, (_fixedMVid >> 8) & 0xFF);
        setReg(kMVid2, (_fixedMVid >> 16) & 0xFF);
        setBits(kLinkCtl, 1u << 2);
    } else {
        clearBits(kLinkCtl, 1u << 2);
    }
    setReg(kNVid0, kNVid & 0xFF);
    setReg(kNVid1, (kNVid >> 8) & 0xFF);
    setReg(kNVid2, (kNVid >> 16) & 0xFF);
    setBandwidthRatio(bw);
    return 0;
}

void CorvaneLyxDPTXController::setBandwidthRatio(uint32_t bw) {
    // The FEC ratio is the plain one scaled by 65537 / 64000, about 1.024: 0x6000 becomes 0x624E
    // in the upper half. The product fits 32 bits for a bw up to 0xFFFF, since 65535 * 65537 is
    // 2^32 - 1.
    uint32_t fec = (bw * 65537u) / 64000u;
    LYX_AV_DEBUG(log_, kTraceLink, this, "FEC_BW_RATIO=0x%04x", fec);
    setReg(kBandwidthRatio, (fec & 0xFFFF) << 16 | (bw & 0xFFFF));
}

void CorvaneLyxDPTXController::enableVideoStream() {
    if (_nub && _nub->wrap()) _nub->wrap()->updateLinkRateDependentShadowRegisters(0, true);
    // The missing-HSYNC status is written before its interrupt is enabled, so a condition left
    // from the time without a stream is not reported. The stream bits follow.
    setReg(kCommonSta1, kHsyncMissing);
    setBits(kCommonEn1, kHsyncMissing);
    setBits(kVideoCtl1, 1u << 7);
    setBits(kSysCtl3, 1u << 1);
    _videoStreamEnabled = 1;
}

// Undoes enableVideoStream in the other direction. The interrupts are masked first, as HSYNC is
// bound to go missing once the stream stops. A zero deadline lets programSDP load packets for the
// next start without waiting for a running stream.
void CorvaneLyxDPTXController::disableVideoStream() {
    _sdpDeadlineUs = 0;
    clearBits(kCommonEn1, kHsyncMissing | kFrameEvent);
    clearBits(kSysCtl3, 1u << 1);
    clearBits(kVideoCtl1, 1u << 7);
    _videoStreamEnabled = 0;
}

// Rounds to whole milliseconds: 60 Hz is 16.67 ms and gives 17. A rate of zero gives 0, and the
// deadlines built on it then expire at once.
uint32_t CorvaneLyxDPTXController::getFrameTimeMs(const LyxAVVideoLinkData& data) {
    uint32_t rate = data.timing.vertical.SyncRate;
    if (!rate) return 0;
    return uint32_t(((1000ull << 32) / rate + 32768) >> 16);
}

// A stream neither timed from these registers (F_SEL) nor generated by BIST
// cannot be described; the caller then starts the core afresh.
uint32_t CorvaneLyxDPTXController::getSlaveVideoLinkDataFromRegisters(LyxAVVideoLinkData* out) {
    uint32_t ctl4 = reg(kVideoCtl4), timing = reg(kTimingCtl);
    memset(out, 0, sizeof *out);
    out->mode = 3;
    if (!(timing & (1u << 4)) && !(ctl4 & (1u << 3))) {
        // Always written: it replaces what would have stopped the core.
        _ziv_log(3, "CorvaneLyxDPTXController", __LINE__,
                 "%s::%s: video_capture mode support is removed; must have F_SEL=1", className(), __func__);
        return kQumbUnsupported;
    }
    if (ctl4 & (1u << 3)) {
        // 0x103 keeps the type bits 0, 1 and 8 and drops the on and slave bits that
        // configureVideoBIST wrote beside them.
        if (uint32_t status = getTestModeForBISTType(ctl4 & 0x103, &out->testMode)) {
            kernelError(__func__, "Invalid BIST_TYPE, video_ctrl_4=0x%08x", ctl4);
            return status;
        }
    }
    uint32_t ctl2 = reg(kVideoCtl2), ctl3 = reg(kVideoCtl3);
    if (ctl2 & (1u << 11)) out->flags |= 1;
    out->dscBitsPerPixel = uint16_t((ctl2 >> 16) & 0x3F);
    // Inverse of the depth code in configureVideoColor: 0, 1, 2, 3 stand for 6, 8, 10, 12.
    out->color.Depth = 6 + 2 * ((ctl2 >> 4) & 3);
    uint32_t format = ctl2 & 3, range = (ctl2 >> 7) & 1, coefficient = (ctl3 >> 7) & 1;
    uint32_t index = coefficient | range << 1 | format << 2;
    if (index == 1 || index == 15) {
        kernelError(__func__, "Invalid color mode, misc0_21=0x%x, misc03=0x%x, misc0_4=0x%x", format, range,
                    coefficient);
        return kBadMode;
    }
    const ReadbackColour& colour = kReadbackColours[index];
    out->color.PixelEncoding = colour.encoding;
    out->color.Colorimetry = colour.colorimetry;
    out->color.DynamicRange = colour.range;

    LyxAVVideoTimingData& t = out->timing;
    // The structure lists sync, back porch, front porch, while the registers run front porch,
    // sync, back porch; the reads are ordered for the structure.
    t.vertical = {
        reg(kVTotal), reg(kVActive), reg(kVSync), reg(kVBackPorch), reg(kVFrontPorch), 0, (timing & 2) ? 0u : 1u, 0};
    t.horizontal = {
        reg(kHTotal), reg(kHActive), reg(kHSync), reg(kHBackPorch), reg(kHFrontPorch), 0, (timing & 1) ? 0u : 1u, 0};
    if (timing & 4) t.flags |= kLyxAVTimingInterlaced;
    if (t.vertical.Active) t.aspectRatio = LyxAVAspectRatioCode((t.horizontal.Active << 16) / t.vertical.Active);

    // A clock handed over with the platform's display timing is preferred; the measured one below
    // is the fallback.
    uint32_t preconfigured = 0;
    if (QumbDictionary* timings = LyxExpert::getDisplayTiming()) {
        auto* link = qumb_cast<QumbDictionary>(timings->getObject("vid-link-data"));
        auto* entry = link ? qumb_cast<QumbDictionary>(link->getObject("timing")) : nullptr;
        auto* rate = entry ? qumb_cast<QumbNumber>(entry->getObject("pixelRate")) : nullptr;
        uint32_t divisor = _nub->wrap() ? _nub->wrap()->getPixelsPerVideoClock(out) : 1;
        // A zero divisor leaves the handed-over rate unused.
        if (rate && divisor) preconfigured = uint32_t(rate->getValue() / divisor);
        LYX_AV_LOG(log_, kLyxAVLogInfo, this, "preconfiguredVideoClock %u", preconfigured);
        if (preconfigured) {
            // Multiplying back gives a whole multiple of the divisor: a rate of 1001 with divisor
            // 4 becomes 250, then 1000. Exceeding the limit is logged but does not stop the
            // readback.
            const uint64_t clock = uint64_t(preconfigured) * divisor;
            const uint32_t limit = _nub->wrap() ? _nub->wrap()->getPixelClockLimit() : 0;
            if (limit && clock > limit)
                kernelError(__func__, "stream clock %llu exceeds pixel clock limit: %lu, preconfiguredVideoClock=%lu",
                            (unsigned long long)clock, (unsigned long)limit, (unsigned long)preconfigured);
            t.pixelClock = uint32_t(clock);
        }
        timings->release();  // unpacked afresh by each call
    }
    if (!t.pixelClock) t.pixelClock = uint32_t(getVideoStreamClock());
    LyxAVComputeTimingRates(t);
    // The rates are derived from the clock and the totals, so a zero here means that neither
    // source gave a usable clock.
    if (!t.vertical.SyncRate) {
        kernelError(__func__, "VidraVideoTimingSetPixelClock failed ret=0x%08x", kQumbBadArgument);
        return kQumbBadArgument;
    }
    traceReadback(*out);
    return 0;
}

void CorvaneLyxDPTXController::traceReadback(const LyxAVVideoLinkData& data) {
    const LyxAVVideoColorData& c = data.color;
    const LyxAVVideoTimingData& t = data.timing;
    LYX_AV_DEBUG(log_, kTraceLink, this, "Color: depth=%dbpc encoding=%d [%s] range=%d [%s] colorimetry=%d [%s]",
                 int(c.Depth), int(c.PixelEncoding), nameOf(LyxAVPixelEncodingString(c.PixelEncoding)),
                 int(c.DynamicRange), nameOf(LyxAVDynamicRangeString(c.DynamicRange)), int(c.Colorimetry),
                 nameOf(LyxAVColorimetryString(c.Colorimetry)));
    LYX_AV_DEBUG(log_, kTraceLink, this, "Horizontal: total=%d frontPorch=%d backPorch=%d active=%d",
                 int(t.horizontal.Total), int(t.horizontal.FrontPorch), int(t.horizontal.BackPorch),
                 int(t.horizontal.Active));
    LYX_AV_DEBUG(log_, kTraceLink, this, "Vertical: total=%d frontPorch=%d backPorch=%d active=%d",
                 int(t.vertical.Total), int(t.vertical.FrontPorch), int(t.vertical.BackPorch), int(t.vertical.Active));
    LYX_AV_DEBUG(log_, kTraceLink, this, "Timing: pixelClock=%uHz syncRate=%d.%04uHz interlaced=%d", t.pixelClock,
                 int(t.vertical.SyncRate >> 16), unsigned((t.vertical.SyncRate & 0xFFFF) * 10000 >> 16),
                 int((t.flags & kLyxAVTimingInterlaced) != 0));
    LYX_AV_DEBUG(log_, kTraceLink, this, "ret=0x%08x", 0u);
}

// Joins the three byte registers that configureVideoMN fills; 0x00, 0x80, 0x00 read back as
// 0x8000.
uint32_t CorvaneLyxDPTXController::getNVid() { return reg(kNVid2) << 16 | reg(kNVid1) << 8 | reg(kNVid0); }

// Recovers the pixel clock as symbol clock * M / N, where one rate unit is 27 MHz of symbol clock.
// Rate 0x0A, M = 18022 and N = 0x8000 give 148496704 Hz. No port, an unreadable link rate or N = 0
// gives 0. A link rate or clock outside its limits is logged and still returned.
uint64_t CorvaneLyxDPTXController::getVideoStreamClock() {
    const uint32_t mVid = reg(kMeasuredMVid), nVid = getNVid();
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return 0;
    }
    uint32_t code = 0;
    if (uint32_t status = _port->getLinkRate(&code)) {
        _ziv_log(3, "CorvaneLyxDPTXController", __LINE__, "getLinkRate() failed, ret=0x%08x", status);
        return 0;
    }
    LYX_AV_DEBUG(log_, kTraceLink, this, "mVid=0x%08x, nVid=0x%08x, linkRate=0x%02x", mVid, nVid, code);
    if (code > _maxLinkRateLimit || code < _minLinkRate)
        kernelError(__func__, "link rate 0x%02x is outside of link rate limits max=0x%02x, min=0x%02x", code,
                    unsigned(_maxLinkRateLimit), unsigned(_minLinkRate));
    const uint64_t clock = nVid ? uint64_t(code) * mVid * 27000000ull / nVid : 0;
    const uint32_t limit = _nub->wrap() ? _nub->wrap()->getPixelClockLimit() : 0;
    if (limit && clock > limit)
        _ziv_log(3, "CorvaneLyxDPTXController", __LINE__,
                 "%s::%s(): stream clock %llu exceeds pixel clock limit: %lu, mVid=0x%08x, nVid=0x%08x linkRate=0x%02x",
                 className(), __func__, (unsigned long long)clock, (unsigned long)limit, mVid, nVid, code);
    return clock;
}

// ---- agile link rates ----

LyxDPAgileLinkRateTable* CorvaneLyxDPTXController::copyAgileLinkRateTable() {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return nullptr;
    }
    return _port->copyAgileLinkRateTable();
}

uint32_t CorvaneLyxDPTXController::setAgileLinkRateRanges(const LyxDPLinkRateRange* ranges, uint32_t count,
                                                          LyxDPTXPort::RateFilter filter) {
    if (!_port) {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Port not matched");
        return kQumbNotReady;
    }
    // The filter is moved on to the port, so this call uses it up.
    return _port->setAgileLinkRateRanges(ranges, count, std::move(filter));
}

// Works out the ratio again for a link rate that changed under a running stream. The 16.16 value
// is rounded to nearest and halved as in configureVideoMN; a link bandwidth of zero gives ratio 0.
// A mode that no longer fits returns kQumbBadArgument before the register is written.
uint32_t CorvaneLyxDPTXController::updateBandwidthRatio(QumbService* device, uint64_t linkBitRate,
                                                        const LyxAVVideoLinkData& data) {
    uint64_t video = LyxDPGetVideoBandwidth(data), link = getLinkBandwidth(_laneCount, linkBitRate);
    uint64_t ratio = link ? (link / 2 + video * 65536) / link : 0;
    uint32_t bw = uint32_t(ratio >> 1);
    LYX_AV_DEBUG(log_, kTraceLink, this, "videoBandwidth=%llubps linkBandwidth=%llubps bandwidthRatio=%d.%04u",
                 (unsigned long long)video, (unsigned long long)link, int(ratio >> 16),
                 unsigned((ratio & 0xFFFF) * 10000 >> 16));
    LYX_AV_DEBUG(log_, kTraceLink, this, "BW_RATIO=0x%04x", bw);
    if (ratio > kMaxRatio) return kQumbBadArgument;
    (void)device;
    writeField(kBandwidthRatio, 0, 0xFFFF, bw & 0xFFFF);
    return 0;
}

uint32_t CorvaneLyxDPTXController::updateMVid(QumbService*, uint64_t linkBitRate, const LyxAVVideoLinkData& data) {
    // The symbol clock is a tenth of the bit rate, hence the 10. 148.5 MHz at 2.7 Gbps gives
    // 18022, or 0x4666, written low byte first as 0x66, 0x46, 0x00. startALPM loads the same three
    // registers.
    uint32_t mVid = linkBitRate ? uint32_t(uint64_t(LyxAVGetPixelClock(data.timing)) * kNVid * 10 / linkBitRate) : 0;
    LYX_AV_DEBUG(log_, kTraceLink, this, "new mVid = %u", mVid);
    setReg(0x140, mVid & 0xFF);
    setReg(0x144, (mVid >> 8) & 0xFF);
    setReg(0x148, (mVid >> 16) & 0xFF);
    return 0;
}

// The port moves to the new rate first and reports it; the ratio, M and the wrap's shadow
// registers then follow from that rate. A failing step skips those after it, but the port's change
// is not taken back. _videoLinkData must be the mode now on the link.
uint32_t CorvaneLyxDPTXController::updateLinkRate(QumbService* device, uint32_t index) {
    return gate([&]() -> uint32_t {
        if (uint32_t status = checkDevice(device)) return status;
        // A request that arrives after the stream went off is dropped as a success, not an error.
        if (!_videoStreamEnabled) {
            LYX_AV_LOG(log_, kLyxAVLogInfo, this, "updateLinkRate called after stream disabled, ignoring");
            return 0;
        }
        uint64_t rate = 0;
        uint32_t status = _port ? _port->updateLinkRate(index, &rate) : kQumbNotReady;
        if (!status) status = updateBandwidthRatio(device, rate, _videoLinkData);
        if (!status) status = updateMVid(device, rate, _videoLinkData);
        if (!status && _nub->wrap())
            _nub->wrap()->updateLinkRateDependentShadowRegisters(uint32_t(rate / kRateUnit), false);
        return status;
    });
}
