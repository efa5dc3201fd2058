/*
 * Programs the output colour conversion from cached state, guided by dirty bits so that a swap
 * writes just the register groups whose inputs changed. Setters and a swap's extra block fill the
 * cache and mark it; program_swap then flushes tables, mode and matrix in that order, each step
 * folding its bits into one control word. That word is written last, and only if it differs from
 * the cached copy. Power-on marks all three groups dirty. While the stage is off, pending dirty
 * bits stay set for a later enabled swap.
 */
#include "display/blocks/outcsc/output_csc.h"

#include <math.h>
#include <string.h>

#include <initializer_list>

#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/swap/swap_records.h"
#include "display/pipeline/colour/csc.h"

namespace GLB {

namespace {

constexpr uint32_t kOffsetFormat = 0x1E0001, kCoefFormat = 0xC0004;

void put(CorvaneRegisterStream* stream, uint32_t offset, uint32_t value) { stream->write(offset, &value, 1); }

uint32_t load_be(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t load_le(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }

// 30 fraction bits to the stage's 12-bit code range, rounded; below 0 is 0.
uint32_t offset_code(uint32_t word) {
    // The word is read as signed, so 0x40000000 (1.0) gives 4095, 0x20000000 gives 2047.5 and
    // rounds to 2048, and 0xFFFFFFFF is negative and gives 0.
    const double v = double(int32_t(word)) * 4095.0 / 1073741824.0;
    return v > 0 ? uint32_t(lround(v)) : 0;
}

// The order matters: the pre offsets must go in before the multiply and the post offsets after it,
// or the matrix would act on the wrong offsets.
void compose(Matrix3x4& m, uint32_t id) {
    const CscRecord* csc = get_CSC(id);
    m.addOffsets(csc->pre, kCscFormat);
    m.multiply(reinterpret_cast<const uint32_t*>(csc->matrix), kCscFormat);
    m.addOffsets(csc->post, kCscFormat);
}

}  // namespace

bool UPBlock_OutputCSC::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    dirty_ |= kDirtyMode | kDirtyMatrix | kDirtyTables;
    control_ = outcsc::kOff;
    offWritten_ = false;
    return true;
}

bool UPBlock_OutputCSC::read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = stream->read(outcsc::kReadback + 4 * i) & 0xFFF;
    return true;
}

void UPBlock_OutputCSC::set_mode_coefficients(const uint32_t c[9]) {
    memcpy(modeCoef_, c, sizeof modeCoef_);
    dirty_ |= kDirtyMode;
}

// The request always holds the block: a host block that could not be read
// arrives zeroed, and so clears the tables.
void UPBlock_OutputCSC::take_tables(const SwapRequest* swap) {
    const uint8_t* block = swap->body.extra_block;
    tablesValid_ = false;
    for (uint32_t i = 0; i < outcsc::kTableWords; ++i) {
        tables_[i] = load_be(block + 4 + 4 * i);
        tablesValid_ |= tables_[i] != 0;
    }
    fieldA_ = load_le(block + 516);
    fieldB_ = load_le(block + 520);
    tablesValid_ = tablesValid_ || fieldA_ || fieldB_;
    dirty_ |= kDirtyTables;
}

void UPBlock_OutputCSC::write_matrix(CorvaneRegisterStream* stream) {
    // Read first because the final write replaces only the low five bits and must keep the rest.
    const uint32_t v = stream->read(outcsc::kRound);
    Matrix3x4 m;
    m.identity();
    compose(m, conversion_);
    uint32_t words[15];
    m.toRegisterFormat(words, kOffsetFormat, kCoefFormat, kOffsetFormat);
    // Words 0-2 are the pre offsets, 3-11 the coefficients and 12-14 the post offsets; only the
    // offsets need conversion to 12-bit codes.
    for (uint32_t i : {0u, 1u, 2u, 12u, 13u, 14u}) words[i] = offset_code(words[i]);
    stream->write(outcsc::kPre, words, 3);
    stream->write(outcsc::kCoef, words + 3, 9);
    stream->write(outcsc::kPost, words + 12, 3);
    put(stream, outcsc::kRound, (v & ~31u) | 12);
}

uint32_t UPBlock_OutputCSC::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool disable) {
    ProgramTrace trace(kTraceId, swap);
    if (!host()->drives_external_display() || disable) {
        if (!offWritten_) {
            put(stream, outcsc::kControl, outcsc::kOff);
            offWritten_ = true;
        }
        return kSuccess;
    }
    offWritten_ = false;
    // A swap may be null; the tables from an earlier swap then stay in force.
    if (swap && swap->body.has_extra_block) take_tables(swap);
    uint32_t control = control_;
    if (dirty_ & kDirtyTables) {
        stream->write(outcsc::kTables, tables_, outcsc::kTableWords);
        // Bits 4-10 are rebuilt from scratch. With valid, allowed tables, fieldB_ 1 and fieldA_ 2
        // they become 0x10 | 0x20 | 0x200 = 0x230.
        control =
            (control & ~0x7F0u) | (tablesAllowed_ && tablesValid_ ? 0x10 : 0) | (fieldB_ & 7) << 5 | (fieldA_ & 7) << 8;
        dirty_ &= uint8_t(~kDirtyTables);
    }
    if (dirty_ & kDirtyMode) {
        const bool on = mode_ == 1 || mode_ == 2 || mode_ == 4;
        if (on) control |= 8;
        // Mode 4 selects 0 just like an unknown mode, but it still sets control bit 3 above.
        put(stream, outcsc::kModeSelect, mode_ == 1 ? 3 : mode_ == 2 ? 1 : 0);
        if (control & 8) {
            uint32_t c[9];
            for (int i = 0; i < 9; ++i) c[i] = modeCoef_[i] & 0x3FFF;
            stream->write(outcsc::kModeCoef, c, 9);
            put(stream, outcsc::kClampLow, 0);
            put(stream, outcsc::kClampHigh, 4095);
        }
        dirty_ &= uint8_t(~kDirtyMode);
    }
    if (dirty_ & kDirtyMatrix) {
        control |= 4;
        write_matrix(stream);
        dirty_ &= uint8_t(~kDirtyMatrix);
    }
    // Bit 0 follows bits 2-4: it is set when the matrix, mode or table bit is, so 0x230 with the
    // matrix bit becomes 0x235.
    control = (control & ~1u) | ((control & 0x1C) ? 1 : 0);
    if (control != control_) {
        put(stream, outcsc::kControl, control);
        control_ = control;
    }
    return kSuccess;
}

}  // namespace GLB
