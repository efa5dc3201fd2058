/*
 * Turns what a DisplayID parser finds into display properties: timings become elements handed to
 * `service_`, product details collect in a dictionary, and the native size and tile layout stay in
 * members. The parser drives it through callbacks, first for a section, then for its blocks, then
 * for the contents of a block, and the section and block callbacks answer whether to go on. The
 * three timing callbacks share the counter `added_`, which decides both the default preferred
 * timing and the order of priority. reset() clears this state and belongs before a new parse.
 * LyxAVBufferDataSource supplies bytes from a block already in memory.
 */
#include "display/av/displayid/lyx_av_displayid_delegate.h"

#include <stdio.h>
#include <string.h>

#include "display/av/edid/lyx_av_edid.h"
#include "display/av/elements/lyx_av_timing_element.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/object/qumb_values.h"

namespace {
// With 2, error counts up to 2 allow another read and a count of 3 ends the attempts.
constexpr uint32_t kMaxRereads = 2;
constexpr uint32_t kBadArgument = 0xe00002c2;
}  // namespace

// The limits in the tests below must match the table sizes: 20 names for tags 0x00 to 0x13 and 10
// for 0x20 to 0x29. Tag 0x28, for example, is entry 8 of the second table. The result is never
// null, so it can go straight into a log format.
const char* LyxAVDisplayIDBlockName(uint32_t tag) {
    static const char* const kV1[] = {"Product Identification",       "Display Parameters",
                                      "Color Characteristics",        "Type I Timing - Detailed",
                                      "Type II Timing - Detailed",    "Type III Timing - Short",
                                      "Type IV Timing - DMT ID Code", "VESA Timing Standard",
                                      "CEA Timing Standard",          "Video Timing Range Limits",
                                      "Product Serial Number",        "General Purpose ASCII String",
                                      "Display Device Data",          "Interface Power Sequencing",
                                      "Transfer Characteristics",     "Display Interface",
                                      "Stereo Display Interface",     "Type V Timing - Short Descriptor",
                                      "Tiled Display Topology Block", "Type VI Timing - Detailed"};
    static const char* const kV2[] = {"Product Identification",
                                      "Display Parameters",
                                      "Type VII Timing - Detailed Timing",
                                      "Type VIII Timing - Enumerated Timing Code",
                                      "Type IX Timing - Formula-based Timing",
                                      "Dynamic Video Timing Range Limits",
                                      "Display Interface Features",
                                      "Stereo Display Interface",
                                      "Tiled Display Topology",
                                      "ContainerID"};
    if (tag < 0x14) return kV1[tag];
    if (tag >= 0x20 && tag <= 0x29) return kV2[tag - 0x20];
    if (tag == 0x7e) return "Vendor-specific";
    if (tag == 0x81) return "CTA DisplayID";
    return "Unknown";
}

// Offset 0 is byte 1 of the block, and 126 bytes can be read, so byte 0 and byte 127 of a 128-byte
// block stay out of reach. A refused read copies nothing.
uint32_t LyxAVBufferDataSource::read(uint32_t offset, uint8_t* buffer, uint32_t length) {
    uint32_t status = kBadArgument;
    // The offset is checked first so that 126 - offset cannot wrap. At offset 120 a length of 6 is
    // accepted and 7 is refused.
    if (block_ && buffer && offset < 126 && length <= 126 - offset) {
        memcpy(buffer, block_ + 1 + offset, length);
        status = 0;
    }
    if (log_)
        LYX_AV_LOG(*log_, 7, owner_, "datasource: read %zu bytes at offset %u => 0x%08x", size_t(length), offset,
                   status);
    return status;
}

LyxAVDisplayIDParserDelegate::~LyxAVDisplayIDParserDelegate() { qumb_release(product_); }

// With the counter back at 0, the first timing of the next parse can again become preferred by
// default.
void LyxAVDisplayIDParserDelegate::reset() {
    added_ = 0;
    tiled_ = {};
    nativeWidth_ = nativeHeight_ = 0;
    qumb_release(product_);
}

// Created on first use. The delegate keeps ownership, so a caller that needs the dictionary beyond
// reset() or the delegate's life must retain it. Null if it could not be created.
QumbDictionary* LyxAVDisplayIDParserDelegate::productAttributes() {
    if (!product_) product_ = QumbDictionary::create();
    return product_;
}

void LyxAVDisplayIDParserDelegate::parserWillFixSectionLength(const uint8_t* section, uint32_t length) {
    LYX_AV_LOG(log_, kLyxAVLogInfo, owner_, "delegate: warning: section length: 0x%02X should be 0x%02X", section[1],
               length);
}

// The result decides whether the section is used, and it is simply the parser's own verdict. The
// checksum follows a 4-byte header and `length` bytes of data, so a length of 121 puts it at byte
// 125; the section buffer must reach that far even when the section is invalid.
bool LyxAVDisplayIDParserDelegate::parserDidReadSection(const uint8_t* section, uint8_t expected, bool valid) {
    const char* state = valid ? "valid" : "invalid";
    uint32_t length = section[1];
    // A product type of 0 marks an extension section; preferAsAdded makes the same distinction.
    if (section[2])
        LYX_AV_LOG(log_, kLyxAVLogInfo, owner_,
                   "delegate: %s base section, version %u.%u, product type %u, %u extensions, checksum 0x%02X "
                   "(expected 0x%02X)",
                   state, section[0] >> 4, section[0] & 0xf, section[2], section[3], section[4 + length], expected);
    else
        LYX_AV_LOG(log_, kLyxAVLogInfo, owner_,
                   "delegate: %s extension section, version %u.%u, checksum 0x%02X (expected 0x%02X)", state,
                   section[0] >> 4, section[0] & 0xf, section[4 + length], expected);
    if (!valid) LYX_AV_LOG(log_, kLyxAVLogInfo, owner_, "delegate: warning: invalid section will be ignored");
    return valid;
}

bool LyxAVDisplayIDParserDelegate::parserShouldRereadSection(uint32_t offset, uint32_t errors) {
    if (errors > kMaxRereads) return false;
    LYX_AV_LOG(log_, kLyxAVLogInfo, owner_, "delegate: warning: re-reading section at offset 0x%04X, errorCount=%u",
               offset, errors);
    return true;
}

void LyxAVDisplayIDParserDelegate::parserWillFixBlockLength(const uint8_t*, const uint8_t* block, uint32_t length) {
    LYX_AV_LOG(log_, kLyxAVLogInfo, owner_,
               "delegate: warning: correcting block tag 0x%02X (%s) length: 0x%02X should be 0x%02X", block[0],
               LyxAVDisplayIDBlockName(block[0]), block[2], length);
}

// Unknown tags are accepted too; the name lookup affects the log alone.
bool LyxAVDisplayIDParserDelegate::parserDidReadBlock(const uint8_t*, const uint8_t* block) {
    LYX_AV_LOG(log_, kLyxAVLogInfo, owner_, "delegate: block tag 0x%02X (%s) length 0x%02X", block[0],
               LyxAVDisplayIDBlockName(block[0]), block[2]);
    return true;
}

void LyxAVDisplayIDParserDelegate::traceTiming(const uint8_t* block, const DisplayID::Timing& t) {
    const DisplayID::Timing::Axis &h = t.horizontal, &v = t.vertical;
    LYX_AV_LOG(log_, kLyxAVLogInfo, owner_,
               "delegate: parsed timing type %s:   pixelClock:     %llu   preferred:      %s   scanType:       %d"
               "   aspectRatio:    %d   h active:       %u   h blank:        %u   h offset:       %u"
               "   h syncWidth:    %u   h polarity:     %s   v active:       %u   v blank:        %u"
               "   v offset:       %u   v syncWidth:    %u   v polarity:     %s",
               LyxAVDisplayIDBlockName(block[0]), static_cast<unsigned long long>(t.pixelClock),
               t.preferred ? "YES" : "NO", int(t.scanType), int(t.aspect), h.active, h.blank, h.offset, h.syncWidth,
               h.polarity ? "Positive" : "Negative", v.active, v.blank, v.offset, v.syncWidth,
               v.polarity ? "Positive" : "Negative");
}

// Converts a detailed timing to the driver's form and publishes it. A timing that fails a check on
// the way is dropped before it is counted, so it does not use up the place of the first timing.
void LyxAVDisplayIDParserDelegate::parserDidParseTiming(const uint8_t* section, const uint8_t* block,
                                                        const DisplayID::Timing& t, const uint8_t*, uint32_t) {
    // Indexed by the parser's aspect value; values above 8 become 0 further down, the same as
    // entry 0.
    static constexpr uint32_t kAspect[9] = {0, 9, 10, 11, 13, 14, 15, 16, 17};
    // Logged before the checks, so a timing that is dropped below still leaves a trace.
    traceTiming(block, t);
    LyxAVVideoTimingData timing{};
    const DisplayID::Timing::Axis* axes[2] = {&t.horizontal, &t.vertical};
    LyxAVTimingAttributes* out[2] = {&timing.horizontal, &timing.vertical};
    for (uint32_t i = 0; i < 2; ++i) {
        const DisplayID::Timing::Axis& a = *axes[i];
        // Keeps the back porch below from wrapping. A blank of 160 with offset 48 and sync width
        // 32 leaves 80; with a blank of 60 the subtraction would go below zero in an unsigned
        // value.
        if (uint32_t(a.offset) + a.syncWidth > a.blank) return;
        out[i]->Total = uint32_t(a.active) + a.blank;
        out[i]->Active = a.active;
        out[i]->FrontPorch = a.offset;
        out[i]->SyncWidth = a.syncWidth;
        out[i]->BackPorch = uint32_t(a.blank) - a.offset - a.syncWidth;
        out[i]->SyncPolarity = a.polarity;
    }
    timing.flags = t.scanType == 'i' ? uint32_t(kLyxAVTimingInterlaced) : 0u;
    timing.pixelClock = uint32_t(t.pixelClock);
    timing.aspectRatio = t.aspect <= 8 ? kAspect[t.aspect] : 0;
    // Needs the totals and the pixel clock already in place, as the rates come from them.
    // 148500000 over 2200 x 1125 gives 60 Hz, held as 60 << 16; a timing whose vertical rate comes
    // out as 0 is dropped.
    LyxAVComputeTimingRates(timing);
    if (timing.vertical.SyncRate == 0) return;
    LyxAVVideoTimingElement* element = LyxAVVideoTimingElement::withTiming(timing, 1, 0);
    if (!element) return;
    // Must come before preferAsAdded, which recognises the first timing by a count of 1.
    ++added_;
    bool preferred = preferAsAdded(element, section, t.preferred);
    LYX_AV_LOG(log_, kLyxAVLogInfo, owner_, "Adding %sdetailed timing for %d x %d @ %d%s",
               preferred ? "preferred " : "", int(timing.horizontal.Active), int(timing.vertical.Active),
               int(timing.vertical.SyncRate >> 16), t.scanType == 'i' ? "i" : "p");
    service_.addElement(element);
    // Gives up the reference from creation, once the service has been handed the element.
    element->release();
}

// A timing is preferred if its block flags it, or if it is the first one counted and sits in a
// base section. More than one can therefore be preferred. The second value falls as timings are
// added, 3999 for the first and 3998 for the next, so it records their order.
bool LyxAVDisplayIDParserDelegate::preferAsAdded(LyxAVVideoTimingElement* element, const uint8_t* section,
                                                 bool flagged) {
    bool preferred = flagged || (added_ == 1 && section[2] != 0);
    element->setPreferred(preferred, 4000 - added_);
    return preferred;
}

// Looks the timing up in a standard table instead of computing it. Types 0, 1 and 2 are DMT, CEA
// and HDMI codes.
void LyxAVDisplayIDParserDelegate::parserDidParseTimingCode(const uint8_t* section, const uint8_t*, uint32_t code,
                                                            uint32_t type) {
    static constexpr const char* kKinds[] = {"DMT", "CEA", "HDMI"};
    // Also guards the kKinds lookup in the log line at the end.
    if (type > 2) {
        LYX_AV_LOG(log_, kLyxAVLogInfo, owner_, "delegate: wrong timing code type <%d>", int(type));
        return;
    }
    uint32_t index = code;
    if (type == 2) {
        // HDMI codes have no table of their own here and are translated to CEA codes: 1 becomes 95
        // and 4 becomes 98. Code 0 and codes from 5 up become index 0.
        static constexpr uint32_t kHDMIToCEA[5] = {0, 95, 94, 93, 98};
        index = code < 5 ? kHDMIToCEA[code] : 0;
    }
    bool dmt = type == 0;
    const LyxAVVideoTimingData* entry = LyxAVStandardTiming(dmt ? kLyxAVTimingTableDMT : kLyxAVTimingTableCEA, index);
    // A missing entry or one with a zero total is skipped before it is counted.
    if (!entry || entry->horizontal.Total == 0 || entry->vertical.Total == 0) return;
    ++added_;
    LyxAVVideoTimingElement* element = LyxAVVideoTimingElement::withTiming(*entry, dmt ? 1 : 2, dmt ? 1 : 4);
    if (!element) return;
    // A timing code brings no preferred flag, so it can win only as the first timing of a base
    // section.
    preferAsAdded(element, section, false);
    LYX_AV_LOG(log_, kLyxAVLogInfo, owner_, "Adding <%s:%d> code based timing for %d x %d @ %d%s", kKinds[type],
               int(code), int(entry->horizontal.Active), int(entry->vertical.Active),
               int(entry->vertical.SyncRate >> 16), (entry->flags & kLyxAVTimingInterlaced) ? "i" : "p");
    service_.addElement(element);
    element->release();
}

void LyxAVDisplayIDParserDelegate::parserDidParseTimingFormula(const uint8_t* section, const uint8_t*, uint32_t h,
                                                               uint32_t v, uint32_t refreshHz, bool flagged,
                                                               bool fractional, uint32_t formula) {
    // Refresh in 16.16 fixed point. The fractional form scales by 1000/1001, and adding 500 rounds
    // to nearest: 60 Hz gives 3928232, about 59.94. The product needs 64 bits, since 66 x 1000 x
    // 65536 already exceeds 32.
    uint64_t rate = fractional ? (uint64_t(refreshHz) * 1000 * 65536 + 500) / 1001 : uint64_t(refreshHz) * 65536;
    // Formulas 0, 1 and 2 become 1, 2 and 3; higher values become 0.
    int32_t blanking = formula <= 2 ? int32_t(formula) + 1 : 0;
    LyxAVVideoTimingElement* element =
        rate <= UINT32_MAX ? LyxAVVideoTimingElement::withTimingStandard(h, v, uint32_t(rate), kLyxAVTimingFormula,
                                                                         kLyxAVTimingTableCVT, blanking)
                           : nullptr;
    // Counted before the null check, so a formula that yields no element still takes a place, and
    // the timing after it cannot be preferred merely for being first.
    ++added_;
    if (!element) return;
    bool preferred = preferAsAdded(element, section, flagged);
    LYX_AV_LOG(log_, kLyxAVLogInfo, owner_, "Adding %scalculated timing for %d x %d @ %d%s",
               preferred ? "preferred " : "", int(h), int(v), int(refreshHz), "p");
    service_.addElement(element);
    element->release();
}

void LyxAVDisplayIDParserDelegate::parserDidParseProductIdentificationDataBlock(
    const uint8_t* section, const uint8_t*, const DisplayID::ProductIdentification& p) {
    QumbDictionary* d = productAttributes();
    if (!d) return;
    LyxAVDictionarySetNumber(d, "ProductID", p.productCode);
    // A PNP ID before version 2.0, an IEEE OUI from then on; text, as the
    // EDID's manufacturer is.
    char id[9];
    // The section's first byte holds the version, major part in the high half: 0x13 is 1.3 and
    // selects the first form, 0x20 is 2.0 and selects the second.
    LyxAVEDIDDecoder::formatManufacturerID(p.manufacturer, section[0] < 0x20, id);
    LyxAVDictionarySetString(d, "ManufacturerID", id);
    // A serial of 0 is left out, so a reader sees no key instead of a zero.
    if (p.serial) LyxAVDictionarySetNumber(d, "SerialNumber", p.serial);
    // A model year replaces the week and year of manufacture; one form or the other is written,
    // never both.
    if (p.modelYear) {
        LyxAVDictionarySetNumber(d, "ModelYear", p.modelYear);
    } else {
        LyxAVDictionarySetNumber(d, "WeekOfManufacture", p.week);
        LyxAVDictionarySetNumber(d, "YearOfManufacture", p.year);
    }
    if (p.name[0]) LyxAVDictionarySetString(d, "ProductName", p.name);
}

void LyxAVDisplayIDParserDelegate::parserDidParseDisplayParametersDataBlock(const uint8_t*, const uint8_t*,
                                                                            const DisplayID::DisplayParameters& p) {
    // The size is stored even when a side is 0, so users of it must check both. The log speaks up
    // when exactly one side is missing; two zeros pass silently. A later block replaces the values
    // of an earlier one.
    nativeWidth_ = p.nativeWidth;
    nativeHeight_ = p.nativeHeight;
    if ((p.nativeWidth == 0) != (p.nativeHeight == 0))
        LYX_AV_LOG(log_, kLyxAVLogInfo, owner_,
                   "delegate: display parameters block gives a native size of %d x %d, one side missing",
                   int(p.nativeWidth), int(p.nativeHeight));
}

void LyxAVDisplayIDParserDelegate::parserDidParseContainerIDDataBlock(const uint8_t*, const uint8_t*,
                                                                      const DisplayID::ContainerID& c) {
    // 32 hex digits, 4 dashes and the terminating zero make 37. The bytes are printed in stored
    // order, with no swapping within the groups.
    char text[37];
    const uint8_t* b = c.id;
    snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    LYX_AV_LOG(log_, kLyxAVLogInfo, owner_, "delegate: parsed ContainerID: %s", text);
    QumbString* s = QumbString::withCString(text);
    if (!s) return;
    service_.setServiceObject("DisplayContainerID", s);
    s->release();
}

void LyxAVDisplayIDParserDelegate::parserDidParseTiledDisplayTopologyDataBlock(const uint8_t*, const uint8_t* block,
                                                                               const DisplayID::TiledTopology& t) {
    LyxAVTiledDisplay& r = tiled_;
    // Clears what an earlier block left, so the bytes of `info` that are not written below stay 0.
    r = {};
    r.present = true;
    // Bit 0 is a single enclosure, bit 1 means bezel sizes are given, and bit 2 is set when the
    // single-tile behaviour is exactly 2. The behaviour for several tiles is logged but not kept.
    r.flags = (t.singleEnclosure ? 1u : 0) | (t.bezelInformation ? 2u : 0) | (t.singleTileBehaviour == 2 ? 4u : 0);
    r.bezels[0] = t.bezelTop;
    r.bezels[1] = t.bezelBottom;
    r.bezels[2] = t.bezelRight;
    r.bezels[3] = t.bezelLeft;
    r.tileWidth = t.tileWidth;
    r.tileHeight = t.tileHeight;
    r.columns = t.columns;
    r.rows = t.rows;
    r.column = t.column;
    r.row = t.row;
    // Multi-byte values go low byte first: a product code of 0x1234 is stored as 34 12. Vendor
    // takes bytes 0 to 2, product 3 and 4, serial 5 to 8.
    uint8_t id[9] = {uint8_t(t.vendorLow),   uint8_t(t.vendorLow >> 8),   t.vendorHigh,
                     uint8_t(t.productCode), uint8_t(t.productCode >> 8), uint8_t(t.serial),
                     uint8_t(t.serial >> 8), uint8_t(t.serial >> 16),     uint8_t(t.serial >> 24)};
    memcpy(r.info, id, sizeof id);
    // The sizes and counts sit at fixed offsets from 24 to 39, in the machine's byte order, with 9
    // to 23 left at 0. The tile's position is not part of `info`, so tiles that differ in position
    // alone have equal `info`; the position goes to `location`.
    memcpy(r.info + 24, &r.tileWidth, 4);
    memcpy(r.info + 28, &r.tileHeight, 4);
    memcpy(r.info + 32, &r.columns, 4);
    memcpy(r.info + 36, &r.rows, 4);
    r.location[0] = r.column;
    r.location[1] = r.row;
    LYX_AV_LOG(log_, kLyxAVLogInfo, owner_,
               "delegate: parsed tiled display topology (%s):  singleEnclosure:         %s  bezelInfoPresent:        %s"
               "  incompleteTiledBehavior: %u  singleTileBehavior:      %u  tileTopology:            (%u,%u)"
               "  tileLocation:            (%u,%u)  tileSize:                %ux%u"
               "  bezelInfo:               (t: %u, b: %u, r: %u, l: %u)"
               "  identifier:              Vendor: %02x-%02x-%02x Product: 0x%04x Serial Number: 0x%08x",
               block[0] == 0x28 ? "v2" : "v1", t.singleEnclosure ? "yes" : "no", t.bezelInformation ? "yes" : "no",
               t.multipleTileBehaviour, t.singleTileBehaviour, r.columns, r.rows, r.column, r.row, r.tileWidth,
               r.tileHeight, r.bezels[0], r.bezels[1], r.bezels[2], r.bezels[3], id[0], id[1], id[2], t.productCode,
               t.serial);
}
