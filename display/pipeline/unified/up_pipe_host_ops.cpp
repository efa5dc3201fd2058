// The pipe operations that only the host's pipe entries reach: panel
// conditions, the frame size, the subframe timing, the charge-accumulation
// worker and the P3 conversion record.
#include <string.h>

#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/lateral_leakage.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/pipeline/colour/csc.h"
#include "display/pipeline/scheduler/async_scheduler.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/pipeline/workloop/glb_lock.h"
#include "kernel/time/timebase.h"

namespace GLB {

namespace {

// Answers host requests about the pipe's panel and timing, sets up the charge-accumulation worker
// and turns a set of chromaticities into a conversion matrix. The requests are independent of each
// other, and those that need an optional part answer kAbsent when it is not there. The matrix
// helpers work in double precision and hand their result to set_runtime_CSC.
constexpr uint32_t kNoCaSystemType = 2;
constexpr size_t kCaStackBytes = 4096;
constexpr uint32_t kCaPriority = 16;
constexpr uint64_t kNsPerSecond = 1000000000ull;

// Goes through whole microseconds, so the result is a multiple of 1000 and anything finer is lost.
uint64_t ticks_to_ns(uint64_t ticks) { return ziv_timebase_ticks_to_us(ticks) * 1000; }

// 32.32 seconds of `ns` nanoseconds.
uint64_t seconds_32_32(uint64_t ns) { return uint64_t((static_cast<unsigned __int128>(ns) << 32) / kNsPerSecond); }

}  // namespace

bool UPPipe::get_frame_size(uint32_t* width, uint32_t* height) {
    uint32_t w = 0, h = 0;
    const bool known = active_size(&w, &h);
    // Written even when the size is not known; both start at 0, so no stale stack value reaches
    // the caller.
    if (width) *width = w;
    if (height) *height = h;
    return known;
}

uint32_t UPPipe::set_panel_conditions(const int32_t request[4]) {
    if (LateralLeakageHandler* leakage = lateral_leakage()) {
        // Summed in 64 bits because four int32_t values can overflow 32. The mean truncates toward
        // zero: a sum of -7 gives -1. This happens before the compensator test, so kAbsent can
        // still follow an updated leakage handler.
        const int64_t sum = int64_t(request[0]) + request[1] + request[2] + request[3];
        leakage->update_temperature(int32_t(sum / 4));
    }
    if (!temperatureComp_) return kAbsent;
    temperatureComp_->set_keys(request);
    return kSuccess;
}

bool UPPipe::get_subframe_timing(uint64_t record[6]) {
    SubframeParameters p = {};
    if (!subframe_parameters(&p)) return false;
    const uint64_t ns = ticks_to_ns(p.duration);
    record[0] = seconds_32_32(p.countA * ns);
    record[1] = p.countA * p.duration;
    record[2] = seconds_32_32(p.countB * ns);
    record[3] = p.countB * p.duration;
    // Must come before record[4], which is converted from it.
    record[5] = p.modeValue == 1 ? p.duration : 0;
    record[4] = ticks_to_ns(record[5]);
    return true;
}

uint32_t UPPipe::init_ca_pmu() {
    UnifiedPipeline* owner = pipeline_owner();
    if (external_ || (owner && owner->system_type() == kNoCaSystemType)) return kSuccess;
    // A scheduler or lock that exists is kept, so repeated calls are harmless. After a failed
    // allocation caScheduler_ is still null and the next call tries again.
    if (!caScheduler_) {
        caScheduler_ = UPAsynchronousScheduler::create(this, "glb_ca", 0, kCaPriority, kCaStackBytes);
        if (!caScheduler_) {
            GLB_LOG("%s : UPAsynchronousScheduler allocation failed\n ", "uint32_t GLB::UPPipe::init_ca_pmu()");
            return kNoMemory;
        }
    }
    if (!caLock_) caLock_ = new Lock();
    return kSuccess;
}

namespace {

// False when `m` is singular (or nearly so for the values a host can send).
bool invert3(const double m[9], double out[9]) {
    const double c0 = m[4] * m[8] - m[5] * m[7], c1 = m[5] * m[6] - m[3] * m[8], c2 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    // Written as a negated range test so that a NaN determinant, for which both comparisons are
    // false, is refused too.
    if (!(det > 1e-12 || det < -1e-12)) return false;
    const double r = 1.0 / det;
    out[0] = c0 * r, out[1] = (m[2] * m[7] - m[1] * m[8]) * r, out[2] = (m[1] * m[5] - m[2] * m[4]) * r;
    out[3] = c1 * r, out[4] = (m[0] * m[8] - m[2] * m[6]) * r, out[5] = (m[2] * m[3] - m[0] * m[5]) * r;
    out[6] = c2 * r, out[7] = (m[1] * m[6] - m[0] * m[7]) * r, out[8] = (m[0] * m[4] - m[1] * m[3]) * r;
    return true;
}

// RGB to XYZ for a white point and three primaries, white at Y = 1;
// false when the white's y is 0 or the primaries do not span.
bool rgb_to_xyz(const float c[8], double m[9]) {
    // The order is white x, y, then x, y for red, green and blue. White becomes x/y, 1, (1-x-y)/y:
    // 0.3127, 0.329 gives about 0.9505, 1, 1.0891.
    if (c[1] == 0.0f) return false;
    const double white[3] = {c[0] / double(c[1]), 1.0, (1.0 - c[0] - c[1]) / double(c[1])};
    double p[9];
    for (int i = 0; i < 3; ++i) {
        const double x = c[2 + 2 * i], y = c[3 + 2 * i];
        p[0 + i] = x, p[3 + i] = y, p[6 + i] = 1.0 - x - y;
    }
    double inv[9];
    if (!invert3(p, inv)) return false;
    for (int i = 0; i < 3; ++i) {
        // Scales primary i so that the three columns add up to the white, which makes RGB 1, 1, 1
        // land on it.
        const double s = inv[3 * i] * white[0] + inv[3 * i + 1] * white[1] + inv[3 * i + 2] * white[2];
        for (int r = 0; r < 3; ++r) m[3 * r + i] = p[3 * r + i] * s;
    }
    return true;
}

}  // namespace

uint32_t UPPipe::compute_p3_to_video_matrix(const float chromaticities[8]) {
    static constexpr float kP3[8] = {0.3127f, 0.329f, 0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f};
    double p3[9], given[9], inverse[9];
    if (!rgb_to_xyz(kP3, p3) || !rgb_to_xyz(chromaticities, given) || !invert3(given, inverse)) {
        GLB_LOG("Couldnt calculate P3->Tv matrix. \n");
        return kRefused;
    }
    // P3 to XYZ first, then XYZ to the given RGB. Nothing adapts between white points, so a
    // different white shifts neutrals; the P3 chromaticities themselves give the identity, up to
    // rounding.
    double product[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            product[3 * r + c] =
                inverse[3 * r] * p3[c] + inverse[3 * r + 1] * p3[3 + c] + inverse[3 * r + 2] * p3[6 + c];
    set_runtime_CSC(product);
    return kSuccess;
}

uint32_t UPPipe::get_parameters(uint8_t* out) {
    ParameterBlock* block = parameter_block();
    if (!block) return kAbsent;
    if (out) memcpy(out, block->body, ParameterBlock::kBytes);
    return kSuccess;
}

uint32_t UPPipe::set_parameters(const uint8_t* in) {
    ParameterBlock* block = parameter_block();
    if (!block) return kAbsent;
    if (!in) return kBadArgument;
    memcpy(block->body, in, ParameterBlock::kBytes);
    // Set after the copy and before the callback, so the callback finds the new body already
    // marked.
    block->dirty = true;
    if (block->changed) block->changed(block->context);
    return kSuccess;
}

}  // namespace GLB
