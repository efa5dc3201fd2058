/*
 * Builds a transfer curve for each of the three colour channels from the calibration state's
 * slots, samples it into a table and uploads that to the channel's bank. A check on the mode's
 * slots comes first, then the mode's builder wraps and composes the curves. Uploading starts only
 * once all three curves exist. Just the outermost curve of a channel is deleted at the end, which
 * relies on each wrapper owning what it wraps.
 */
#include "display/framebuffer/colour/gamma_luts.h"

#include "display/framebuffer/regstream/register_stream.h"

namespace GLB {

namespace {

using Entry = ColorCalibrationState::CurveEntry;

bool holds(const Entry& e) { return e.block != nullptr; }
// A block of type 0 counts as absent here, though holds() accepts it; mode 3 can therefore pass
// its check and still run on identity curves.
bool holds_typed(const Entry& e) { return e.block && e.block->type != 0; }

// A new curve of the entry's block (null for a type no curve has).
TransferFunction* curve_of(const Entry& e) {
    return TransferFunction::fromCurveBlock(e.block, e.samples, e.sampleCount);
}

TransferFunction* identity() { return new FunctionCurve(identityTransfer); }

// Slot 5 for every channel; on the panel itself the curve is led in
// linearly below the scale.
TransferFunction* gamma_curve(ColorCalibrationState* state, const TransferFunction* pre, const TransferFunction* post,
                              float scale, bool external) {
    TransferFunction* f = curve_of(state->slot(0, 5).entries[0]);
    if (!f) return nullptr;
    if (!external) f = new LinearLeadInCurve(f, 1.0f / scale);
    f = composeCurves(pre, f, post);
    // The stretch goes on last, so it also covers `pre` and `post`.
    if (state->contrast != 0) f = new RangeStretchCurve(f, state->contrast, false);
    return f;
}

// Slot 6's channel curve after slot 7's, both in the sRGB domain of the
// scale; either one absent is the identity.
TransferFunction* range_curve(ColorCalibrationState* state, uint32_t c, const TransferFunction* pre,
                              const TransferFunction* post, float scale) {
    const ColorCalibrationState::CurveSlot& seven = state->slot(0, 7);
    const ColorCalibrationState::CurveSlot& six = state->slot(0, 6);
    TransferFunction* a = holds_typed(seven.entries[0]) ? curve_of(seven.entries[0]) : identity();
    TransferFunction* b = identity();
    if (holds_typed(six.entries[0])) {
        delete b;
        // A channel without its own block shares entry 0. The type test above looks at entry 0
        // alone, so the other channels' entries count only when that one is typed.
        b = curve_of(holds(six.entries[c]) ? six.entries[c] : six.entries[0]);
    }
    // curve_of can fail for one curve while the other exists, so both are deleted; deleting null
    // does nothing.
    if (!a || !b) {
        delete a;
        delete b;
        return nullptr;
    }
    // The stretch and the inversion wrap slot 7's curve, so they take effect before slot 6's
    // curve.
    if (state->globalPQ && state->contrast != 0) a = new RangeStretchCurve(a, state->contrast, true);
    if (state->invertOutput) a = new SrgbInvertCurve(a, scale);
    TransferFunction* d = new SrgbDomainCurve(new ComposedCurve(b, a), scale);
    return composeCurves(pre, d, post);
}

// Slot 2, raised by slot 4's power curve at the scale when it has one.
TransferFunction* blend_curve(ColorCalibrationState* state, const TransferFunction* pre, const TransferFunction* post,
                              float scale) {
    TransferFunction* f = curve_of(state->slot(0, 2).entries[0]);
    if (!f) return nullptr;
    const Entry& power = state->slot(0, 4).entries[0];
    if (holds_typed(power)) f = new ComposedCurve(new ScaledPowerCurve(power.block, scale), f);
    return composeCurves(pre, f, post);
}

bool mode_proceeds(ColorCalibrationState* state, uint32_t mode) {
    switch (mode) {
        case kExtendedGamma: return holds(state->slot(0, 5).entries[0]);
        case kExtendedRange:
            // Contrast with globalPQ is enough by itself: both slots then stand in as identity and
            // the stretch does the work.
            return holds(state->slot(0, 7).entries[0]) || holds(state->slot(0, 6).entries[0]) ||
                   (state->globalPQ && state->contrast != 0);
        case kExtendedBlend: return holds(state->slot(0, 2).entries[0]);
        default: return false;
    }
}

}  // namespace

bool buildGammaLUTsExtended(ColorCalibrationState* state, CorvaneRegisterStream* stream, uint32_t mode,
                            const LUTDescriptor& d, const TransferFunction* pre, const TransferFunction* post,
                            float scale, bool external) {
    if (!state || !state->locationValid[3] || !mode_proceeds(state, mode)) return false;
    TransferFunction* curves[3] = {};
    bool all = true;
    for (uint32_t c = 0; c < 3; ++c) {
        switch (mode) {
            case kExtendedGamma: curves[c] = gamma_curve(state, pre, post, scale, external); break;
            case kExtendedRange: curves[c] = range_curve(state, c, pre, post, scale); break;
            // Only kExtendedBlend gets here, since mode_proceeds has turned away unknown modes.
            default: curves[c] = blend_curve(state, pre, post, scale); break;
        }
        all &= curves[c] != nullptr;
    }
    for (uint32_t c = 0; c < 3 && all; ++c) {
        TransferLUT* lut = buildTransferLUT(*curves[c], d);
        // The mask has one bit per channel: 1, 2 and 4 for channels 0, 1 and 2.
        if (lut && lut->table()) uploadLUT(stream, 1u << c, d, lut->table(), lut->words());
        if (lut) lut->release();
    }
    for (TransferFunction* f : curves) delete f;
    return all;
}

}  // namespace GLB
