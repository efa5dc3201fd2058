// The pipe's conversions between the host's ideal screen space and sRGB,
// composed onto a block's matrix.
#include <math.h>
#include <string.h>

#include "display/framebuffer/colour/fixed_point.h"
#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/up_pipe.h"

namespace GLB {

namespace {

// Moves colour matrices between the host, the product's calibration property and the pipe's
// handlers, and derives one gamut number from a block's matrix. The handlers found by location
// hold the state; the primary one, loaded at init, is later undone inside the gamut calculation.
// That result is kept in gamut_, and gamutChanged_ is raised when it moves.
constexpr const char* kPrimaryMatrixKey = "primary-calibration-matrix";
constexpr uint32_t kPrimaryMatrixBytes = 40;

// Row by row, and each row of both tables sums to 1, so equal red, green and blue stay equal and
// white is kept.
constexpr double kP3ToSrgb[9] = {1.22494, -0.22494, 0, -0.042057, 1.042057, 0, -0.019638, -0.078636, 1.098274};
constexpr double kSrgbToP3[9] = {0.822462, 0.177538, 0, 0.033194, 0.966806, 0, 0.017083, 0.072397, 0.91052};

// IEC 61966-2-1's sRGB to XYZ, in 32.32.
constexpr uint32_t kS16_16 = formatWord(16, 16);
// The cast truncates toward zero, so the half takes the sign of v: -2.7 units become -3.2 and then
// -3, where adding +0.5 would give -2.
constexpr int64_t q32(double v) { return int64_t(v * 4294967296.0 + (v < 0 ? -0.5 : 0.5)); }
constexpr int64_t kSrgbToXyz[9] = {q32(0.412391), q32(0.357584), q32(0.180481), q32(0.212639), q32(0.715169),
                                   q32(0.072192), q32(0.019331), q32(0.119195), q32(0.950532)};

void compose(Matrix3x4& m, const double rows[9]) {
    uint32_t a[9];
    for (int k = 0; k < 9; ++k) a[k] = uint32_t(int32_t(lround(rows[k] * Matrix3x4::kOne)));
    m.multiply(a, kS7_24);
}

}  // namespace

uint32_t UPPipe::set_matrix(uint32_t location, const int64_t v[15]) {
    if (location < kFirstMatrixLocation || location > kLastMatrixLocation) {
        GLB_LOG("GLB %s: location %d not writeable\n", "set_matrix", int(location));
        return kBadArgument;
    }
    MatrixHandler* handler = location_matrix(location);
    if (!handler) return kAbsent;
    handler->set(v, 0);
    return kSuccess;
}

uint32_t UPPipe::get_matrix(uint32_t location, int64_t out[15]) {
    // Cleared before any check, so a caller that ignores a failing status reads zeros. A null out
    // is allowed and just asks whether the location has a matrix.
    if (out) memset(out, 0, 15 * sizeof *out);
    if (location < kFirstMatrixLocation || location > kLastMatrixLocation) {
        GLB_LOG("GLB %s: location %d not readable\n", "get_matrix", int(location));
        return kBadArgument;
    }
    MatrixHandler* handler = location_matrix(location);
    if (!handler) return kAbsent;
    if (out) handler->get(out);
    return kSuccess;
}

// False means that there was no product or no property. True covers the rest, including a handler
// that is not the primary one and a fall back to the default, so it does not prove that a
// calibration was loaded.
bool UPPipe::init_primary_matrix(UPIOSvcProxy* product, MatrixHandler* handler, bool notify) {
    static constexpr const char* kWhere = "bool GLB::MatrixHandler::init(GLB::UnifiedPipeline*, bool)";
    uint8_t* data = nullptr;
    uint32_t length = 0;
    if (!product || !product->get_property(kPrimaryMatrixKey, &data, &length)) return false;
    if (!handler || handler->id() != 0) {
        UPIOSvcProxy::freeProperty(data);
        return true;
    }
    uint32_t words[kPrimaryMatrixBytes / 4] = {};
    // One version word and nine coefficients make the 40 bytes. The copy lets the property be
    // freed here, ahead of the remaining returns.
    if (length == kPrimaryMatrixBytes) memcpy(words, data, sizeof words);
    UPIOSvcProxy::freeProperty(data);
    // Version 1 written in the other byte order reads as 0x01000000, which also tells that the
    // coefficients need swapping.
    const bool swapped = words[0] == 0x01000000u;
    if (length != kPrimaryMatrixBytes || (words[0] != 1 && !swapped)) {
        if (length == kPrimaryMatrixBytes)
            GLB_LOG("%s: version mismatch: %d != 1\n", kWhere, int(__builtin_bswap32(words[0])));
        GLB_LOG("%s: Using default primary matrix\n", kWhere);
        handler->clear_matrix();
        return true;
    }
    int64_t coefficients[9];
    for (int k = 0; k < 9; ++k) {
        const uint32_t w = swapped ? __builtin_bswap32(words[k + 1]) : words[k + 1];
        // Through int32_t so that the sign survives: 0xFF000000 is -1.0 in s7.24 and becomes
        // -0x100000000, which is -1.0 in 32.32.
        coefficients[k] = int64_t(int32_t(w)) * 256;  // s7.24 to 32.32
    }
    handler->load_coefficients(coefficients, notify, 0);
    return true;
}

void UPPipe::ISS_to_sRGB(uint32_t space, Matrix3x4& m) {
    if (space == 2) return compose(m, kP3ToSrgb);
    if (space == 0 && !issLogged_) {
        issLogged_ = true;
        GLB_LOG("GLB %s: Could not determine ideal screen space; assuming sRGB\n", "ISS_to_sRGB");
    }
}

void UPPipe::sRGB_to_ideal(Matrix3x4& m) {
    const uint32_t space = host_value_d204();
    if (space == 2) return compose(m, kSrgbToP3);
    if (space == 0 && !idealLogged_) {
        idealLogged_ = true;
        GLB_LOG("GLB %s: Could not determine ideal screen space; assuming sRGB\n", "sRGB_to_ideal");
    }
}

// The primary matrix (location 8) already shapes what a block gives: its
// inverse comes off first, once it is in use.
static bool primary_in_use(const MatrixHandler& h) {
    const uint16_t f = h.flags();
    const bool kind = (f & MatrixHandler::kPipeKind) == MatrixHandler::kPipeKind;
    return (kind && ((f & MatrixHandler::kSet) || h.gain() != MatrixHandler::kUnityGain)) ||
           (f & MatrixHandler::kStashed);
}

int32_t UPPipe::compute_gamut_matrix(const Matrix3x4& m) {
    Matrix3x4 copy = m;
    MatrixHandler* primary = location_matrix(kFirstMatrixLocation);
    if (primary && is_ready() && primary_in_use(*primary))
        if (const int64_t* inverse = primary->inverse()) copy.applyArray(inverse);
    ISS_to_sRGB(host_value_d204(), copy);
    copy.multiplyDoubles(kSrgbToXyz);
    uint32_t words[15];
    copy.toRegisterFormat(words, kS16_16, kS16_16, kS16_16);
    // Added modulo 2^32 and then read as signed, so negative 16.16 entries subtract correctly.
    return int32_t(words[6] + words[7] + words[8]);
}

void UPPipe::update_gamut(const Matrix3x4& m) {
    const int32_t g = compute_gamut_matrix(m);
    // Zero counts as no answer, and an unchanged value must not raise gamutChanged_ again.
    if (g == 0 || g == gamut_) return;
    gamut_ = g;
    gamutChanged_ = true;
}

}  // namespace GLB
