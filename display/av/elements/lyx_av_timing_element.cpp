/*
 * Builds timing elements from several sources, then scores, compares and exports them. The
 * factories allocate a bare element and run one init method on it, which must reach
 * LyxAVElement::init() and create the three arrays before filling the timing. An element carries
 * its colour modes with two lists of colour IDs, which setColorModes() narrows to the modes it is
 * given. It can also hold a downstream timing, to which several setters pass their value on.
 */
#include "display/av/elements/lyx_av_timing_element.h"

#include "display/av/elements/lyx_av_color_element.h"
#include "display/av/link/lyx_av_link_dict.h"
#include "display/av/link/lyx_av_timing.h"
#include "display/av/value/lyx_av_value_set.h"
#include "display/runtime/object/qumb_log.h"
#include "display/runtime/startup/boot_args.h"

QUMB_DEFINE_CLASS(LyxAVVideoTimingElement, LyxAVElement)

namespace {

constexpr int32_t kFractionalStep = 392823;  // 6000/1001 Hz in 16.16

// Retains before releasing, so putting back the object already held cannot destroy it. Null clears
// the field.
template <class T>
void replace(T*& field, T* value) {
    if (value) value->retain();
    T* old = field;
    field = value;
    if (old) old->release();
}

bool sameObject(const QumbObject* a, const QumbObject* b) { return a == b || (a && b && a->isEqualTo(b)); }

// A failing init may leave the element half filled; it is then released, and free() drops what was
// already made.
template <class Init>
LyxAVVideoTimingElement* make(Init init) {
    LyxAVVideoTimingElement* e = LyxAVVideoTimingElement::withElement(nullptr);
    if (e && !init(e)) qumb_release(e);
    return e;
}

}  // namespace

// The boot argument is in thousandths of a hertz and the result in 16.16 hertz: milli * 65536 /
// 1000 reduces to milli * 8192 / 125, and the 62 rounds to nearest. The default 1000 gives 65536,
// or 1 Hz. The first call works it out and later calls reuse it.
uint32_t LyxAVRefreshRateThreshold() {
    static uint32_t threshold = [] {
        uint32_t milli = 1000;
        if (!parse_boot_arg("av_refresh_rate_threshold", &milli, 4)) milli = 1000;
        return uint32_t((uint64_t(milli) * 8192 + 62) / 125);
    }();
    return threshold;
}

// Tells whether a 16.16 rate lies within 655 units, about 0.01 Hz, of a multiple of the step.
// 59.94 Hz is 3928232: n is 10, ten steps make 3928230, and the offset of 2 passes. 60 Hz is
// 3932160, also with n 10, and its offset of 3930 fails.
bool LyxAVIsFractionalRate(uint32_t rate) {
    int32_t r = int32_t(rate);
    // Half a hertz is added so that a rate just below a multiple still picks that multiple.
    int32_t n = (r + 0x8000) / kFractionalStep;
    int32_t off = r - n * kFractionalStep;
    return (off < 0 ? -off : off) < 655;
}

// withElement(nullptr) is the bare allocation the factories start from.
LyxAVVideoTimingElement* LyxAVVideoTimingElement::withElement(const LyxAVVideoTimingElement* other) {
    LyxAVVideoTimingElement* e = new LyxAVVideoTimingElement();
    if (other && !e->initWithElement(other)) qumb_release(e);
    return e;
}

LyxAVVideoTimingElement* LyxAVVideoTimingElement::withTiming(const LyxAVVideoTimingData& timing, uint32_t standardType,
                                                             uint32_t timingStandard) {
    return make([&](LyxAVVideoTimingElement* e) { return e->initWithTiming(timing, standardType, timingStandard); });
}

LyxAVVideoTimingElement* LyxAVVideoTimingElement::withTimingStandard(uint32_t h, uint32_t v, uint32_t refresh,
                                                                     uint32_t type, uint32_t standard,
                                                                     int32_t blanking) {
    return make(
        [&](LyxAVVideoTimingElement* e) { return e->initWithTimingStandard(h, v, refresh, type, standard, blanking); });
}

LyxAVVideoTimingElement* LyxAVVideoTimingElement::withCEAShortID(uint32_t vic, bool wholeRate) {
    return make([&](LyxAVVideoTimingElement* e) { return e->initWithCEAShortID(vic, wholeRate); });
}

LyxAVVideoTimingElement* LyxAVVideoTimingElement::withDetailedTimingDescriptor(const uint8_t* descriptor,
                                                                               uint32_t standardType) {
    return make(
        [&](LyxAVVideoTimingElement* e) { return e->initWithDetailedTimingDescriptor(descriptor, standardType); });
}

LyxAVVideoTimingElement* LyxAVVideoTimingElement::withElementReplacingHorizontalTimingAxis(
    const LyxAVVideoTimingElement* upstream, const LyxAVTimingAttributes& horizontal, uint32_t pixelClock) {
    return make([&](LyxAVVideoTimingElement* e) { return e->initWithElementData(upstream, horizontal, pixelClock); });
}

bool LyxAVVideoTimingElement::createArrays() {
    colorModes_ = QumbArray::create();
    unsafeIDs_ = QumbArray::create();
    dscIDs_ = QumbArray::create();
    return colorModes_ && unsafeIDs_ && dscIDs_;
}

bool LyxAVVideoTimingElement::initWithType(uint32_t type, uint32_t standardType, uint32_t timingStandard) {
    if (!LyxAVElement::init()) return false;
    timingType_ = type;
    standardType_ = standardType;
    timingStandard_ = timingStandard;
    // Bit n stands for encoding n. This sets bits 0 and 2 to 12 and leaves bit 1 clear.
    validPixelEncodings_ = 0x1ffd;
    return createArrays();
}

// Fills in the code only when it is 0, so a ratio given by the source is kept. A caller that
// changes the size must zero the field first.
void LyxAVVideoTimingElement::deriveAspectRatio() {
    if (timing_.aspectRatio == 0) timing_.aspectRatio = LyxAVAspectRatioCode(getPreciseAspectRatio());
}

bool LyxAVVideoTimingElement::initWithTiming(const LyxAVVideoTimingData& timing, uint32_t standardType,
                                             uint32_t timingStandard) {
    if (!initWithType(kLyxAVTimingDetailed, standardType, timingStandard)) return false;
    if (!timing.horizontal.Active || !timing.vertical.Active || !timing.vertical.SyncRate) return false;
    timing_ = timing;
    deriveAspectRatio();
    return true;
}

// Decodes an EDID detailed timing descriptor and reads up to byte 17, so d must point to at least
// 18 bytes. Blanking too short for porch and sync makes it fail, as does a zero size or refresh
// rate.
bool LyxAVVideoTimingElement::initWithDetailedTimingDescriptor(const uint8_t* d, uint32_t standardType) {
    if (!d) return false;
    LyxAVVideoTimingData t{};
    uint32_t il = d[17] >> 7;
    t.flags = il ? kLyxAVTimingInterlaced : 0u;
    // Little-endian in units of 10 kHz: bytes 02 3A give 14850, which is 148500000 Hz.
    t.pixelClock = uint32_t(d[0] | d[1] << 8) * 10000;
    LyxAVTimingAttributes& h = t.horizontal;
    // Byte 4 supplies the upper bits of two fields: 80 with its high nibble 7 gives 0x780, or 1920
    // pixels, and its low nibble extends the blanking.
    h.Active = d[2] | (d[4] >> 4) << 8;
    uint32_t hBlank = d[3] | (d[4] & 0xf) << 8;
    h.FrontPorch = d[8] | (d[11] >> 6) << 8;
    h.SyncWidth = d[9] | ((d[11] >> 4) & 3) << 8;
    // Checked before the subtraction for BackPorch, which is unsigned and would wrap to a huge
    // value.
    if (hBlank < h.FrontPorch + h.SyncWidth) return false;
    h.Total = h.Active + hBlank;
    h.BackPorch = hBlank - h.FrontPorch - h.SyncWidth;
    LyxAVTimingAttributes& v = t.vertical;
    // An interlaced descriptor counts lines per field, so active and sync lines are doubled: 540
    // becomes 1080.
    v.Active = uint32_t(d[5] | (d[7] >> 4) << 8) << il;
    uint32_t vBlank = d[6] | (d[7] & 0xf) << 8;
    uint32_t front = (d[10] >> 4) | ((d[11] >> 2) & 3) << 4;
    v.SyncWidth = uint32_t((d[10] & 0xf) | (d[11] & 3) << 4) << il;
    if (il) {
        // The extra 1 makes up for the half line in each field: a blanking of 22 becomes 45, and
        // 1080 + 45 gives the 1125 lines of a full frame.
        vBlank = 2 * vBlank + 1;
        front = 2 * front + 1;
    }
    if (vBlank < front + v.SyncWidth) return false;
    v.FrontPorch = front;
    v.Total = vBlank + v.Active;
    v.BackPorch = vBlank - front - v.SyncWidth;
    LyxAVComputeTimingRates(t);
    if (!t.vertical.SyncRate) return false;
    // Polarities are read only with bit 4 set. Bit 1 is then the horizontal one; the vertical one
    // comes from bit 2 if bit 3 is also set, else from bit 1 again.
    if (d[17] & 0x10) {
        h.SyncPolarity = (d[17] >> 1) & 1;
        v.SyncPolarity = (d[17] & 0x08) ? (d[17] >> 2) & 1 : (d[17] >> 1) & 1;
    }
    return initWithTiming(t, standardType, 0);
}

// Tries the DMT table first for established and standard ID timings, then the table chosen by
// standard: 2 is GTF and 3 is CVT. If nothing was found, another standard fails for types below
// kLyxAVTimingFormula. An established or standard ID type with standard 0 succeeds without a
// lookup.
bool LyxAVVideoTimingElement::initWithTimingStandard(uint32_t h, uint32_t v, uint32_t refresh, uint32_t type,
                                                     uint32_t standard, int32_t blanking) {
    if (!initWithType(type, 1, standard)) return false;
    bool found = false;
    if (type == kLyxAVTimingEstablished || type == kLyxAVTimingStandardID) {
        if (standard == 0) return true;
        found = LyxAVFindStandardTiming(kLyxAVTimingTableDMT, h, v, refresh, &timing_, blanking);
        // An established timing no DMT entry gives (1152x870 at 75 Hz) is
        // one of the firmware's own.
        if (!found && type == kLyxAVTimingEstablished)
            found = LyxAVFindStandardTiming(kLyxAVTimingTableOwn, h, v, refresh, &timing_, -1);
    }
    if (!found && (type <= kLyxAVTimingFormula)) {
        if (standard == 2) {
            if (!LyxAVFindStandardTiming(kLyxAVTimingTableGTF, h, v, refresh, &timing_, 1)) return false;
        } else if (standard == 3) {
            if (!LyxAVFindStandardTiming(kLyxAVTimingTableCVT, h, v, refresh, &timing_, blanking)) return false;
        } else if (type != kLyxAVTimingFormula) {
            return false;
        }
    }
    deriveAspectRatio();
    return true;
}

bool LyxAVVideoTimingElement::initWithCEAShortID(uint32_t vic, bool wholeRate) {
    if (!initWithType(kLyxAVTimingShortID, 2, 4)) return false;
    if (!LyxAVGetCEATiming(vic, wholeRate, &timing_)) return false;
    LyxAVComputeTimingRates(timing_);
    ceaShortID_ = vic;
    deriveAspectRatio();
    return true;
}

// Copies the mode but not its identity: init() leaves the ID at 0, and the downstream timing and
// the preference rank are not taken over.
bool LyxAVVideoTimingElement::initWithElement(const LyxAVVideoTimingElement* other) {
    if (!other || !LyxAVElement::init()) return false;
    colorModes_ = QumbArray::create(other->colorModes_);
    unsafeIDs_ = QumbArray::create(other->unsafeIDs_);
    dscIDs_ = QumbArray::create(other->dscIDs_);
    if (!colorModes_ || !unsafeIDs_ || !dscIDs_) {
        qumb_release(colorModes_);
        qumb_release(unsafeIDs_);
        qumb_release(dscIDs_);
        return false;
    }
    timing_ = other->timing_;
    validPixelEncodings_ = other->getValidPixelEncodings();
    timingType_ = other->getTimingType();
    standardType_ = other->getStandardType();
    timingStandard_ = other->getTimingStandard();
    preferred_ = other->isPreferred();
    promoted_ = other->isPromoted();
    ceaShortID_ = other->getCEAShortID();
    scoreFlags_ = other->scoreFlags_;
    score_ = other->hasScore() ? other->getScore() : 0;
    isVirtual_ = other->isVirtual_;
    return true;
}

// Keeps the vertical axis of upstream and swaps in another horizontal one. initWithElement()
// refuses a null upstream before it is read below.
bool LyxAVVideoTimingElement::initWithElementData(const LyxAVVideoTimingElement* upstream,
                                                  const LyxAVTimingAttributes& horizontal, uint32_t pixelClock) {
    if (!initWithElement(upstream)) return false;
    timing_.horizontal = horizontal;
    timing_.pixelClock = pixelClock;
    // A clock of 0 asks for one computed from the timing; a given clock fixes the rates instead.
    if (pixelClock == 0) {
        timing_.pixelClock = LyxAVGetPixelClock(timing_);
    } else {
        LyxAVComputeTimingRates(timing_);
    }
    timingType_ = kLyxAVTimingDetailed;
    standardType_ = 0;
    timingStandard_ = 0;
    // Comes after the new axis and clock are in place, because the score reads the active pixel
    // rate and the refresh rate.
    computeScore(upstream->scoreFlags_);
    // Zeroed because deriveAspectRatio() would otherwise keep the ratio copied from upstream.
    timing_.aspectRatio = 0;
    deriveAspectRatio();
    return true;
}

void LyxAVVideoTimingElement::free() {
    qumb_release(colorModes_);
    qumb_release(unsafeIDs_);
    qumb_release(dscIDs_);
    qumb_release(downstream_);
    LyxAVElement::free();
}

uint64_t LyxAVVideoTimingElement::getActiveSize() const {
    return uint64_t(timing_.vertical.Active) << 32 | timing_.horizontal.Active;
}

uint64_t LyxAVVideoTimingElement::getTotalSize() const {
    return uint64_t(timing_.vertical.Total) << 32 | timing_.horizontal.Total;
}

uint32_t LyxAVVideoTimingElement::getPixelClock(uint32_t* tolerance) const {
    return LyxAVGetPixelClock(timing_, tolerance);
}

uint32_t LyxAVVideoTimingElement::getActivePixelRate() const {
    // Needs 64 bits, since 1920 x 1080 at 60 Hz in 16.16 is about 8.15e12. Shifting by 16 gives
    // 124416000 pixels per second.
    uint64_t product = uint64_t(timing_.horizontal.Active) * timing_.vertical.Active * timing_.vertical.SyncRate;
    uint32_t rate = uint32_t(product >> 16);
    if (timing_.horizontal.PixelRepetition) rate /= timing_.horizontal.PixelRepetition + 1;
    // The height counts both fields but each refresh draws one, so 1920 x 1080 at 60 fields gives
    // 62208000.
    if (isInterlaced()) rate /= 2;
    return rate;
}

// A 16.16 ratio: 1920 x 1080 gives 116508, about 1.778. For 1440 x 480 with a PixelRepetition of
// 1, the ratio 3.0 is halved to 98304, or 1.5. A zero height gives 0 instead of a division by
// zero.
uint32_t LyxAVVideoTimingElement::getPreciseAspectRatio() const {
    if (!timing_.vertical.Active) return 0;
    uint32_t ratio = uint32_t((uint64_t(timing_.horizontal.Active) << 16) / timing_.vertical.Active);
    if (timing_.horizontal.PixelRepetition) ratio /= timing_.horizontal.PixelRepetition + 1;
    return ratio;
}

bool LyxAVVideoTimingElement::isSplit() const {
    bool split = (timing_.flags & kLyxAVTimingSplit) != 0;
    QUMB_DEBUG("lyx_av_timing_element", "[Qumb]SPLIT is %d", int(split));
    return split;
}

void LyxAVVideoTimingElement::setSplit(bool split) {
    timing_.flags = split ? timing_.flags | kLyxAVTimingSplit : timing_.flags & ~uint32_t(kLyxAVTimingSplit);
}

void LyxAVVideoTimingElement::setScanInformation(uint32_t scan) {
    timing_.scanInformation = scan;
    if (downstream_) downstream_->setScanInformation(scan);
}

void LyxAVVideoTimingElement::setPreferred(bool preferred, uint32_t rank) {
    preferred_ = preferred;
    // The rank is dropped when the mode is not preferred. The downstream element gets the flag
    // with rank 0, so only this element keeps the rank.
    preferenceRank_ = preferred ? rank : 0;
    if (downstream_) downstream_->setPreferred(preferred, 0);
}

void LyxAVVideoTimingElement::setPromoted(bool promoted) {
    promoted_ = promoted;
    if (downstream_) downstream_->setPromoted(promoted);
}

void LyxAVVideoTimingElement::setValidPixelEncodings(uint32_t mask) {
    validPixelEncodings_ = mask;
    if (downstream_) downstream_->setValidPixelEncodings(mask);
}

void LyxAVVideoTimingElement::setPixelEncodingValid(uint32_t encoding, bool valid) {
    // Shifting a 32-bit value by 32 or more is undefined, so a larger encoding changes no bit.
    if (encoding < 32) {
        uint32_t bit = 1u << encoding;
        validPixelEncodings_ = valid ? validPixelEncodings_ | bit : validPixelEncodings_ & ~bit;
    }
    if (downstream_) downstream_->setPixelEncodingValid(encoding, valid);
}

// Short ID 1 does not count by either route.
bool LyxAVVideoTimingElement::isCEATiming() const { return ceaShortID_ > 1 || LyxAVGetCEAShortID(timing_) > 1; }

void LyxAVVideoTimingElement::setUnsafeColorElementIDs(QumbArray* ids) { replace(unsafeIDs_, ids); }
void LyxAVVideoTimingElement::setDSCRequiredColorElementIDs(QumbArray* ids) { replace(dscIDs_, ids); }

// Matches by ID, so the colour mode must already have the ID that was put in the list.
bool LyxAVVideoTimingElement::isDSCRequiredForColorElement(const LyxAVVideoColorElement* color) const {
    if (!color || !dscIDs_) return false;
    for (uint32_t i = 0; i < dscIDs_->getCount(); ++i) {
        QumbNumber* n = qumb_cast<QumbNumber>(dscIDs_->getObject(i));
        if (n && n->getValue() == color->getID()) return true;
    }
    return false;
}

void LyxAVVideoTimingElement::setDownstream(LyxAVVideoTimingElement* element) {
    // An element that retained itself would never be freed, and the setters that pass values down
    // would never return.
    replace(downstream_, element == this ? nullptr : element);
}

// The IDs of `ids` that name a colour mode of `modes`, in the modes' order.
QumbArray* LyxAVVideoTimingElement::filterColorElementIDs(QumbArray* ids, QumbArray* modes) const {
    LyxAVValueSet* set = LyxAVValueSet::withArray(ids);
    QumbArray* kept = set ? QumbArray::create() : nullptr;
    if (!kept) {
        qumb_release(set);
        return nullptr;
    }
    // Null modes give an empty list rather than null, which setColorModes() would take as a
    // failure and keep the old IDs.
    for (uint32_t i = 0; modes && i < modes->getCount(); ++i) {
        LyxAVElement* mode = qumb_cast<LyxAVElement>(modes->getObject(i));
        if (!mode) continue;
        QumbNumber* id = QumbNumber::create(mode->getID());
        if (set->containsValue(id)) kept->addObject(id);
        id->release();
    }
    set->release();
    return kept;
}

// Puts the modes in place first, then cuts both ID lists down to them: with modes 1, 2 and 3, a
// list of 3 and 9 becomes 3. If a filtered list cannot be made, the old one stays.
void LyxAVVideoTimingElement::setColorModes(QumbArray* modes) {
    replace(colorModes_, modes);
    for (QumbArray** list : {&unsafeIDs_, &dscIDs_}) {
        QumbArray* filtered = filterColorElementIDs(*list, colorModes_);
        if (!filtered) continue;
        replace(*list, filtered);
        filtered->release();
    }
}

// Joins the encodings and the preferred flag first, then stops if both hold equal colour modes.
// Modes are appended without removing duplicates.
void LyxAVVideoTimingElement::mergeColorModes(const LyxAVVideoTimingElement* other) {
    if (!other) return;
    validPixelEncodings_ |= other->validPixelEncodings_;
    if (other->isPreferred()) preferred_ = true;
    if (sameObject(colorModes_, other->colorModes_)) return;
    LyxAVElementArray* merged = LyxAVElementArray::create();
    QumbArray* ids = QumbArray::create(unsafeIDs_);
    if (!merged || !ids) {
        qumb_release(merged);
        qumb_release(ids);
        return;
    }
    for (QumbArray* source : {colorModes_, other->colorModes_})
        for (uint32_t i = 0; source && i < source->getCount(); ++i) merged->addObject(source->getObject(i));
    for (uint32_t i = 0; other->unsafeIDs_ && i < other->unsafeIDs_->getCount(); ++i)
        ids->addObject(other->unsafeIDs_->getObject(i));
    // Set before the modes, because setColorModes() then narrows the joined list to the merged
    // modes; the other way round it would stay unfiltered.
    setUnsafeColorElementIDs(ids);
    setColorModes(merged);
    ids->release();
    merged->release();
}

// Drops the colour modes that other covers and returns whether any remain. If the new array cannot
// be made, nothing is dropped.
bool LyxAVVideoTimingElement::removeCoveredColorModes(const LyxAVVideoTimingElement* other) {
    QumbArray* kept = QumbArray::create();
    if (!kept) return colorModes_ && colorModes_->getCount() != 0;
    for (uint32_t i = 0; colorModes_ && i < colorModes_->getCount(); ++i) {
        LyxAVVideoColorElement* c = qumb_cast<LyxAVVideoColorElement>(colorModes_->getObject(i));
        const LyxAVVideoColorElement* match = nullptr;
        for (uint32_t j = 0; c && other && other->colorModes_ && j < other->colorModes_->getCount(); ++j) {
            LyxAVVideoColorElement* candidate = qumb_cast<LyxAVVideoColorElement>(other->colorModes_->getObject(j));
            if (candidate && c->isEquivalentTo(candidate, nullptr)) {
                match = candidate;
                break;
            }
        }
        // A covered mode stays if it needs no DSC here while its match in other requires it. Only
        // the first equivalent candidate is weighed. Members that are not colour modes find no
        // match and stay as well.
        bool keep = !match || (!isDSCRequiredForColorElement(c) && other->isDSCRequiredForColorElement(match));
        if (keep) kept->addObject(colorModes_->getObject(i));
    }
    // Goes through setColorModes() so that the ID lists lose the dropped modes too.
    if (kept->getCount() < colorModes_->getCount()) setColorModes(kept);
    bool remaining = kept->getCount() != 0;
    kept->release();
    return remaining;
}

// The pixel term is in millions, rounded: 1920 x 1080 at 60 Hz gives 124, and the refresh rate
// adds 60, for 184. With kLyxAVScorePreferred it is 10184. A matching rate adds 1000 in place of
// the hertz. The flags are kept so that a derived timing can be scored by them again.
void LyxAVVideoTimingElement::computeScore(uint32_t flags) {
    uint32_t score = (getActivePixelRate() + 500000) / 1000000;
    if (flags & kLyxAVScoreFlag32) score += 10000;
    if (flags & kLyxAVScorePreferred) score += 10000;
    if (flags & kLyxAVScoreFlag8) score += 5000;
    score += (flags & kLyxAVScoreMatchingRate) ? 1000 : getSyncRate(kLyxAVAxisVertical) >> 16;
    if (flags & kLyxAVScoreFlag2) score += 100;
    if (flags & kLyxAVScoreFlag1) score += 100;
    score_ = score;
    scoreFlags_ = flags;
}

bool LyxAVVideoTimingElement::isEquivalentTo(const QumbObject* other, bool* preferThis) const {
    const LyxAVVideoTimingElement* o = qumb_cast<LyxAVVideoTimingElement>(other);
    if (!o) return false;
    // The comparison runs on the effective elements, so a converted mode can match a direct one.
    const LyxAVVideoTimingElement* a = getEffectiveElement();
    const LyxAVVideoTimingElement* b = o->getEffectiveElement();
    if (a->isVirtual() != b->isVirtual() || a->getActiveSize() != b->getActiveSize() ||
        a->isInterlaced() != b->isInterlaced() ||
        a->getSyncRate(kLyxAVAxisVertical) != b->getSyncRate(kLyxAVAxisVertical))
        return false;
    // Signed and 64 bits wide, so the difference cannot wrap. With the default threshold a gap of
    // 1 Hz or more fails.
    int64_t diff = int64_t(a->getPreciseSyncRate(kLyxAVAxisVertical)) - b->getPreciseSyncRate(kLyxAVAxisVertical);
    if ((diff < 0 ? -diff : diff) >= LyxAVRefreshRateThreshold()) return false;
    // The higher timing type wins, then a fractional rate, then an element without a downstream
    // over one that has it. A full tie gives false. The last test asks this and o, since a and b
    // may already be the downstream elements.
    if (preferThis) {
        if (a->getTimingType() != b->getTimingType()) *preferThis = a->getTimingType() > b->getTimingType();
        else if (a->isFractionalRate() != b->isFractionalRate()) *preferThis = a->isFractionalRate();
        else *preferThis = !hasDownstream() && o->hasDownstream();
    }
    return true;
}

// Colour modes, ID lists, score and the preferred flag are not compared, so equal timings may
// still offer different colours.
bool LyxAVVideoTimingElement::isEqualToElement(const QumbObject* other, bool compareVirtual) const {
    const LyxAVVideoTimingElement* o = qumb_cast<LyxAVVideoTimingElement>(other);
    if (!o || !sameObject(downstream_, o->downstream_)) return false;
    if (LyxAVTimingDiff(timing_, o->timing_) != 0) return false;
    if (standardType_ != o->standardType_ || timingType_ != o->timingType_ || timingStandard_ != o->timingStandard_ ||
        ceaShortID_ != o->ceaShortID_ || validPixelEncodings_ != o->validPixelEncodings_)
        return false;
    return !compareVirtual || isVirtual_ == o->isVirtual_;
}

QumbDictionary* LyxAVVideoTimingElement::copyDictionary() const {
    QumbDictionary* d = LyxAVElement::copyDictionary();
    if (!d) return nullptr;
    LyxAVDictionarySetNumber(d, "ElementType", kLyxAVElementVideoTiming);
    LyxAVDictionarySetData(d, "ElementData", &timing_, sizeof timing_);
    if (colorModes_) {
        // Each colour mode in its own dictionary form: the element objects
        // themselves have no serialized form, so the whole dictionary
        // could not reach the host.
        QumbArray* modes = QumbArray::create(colorModes_->getCount());
        for (uint32_t i = 0; modes && i < colorModes_->getCount(); ++i) {
            auto* mode = qumb_cast<LyxAVElement>(colorModes_->getObject(i));
            QumbDictionary* m = mode ? mode->copyDictionary() : nullptr;
            if (m) modes->addObject(m);
            // The array holds its own reference after addObject(), so the one from
            // copyDictionary() is dropped.
            if (m) m->release();
        }
        if (modes) LyxAVDictionarySetObject(d, "ColorModes", modes);
    }
    if (unsafeIDs_) d->setObject("UnsafeColorElementIDs", unsafeIDs_);
    if (dscIDs_) d->setObject("DSCRequiredColorElementIDs", dscIDs_);
    LyxAVDictionarySetBool(d, "IsInterlaced", isInterlaced());
    LyxAVDictionarySetBool(d, "IsSplit", isSplit());
    LyxAVDictionarySetBool(d, "IsOverscanned", timing_.scanInformation == 1);
    LyxAVDictionarySetBool(d, "IsPreferred", preferred_);
    LyxAVDictionarySetBool(d, "IsPromoted", promoted_);
    LyxAVDictionarySetNumber(d, "ScanInformation", timing_.scanInformation);
    LyxAVDictionarySetNumber(d, "ValidPixelEncodings", getValidPixelEncodings());
    LyxAVDictionarySetNumber(d, "StandardType", standardType_);
    LyxAVDictionarySetNumber(d, "TimingType", timingType_);
    LyxAVDictionarySetNumber(d, "AspectRatio", timing_.aspectRatio);
    LyxAVDictionarySetNumber(d, "PreciseAspectRatio", getPreciseAspectRatio());
    if (downstream_) LyxAVDictionarySetObject(d, "DownstreamFormat", downstream_->copyDictionary());
    // TimingStandard is left out when it is 0, and CEAShortID unless the type is
    // kLyxAVTimingShortID, so a reader must expect either key to be absent.
    if (timingStandard_) LyxAVDictionarySetNumber(d, "TimingStandard", timingStandard_);
    if (timingType_ == kLyxAVTimingShortID) LyxAVDictionarySetNumber(d, "CEAShortID", ceaShortID_);
    LyxAVDictionarySetObject(d, "HorizontalAttributes",
                             LyxAVCopyTimingAttributesDictionary(timing_, kLyxAVAxisHorizontal));
    LyxAVDictionarySetObject(d, "VerticalAttributes", LyxAVCopyTimingAttributesDictionary(timing_, kLyxAVAxisVertical));
    return d;
}
