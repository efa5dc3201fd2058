/*
 * Composes colour transforms in s7.24 and keeps the 32.32 matrices they come from. A transform is
 * 15 values: three offsets before the matrix, nine row-major coefficients and three offsets after
 * it. Matrix3x4 accumulates these steps, with `flag` telling whether a matrix has been applied
 * yet. MatrixHandler holds one such set, reports changes to its owner and listeners, caches the
 * inverse and feeds Matrix3x4 through get_fixed().
 */
#include "display/framebuffer/colour/matrix.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "display/framebuffer/colour/fixed_point.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

constexpr FixedFormat kS724 = {8, 24};
constexpr float kToFloat = 5.9604645e-8f;  // 2^-24

// The 32-bit result comes back zero-extended; the casts turn bit 31 into the sign again.
int32_t to_s724(uint64_t value, uint32_t format) { return int32_t(uint32_t(fixedPointConvert(kS724, value, format))); }

FixedFormat format_of(uint32_t word) { return {uint16_t(word & 0xFFFF), uint16_t(word >> 16)}; }

// Truncates toward zero; values past 64 bits (and NaN) give 0, the rest
// wrap into 32 bits as every s7.24 overflow does.
int64_t to_int64(double v) { return fabs(v) < 9.2e18 ? int64_t(v) : 0; }
int32_t to_int32(double v) { return int32_t(uint32_t(uint64_t(to_int64(v)))); }

// One s7.24 product, rounded half up.
int32_t product(int32_t a, int32_t b) { return int32_t(((int64_t(a) * b >> 23) + 1) >> 1); }
int32_t wrap_add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

}  // namespace

// ---- Matrix3x4 ----

void Matrix3x4::identity() {
    // Clears `pre` and `flag` as well, so offsets collect in `pre` until the first multiply or
    // scale.
    memset(this, 0, sizeof *this);
    for (int i = 0; i < 4; ++i) m[i][i] = kOne;
}

void Matrix3x4::multiply(const uint32_t a[9], uint32_t format) {
    int32_t A[9];
    for (int k = 0; k < 9; ++k) A[k] = to_s724(a[k], format);
    // The new matrix goes on the left, and column 3 is multiplied too, so earlier offsets pass
    // through it: an offset of 0.5 under a coefficient of 2.0 becomes 1.0. The separate array is
    // needed because the old m is read until the last sum.
    int32_t result[3][4];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            int32_t sum = 0;
            for (int k = 0; k < 3; ++k) sum = wrap_add(sum, product(A[3 * i + k], m[k][j]));
            result[i][j] = sum;
        }
    memcpy(m, result, sizeof result);
    m[3][0] = m[3][1] = m[3][2] = 0;
    m[3][3] = kOne;
    flag = 1;
}

// The inputs are 32.32 integers, not floating point.
void Matrix3x4::multiplyDoubles(const int64_t a[9]) {
    uint32_t converted[9];
    for (int k = 0; k < 9; ++k) converted[k] = uint32_t(to_s724(uint64_t(a[k]), kS32_32));
    multiply(converted, kS7_24);
}

void Matrix3x4::scale(const uint32_t f[3], uint32_t format) {
    for (int i = 0; i < 3; ++i) {
        int32_t factor = to_s724(f[i], format);
        // Only the coefficients are scaled; the offsets in column 3 keep their values.
        for (int j = 0; j < 3; ++j) m[i][j] = product(factor, m[i][j]);
    }
    flag = 1;
}

void Matrix3x4::addOffsets(const int32_t o[3], uint32_t format) {
    if (!o[0] && !o[1] && !o[2]) return;
    for (int i = 0; i < 3; ++i) {
        int32_t v = to_s724(uint32_t(o[i]), format);
        // Once a matrix has been applied, an offset belongs after it, in column 3; before that it
        // belongs in `pre`.
        if (flag) m[i][3] = wrap_add(m[i][3], v);
        else pre[i] = wrap_add(pre[i], v);
    }
}

void Matrix3x4::addOffsetsDoubles(const int64_t o[3]) {
    int32_t converted[3];
    for (int i = 0; i < 3; ++i) converted[i] = to_s724(uint64_t(o[i]), kS32_32);
    addOffsets(converted, kS7_24);
}

// The order is essential: the multiply sets `flag`, which sends the last three offsets to column
// 3. If a matrix was already applied, the first three go to column 3 too and are then multiplied
// by the new one.
void Matrix3x4::applyArray(const int64_t v[15]) {
    addOffsetsDoubles(v);
    multiplyDoubles(v + 3);
    addOffsetsDoubles(v + 12);
}

void Matrix3x4::applyFloats(const float v[15]) {
    int32_t words[15];
    // Scaling by 2^24 turns 1.0 into 0x1000000; the rest is truncated toward zero.
    for (int k = 0; k < 15; ++k) words[k] = to_int32(double(v[k] * 16777216.0f));
    addOffsets(words, kS7_24);
    uint32_t coefficients[9];
    for (int k = 0; k < 9; ++k) coefficients[k] = uint32_t(words[3 + k]);
    multiply(coefficients, kS7_24);
    addOffsets(words + 12, kS7_24);
}

void Matrix3x4::applyHandler(const MatrixHandler* handler) {
    int64_t scratch[15];
    applyArray(handler->get_fixed(scratch));
}

bool Matrix3x4::invert() {
    int64_t wide[9];
    // The factor 256 raises 24 fraction bits to the 32 that matrix_invert works in.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) wide[3 * i + j] = int64_t(m[i][j]) * 256;
    // The inversion runs on the copy, so a singular matrix leaves the object unchanged.
    if (!matrix_invert(wide, wide)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = to_s724(uint64_t(wide[3 * i + j]), kS32_32);
    // From y = M(x + pre) + post follows x = M^-1(y - post) - pre, so the two offsets trade places
    // and change sign.
    for (int j = 0; j < 3; ++j) {
        int32_t oldPre = pre[j];
        pre[j] = int32_t(0 - uint32_t(m[j][3]));
        m[j][3] = int32_t(0 - uint32_t(oldPre));
    }
    return true;
}

int32_t Matrix3x4::maxRowSum() const {
    // Without an applied matrix the coefficients are still the identity, whose row sums are 1.0.
    if (!flag) return kOne;
    int32_t best = 0;
    for (int i = 0; i < 3; ++i) {
        int32_t sum = wrap_add(wrap_add(m[i][0], m[i][1]), m[i][2]);
        // Row 0 always sets the start value, so the answer is right when all sums are negative.
        if (i == 0 || sum > best) best = sum;
    }
    return best;
}

void Matrix3x4::applyGain(const MatrixHandler* handler) {
    int32_t s = maxRowSum();
    // A zero sum cannot be scaled to a target and would divide by zero below, so the matrix stays
    // as it is.
    if (s == 0) return;
    float f = 16777216.0f / float(s);
    if (handler) {
        Matrix3x4 target;
        target.identity();
        target.applyHandler(handler);
        // The largest row sum is brought to the handler's own instead of to 1.0: a sum of 2.0
        // gives f = 0.5, and a handler sum of 1.5 makes it 0.75.
        f = f * float(target.maxRowSum()) * kToFloat;
    }
    uint32_t factor = uint32_t(to_int32(double(f * 16777216.0f)));
    const uint32_t factors[3] = {factor, factor, factor};
    scale(factors, kS7_24);
}

void Matrix3x4::toFloat(float out[15]) const {
    for (int i = 0; i < 3; ++i) {
        out[i] = float(pre[i]) * kToFloat;
        for (int j = 0; j < 3; ++j) out[3 + 3 * i + j] = float(m[i][j]) * kToFloat;
        out[12 + i] = float(m[i][3]) * kToFloat;
    }
}

void Matrix3x4::toRegisterFormat(uint32_t out[15], uint32_t preFormat, uint32_t coefFormat, uint32_t postFormat) const {
    auto convert = [](int32_t v, uint32_t format) {
        // The s7.24 source format finds the sign at bit 31, so the zero-extended word still
        // converts as a signed value.
        return uint32_t(fixedPointConvert(format_of(format), uint32_t(v), kS7_24));
    };
    for (int i = 0; i < 3; ++i) {
        out[i] = convert(pre[i], preFormat);
        for (int j = 0; j < 3; ++j) out[3 + 3 * i + j] = convert(m[i][j], coefFormat);
        out[12 + i] = convert(m[i][3], postFormat);
    }
}

// ---- MatrixHandler ----

MatrixHandler::~MatrixHandler() {
    while (listeners_) {
        ListenerEntry* entry = listeners_;
        listeners_ = entry->next;
        ::free(entry);
    }
}

// Appends at the tail, so listeners are called in the order they were added. The same pair may be
// added twice, and removeListener then takes out one entry per call.
void MatrixHandler::addListener(Listener listener, uint64_t argument) {
    auto* entry = static_cast<ListenerEntry*>(calloc(1, sizeof(ListenerEntry)));
    if (!entry) ZIV_abort("GLB %s: no memory for a listener\n", "MatrixHandler::addListener");
    entry->listener = listener;
    entry->argument = argument;
    ListenerEntry** tail = &listeners_;
    while (*tail) tail = &(*tail)->next;
    *tail = entry;
}

void MatrixHandler::removeListener(Listener listener, uint64_t argument) {
    for (ListenerEntry** at = &listeners_; *at; at = &(*at)->next) {
        ListenerEntry* entry = *at;
        if (entry->listener != listener || entry->argument != argument) continue;
        *at = entry->next;
        ::free(entry);
        return;
    }
}

void MatrixHandler::changed(uint64_t argument) {
    if (owner_) owner_->matrixChanged(id_, argument);
    // The next pointer is read after the call returns, so a listener must not remove its own entry
    // from inside it.
    for (ListenerEntry* entry = listeners_; entry; entry = entry->next) entry->listener(entry->argument);
}

void MatrixHandler::set(const int64_t v[15], uint64_t argument) {
    if (!v) return;
    memcpy(active_, v, sizeof active_);
    applied = false;
    inverseState_ = kInverseUnknown;
    flags_ |= kSet;
    // Comes last, so that the owner and listeners find the new values and a stale inverse is not
    // handed out.
    changed(argument);
}

void MatrixHandler::load_coefficients(const int64_t coefficients[9], bool notify, uint64_t argument) {
    memset(active_, 0, sizeof active_);
    memcpy(active_ + 3, coefficients, 9 * sizeof *coefficients);
    applied = false;
    inverseState_ = kInverseUnknown;
    flags_ |= kSet;
    if (notify) changed(argument);
}

const int64_t* MatrixHandler::get_fixed(int64_t scratch[15]) const {
    int32_t g = gain_ < 0 ? 0 : gain_ > kUnityGain ? kUnityGain : gain_;
    if (!(flags_ & kSet)) {
        memset(scratch, 0, 15 * sizeof *scratch);
        int64_t diagonal =
            g == kUnityGain ? kOne32_32 : to_int64(double(float(g) * 1.5258789e-5f * 4294967296.0f + 0.5f));
        scratch[3] = scratch[7] = scratch[11] = diagonal;
        return scratch;
    }
    // Unity gain skips the float path, which would cut the coefficients to 24 significant bits.
    if (g == kUnityGain) return active_;
    memcpy(scratch, active_, 15 * sizeof *scratch);
    for (int k = 3; k < 12; ++k) {
        float c = float(active_[k]);
        // to_int64 truncates toward zero, so adding a half with the value's sign rounds to
        // nearest.
        float rounding = c > 0 ? 0.5f : c < 0 ? -0.5f : 0.0f;
        scratch[k] = to_int64(double(c * float(g) * 1.5258789e-5f + rounding));
    }
    return scratch;
}

void MatrixHandler::get(int64_t out[15]) const {
    int64_t scratch[15];
    memcpy(out, get_fixed(scratch), 15 * sizeof *out);
}

void MatrixHandler::stash(bool save, uint64_t argument) {
    // A second save does not overwrite the first, and a restore without a save does nothing.
    if (save == bool(flags_ & kStashed)) return;
    if (save) {
        memcpy(saved_, active_, sizeof saved_);
        savedSet_ = flags_ & kSet;
        flags_ |= kStashed;
        return;
    }
    memcpy(active_, saved_, sizeof active_);
    flags_ = uint16_t(savedSet_ ? flags_ | kSet : flags_ & ~kSet);
    applied = false;
    inverseState_ = kInverseUnknown;
    changed(argument);
    // Cleared after the notification, so kStashed is still set while the owner and listeners run.
    flags_ &= uint16_t(~kStashed);
}

const int64_t* MatrixHandler::inverse() {
    // A singular result is remembered too, so the inversion is not tried again until the values
    // change. The returned array belongs to the handler.
    if (inverseState_ == kInverseUnknown) {
        int64_t scratch[15];
        const int64_t* e = get_fixed(scratch);
        // Offsets are swapped and negated as in Matrix3x4::invert.
        for (int k = 0; k < 3; ++k) inverse_[k] = -e[12 + k], inverse_[12 + k] = -e[k];
        inverseState_ = matrix_invert(inverse_ + 3, e + 3) ? kInverseValid : kInverseSingular;
    }
    return inverseState_ == kInverseValid ? inverse_ : nullptr;
}

void host_matrix_values(const void* record, int64_t out[15]) {
    memset(out, 0, 15 * sizeof *out);
    // The record is copied in from index 3, where the coefficients begin; the offsets before them
    // stay 0.
    memcpy(out + 3, record, kHostMatrixBytes);
}

}  // namespace GLB
