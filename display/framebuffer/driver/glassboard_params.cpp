// The host's numbered parameters: each id takes its count of values and
// runs its operation in the command gate. The operations belong to the
// pipeline; the base driver serves only the EDR scale's bookkeeping.
#include <string.h>

#include "display/framebuffer/driver/glassboard.h"

namespace GLB {

namespace {

// A brightness level is nits in signed 16.16: a negative one (or one past
// 32 bits) is no level any panel shows, and would read as thousands of
// nits where the level is taken unsigned.
bool brightness_level(uint64_t value) { return value <= 0x7FFFFFFF; }

}  // namespace

uint32_t Glassboard::set_parameter(uint32_t id, const uint64_t* values, uint32_t count) {
    auto one = [&](uint32_t n) { return count == n && (n == 0 || values); };
    const uint32_t v0 = values && count ? uint32_t(values[0]) : 0;
    return inGate([&]() -> uint32_t {
        switch (id) {
            case 0:
                if (!one(4)) return kBadArgument;
                return set_layer_quad(uint32_t(values[0]) | uint64_t(uint32_t(values[1])) << 32,
                                      uint32_t(values[2]) | uint64_t(uint32_t(values[3])) << 32);
            case 1: return one(1) && brightness_level(values[0]) ? set_param_1(v0) : kBadArgument;
            case 2: return one(1) ? kAbsent : kBadArgument;
            case 3: return one(1) ? set_param_3(v0) : kBadArgument;
            case 4: return one(1) && v0 <= 100 ? set_param_4(v0) : kBadArgument;
            case 5: return one(0) ? param_action_5() : kBadArgument;
            case 6:
                if (!one(1)) return kBadArgument;
                if (!edrScalingEnabled_) return kAbsent;
                edrScaleActive_ = v0 != 0;
                if (v0) edrScale_ = v0 / 65536.0;
                return apply_edr_scale(v0, edrScale_);
            case 7: return one(1) ? set_param_7(v0) : kBadArgument;
            case 9: return one(0) ? begin_swap_for_parameter() : kBadArgument;
            case 10:
                if (!one(1) && !one(2)) return kBadArgument;
                return set_param_10(v0, count == 2 && (v0 == 2 || v0 == 3) ? uint32_t(values[1]) : 0);
            case 12: return one(0) ? param_action_12() : kBadArgument;
            case 13: return one(0) ? param_action_13() : kBadArgument;
            case 100: return set_param_block(values, count);
            case 101: return one(1) ? set_param_101(v0) : kBadArgument;
            default: return kBadArgument;
        }
    });
}

uint32_t Glassboard::average_scanout_size(uint64_t* out) {
    uint32_t factor = 0;
    if (host_scale_factor(&factor) != kSuccess) return kAbsent;
    if (!factor) return kNotFound;
    const DisplaySize d = swaps().display();
    const float size[2] = {float(d.width) / float(factor), float(d.height) / float(factor)};
    uint32_t bits[2];
    memcpy(bits, size, sizeof bits);
    if (out) *out = uint64_t(bits[1]) << 32 | bits[0];
    return kSuccess;
}

}  // namespace GLB
