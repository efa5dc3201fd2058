// The statistics commands' facades (opcodes 103-176, 195, 196): each packs
// the channel head, its arguments in their order and the unit byte into one
// command for the filter's task and waits; queries copy their answer out of
// the record once the command has run.
#include <string.h>

#include "camera/control/algo/algo_control.h"
#include "camera/control/algo/algo_control_data.h"

using namespace algoctl;

// The payload being built; an answer region is reserved in place and
// copied out after the command ran.
struct CAlgoControl::sStatArgs {
    // Zero-filled from the start: raw and out skip the copy for a null pointer and rely on these
    // zeros being what the command then carries.
    uint8_t bytes[kRuzMsgCmdPayloadBytes] = {};
    // Arguments start behind the whole head, not right after the flag, so any head bytes past
    // offset 8 stay zero.
    size_t length = kChannelHead;
    void* answer = nullptr;
    // Where the answer lies inside bytes. There is one slot, so a second out on the same command
    // would replace the first.
    size_t answerAt = 0, answerLength = 0;
    // Set by raw and never cleared: later, smaller fields may still be appended, but StatPost then
    // refuses the whole command.
    bool overflow = false;

    // The channel fills bytes 0-7 and the flag byte 8, written directly because length already
    // points past them. Facades without an apply argument pass true.
    sStatArgs(uint64_t channel, bool flag) {
        memcpy(bytes, &channel, 8);
        bytes[8] = flag;
    }
    // A record given by address: copied, zeros in its place when absent.
    sStatArgs& raw(const void* p, size_t n) {
        // The check comes before any write, and a field that does not fit leaves length where it
        // was, so bytes is never written past its end.
        if (length + n > sizeof bytes) return overflow = true, *this;
        if (p) memcpy(bytes + length, p, n);
        length += n;
        return *this;
    }
    // The argument's C++ type fixes its width in the payload, with no padding between fields.
    // Changing a parameter from uint16_t to int, for example, moves the fields behind it by two
    // bytes, and a reader such as CmdStatGeometry, which takes fixed widths in a fixed order,
    // would misread them.
    template <typename T>
    sStatArgs& v(T value) {
        return raw(&value, sizeof value);
    }
    // Only the pointer travels, widened to 64 bits; what it points to is not copied here and must
    // stay valid until the command has run.
    sStatArgs& address(const void* p) { return v(uint64_t{reinterpret_cast<uintptr_t>(p)}); }
    sStatArgs& rect(const sBTRect* r) { return raw(r, sizeof(sBTRect)); }
    // x and y signed, width and height unsigned, 16 bits each.
    sStatArgs& narrow(const sBTRect* r) {
        // Keeps the low 16 bits of each value. An x of -16, stored as 0xFFFFFFF0, goes out as
        // 0xFFF0 and the reader sign-extends it back; a width of 70000 would arrive as 4464.
        const uint16_t q[4] = {
            r ? static_cast<uint16_t>(r->x) : uint16_t{0}, r ? static_cast<uint16_t>(r->y) : uint16_t{0},
            r ? static_cast<uint16_t>(r->width) : uint16_t{0}, r ? static_cast<uint16_t>(r->height) : uint16_t{0}};
        return raw(q, sizeof q);
    }
    // answerAt is taken before raw moves length, so it marks the first reserved byte. With a null
    // p the room is still reserved and only the copy length becomes 0, which keeps the fields
    // behind it at their offsets.
    sStatArgs& out(void* p, size_t n) {
        answer = p, answerAt = length, answerLength = p ? n : 0;
        return raw(nullptr, n);
    }
};

// An oversized command returns -1 without being posted, so the handler never sees cut arguments.
// Otherwise the result is what Request returns.
int CAlgoControl::StatPost(uint32_t opcode, const sStatArgs& a) {
    if (a.overflow) return -1;
    return Request(opcode, a.bytes, a.length, a.answer, a.answerAt, a.answerLength);
}

namespace {
// Byte counts, since a pointer to short carries no length: 9 shorts make 18 bytes and 32 bytes
// hold 16 shorts. Callers must supply arrays of at least that size.
constexpr size_t kAF2DCoefficients = 9 * sizeof(short), kAFHorzCoefficientBytes = 32;
}  // namespace

// Windows (103-114).
int CAlgoControl::AEWindowSet(uint64_t ch, uint8_t unit, int index, const sBTRect* r, bool apply) {
    // After the head come 4 bytes of index, 16 of rectangle and 1 of unit, 21 in all. The builder
    // is a temporary that lives until StatPost returns, so the chained references stay good only
    // within this one expression.
    return StatPost(103, sStatArgs(ch, apply).v(index).rect(r).v(unit));
}
int CAlgoControl::AEWindowGet(uint64_t ch, uint8_t unit, int index, sBTRect* r) {
    // The unit follows the reserved answer, so the reader has to step over those 16 bytes before
    // it can find the unit.
    return StatPost(104, sStatArgs(ch, true).v(index).out(r, sizeof *r).v(unit));
}
int CAlgoControl::AEWindowEnable(uint64_t ch, uint8_t unit, int index, bool enable, bool apply) {
    return StatPost(105, sStatArgs(ch, apply).v(index).v(enable).v(unit));
}
int CAlgoControl::AEPixelThresholdSet(uint64_t ch, uint8_t unit, uint32_t low, uint32_t high, bool apply) {
    return StatPost(106, sStatArgs(ch, apply).v(low).v(high).v(unit));
}
int CAlgoControl::AFWindowSet(uint64_t ch, uint8_t unit, int index, const sBTRect* r, bool apply) {
    // A null rectangle is not refused: rect sends zeros, and the window is then set from an empty
    // rectangle.
    return StatPost(107, sStatArgs(ch, apply).v(index).rect(r).v(unit));
}
int CAlgoControl::AFWindowGet(uint64_t ch, uint8_t unit, int index, sBTRect* r) {
    return StatPost(108, sStatArgs(ch, true).v(index).out(r, sizeof *r).v(unit));
}
int CAlgoControl::AFWindowEnable(uint64_t ch, uint8_t unit, int index, bool enable, bool apply) {
    return StatPost(109, sStatArgs(ch, apply).v(index).v(enable).v(unit));
}
int CAlgoControl::AFWindowsSet(uint64_t ch, uint8_t unit, sCFEStatAFWindowsSet* windows, bool apply) {
    // The record is passed by address, unlike the single windows. The handler copies the
    // rectangles, enables and layout word through it and refuses a null address.
    return StatPost(110, sStatArgs(ch, apply).address(windows).v(unit));
}
int CAlgoControl::AFPixelThresholdSet(uint64_t ch, uint8_t unit, uint32_t low, uint32_t high, bool apply) {
    return StatPost(111, sStatArgs(ch, apply).v(low).v(high).v(unit));
}
int CAlgoControl::AWBWindowSet(uint64_t ch, uint8_t unit, int index, const sBTRect* r, bool apply) {
    return StatPost(112, sStatArgs(ch, apply).v(index).rect(r).v(unit));
}
int CAlgoControl::AWBWindowGet(uint64_t ch, uint8_t unit, int index, sBTRect* r) {
    return StatPost(113, sStatArgs(ch, true).v(index).out(r, sizeof *r).v(unit));
}
int CAlgoControl::AWBWindowEnable(uint64_t ch, uint8_t unit, int index, bool enable, bool apply) {
    return StatPost(114, sStatArgs(ch, apply).v(index).v(enable).v(unit));
}

// Components, filters, tiles and the header query (115-122).
int CAlgoControl::StatDPRConfig(uint64_t ch, uint8_t unit, uint32_t colour, uint8_t threshold, uint16_t value,
                                bool apply) {
    // Fields are packed without alignment: colour at offset 0, threshold at 4, value at 5 and the
    // unit at 7, counted from the end of the head.
    return StatPost(115, sStatArgs(ch, apply).v(colour).v(threshold).v(value).v(unit));
}
int CAlgoControl::StatComponentEnable(uint64_t ch, uint8_t unit, uint32_t component, bool enable, bool apply) {
    return StatPost(116, sStatArgs(ch, apply).v(component).v(enable).v(unit));
}
int CAlgoControl::StatComponentRegionSet(uint64_t ch, uint8_t unit, uint32_t component, const sBTRect* r, bool apply) {
    return StatPost(117, sStatArgs(ch, apply).v(component).rect(r).v(unit));
}
int CAlgoControl::StatComponentRegionGet(uint64_t ch, uint8_t unit, uint32_t component, sBTRect* r) {
    return StatPost(118, sStatArgs(ch, true).v(component).out(r, sizeof *r).v(unit));
}
int CAlgoControl::AWBAEPixelFilterSel(uint64_t ch, uint8_t unit, uint32_t index, const sCFEStatPixelFilterSelect* s,
                                      bool apply) {
    // sizeof looks only at the type, so a null s is never dereferenced; raw then sends a
    // zero-filled selection.
    return StatPost(119, sStatArgs(ch, apply).v(index).raw(s, sizeof *s).v(unit));
}
int CAlgoControl::StatTilePixelFilterSel(uint64_t ch, uint8_t unit, const sCFEStatPixelFilterSelect* s, bool apply) {
    return StatPost(120, sStatArgs(ch, apply).raw(s, sizeof *s).v(unit));
}
int CAlgoControl::StatTileIntervalSet(uint64_t ch, uint8_t unit, uint16_t x, uint16_t y, bool apply) {
    return StatPost(121, sStatArgs(ch, apply).v(x).v(y).v(unit));
}
int CAlgoControl::StatConfigGet(uint64_t ch, uint8_t unit, sCFEStatConfig* config) {
    // The geometry handler answers with two 64-bit words, header size and alignment, and looks for
    // the unit right behind those 16 bytes, so sCFEStatConfig has to be exactly that long.
    return StatPost(122, sStatArgs(ch, true).out(config, sizeof *config).v(unit));
}

// Measurement settings (123-141).
int CAlgoControl::StatLSCConfig(uint64_t ch, uint8_t unit, const sCLSCConfig* c, bool apply) {
    return StatPost(123, sStatArgs(ch, apply).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::PixelFilterConfig(uint64_t ch, uint8_t unit, const sCFEStatPixelFilterConfig* c) {
    return StatPost(124, sStatArgs(ch, true).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::StatBLCConfig(uint64_t ch, uint8_t unit, uint32_t colour, uint16_t gain, uint32_t a, uint32_t b,
                                uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
    // Six 32-bit values follow the 4-byte colour and the 2-byte gain; with the unit that is 31
    // bytes. The two IBLC commands below carry four and come to 23.
    return StatPost(125, sStatArgs(ch, true).v(colour).v(gain).v(a).v(b).v(c).v(d).v(e).v(f).v(unit));
}
int CAlgoControl::StatIBLCConfig(uint64_t ch, uint8_t unit, uint32_t colour, uint16_t gain, uint32_t a, uint32_t b,
                                 uint32_t c, uint32_t d) {
    return StatPost(126, sStatArgs(ch, true).v(colour).v(gain).v(a).v(b).v(c).v(d).v(unit));
}
int CAlgoControl::StatAFIBLCConfig(uint64_t ch, uint8_t unit, uint32_t colour, uint16_t gain, uint32_t a, uint32_t b,
                                   uint32_t c, uint32_t d) {
    return StatPost(127, sStatArgs(ch, true).v(colour).v(gain).v(a).v(b).v(c).v(d).v(unit));
}
int CAlgoControl::StatCSCConfigSet(uint64_t ch, uint8_t unit, const sFEStatCSCConfig* c) {
    return StatPost(128, sStatArgs(ch, true).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::StatCSCConfigGet(uint64_t ch, uint8_t unit, sFEStatCSCConfig* c) {
    return StatPost(129, sStatArgs(ch, true).out(c, sizeof *c).v(unit));
}
int CAlgoControl::StatCSC2ConfigSet(uint64_t ch, uint8_t unit, const sFEStatCSC2Config* c) {
    return StatPost(130, sStatArgs(ch, true).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::StatCSC2ConfigGet(uint64_t ch, uint8_t unit, sFEStatCSC2Config* c) {
    return StatPost(131, sStatArgs(ch, true).out(c, sizeof *c).v(unit));
}
int CAlgoControl::StatColorHistConfigSet(uint64_t ch, uint8_t unit, const sFEStatColorHistConfig* c) {
    return StatPost(132, sStatArgs(ch, true).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::StatColorHistConfigGet(uint64_t ch, uint8_t unit, sFEStatColorHistConfig* c) {
    return StatPost(133, sStatArgs(ch, true).out(c, sizeof *c).v(unit));
}
int CAlgoControl::StatCSCGammaSet(uint64_t ch, uint8_t unit, const uint16_t* table, uint16_t count) {
    // The table itself stays with the caller; the payload holds its address and the 16-bit count,
    // since an address alone carries no length.
    return StatPost(134, sStatArgs(ch, true).address(table).v(count).v(unit));
}
int CAlgoControl::StatHist0ConfigSet(uint64_t ch, uint8_t unit, const sCFEStatHist0Config* c) {
    return StatPost(135, sStatArgs(ch, true).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::StatHist0ConfigGet(uint64_t ch, uint8_t unit, sCFEStatHist0Config* c) {
    return StatPost(136, sStatArgs(ch, true).out(c, sizeof *c).v(unit));
}
int CAlgoControl::StatHist1ConfigSet(uint64_t ch, uint8_t unit, const sCFEStatHist1Config* c) {
    return StatPost(137, sStatArgs(ch, true).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::StatHist1ConfigGet(uint64_t ch, uint8_t unit, sCFEStatHist1Config* c) {
    return StatPost(138, sStatArgs(ch, true).out(c, sizeof *c).v(unit));
}
int CAlgoControl::StatPixelOutputConfig(uint64_t ch, uint8_t unit, uint32_t destination, uint32_t source) {
    return StatPost(139, sStatArgs(ch, true).v(destination).v(source).v(unit));
}
int CAlgoControl::StatInputSizeConfig(uint64_t ch, uint8_t unit, uint32_t width, uint32_t height) {
    return StatPost(140, sStatArgs(ch, true).v(width).v(height).v(unit));
}
int CAlgoControl::StatColorHistCapture(uint64_t ch, uint8_t unit, uint32_t* destination) {
    // destination goes out as a plain value, not through out, so StatPost copies nothing into it;
    // the memory has to outlive whatever use is made of the address.
    return StatPost(141, sStatArgs(ch, true).address(destination).v(unit));
}

// Face, crop-scale and AF filter settings (142-152).
int CAlgoControl::AF4FDWindowSet(uint64_t ch, uint8_t unit, uint16_t window, uint16_t value, bool apply) {
    // 0xFFFF as window stands for no window; the handler accepts it and refuses other values
    // beyond the AF windows.
    return StatPost(142, sStatArgs(ch, apply).v(window).v(value).v(unit));
}
int CAlgoControl::StatCropScaleWindowSet(uint64_t ch, uint8_t unit, uint16_t a, uint16_t b, const sBTRect* r,
                                         bool apply) {
    return StatPost(143, sStatArgs(ch, apply).v(a).v(b).rect(r).v(unit));
}
int CAlgoControl::AF2DFilterCoefSet(uint64_t ch, uint8_t unit, uint32_t space, uint16_t index, short* coefficients) {
    // Space, index and 18 coefficient bytes put the unit at offset 24 behind the head; the
    // read-back below reserves the same 18 bytes and keeps that offset.
    return StatPost(144, sStatArgs(ch, true).v(space).v(index).raw(coefficients, kAF2DCoefficients).v(unit));
}
int CAlgoControl::AF2DFilterCoefGet(uint64_t ch, uint8_t unit, uint32_t space, uint16_t index, short* coefficients) {
    return StatPost(145, sStatArgs(ch, true).v(space).v(index).out(coefficients, kAF2DCoefficients).v(unit));
}
int CAlgoControl::StatThumbnailConfigSet(uint64_t ch, uint8_t unit, const sCFEStatThumbnailConfig* c, bool apply) {
    return StatPost(146, sStatArgs(ch, apply).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::StatThumbnailDownsampleSet(uint64_t ch, uint8_t unit, uint16_t x, uint16_t y, bool apply) {
    return StatPost(147, sStatArgs(ch, apply).v(x).v(y).v(unit));
}
int CAlgoControl::StatLocalhistConfigSet(uint64_t ch, uint8_t unit, const sCFEStatLocalhistConfig* c, bool apply) {
    return StatPost(148, sStatArgs(ch, apply).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::AFHorzFiltCoefSet(uint64_t ch, uint8_t unit, short* coefficients) {
    return StatPost(149, sStatArgs(ch, true).raw(coefficients, kAFHorzCoefficientBytes).v(unit));
}
int CAlgoControl::AFHorzFiltEnableSet(uint64_t ch, uint8_t unit, bool a, bool b, bool c, bool d) {
    return StatPost(150, sStatArgs(ch, true).v(a).v(b).v(c).v(d).v(unit));
}
int CAlgoControl::AFHorzFiltSumModeSet(uint64_t ch, uint8_t unit, uint16_t mode, bool a, bool b, bool c, bool d) {
    return StatPost(151, sStatArgs(ch, true).v(mode).v(a).v(b).v(c).v(d).v(unit));
}
int CAlgoControl::AFHorzFiltThdSet(uint64_t ch, uint8_t unit, uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    return StatPost(152, sStatArgs(ch, true).v(a).v(b).v(c).v(d).v(unit));
}

// Bracket, FPNS, local histogram, output and decimation (153-162).
int CAlgoControl::AFWindow4BracketCaptureSet(uint64_t ch, uint8_t unit, int index, const sBTRect* r, bool apply) {
    // index names a bracket slot and not an AF window; the handler checks it against a separate
    // limit and only stores the rectangle.
    return StatPost(153, sStatArgs(ch, apply).v(index).rect(r).v(unit));
}
int CAlgoControl::FPNSConfigSet(uint64_t ch, uint8_t unit, const sCFEStatFPNSConfig* c, bool apply) {
    return StatPost(154, sStatArgs(ch, apply).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::FPNSSizeSet(uint64_t ch, uint8_t unit, const sBTRect* r, const sCFEStatFPNSSize* size, bool apply) {
    // The handler takes 12 bytes for the size record before the unit, so sCFEStatFPNSSize must
    // stay that long.
    return StatPost(155, sStatArgs(ch, apply).rect(r).raw(size, sizeof *size).v(unit));
}
int CAlgoControl::StatLocalHistMetaDataEnable(uint64_t ch, uint8_t unit, bool enable) {
    return StatPost(156, sStatArgs(ch, true).v(enable).v(unit));
}
int CAlgoControl::StatSlinMemSet(uint64_t ch, uint8_t unit, const uint32_t* table, uint16_t a, uint16_t b) {
    return StatPost(157, sStatArgs(ch, true).address(table).v(a).v(b).v(unit));
}
int CAlgoControl::AFFloatingWindowSet(uint64_t ch, uint8_t unit, uint16_t mask, bool apply) {
    // Only the lowest set bit of mask counts: 0x0014 selects window 2. A zero mask selects none.
    return StatPost(158, sStatArgs(ch, apply).v(mask).v(unit));
}
int CAlgoControl::OutputStatsConfig(uint64_t ch, uint8_t unit, const sCFEStatsOutConfig* c, bool apply) {
    return StatPost(159, sStatArgs(ch, apply).raw(c, sizeof *c).v(unit));
}
int CAlgoControl::StatDecimationConfig(uint64_t ch, uint8_t unit, uint8_t x, uint8_t y) {
    return StatPost(160, sStatArgs(ch, true).v(x).v(y).v(unit));
}
int CAlgoControl::AF4FDEnableSet(uint64_t ch, uint8_t unit, bool enable, bool apply) {
    return StatPost(161, sStatArgs(ch, apply).v(enable).v(unit));
}
int CAlgoControl::StatDecimationClipPreserveSet(uint64_t ch, uint8_t unit, bool on) {
    return StatPost(162, sStatArgs(ch, true).v(on).v(unit));
}

// AF sums and output functions (163-169).
int CAlgoControl::AFBayerYSumModeSet(uint64_t ch, uint8_t unit, uint16_t mode, uint8_t a, uint8_t b) {
    return StatPost(163, sStatArgs(ch, true).v(mode).v(a).v(b).v(unit));
}
int CAlgoControl::AFSumEnableSet(uint64_t ch, uint8_t unit, bool on) {
    return StatPost(164, sStatArgs(ch, true).v(on).v(unit));
}
int CAlgoControl::AFSum2EnableSet(uint64_t ch, uint8_t unit, bool on) {
    return StatPost(165, sStatArgs(ch, true).v(on).v(unit));
}
int CAlgoControl::AFCountValidPixEnableSet(uint64_t ch, uint8_t unit, bool on) {
    return StatPost(166, sStatArgs(ch, true).v(on).v(unit));
}
int CAlgoControl::AFCamYSumModeSet(uint64_t ch, uint8_t unit, uint16_t mode, uint8_t a, uint8_t b) {
    return StatPost(167, sStatArgs(ch, true).v(mode).v(a).v(b).v(unit));
}
int CAlgoControl::AFCamYOutputFunctionSet(uint64_t ch, uint8_t unit, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return StatPost(168, sStatArgs(ch, true).v(a).v(b).v(c).v(d).v(unit));
}
int CAlgoControl::AFBayerYOutputFunctionSet(uint64_t ch, uint8_t unit, uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                                            uint8_t e, uint8_t f) {
    return StatPost(169, sStatArgs(ch, true).v(a).v(b).v(c).v(d).v(e).v(f).v(unit));
}

// The commands with the unit first, and the rest (170-176, 195, 196).
int CAlgoControl::AFWindow4BracketCaptureConfigured(uint64_t ch, uint8_t unit, bool apply) {
    return StatPost(170, sStatArgs(ch, apply).v(unit));
}
int CAlgoControl::StatPDPInfoSet(uint64_t ch, uint8_t unit, const sPDAFSensor& sensor) {
    // sensor is a reference, so there is always a record to copy. If it outgrew the payload,
    // StatPost would return -1 and nothing would be posted.
    return StatPost(171, sStatArgs(ch, true).raw(&sensor, sizeof sensor).v(unit));
}
int CAlgoControl::StatZoomUpdate(uint64_t ch, uint8_t unit, uint16_t a, uint16_t b, const sBTRect* cropScale,
                                 uint16_t tileX, uint16_t tileY, const sBTRect* tiles, const sBTRect* afTiles,
                                 const sBTRect* hist0, const sBTRect* thumbnails, uint16_t downX, uint16_t downY) {
    sStatArgs p(ch, true);
    // The unit leads here, and narrow keeps the five rectangles at 8 bytes each: the arguments
    // take 53 bytes, where full rectangles would need 93. The handler reads them in exactly this
    // order.
    p.v(unit).v(a).v(b).narrow(cropScale).v(tileX).v(tileY).narrow(tiles).narrow(afTiles).narrow(hist0);
    return StatPost(173, p.narrow(thumbnails).v(downX).v(downY));
}
int CAlgoControl::RawAvgModeEnable(uint64_t ch, uint8_t unit, bool on) {
    return StatPost(174, sStatArgs(ch, true).v(on).v(unit));
}
int CAlgoControl::StatTileSetup(uint64_t ch, uint8_t unit, uint16_t x, uint16_t y, const sBTRect* r) {
    // The handler takes the unit before anything else for this opcode; placed last, as in the
    // window commands, the first byte of x would be read as the unit.
    return StatPost(175, sStatArgs(ch, true).v(unit).v(x).v(y).rect(r));
}
int CAlgoControl::StatAFTileSetup(uint64_t ch, uint8_t unit, const sBTRect* r) {
    return StatPost(176, sStatArgs(ch, true).v(unit).rect(r));
}
int CAlgoControl::AF4FDSourceSet(uint64_t ch, uint8_t unit, bool on, uint64_t source, bool apply) {
    return StatPost(195, sStatArgs(ch, apply).v(on).v(source).v(unit));
}
int CAlgoControl::AF4FDSourceGet(uint64_t ch, uint8_t unit, uint64_t* source, bool apply) {
    // The one query that passes on the caller's apply instead of a fixed true.
    return StatPost(196, sStatArgs(ch, apply).out(source, sizeof *source).v(unit));
}
