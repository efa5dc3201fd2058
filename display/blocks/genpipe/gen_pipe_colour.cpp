// The layer's input colour conversion: YCbCr layers are converted to RGB
// by the fixed conversion their matrix code selects. The stages after it
// (linearisation, the second matrix, the output LUT) are not programmed
// yet and stay bypassed.
#include "display/blocks/genpipe/gen_pipe.h"
#include "display/framebuffer/colour/fixed_point.h"
#include "display/pipeline/colour/csc.h"

namespace GLB {

namespace {

// Coefficients as s3.24 (four integer bits with the sign): BT.709's
// 2.1207 and BT.2020's 2.15 do not fit two.
constexpr FixedFormat kCoefficient = {4, 24};
constexpr FixedFormat kOffset = {4, 12};

uint32_t reg(const FixedFormat& f, int32_t v) {
    return uint32_t(fixedPointConvert(f, uint64_t(int64_t(v)), kCscFormat)) &
           uint32_t((uint64_t(1) << (f.integerBits + f.fractionBits)) - 1);
}

}  // namespace

uint32_t UPBlock_GenPipe_v12::select_csc(const Surface& surface, const PixelDef* def) {
    const uint32_t code = surface.u32(SurfaceRecord::kMatrixCoefficients);
    const uint8_t primaries = surface.record().bytes[SurfaceRecord::kPrimaries];
    if (def) {
        if (def->kind == kKindRGB) return (def->layout == 1 || def->layout == 3 || def->layout == 4) && primaries != 12 ? 10 : 0;
        if (def->kind == 2) return 17;
        if (def->packing == 2) return 0;
    }
    const bool video = def && (def->kind == 1 || def->kind == 5 || def->kind == 7);
    if (code == 1 || code == 7) return !def ? 13 : video ? (def->depth == 10 ? 15 : 14) : 13;
    if (code == 9) return !def ? 23 : video ? (def->depth == 12 ? 22 : 21) : 23;
    return !def ? 11 : video ? 12 : 11;
}

uint32_t UPBlock_GenPipe_v12::program_csc(CorvaneRegisterStream* stream, const Surface& surface, const PixelDef& def) {
    if (def.packing == 2) return 1;  // passthrough: every stage bypassed
    uint32_t control = kBypassLinearise | kBypassSecond | kBypassOutput;
    const uint32_t id = select_csc(surface, &def);
    // Range stretch (10) belongs with the linearisation it prepares.
    if (id == 0 || id == 10) {
        control |= kBypassInput;
    } else if (id != lastCscId_) {
        const CscRecord* r = get_CSC(id);
        uint32_t words[15];
        for (unsigned i = 0; i < 3; ++i) words[i] = reg(kOffset, r->pre[i]);
        for (unsigned i = 0; i < 9; ++i) words[3 + i] = reg(kCoefficient, r->matrix[i]);
        for (unsigned i = 0; i < 3; ++i) words[12 + i] = reg(kOffset, r->post[i]);
        stream->write(window() + kCscPre, words, 15);
    }
    lastCscId_ = id;
    if ((control & kBypassAll) == kBypassAll) control |= 1;
    return control;
}

}  // namespace GLB
