// The video interface's configuration attribute by attribute: each setter
// writes one field of a source's link data and marks it set; the timing
// setters keep the totals or the rates consistent. Bad sources and axes
// are ignored (or refused, for the setters that answer).
#include <string.h>

#include "display/av/interfaces/lyx_av_video_interface.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/log/lyx_av_names.h"

namespace {

// Holds the per-source settings of the video interface: timing, colour, DSC, link mode and test
// mode, all kept in links_[source]. A setter checks its indices first, traces the new value,
// stores it, and in most cases ORs a bit into changes_[source] to record what was set; nothing
// here clears those bits. The seven plain axis attributes share one path, driven by a table of
// constants and a macro, while sync rate and interlacing have setters of their own. Timing values
// that depend on the one written are refreshed last. Getters read the same fields and answer a
// fixed value for a bad index.
constexpr uint32_t kTraceSetters = 0x20;

using Field = uint32_t LyxAVTimingAttributes::*;
using Refresh = void (*)(LyxAVVideoTimingData&);

// Describes one timing attribute that exists on both axes, so that a single function can serve all
// of them. A new attribute needs a constant of this type and a LYX_AV_AXIS_SETTER line.
struct AxisAttribute {
    Field field;
    // Indexed by axis, so the axis must be 0 or 1. In each constant below, the vertical bit is the
    // horizontal one shifted left by 8: 0x2000 becomes 0x200000.
    uint64_t bits[2];  // horizontal, vertical
    const char* name;
    Refresh refresh;  // null: nothing follows
};

// A written total is followed by the rates function, whereas active, porches and sync width are
// followed by the totals function.
constexpr AxisAttribute kTotal = {&LyxAVTimingAttributes::Total, {0x2000, 0x200000}, "total", LyxAVComputeTimingRates};
constexpr AxisAttribute kActive = {
    &LyxAVTimingAttributes::Active, {0x4000, 0x400000}, "active", LyxAVUpdateTimingTotals};
constexpr AxisAttribute kBackPorch = {
    &LyxAVTimingAttributes::BackPorch, {0x20000, 0x2000000}, "backPorch", LyxAVUpdateTimingTotals};
constexpr AxisAttribute kFrontPorch = {
    &LyxAVTimingAttributes::FrontPorch, {0x8000, 0x800000}, "frontPorch", LyxAVUpdateTimingTotals};
constexpr AxisAttribute kSyncWidth = {
    &LyxAVTimingAttributes::SyncWidth, {0x10000, 0x1000000}, "syncWidth", LyxAVUpdateTimingTotals};
constexpr AxisAttribute kSyncPolarity = {
    &LyxAVTimingAttributes::SyncPolarity, {0x80000, 0x8000000}, "syncPolarity", nullptr};
constexpr AxisAttribute kPixelRepetition = {
    &LyxAVTimingAttributes::PixelRepetition, {0x100000, 0x10000000}, "pixelRepetition", LyxAVComputeTimingRates};
constexpr uint64_t kSyncRateBits[2] = {0x40000, 0x4000000};
// This is bit 32, so the change mask has to stay 64 bits wide; a uint32_t would drop it.
constexpr uint64_t kInterlacedBit = 0x100000000ull;

const char* axisName(uint32_t axis) { return LyxAVAxisString(axis)->getCStringNoCopy(); }

}  // namespace

// Does no range check: source must already be known to be 0 to 2, and any nonzero axis means
// vertical. The order is source first, the reverse of the public setters and getters; both are
// uint32_t, so swapped arguments would compile unnoticed.
LyxAVTimingAttributes& LyxAVAbstractVideoInterface::axis(uint32_t source, uint32_t axis) {
    LyxAVVideoTimingData& t = links_[source].data.video.timing;
    return axis ? t.vertical : t.horizontal;
}

// The shared body of the axis getters, with the field picked by a member pointer. A bad axis or
// source gives 0, which a caller can't tell from a stored 0.
uint32_t LyxAVAbstractVideoInterface::axisValue(uint32_t source, uint32_t a,
                                                uint32_t LyxAVTimingAttributes::*field) const {
    if (a > 1 || source > 2) return 0;
    const LyxAVVideoTimingData& t = links_[source].data.video.timing;
    return (a ? t.vertical : t.horizontal).*field;
}

namespace {
// The caller must have checked axis and source, and attributes must be the chosen axis inside this
// same timing; otherwise the refresh would work on data without the new value.
void setAxisAttribute(LyxAVAbstractVideoInterface* i, const AxisAttribute& a, uint32_t axis, uint32_t value,
                      LyxAVVideoTimingData& timing, uint64_t& changes, LyxAVTimingAttributes& attributes,
                      const LyxAVLogState& log) {
    LYX_AV_DEBUG(log, kTraceSetters, i, "Setting %s %s = %u", axisName(axis), a.name, value);
    attributes.*a.field = value;
    changes |= a.bits[axis];
    // Comes after the store because the refresh reads the timing data. It isn't handed the change
    // mask, so fields it recomputes get no bit there; the bit set is that of the attribute
    // written.
    if (a.refresh) a.refresh(timing);
}
}  // namespace

// Generates a public setter around setAxisAttribute. The check has to stay ahead of the call,
// since the call's arguments already index links_ and changes_ by source. Comments inside the body
// would swallow the line continuations.
#define LYX_AV_AXIS_SETTER(Name, Attribute)                                                             \
    void LyxAVAbstractVideoInterface::Name(uint32_t a, uint32_t value, uint32_t source) {               \
        if (a > 1 || source > 2) return;                                                                \
        setAxisAttribute(this, Attribute, a, value, links_[source].data.video.timing, changes_[source], \
                         axis(source, a), log_);                                                        \
    }
LYX_AV_AXIS_SETTER(setTotal, kTotal)
LYX_AV_AXIS_SETTER(setActive, kActive)
LYX_AV_AXIS_SETTER(setBackPorch, kBackPorch)
LYX_AV_AXIS_SETTER(setFrontPorch, kFrontPorch)
LYX_AV_AXIS_SETTER(setSyncWidth, kSyncWidth)
LYX_AV_AXIS_SETTER(setSyncPolarity, kSyncPolarity)
LYX_AV_AXIS_SETTER(setPixelRepetition, kPixelRepetition)
#undef LYX_AV_AXIS_SETTER

void LyxAVAbstractVideoInterface::setSyncRate(uint32_t a, uint32_t rate, uint32_t source) {
    // The rate is 16.16 fixed point, and the trace cuts it to two decimals: 0x3c0ccd gives 60 and
    // 0x0ccd * 100 >> 16 = 5, printed as 60.05.
    if (a > 1 || source > 2) return;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting %s syncRate = %d.%02u", axisName(a), int(rate >> 16),
                 uint32_t((uint64_t(rate & 0xffff) * 100) >> 16));
    // The rate goes through a function that takes the whole timing and the axis, not through the
    // table, so that the timing code can deal with a rate as its own case.
    LyxAVSetTimingSyncRate(links_[source].data.video.timing, a, rate);
    changes_[source] |= kSyncRateBits[a];
}

void LyxAVAbstractVideoInterface::setInterlaced(bool interlaced, uint32_t source) {
    if (source > 2) return;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting interlaced = %d", int(interlaced));
    LyxAVVideoTimingData& t = links_[source].data.video.timing;
    // Clears the flag before setting it again, so that both true and false take effect and the
    // other flags stay as they are.
    t.flags = (t.flags & ~uint32_t(kLyxAVTimingInterlaced)) | (interlaced ? uint32_t(kLyxAVTimingInterlaced) : 0u);
    changes_[source] |= kInterlacedBit;
    // Must follow the flag update, because the rates are computed from the timing passed in.
    LyxAVComputeTimingRates(t);
}

// Stores the value without touching changes_ and without a timing refresh.
void LyxAVAbstractVideoInterface::setScanInformation(uint32_t scan, uint32_t source) {
    if (source > 2) return;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting scan = %s", LyxAVScanInformationString(scan)->getCStringNoCopy());
    links_[source].data.video.timing.scanInformation = scan;
}

// The value is stored as given; the source is all that is checked here. The same holds for the
// other three colour setters, each with its own change bit.
void LyxAVAbstractVideoInterface::setColorDepth(uint32_t value, uint32_t source) {
    if (source > 2) return;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting color depth = %u", value);
    links_[source].data.video.color.Depth = value;
    changes_[source] |= 0x4;
}

void LyxAVAbstractVideoInterface::setColorEncoding(uint32_t value, uint32_t source) {
    if (source > 2) return;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting pixel encoding = %d [%s]", int(value),
                 LyxAVPixelEncodingString(value)->getCStringNoCopy());
    links_[source].data.video.color.PixelEncoding = value;
    changes_[source] |= 0x8;
}

void LyxAVAbstractVideoInterface::setColorDynamicRange(uint32_t value, uint32_t source) {
    if (source > 2) return;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting color range = %d", int(value));
    links_[source].data.video.color.DynamicRange = value;
    changes_[source] |= 0x10;
}

void LyxAVAbstractVideoInterface::setColorimetry(uint32_t value, uint32_t source) {
    if (source > 2) return;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting colorimetry = %d", int(value));
    links_[source].data.video.color.Colorimetry = value;
    changes_[source] |= 0x20;
}

uint32_t LyxAVAbstractVideoInterface::setRequiresDSC(bool enable, uint32_t source) {
    if (source > 2) return kQumbBadArgument;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting options.dsc = %s", enable ? "YES" : "NO");
    LyxAVVideoLinkData& v = links_[source].data.video;
    // Bit 0 of the flags holds the DSC request, and the other bits are kept. getRequiresDSC tests
    // the same bit.
    v.flags = uint8_t((v.flags & ~1u) | (enable ? 1 : 0));
    changes_[source] |= 0x100;
    return 0;
}

uint32_t LyxAVAbstractVideoInterface::setDSCBitsPerPixel(uint16_t bpp, uint32_t source) {
    if (source > 2) return kQumbBadArgument;
    // The value counts sixteenths of a bit: 136 is 8 and 8/16, traced as 8.500, and 129 is traced
    // as 8.062 because 62.5 is cut.
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting dsc.bpp = %u.%03u", uint32_t(bpp >> 4),
                 uint32_t((bpp & 15) * 1000 / 16));
    links_[source].data.video.dscBitsPerPixel = bpp;
    changes_[source] |= 0x200;
    return 0;
}

// The caller's buffer must hold 128 bytes, as the trace reads eight rows of 16 and the copy takes
// the same range. The bytes are copied, so the buffer needn't outlive the call.
uint32_t LyxAVAbstractVideoInterface::setDSCParameters(const uint8_t* parameters, uint32_t source) {
    if (!parameters || source > 2) return kQumbBadArgument;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting DSC PPS:");
    for (uint32_t row = 0; row < 128; row += 16) {
        const uint8_t* p = parameters + row;
        LYX_AV_DEBUG(log_, kTraceSetters, this,
                     "%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x", p[0], p[1],
                     p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], p[12], p[13], p[14], p[15]);
    }
    memcpy(links_[source].data.video.dscParameters, parameters, 128);
    changes_[source] |= 0x400;
    return 0;
}

uint32_t LyxAVAbstractVideoInterface::setLinkMode(uint32_t mode, uint32_t source) {
    if (source > 2) return kQumbBadArgument;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting link mode = %s", LyxAVLinkModeString(mode)->getCStringNoCopy());
    // The field is one byte, so just the low eight bits of mode are kept. No change bit is set for
    // the link mode.
    links_[source].data.video.mode = uint8_t(mode);
    return 0;
}

uint32_t LyxAVAbstractVideoInterface::setTestMode(uint32_t mode, uint32_t source) {
    if (source > 2) return kQumbBadArgument;
    LYX_AV_DEBUG(log_, kTraceSetters, this, "Setting test mode = %d", int(mode));
    links_[source].data.video.testMode = mode;
    changes_[source] |= 0x2;
    return 0;
}

// The axis getters take the axis first and swap the order for axisValue, which wants the source
// first.
uint32_t LyxAVAbstractVideoInterface::getTotal(uint32_t a, uint32_t s) const {
    return axisValue(s, a, &LyxAVTimingAttributes::Total);
}
uint32_t LyxAVAbstractVideoInterface::getActive(uint32_t a, uint32_t s) const {
    return axisValue(s, a, &LyxAVTimingAttributes::Active);
}
uint32_t LyxAVAbstractVideoInterface::getBackPorch(uint32_t a, uint32_t s) const {
    return axisValue(s, a, &LyxAVTimingAttributes::BackPorch);
}
uint32_t LyxAVAbstractVideoInterface::getFrontPorch(uint32_t a, uint32_t s) const {
    return axisValue(s, a, &LyxAVTimingAttributes::FrontPorch);
}
uint32_t LyxAVAbstractVideoInterface::getSyncWidth(uint32_t a, uint32_t s) const {
    return axisValue(s, a, &LyxAVTimingAttributes::SyncWidth);
}
// Returns the stored 16.16 value, so 60 Hz reads as 0x3c0000.
uint32_t LyxAVAbstractVideoInterface::getSyncRate(uint32_t a, uint32_t s) const {
    return axisValue(s, a, &LyxAVTimingAttributes::SyncRate);
}
uint32_t LyxAVAbstractVideoInterface::getSyncPolarity(uint32_t a, uint32_t s) const {
    return axisValue(s, a, &LyxAVTimingAttributes::SyncPolarity);
}
uint32_t LyxAVAbstractVideoInterface::getPixelRepetition(uint32_t a, uint32_t s) const {
    return axisValue(s, a, &LyxAVTimingAttributes::PixelRepetition);
}
uint32_t LyxAVAbstractVideoInterface::getColorDepth(uint32_t s) const {
    return s > 2 ? 0 : links_[s].data.video.color.Depth;
}
uint32_t LyxAVAbstractVideoInterface::getColorEncoding(uint32_t s) const {
    return s > 2 ? 0 : links_[s].data.video.color.PixelEncoding;
}
uint32_t LyxAVAbstractVideoInterface::getColorDynamicRange(uint32_t s) const {
    return s > 2 ? 0 : links_[s].data.video.color.DynamicRange;
}
// A bad source answers 10 here, not the 0 of the other colour getters, so a test against 0 won't
// detect it.
uint32_t LyxAVAbstractVideoInterface::getColorimetry(uint32_t s) const {
    return s > 2 ? 10 : links_[s].data.video.color.Colorimetry;
}
// The range check comes first, and && stops there for a bad source, so links_ isn't indexed out of
// bounds.
bool LyxAVAbstractVideoInterface::getInterlaced(uint32_t s) const {
    return s <= 2 && (links_[s].data.video.timing.flags & kLyxAVTimingInterlaced);
}
bool LyxAVAbstractVideoInterface::getRequiresDSC(uint32_t s) const {
    return s <= 2 && (links_[s].data.video.flags & 1);
}
uint16_t LyxAVAbstractVideoInterface::getDSCBitsPerPixel(uint32_t s) const {
    return s > 2 ? 0 : links_[s].data.video.dscBitsPerPixel;
}
// Writes all 128 bytes whenever out isn't null: a bad source gives zeros rather than leaving the
// caller's buffer as it was.
void LyxAVAbstractVideoInterface::getDSCParameters(uint8_t* out, uint32_t s) const {
    if (!out) return;
    if (s > 2) memset(out, 0, 128);
    else memcpy(out, links_[s].data.video.dscParameters, 128);
}
