// The uniformity calibration: the panel's measured blob taken from the
// display service's own properties, checked against the panel's cover-glass
// serial, converted to the compensator's words and handed to its block.
#include <stdlib.h>
#include <string.h>

#include "display/blocks/wpc/uniformity_compensator.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/proxy/svc_proxy.h"

namespace GLB {

namespace {

constexpr const char* kCalibrationKey = "twod-uc-compensation";
constexpr const char* kSerialKey = "coverglass-serial-number";
// The blob: big-endian words.
constexpr uint32_t kVersion = 3, kBlobBytes = 0xC290;
constexpr uint32_t kVersionAt = 0x0, kSerialLengthAt = 0x4, kSerialAt = 0x8, kSerialBytes = 136, kPAt = 0x90,
                   kQAt = 0x94, kXAt = 0x98, kYAt = 0x194, kGridAt = 0x290;
constexpr uint32_t kGridWords = UniformityCompensator::kPlanes * UniformityCompensator::kPlaneWords;
static_assert(kGridAt + 4 * kGridWords == kBlobBytes, "the grid ends the blob");
static_assert(kYAt + 4 * UniformityCompensator::kAxisWords == kGridAt, "the y nodes end before the grid");
static_assert(kSerialAt + kSerialBytes == kPAt, "the serial field is 136 bytes");
// A grid word of 1.0 in the blob's format or more saturates at the
// compensator's 1.0.
constexpr uint32_t kBlobOne = 0x40000000, kOne = 0x10000000;

uint32_t be32(const uint8_t* at) {
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}
uint32_t fraction_bits(uint32_t format) { return format >> 16 & 0x3F; }

// The blob's serial against the panel's: the first n bytes, ending early
// where the panel's ends.
bool serial_matches(UPIOSvcProxy* proxy, const uint8_t* blob) {
    const uint32_t n = be32(blob + kSerialLengthAt);
    if (!n) return true;
    uint8_t* serial = nullptr;
    uint32_t length = 0;
    if (!proxy->get_property(kSerialKey, &serial, &length)) serial = nullptr, length = 0;
    const uint32_t compared = n < kSerialBytes ? n : kSerialBytes;
    bool same = true;
    for (uint32_t i = 0; i < compared && i < length && same; ++i) same = blob[kSerialAt + i] == serial[i];
    if (serial) UPIOSvcProxy::freeProperty(serial);
    return same;
}

}  // namespace

bool UniformityCompensator::reload_2duc_calib(UPIOSvcProxy* proxy, uint32_t width, uint32_t height) {
    if (!proxy || !width || !height) {
        GLB_LOG("GLB: not ready for 2D UC data yet\n");
        return false;
    }
    uint8_t* blob = nullptr;
    uint32_t size = 0;
    if (!proxy->get_property(kCalibrationKey, &blob, &size, true) || !size) {
        if (blob) UPIOSvcProxy::freeProperty(blob);
        GLB_LOG("GLB: expected key %s not found\n", kCalibrationKey);
        return false;
    }
    bool ok = true;
    if (size < 4 || be32(blob + kVersionAt) != kVersion) {
        GLB_LOG("%s: unexpected data version %d\n", "reload_2duc_calib", size < 4 ? 0 : int(be32(blob + kVersionAt)));
        ok = false;
    } else if (size != kBlobBytes) {
        GLB_LOG("%s: unexpected data size %d\n", "reload_2duc_calib", int(size));
        ok = false;
    } else if (!serial_matches(proxy, blob)) {
        GLB_LOG("%s: panel id mismatch\n", "reload_2duc_calib");
        ok = false;
    }
    uint32_t* words = ok ? static_cast<uint32_t*>(malloc(4 * (kGridWords + 2 * kAxisWords))) : nullptr;
    if (ok && !words) {
        GLB_LOG("%s: no memory for the grid\n", "reload_2duc_calib");
        ok = false;
    }
    if (ok) {
        uint32_t* grid = words;
        uint32_t* x = words + kGridWords;
        uint32_t* y = x + kAxisWords;
        for (uint32_t i = 0; i < kAxisWords; ++i) x[i] = be32(blob + kXAt + 4 * i), y[i] = be32(blob + kYAt + 4 * i);
        for (uint32_t i = 0; i < kGridWords; ++i) {
            const uint32_t w = be32(blob + kGridAt + 4 * i);
            grid[i] = w >= kBlobOne ? kOne : w >> 2;
        }
        const Config config = {1, 0, be32(blob + kPAt), be32(blob + kQAt), kMaxGrid, grid, x, y, width, height};
        set(config);
        flags |= 1u << 1;
        free(words);
    }
    UPIOSvcProxy::freeProperty(blob);
    return ok;
}

bool UniformityCompensator::set(const Config& c) {
    const uint32_t f1 = client ? fraction_bits(client->uniformity_value()) : 0;
    const uint32_t f2 = client ? fraction_bits(client->uniformity_format()) : 0;
    flags = c.enable ? flags | 1u : flags & ~1u;
    if (!c.enable) return client ? client->apply_uniformity() : true;
    // More nodes than the hardware holds would run past its arrays.
    const uint32_t d = c.gridSize < kMaxGrid ? c.gridSize : kMaxGrid;
    rangeLow = c.p, rangeHigh = c.q, gridSize = d;
    flags = c.secondDerivative ? flags | 1u << 2 : flags & ~(1u << 2);
    for (uint32_t p = 0; p < kPlanes; ++p)
        for (uint32_t r = 0; r < d; ++r)
            for (uint32_t col = 0; col < d; ++col)
                planes[p][r * kMaxGrid + col] = int32_t(c.grid[(p * d + r) * d + col]);
    memcpy(axes[kAxisX], c.x, sizeof axes[kAxisX]);
    memcpy(axes[kAxisY], c.y, sizeof axes[kAxisY]);
    fit_axis(axes[kAxisX], d, c.width);
    fit_axis(axes[kAxisY], d, c.height);
    const uint32_t sd = d >= 3 && c.secondDerivative ? f2 : ~0u;
    reciprocals(axes[kAxisX], axes[kReciprocalX], secondReciprocals[0], f1, sd);
    reciprocals(axes[kAxisY], axes[kReciprocalY], secondReciprocals[1], f1, sd);
    return client ? client->apply_uniformity() : true;
}

// A grid narrower than the panel is widened: its last usable node moves to
// the panel's edge.
void UniformityCompensator::fit_axis(uint32_t* X, uint32_t d, uint32_t panel) {
    if (d < 2) return;
    uint32_t k = d - 1;
    for (uint32_t i = 0; i + 1 < d; ++i) {
        if (X[i] >= panel) return;
        if (i > 0 && X[i] <= X[i - 1]) {
            k = i;
            break;
        }
    }
    GLB_LOG("GLB Uniformity Compensator set(): grid too small for panel (%d < %d).\n", int(X[k - 1]), int(panel));
    X[k - 1] = panel;
}

// 2^f1 over each interval while the nodes increase; with `f2` a valid
// count, 2^f2 over each pair of intervals as well, kept below 2^f2.
void UniformityCompensator::reciprocals(const uint32_t* X, uint32_t* out, uint32_t* second, uint32_t f1, uint32_t f2) {
    const uint32_t d = gridSize;
    uint32_t previous = 0;
    for (uint32_t i = 0; i + 1 < d && X[i] > previous; ++i) {
        out[i] = uint32_t((uint64_t(1) << f1) / (X[i] - previous));
        previous = X[i];
    }
    if (f2 > 63) return;
    const uint64_t one = uint64_t(1) << f2;
    for (uint32_t i = 0; i + 2 < d; ++i) {
        const uint32_t before = i ? X[i - 1] : 0;
        if (X[i + 1] <= before) break;
        const uint64_t q = one / (X[i + 1] - before);
        second[i] = uint32_t(one > q ? q : one - 1);
    }
}

}  // namespace GLB
