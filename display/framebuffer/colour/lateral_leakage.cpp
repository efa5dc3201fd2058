/*
 * Parses the leakage blob into entries, records, grids and curves, and tells a listener when
 * temperature or brightness leaves its current window. set() checks the payload and the blob's
 * header, drops the old data and has load() read the sections in their fixed order. Reads go
 * through ByteLevel views whose exhausted flag stays set, so a run of reads can be checked once at
 * its end. reset() also clears up after a load that stopped halfway.
 */
#include "display/framebuffer/colour/lateral_leakage.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// A grid point takes 34 bytes in the blob, eight 32-bit words and one 16-bit word, but nine full
// words in memory because the last one is widened.
constexpr uint32_t kGridPoints = 17 * 17, kPointWords = 9, kPointBytes = 34;

uint16_t read_u16(ByteLevel* l) {
    return uint16_t(LateralLeakageHandler::read_u8(l) | LateralLeakageHandler::read_u8(l) << 8);
}
uint32_t read_u32(ByteLevel* l) { return uint32_t(read_u16(l)) | uint32_t(read_u16(l)) << 16; }
template <class T>
T field(const uint8_t* p, size_t at) {
    T v;
    // The copy allows offsets that are not aligned for T.
    memcpy(&v, p + at, sizeof v);
    return v;
}
// Gives 16 fraction bits, rounded: 0.5 becomes 32768. Negative values and NaN fail the comparison
// and give 0.
uint32_t fraction16(float f) { return f > 0 ? uint32_t(double(f) * 65536 + 0.5) : 0; }

}  // namespace

LeakageCurve::~LeakageCurve() {
    while (head_) {
        Curvelet* next = head_->next;
        ::free(head_);
        head_ = next;
    }
}

// Callers must add curvelets by rising start, or the falling order that evaluate() walks is lost.
// The zeroed memory leaves kind 0, which evaluates as the identity.
Curvelet* LeakageCurve::add(double start) {
    auto* c = static_cast<Curvelet*>(calloc(1, sizeof(Curvelet)));
    if (!c) return nullptr;
    c->start = start;
    c->next = head_;
    head_ = c;
    return c;
}

// Takes the curvelet with the highest start not above x. With starts 0 and 0.5, x = 0.3 skips the
// second and uses the first; x below all starts also ends on the lowest one. An empty curve
// returns x.
double LeakageCurve::evaluate(double x) const {
    const Curvelet* c = head_;
    while (c && c->start > x && c->next) c = c->next;
    if (!c) return x;
    switch (c->kind) {
        case 1: {
            double v = 0;
            // Horner's scheme with the highest power first: p = {2, 3, 1} at x = 2 runs 2, 7, 15.
            for (unsigned i = 0; i <= c->degree; ++i) v = v * x + c->p[i];
            return v;
        }
        case 2: return c->p[3] * double(powf(float(c->p[0] * x + c->p[1]), float(c->p[2]))) + c->p[4];
        // The sRGB encoding, with its linear part near black; kind 4 is the decoding.
        case 3: return x < 0.0031308 ? 12.92 * x : 1.055 * double(powf(float(x), 0.41666666f)) - 0.055;
        case 4: return x <= 0.04045 ? x / 12.92 : double(powf(float((x + 0.055) / 1.055), 2.4f));
        default: return x;
    }
}

uint8_t LateralLeakageHandler::read_u8(ByteLevel* level) {
    // All levels are checked before any is counted down, so a failed read consumes nothing. The
    // failure is marked from the short level outward, which makes an overrun curve descriptor fail
    // the whole blob.
    for (ByteLevel* l = level; l; l = l->next)
        if (l->exhausted || !l->remaining) {
            for (ByteLevel* m = l; m; m = m->next) m->exhausted = true;
            return 0;
        }
    for (ByteLevel* l = level; l; l = l->next) {
        --l->remaining;
        // Only the outermost level has a data pointer; the nested ones just limit the length.
        if (!l->next) return *l->data++;
    }
    return 0;
}

// The numerator is signed and the denominator unsigned. A zero denominator is logged and taken as
// 1, so the result is the numerator.
double LateralLeakageHandler::read_rational(ByteLevel* level) {
    const int32_t num = int32_t(read_u32(level));
    uint32_t den = read_u32(level);
    if (!den) {
        GLB_LOG("GLB %s: denominator = 0\n", "read_rational");
        den = 1;
    }
    return double(num) / double(den);
}

LateralLeakageHandler::~LateralLeakageHandler() { reset(); }

void LateralLeakageHandler::reset() {
    // The pointer tests matter because load() sets a count before its array is allocated. Freeing
    // `values` also frees `small`, which lies in the same block; entries not yet read hold null
    // from calloc.
    for (uint32_t i = 0; entries_ && i < entryCount_; ++i) ::free(entries_[i].values);
    ::free(entries_);
    entries_ = nullptr;
    ::free(grids_);
    grids_ = nullptr;
    for (uint32_t i = 0; curves_ && i < curveCount_; ++i) delete curves_[i];
    ::free(curves_);
    curves_ = nullptr;
    ::free(records_);
    records_ = nullptr;
    flags_ &= ~kLoaded;
}

uint32_t LateralLeakageHandler::set(const uint8_t payload[kPayloadBytes], const uint8_t* blob, uint32_t length) {
    // A null blob gets length 0, so the tag read fails and the call ends as a bad argument.
    ByteLevel level = {blob, blob ? length : 0, blob ? length : 0, nullptr, false};
    const uint16_t tCount = field<uint16_t>(payload, 340), bCount = field<uint16_t>(payload, 342);
    // The key tables hold 20 keys: larger counts would index past them.
    if (field<uint32_t>(payload, 0) != 1 || tCount > kKeys || bCount > kKeys) return kBadArgument;
    if (read_u32(&level) != kTag) return kBadArgument;
    const uint16_t version = read_u16(&level);
    if (level.exhausted || version != 1) return kBadArgument;
    if (!offsets_) {
        GLB_LOG("GLB %s: No register offsets\n", "set");
        return kNotNow;
    }
    // The checks above leave the earlier data in place; from here on a failure leaves nothing
    // loaded.
    reset();
    memcpy(tKeys_, payload + 8, sizeof tKeys_);
    memcpy(bKeys_, payload + 88, sizeof bKeys_);
    tCount_ = tCount, bCount_ = bCount;
    p1_ = field<uint32_t>(payload, 172);
    p2_ = field<uint16_t>(payload, 176);
    memcpy(params_, payload + 180, sizeof params_);
    const int32_t splitKey = field<int32_t>(payload, 168);
    // split_ counts the brightness keys up to and including the split key. Keys {10, 50, 100} with
    // split key 50 give 2. With 60 the loop finds none, split_ stays 3, and the test below refuses
    // because 100 is not 60.
    split_ = 1;
    if (bCount_ >= 2) {
        split_ = bCount_;
        for (uint16_t i = 0; i + 1 < bCount_; ++i)
            if (bKeys_[i] >= splitKey) {
                split_ = uint16_t(i + 1);
                break;
            }
    }
    if (bKeys_[split_ - 1] != splitKey) {
        reset();
        return kRefused;
    }
    const uint32_t status = load(&level);
    if (status) {
        reset();
        return status;
    }
    flags_ |= kLoaded;
    // Called after kLoaded is set, so the listener already sees the new data as loaded.
    if (listener_) listener_(listenerContext_);
    return kSuccess;
}

uint32_t LateralLeakageHandler::load(ByteLevel* blob) {
    entryCount_ = read_u16(blob);
    // At least one element is requested, because calloc may return null for a size of 0 and that
    // would look like a failure.
    entries_ = static_cast<Entry*>(calloc(entryCount_ ? entryCount_ : 1, sizeof(Entry)));
    if (!entries_) return kRefused;
    for (uint32_t i = 0; i < entryCount_ && !blob->exhausted; ++i) {
        Entry& e = entries_[i];
        e.tag = read_u16(blob);
        e.n = read_u16(blob);
        if (uint64_t(e.n) * 6 > blob->remaining) return kRefused;  // more than the blob holds
        // One block holds both arrays, the 32-bit values first so that they are aligned. For n = 3
        // it has 18 bytes and `small` starts at byte 12.
        auto* mem = static_cast<uint8_t*>(calloc(e.n ? e.n : 1, 6));
        if (!mem) return kRefused;
        e.values = reinterpret_cast<uint32_t*>(mem);
        e.small = reinterpret_cast<uint16_t*>(mem + 4 * size_t(e.n));
        for (uint16_t k = 0; k < e.n; ++k) e.values[k] = read_u32(blob);
        for (uint16_t k = 0; k < e.n; ++k) e.small[k] = read_u16(blob);
    }
    if (blob->exhausted) return kRefused;
    // The first split_ brightness keys have a record for each temperature key, the rest have one
    // each: 5 temperature keys, 3 brightness keys and split_ 2 give 5 * 2 + 1 = 11. A record is
    // six 16-bit words.
    recordCount_ = uint32_t(tCount_) * split_ + (bCount_ - split_);
    if (uint64_t(recordCount_) * 12 > blob->remaining) return kRefused;
    records_ = static_cast<uint16_t*>(calloc(recordCount_ ? recordCount_ : 1, 12));
    if (!records_) return kRefused;
    for (uint32_t i = 0; i < recordCount_ * 6; ++i) records_[i] = read_u16(blob);
    if (blob->exhausted) return kRefused;
    gridCount_ = read_u16(blob);
    if (!gridCount_ || uint64_t(gridCount_) * kGridPoints * kPointBytes > blob->remaining) return kRefused;
    grids_ = static_cast<uint32_t*>(calloc(size_t(gridCount_) * kGridPoints * kPointWords, 4));
    if (!grids_) return kRefused;
    for (size_t p = 0; p < size_t(gridCount_) * kGridPoints; ++p) {
        for (unsigned w = 0; w < 8; ++w) grids_[p * kPointWords + w] = read_u32(blob);
        grids_[p * kPointWords + 8] = read_u16(blob);
    }
    if (blob->exhausted) return kRefused;
    curveCount_ = read_u16(blob);
    // Each curve needs at least its 2-byte length, which bounds the count before the array is
    // allocated.
    if (!curveCount_ || uint64_t(curveCount_) * 2 > blob->remaining) return kRefused;
    curves_ = static_cast<LeakageCurve**>(calloc(curveCount_, sizeof *curves_));
    if (!curves_) return kRefused;
    for (uint32_t i = 0; i < curveCount_; ++i) {
        if (blob->exhausted) return kRefused;
        // Stored before parsing, so reset() deletes it if the parse fails.
        curves_[i] = new LeakageCurve();
        if (!read_curve(blob, curves_[i])) return kRefused;
    }
    return blob->exhausted ? kRefused : kSuccess;
}

bool LateralLeakageHandler::read_curve(ByteLevel* blob, LeakageCurve* curve) {
    const uint16_t length = read_u16(blob);
    // The view has no data of its own: reads through it count down both the descriptor and the
    // blob, and take their bytes from the blob.
    ByteLevel view = {nullptr, length, length, blob, false};
    if (length > blob->remaining) view.exhausted = blob->exhausted = true;
    auto fail = [] {
        GLB_LOG("GLB %s: error parsing curve descriptor\n", "init");
        return false;
    };
    // The first curvelet starts at 0 with no start in the descriptor; each later one is preceded
    // by its own. A descriptor of length 0 gives an empty curve, the identity.
    double start = 0.0;
    for (;;) {
        if (view.exhausted) return fail();
        if (!view.remaining) return true;
        Curvelet* c = curve->add(start);
        if (!c) return false;
        c->kind = read_u8(&view);
        if (c->kind == 1) {
            c->degree = read_u8(&view);
            if (c->degree > 3) {
                GLB_LOG("GLB %s: Polynomials not supported with order > %d\n", "init", 3);
                return false;
            }
            for (unsigned k = 0; k <= c->degree; ++k) c->p[k] = read_rational(&view);
        } else if (c->kind == 2) {
            for (unsigned k = 0; k < 5; ++k) c->p[k] = read_rational(&view);
        }
        if (view.exhausted) return fail();
        if (!view.remaining) return true;
        // Another curvelet needs 8 bytes for its start and 1 for its kind.
        if (view.remaining < 9) return fail();
        const double next = read_rational(&view);
        // Strictly rising starts keep the list in the order evaluate() depends on.
        if (next <= start) return false;
        start = next;
    }
}

// Fills a fixed 64-byte layout; clearing it first makes the unused bytes 6 and 7 read as 0.
void LateralLeakageHandler::state(uint8_t out[kStateBytes]) const {
    memset(out, 0, kStateBytes);
    auto put = [out](size_t at, uint32_t v) { memcpy(out + at, &v, 4); };
    put(0, 1);
    out[4] = flags_ & kEnabled ? 1 : 0;
    out[5] = flags_ & kLoaded ? 1 : 0;
    put(8, uint32_t(brightness_)), put(12, uint32_t(bLow_)), put(16, uint32_t(bHigh_)), put(20, bValue_);
    put(24, uint32_t(bKeys_[bIndex_ < kKeys ? bIndex_ : 0])), put(28, fraction16(bFraction_));
    put(32, uint32_t(temperature_)), put(36, uint32_t(tLow_)), put(40, uint32_t(tHigh_)), put(44, tValue_);
    put(48, uint32_t(tKeys_[tIndex_ < kKeys ? tIndex_ : 0])), put(52, fraction16(tFraction_));
    put(56, fraction16(thirdFraction_)), put(60, thirdValue_);
}

void LateralLeakageHandler::notify_if_outside(int32_t value, const int32_t* keys, uint16_t count, int32_t low,
                                              int32_t high) {
    if ((flags_ & (kLoaded | kEnabled)) != (kLoaded | kEnabled) || !listener_ || !count) return;
    // Clamping to the key range stops values beyond the table from notifying without need: with
    // keys 0 to 100 and a window of 90 to 100, a value of 120 counts as 100 and is inside.
    int32_t v = value;
    if (v < keys[0]) v = keys[0];
    if (v > keys[count - 1]) v = keys[count - 1];
    if (v < low || v > high) listener_(listenerContext_);
}

void LateralLeakageHandler::update_temperature(int32_t t) {
    if (t == temperature_) return;
    // Stored even when no notification follows, so state() reports the latest value.
    temperature_ = t;
    notify_if_outside(t, tKeys_, tCount_, tLow_, tHigh_);
}

void LateralLeakageHandler::update_brightness(int32_t b) {
    if (b == brightness_) return;
    brightness_ = b;
    notify_if_outside(b, bKeys_, bCount_, bLow_, bHigh_);
}

}  // namespace GLB
