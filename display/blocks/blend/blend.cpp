/*
 * Programs the blender for a swap: decode tables, default colour, one word per input, then the
 * control word. Colour and table changes are only noted in members and flags, and reach the stream
 * at the next program_blend. Power-on sets those marks again, because the registers have lost
 * their contents. write_tables has to run before program_blend clears extendedRebuild_, which both
 * of them read.
 */
#include <initializer_list>

#include "display/blocks/blend/blend.h"

#include "display/framebuffer/colour/gamma_luts.h"
#include "display/framebuffer/swap/swap_queue.h"
#include "display/pipeline/surface/pixel_formats.h"
#include "display/pipeline/unified/up_pipe.h"

namespace GLB {

void UPBlock_Blend::set_default_colour(uint32_t c) {
    packed_ = 0;
    for (unsigned i = 0; i < 3; ++i) {
        uint32_t b = c >> (8 * i) & 0xFF;
        // Widens 8 bits to 10 by repeating the top two, so 0xFF becomes 0x3FF and 0x80 becomes
        // 0x202; the byte-tripled form turns 0x80 into 0x808080.
        packed_ |= ((b << 2) | (b >> 6)) << (10 * i);
        colour_[i] = b * 0x010101u;
    }
    colourDirty_ = true;
}

void UPBlock_Blend::program_reset(CorvaneRegisterStream* stream) {
    for (uint32_t reg : {kColour0, kColour0 + 4, kColour0 + 8, kControl}) put(stream, reg, 0);
    // The same words an input without a layer gets: its number in bit 0 and no kind bits.
    put(stream, kInputConfig, 0x3FFFFC00);
    put(stream, kInputConfig + 4, 0x3FFFFC01);
}

// The colour comes from the panel's "display-default-color", which the
// pipe hands over; a missing one is black.
bool UPBlock_Blend::did_boot(CorvaneRegisterStream*) {
    set_default_colour(bootColour_);
    hold_ = false;
    return true;
}

bool UPBlock_Blend::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    colourDirty_ = true;
    tableFlags_ |= kRebuildTables;
    return true;
}

namespace {
// Pairs of entry and position: the average step is 1024 up to entry 1024 and 32768 from there on,
// for example (2^23 - 2^22) / (1248 - 1120).
constexpr LUTBreakpoint kNormalBreakpoints[] = {
    {0, 0}, {1024, 1u << 20}, {1056, 1u << 21}, {1120, 1u << 22}, {1248, 1u << 23}, {1280, 9u << 20},
};
constexpr LUTDescriptor kNormalTable = {UPBlock_Blend::kTableEntries, 0, kNormalBreakpoints, 6, 0xFFFFFF, 32,
                                        UPBlock_Blend::kTable0,       0};

constexpr LUTDescriptor kExtendedTable = {UPBlock_Blend::kTableEntries, 0, kNormalBreakpoints, 6, 1u << 24, 32,
                                          UPBlock_Blend::kTable0,       0};
}  // namespace

const LUTDescriptor& UPBlock_Blend::normal_table() { return kNormalTable; }
const LUTDescriptor& UPBlock_Blend::extended_table() { return kExtendedTable; }

// Three-component formats blend by their alpha when the record's alpha
// flag (byte 2) asks for it; anything else is shown as it is.
uint32_t UPBlock_Blend::input_word(uint32_t k, const Surface* surface, bool bypass) const {
    // Stays 0x10 under bypass, without a surface, and for unknown or non-RGB formats.
    uint32_t kind = 0x10;
    if (!bypass && surface) {
        const PixelDef* def = getPixelDef(surface->format());
        if (def && def->kind == kKindRGB) {
            if (!UPSurface::hasAlpha(def)) kind = 0x30;
            else kind = surface->record().bytes[2] ? 0x20 : 0x10;
        }
    }
    return 0x3FFFFC00u | (k & 1) | kind;
}

// Under a global calibration each extended rebuild takes slot 2's curve
// (raised by slot 4's); otherwise, and where the calibration brings no such
// curve, the tables decode sRGB. A calibration without that curve would
// else leave the blender unprogrammed at every swap, since nothing ends
// the rebuild it asks for.
void UPBlock_Blend::write_tables(CorvaneRegisterStream* stream) {
    const bool global = calibration_ && calibration_->locationValid[3];
    bool normal = !global && (tableFlags_ & kRebuildTables);
    // A failed build falls through to the sRGB tables below; a successful one returns with
    // kRebuildTables still as it was, since only the sRGB path clears it.
    if (global && extendedRebuild_)
        normal = !buildGammaLUTsExtended(calibration_, stream, kExtendedBlend, kExtendedTable, nullptr, nullptr, scale_,
                                         false);
    if (!normal) return;
    const FunctionCurve decode(srgbDecode);
    if (TransferLUT* lut = buildTransferLUT(decode, kNormalTable)) {
        for (uint32_t bank : {kTable0, kTable1, kTable2})
            if (lut->table()) stream->write(bank, lut->table(), lut->words());
        lut->release();
    }
    tableFlags_ &= uint8_t(~kRebuildTables);
}

uint32_t UPBlock_Blend::program_blend(CorvaneRegisterStream* stream, SwapRequest* swap, const Inputs& inputs,
                                      bool passthrough) {
    ProgramTrace trace(kTraceId, swap);
    write_tables(stream);
    // Marks the colour dirty, so the block right below writes it within this same swap.
    if (swap && (swap->body.enabled & kSwapCarriesRequestValue)) set_default_colour(uint32_t(swap->body.request_value));
    if (colourDirty_) {
        for (unsigned i = 0; i < 3; ++i) put(stream, kColour0 + 4 * i, colour_[i] & 0xFFFFFF);
        colourDirty_ = false;
    }
    if (flags_ & kProgramAll) {
        // Writes bit 1 of flags_: flags of 3 give 1, flags of 1 give 0. It is not repeated until
        // kProgramAll is set again.
        put(stream, kOverride, flags_ >> 1 & 1);
        flags_ &= uint8_t(~kProgramAll);
    }
    uint32_t n = 0, opaque = 0;
    bool needsBlend = false;
    for (uint32_t k = 0; k < inputs.count && k < kMaxInputs; ++k) {
        if (inputs.layer[k] >= kSwapLayers) continue;
        ++n;
        // Gathered over all inputs with a layer, but consulted only when n is 1, where it
        // describes that single input.
        opaque |= inputs.flags[k] & kOpaque;
        needsBlend |= (inputs.flags[k] & kNeedsBlend) != 0;
    }
    uint32_t extra = 0;
    if (calibration_ && calibration_->locationValid[3] && extendedRebuild_)
        extra = kTablesInUse, extendedRebuild_ = false;
    // One opaque input with no hold and no need to blend is bypassed; two opaque inputs are not,
    // unless passthrough forces it.
    const bool bypass = passthrough || (n == 1 && opaque && !hold_ && !needsBlend);
    // Bypass alone keeps kTablesInUse set; under passthrough the bit comes only from a rebuild
    // requested for this swap.
    const uint32_t control = (bypass ? kBypass : 0) | (passthrough ? extra : kTablesInUse);
    for (uint32_t k = 0; k < inputs.count && k < kMaxInputs; ++k) {
        uint32_t layer = inputs.layer[k];
        uint32_t word = 0x3FFFFC00u | (k & 1);
        if (layer < kSwapLayers) {
            const Surface* surface = pipe_ ? pipe_->shownOn(swap, layer) : nullptr;
            word = input_word(k, surface, bypass);
        }
        put(stream, kInputConfig + 4 * k, word);
    }
    put(stream, kControl, control);
    return kSuccess;
}

}  // namespace GLB
