// The layer's colour path: the input conversion (YCbCr to RGB by the
// matrix code), the linearisation table (by the transfer code), the second
// matrix (the primaries into the pipe's P3 working space) and the output
// table (sRGB encoding). A layer already in the working space, sRGB
// encoded, passes every stage by. No colour manager or brightness source
// takes part yet: their gains are 1.
#include <math.h>

#include "display/blocks/genpipe/gen_pipe.h"
#include "display/framebuffer/colour/fixed_point.h"
#include "display/framebuffer/colour/transfer_lut.h"
#include "display/pipeline/colour/csc.h"
#include "display/pipeline/unified/up_pipe.h"

namespace GLB {

namespace {

// Coefficients as s3.24 (four integer bits with the sign): BT.709's
// 2.1207 and BT.2020's 2.15 do not fit two.
constexpr FixedFormat kCoefficient = {4, 24};
constexpr FixedFormat kOffset = {4, 12};

// Widening through int64_t carries the sign into the conversion, and the mask then cuts the result
// to the field's own width: 16 bits for kOffset, 28 for kCoefficient. Without the mask the sign
// bits of a negative coefficient would fill the rest of the register word.
uint32_t reg(const FixedFormat& f, int32_t v) {
    return uint32_t(fixedPointConvert(f, uint64_t(int64_t(v)), kCscFormat)) &
           uint32_t((uint64_t(1) << (f.integerBits + f.fractionBits)) - 1);
}

// Lays a record out in the order both matrix stages send it, as one run of 15: words 0-2 from pre,
// 3-11 from matrix, 12-14 from post. The record is used unchecked, so id must be one that
// get_CSC() has.
void matrix_words(uint32_t id, uint32_t words[15]) {
    const CscRecord* r = get_CSC(id);
    for (unsigned i = 0; i < 3; ++i) words[i] = reg(kOffset, r->pre[i]);
    for (unsigned i = 0; i < 9; ++i) words[3 + i] = reg(kCoefficient, r->matrix[i]);
    for (unsigned i = 0; i < 3; ++i) words[12 + i] = reg(kOffset, r->post[i]);
}

// Both rows are H.273 code points, compared directly with bytes of the surface record.
constexpr uint8_t kP3D65 = 12, kBt2020Primaries = 9;
constexpr uint8_t kTransferBt709 = 1, kTransferSrgb = 13, kTransferPq = 16;

// The input table: 641 entries over [0, 9.06], 32-bit values.
constexpr LUTBreakpoint kInputSegments[] = {{0, 0},          {512, 0x100000}, {528, 0x200000},
                                            {560, 0x400000}, {624, 0x800000}, {640, 0x910000}};
// One more than the last breakpoint's index. With 1.0 at 0x100000, the first 512 steps cover 0 to
// 1 at 0x800 each, and the next 16 cover 1 to 2 at 0x10000 each.
constexpr uint32_t kInputEntries = 641;
// The output table: 872 entries of 24-bit values, dense near black.
constexpr LUTBreakpoint kOutputSegments[] = {
    {0, 0},          {64, 0x40},       {96, 0x80},       {128, 0x100},     {160, 0x200},     {192, 0x400},
    {224, 0x800},    {256, 0x1000},    {288, 0x2000},    {320, 0x4000},    {352, 0x8000},    {384, 0x10000},
    {416, 0x20000},  {448, 0x40000},   {480, 0x80000},   {512, 0x100000},  {544, 0x200000},  {576, 0x400000},
    {608, 0x800000}, {640, 0x1000000}, {672, 0x2000000}, {736, 0x4000000}, {864, 0x8000000}, {871, 0xF000000},
};
// The stride is in bytes: 872 entries x 4 = 3488.
constexpr uint32_t kOutputEntries = 872, kOutputStride = 3488;

double odd(double (*f)(double), double x) { return x < 0 ? -f(-x) : f(x); }
double power24(double x) { return pow(x, 2.4); }

// The linearisation gains: f(x) = go x decode(gi x).
struct GainCurve : TransferFunction {
    GainCurve(uint32_t kind, double gi, double go) : kind_(kind), gi_(gi), go_(go) {}
    // The input gain acts before the decode and the output gain after it, so they do not cancel on
    // a curved transfer. With gi = 10 and go = 0.01, x = 0.05 is decoded as 0.5 and the result
    // divided by 100. The kind numbers are those program_linearise() picks.
    double evaluate(double x) const override {
        const double y = gi_ * x;
        if (kind_ == 5) return go_ * odd(power24, y);
        if (kind_ == 4) return go_ * pqDecode(y);
        return go_ * odd(srgbDecode, y);
    }
    uint32_t kind_;
    double gi_, go_;
};

bool is_compressed(const Surface& s, const PixelDef& def) {
    return def.layout == 8 || s.record().bytes[SurfaceRecord::kTransfer] == kTransferPq;
}
// Not the negation of is_compressed(): both hold for layout 8 with the sRGB transfer, and for PQ
// in any other layout. Do not replace one by the other's inverse.
bool is_not_compressed(const Surface& s, const PixelDef& def) {
    return def.layout != 8 || s.record().bytes[SurfaceRecord::kTransfer] == kTransferSrgb;
}

}  // namespace

// Picks the conversion id for the input matrix; 0 means none. A null def is allowed and gives the
// same id as a non-video kind would, from the matrix code alone.
uint32_t UPBlock_GenPipe_v12::select_csc(const Surface& surface, const PixelDef* def) {
    const uint32_t code = surface.u32(SurfaceRecord::kMatrixCoefficients);
    const uint8_t primaries = surface.record().bytes[SurfaceRecord::kPrimaries];
    if (def) {
        if (def->kind == kKindRGB)
            return (def->layout == 1 || def->layout == 3 || def->layout == 4) && primaries != 12 ? 10 : 0;
        if (def->kind == 2) return 17;
        if (def->packing == 2) return 0;
    }
    // From here the matrix code picks the family and depth the variant. For a video kind, code 1
    // at depth 10 gives 15 and at depth 8 gives 14, while code 9 gives 22 only at depth 12 and 21
    // otherwise.
    const bool video = def && (def->kind == 1 || def->kind == 5 || def->kind == 7);
    if (code == 1 || code == 7) return !def ? 13 : video ? (def->depth == 10 ? 15 : 14) : 13;
    if (code == 9) return !def ? 23 : video ? (def->depth == 12 ? 22 : 21) : 23;
    return !def ? 11 : video ? 12 : 11;
}

// Runs the four stages in pipe order and gathers their bypass bits into the returned control word.
// A stage returning 0 is in use, whether it was written now or was already loaded.
uint32_t UPBlock_GenPipe_v12::program_csc(CorvaneRegisterStream* stream, const Surface& surface, const PixelDef& def) {
    if (def.packing == 2) return 1;  // passthrough: every stage bypassed
    uint32_t control = 0;
    const uint32_t id = select_csc(surface, &def);
    // Range stretch (10) belongs with the linearisation it prepares.
    if (id == 0 || id == 10) {
        control |= kBypassInput;
    } else if (id != lastCscId_) {
        uint32_t words[15];
        matrix_words(id, words);
        stream->write(window() + kCscPre, words, 15);
    }
    // Recorded on bypass too, so a sequence of 13, 0, 13 writes the matrix twice.
    lastCscId_ = id;
    control |= program_linearise(stream, surface, def);
    control |= program_second_matrix(stream, surface, false);
    control |= program_output_lut(stream, surface, def);
    // With every stage bypassed, bit 0 is set as well, the bit that the packing 2 path returns
    // alone.
    if ((control & kBypassAll) == kBypassAll) control |= 1;
    return control;
}

uint32_t UPBlock_GenPipe_v12::program_linearise(CorvaneRegisterStream* stream, const Surface& surface,
                                                const PixelDef& def) {
    const uint8_t transfer = surface.record().bytes[SurfaceRecord::kTransfer];
    const uint8_t primaries = surface.record().bytes[SurfaceRecord::kPrimaries];
    const bool hwB = pipe_ && pipe_->hardware_revision_b();
    const bool ext = pipe_ && pipe_->extended_range();
    double gi = 1, go = 1;
    bool scaled = false;
    // Extended range gives non-PQ layers an output gain of 0.01, and layout 8 also an input gain
    // of 10. Setting scaled selects GainCurve over the plain curve and makes the gains part of the
    // reuse test below.
    if (ext && transfer != kTransferPq) go = 0.01, gi = def.layout == 8 ? 10 : 1, scaled = true;
    const bool nothing = primaries == kP3D65 && transfer != kTransferPq && !scaled;
    if (nothing || (def.kind == kKindRGB && !is_not_compressed(surface, def))) return kBypassLinearise;
    // BT.709 gets its own 2.4 power curve only in extended range; otherwise it shares kind 1 with
    // sRGB.
    const uint32_t kind = transfer == kTransferPq ? 4 : transfer == kTransferBt709 && ext ? 5 : 1;
    // Unless the pipe reports revision B, the gains chosen above are replaced: the input gain is 1
    // and the output gain 100 for PQ, 1 for the rest. A scaled flag set above stays set, so
    // GainCurve is still used, with unit gains.
    if (!hwB) {
        gi = 1;
        go = transfer == kTransferPq ? 100 : 1;
        if (transfer == kTransferPq) scaled = true;
        if (is_compressed(surface, def)) scaled = true;  // the brightness factor is 1: go x 1
    }
    // The loaded table is kept if it would come out the same. Gains count only when scaled,
    // because the plain curve ignores them.
    if (kind == degammaKind_ && scaled == degammaScaled_ &&
        (!scaled || (gi == degammaGains_[0] && go == degammaGains_[1])))
        return 0;
    const LUTDescriptor d = {kInputEntries, 0, kInputSegments, 6, scaled ? 0x1000000u : 0xFFFFFFu, 32, 0x2000, 0};
    const uint32_t plainIndex = kind == 5 ? 9 : kind == 4 ? 6 : 1;
    const GainCurve gain(kind, gi, go);
    const FunctionCurve plain(kTransferFunctions[plainIndex]);
    TransferLUT* lut = buildTransferLUT(scaled ? static_cast<const TransferFunction&>(gain) : plain, d);
    // On failure the stage is bypassed and the remembered kind and gains stay as they were, so the
    // next call does not mistake the table for loaded.
    if (!lut || !lut->table()) {
        if (lut) lut->release();
        return kBypassLinearise;
    }
    // Three copies of the same table, 4 x 641 = 2564 bytes apart: 0x2000, 0x2A04 and 0x3408.
    for (uint32_t c = 0; c < 3; ++c)
        stream->write(window() + 0x2000 + c * 4 * kInputEntries, lut->table(), lut->words());
    lut->release();
    degammaKind_ = kind, degammaScaled_ = scaled;
    if (scaled) degammaGains_[0] = gi, degammaGains_[1] = go;
    return 0;
}

// The primaries into the working space (P3 D65): BT.2020 by conversion 27,
// anything else treated as sRGB by 24.
uint32_t UPBlock_GenPipe_v12::program_second_matrix(CorvaneRegisterStream* stream, const Surface& surface, bool force) {
    const uint8_t primaries = surface.record().bytes[SurfaceRecord::kPrimaries];
    const uint32_t id = primaries == kP3D65 ? 0 : primaries == kBt2020Primaries ? 27 : 24;
    if (id == 0 && !force) return kBypassSecond;
    // secondId_ is the last matrix written and, unlike lastCscId_, survives a bypass: BT.2020, P3,
    // BT.2020 writes conversion 27 once. If the registers lose their contents, force is the way
    // past this test.
    if (id == secondId_ && !force) return 0;
    uint32_t words[15];
    matrix_words(id, words);
    stream->write(window() + kSecondPre, words, 15);
    secondId_ = id;
    return 0;
}

uint32_t UPBlock_GenPipe_v12::program_output_lut(CorvaneRegisterStream* stream, const Surface& surface,
                                                 const PixelDef& def) {
    const uint8_t transfer = surface.record().bytes[SurfaceRecord::kTransfer];
    const uint8_t primaries = surface.record().bytes[SurfaceRecord::kPrimaries];
    const bool ext = pipe_ && pipe_->extended_range();
    // An RGB layer in layout 8 whose transfer is not sRGB skips the linearisation but still needs
    // the encoding, so it keeps this stage on even with P3 primaries.
    const bool rgbNeeds = def.kind == kKindRGB && !is_not_compressed(surface, def);
    if (!rgbNeeds && primaries == kP3D65 && transfer != kTransferPq && !ext) return kBypassOutput;
    // The curve does not depend on the surface, so one dirty bit replaces the comparison made for
    // the input table. It is cleared only after the upload, and a failed build is tried again on
    // the next call.
    if (!(dirty_ & kDirtyOutputLut)) return 0;
    const LUTDescriptor d = {kOutputEntries, 0, kOutputSegments, 24, 0xFFFFFF, 24, 0x4118, 0};
    const FunctionCurve encode(kTransferFunctions[0]);
    TransferLUT* lut = buildTransferLUT(encode, d);
    if (!lut || !lut->table()) {
        if (lut) lut->release();
        return kBypassOutput;
    }
    for (uint32_t c = 0; c < 3; ++c) stream->write(window() + 0x4118 + c * kOutputStride, lut->table(), lut->words());
    lut->release();
    dirty_ &= ~kDirtyOutputLut;
    return 0;
}

}  // namespace GLB
