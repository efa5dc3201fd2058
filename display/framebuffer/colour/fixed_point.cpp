/*
 * Converts values between fixed-point formats and builds signed 32.32 multiply, divide and 3x3
 * inversion from 64-bit integers. Multiply and divide take magnitudes, work in 128 bits and put
 * the sign back, with a shorter path for a whole-number operand. The inversion uses both. No state
 * is kept between calls.
 */
#include "display/framebuffer/colour/fixed_point.h"

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {
using i128 = __int128;
using u128 = unsigned __int128;

// Negating in unsigned form lets INT64_MIN give 2^63 without overflowing.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }
int64_t with_sign(uint64_t m, bool negative) { return int64_t(negative ? 0 - m : m); }
// Sums that overflow wrap, as the hardware's registers do.
int64_t wrap_sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }
int64_t wrap_add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
}  // namespace

// The source's sign bit is moved to bit 63 first, so the shift down is an
// arithmetic one; shifts of 64 and more are taken whole (the value is then
// all sign, or 0).
uint64_t fixedPointConvert(const FixedFormat& to, uint64_t value, uint32_t fromFormat) {
    int fraction = int(fromFormat >> 16), integer = int(fromFormat & 0xFFFF);
    int total = fraction + integer;
    int pre = total < 64 ? 64 - total : 0;
    i128 v = pre < 64 ? int64_t(value << pre) : 0;
    // Fraction bits to drop: 32.32 to s7.24 has pre 0 and s = 32 - 24 = 8, so 2^32 becomes 2^24.
    int s = pre + fraction - int(to.fractionBits);
    if (s >= 1) {
        v = s < 127 ? (v + (i128(1) << (s - 1))) >> s : (v < 0 ? -1 : 0);
    } else if (s < 0) {
        v = -s < 64 ? i128(uint64_t(v) << -s) : 0;
    }
    uint64_t result = uint64_t(v);
    unsigned width = unsigned(to.integerBits) + to.fractionBits;
    // A negative result is not sign-extended past the target width; callers cast it down to get
    // the sign back.
    return width >= 64 ? result : result & ((uint64_t(1) << width) - 1);
}

int64_t fixedMultiply(int64_t a, int64_t b) {
    if ((uint64_t(b) & 0xFFFFFFFFu) == 0) return int64_t(uint64_t(a) * uint64_t(b >> 32));
    // Dropping the low 32 bits of the magnitude rounds toward zero: raw -1 times 0.5 gives 0, not
    // -1.
    uint64_t m = uint64_t((u128(magnitude(a)) * magnitude(b)) >> 32);
    return with_sign(m, (a < 0) != (b < 0));
}

int64_t fixedDivide(int64_t a, int64_t b) {
    if (b == 0) return 0;
    if ((uint64_t(b) & 0xFFFFFFFFu) == 0) {
        int64_t d = b >> 32;
        if (d == -1) return int64_t(0 - uint64_t(a));  // INT64_MIN / -1 wraps instead of trapping
        return a / d;
    }
    if (a == 0) return 0;
    // Widening the dividend first keeps 32 fraction bits: 1.0 / 0.5 is 2^64 / 2^31 = 2^33, or 2.0.
    uint64_t q = uint64_t((u128(magnitude(a)) << 32) / magnitude(b));
    return with_sign(q, (a < 0) != (b < 0));
}

bool matrix_invert(int64_t out[9], const int64_t in[9]) {
    int64_t adj[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            int r1 = i == 0 ? 1 : 0, r2 = i == 2 ? 1 : 2;
            int c1 = j == 0 ? 1 : 0, c2 = j == 2 ? 1 : 2;
            int64_t minor = wrap_sub(fixedMultiply(in[3 * r1 + c1], in[3 * r2 + c2]),
                                     fixedMultiply(in[3 * r1 + c2], in[3 * r2 + c1]));
            // Row and column are swapped on writing, so adj is the transposed cofactor matrix and
            // adj[3 * j] is the cofactor of in[j].
            adj[3 * j + i] = (i + j) & 1 ? wrap_sub(0, minor) : minor;
        }
    int64_t det = 0;
    for (int j = 0; j < 3; ++j) det = wrap_add(det, fixedMultiply(in[j], adj[3 * j]));
    if (det == 0) {
        GLB_LOG("%s/%s: Singular matrix\n", "src/DriverCommonFunctions", "matrix_invert");
        out[0] = out[1] = out[2] = 0;
        return false;
    }
    // `in` is not read past this point, which is what lets `out` be the same array.
    int64_t inverse = fixedDivide(kOne32_32, det);
    for (int k = 0; k < 9; ++k) out[k] = fixedMultiply(adj[k], inverse);
    return true;
}

}  // namespace GLB
