// UPBlock_PCC2DMain: the PCC2D's global registers, the colour conversion
// before the stage, the brightness gains and the generation-2 zone table;
// and the host's block type 21.
#include <math.h>
#include <string.h>

#include "display/blocks/pcc2d/pcc2d.h"
#include "display/blocks/tunables/tunables_sequences.h"
#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/colour/fixed_point.h"
#include "display/framebuffer/object/glb_log.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

using namespace pcc2d;

void put(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) { stream->write(reg, &value, 1); }

// A register value from a float product: truncated towards zero and
// saturated as the processor's conversion does (NaN gives 0); divisions
// by a zero panel value or scale are ruled out by the callers.
uint32_t trunc_word(double v) {
    // NaN must be caught first: it fails both comparisons below and would reach an undefined
    // conversion.
    if (isnan(v)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    if (v <= -2147483648.0) return 0x80000000u;
    // The step through int64_t keeps negative values defined: -1.5 truncates to -1 and becomes
    // 0xFFFFFFFF.
    return uint32_t(int64_t(v));
}

// Scales so that 0x40000000 becomes 0x3FFFFF and 0x20000000 truncates to 0x1FFFFF. The product
// needs 64 bits.
uint32_t offset_word(uint32_t v) { return v ? uint32_t((uint64_t(v) * 0x3FFFFF) >> 30) : 0; }

uint32_t get_u32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

}  // namespace

bool UPBlock_PCC2DMain::init(UPPipe* pipe) {
    UPBlock_PCC2D::init(pipe);
    enableValid_ = true;
    enableBase_ = 0;
    // The array has no initialiser of its own, so this fill is what a generation-2 pipe sends
    // until the host supplies a table.
    for (uint32_t& w : zoneTable_) w = 0xFFFF;
    return true;
}

bool UPBlock_PCC2DMain::did_boot(CorvaneRegisterStream* stream) {
    UPBlock_PCC2D::did_boot(stream);
    register_data_blocks(host_->block_manager());
    return true;
}

void UPBlock_PCC2DMain::register_data_blocks(BlockManager* manager) {
    if (!manager) return;
    // Static, because the shape carries a pointer to it that must stay valid after this function
    // returns.
    static const BlockBufferDescriptor kBuffer[] = {{1, 0x10, 0x18}};
    const PBTBlockHandler::Shape shape = {kBlockType, 0, 0, kRequestBytes, kBuffer, 1, false};
    // The lambdas capture nothing and get the block back through the context pointer, so the block
    // must outlive the handler's use of it. The get callback casts const away because data_get
    // writes its answer into the request itself.
    PBTBlockHandler* h = PBTBlockHandler::create(
        shape, this,
        [](void* c, const void* request, const uint32_t*, uint32_t, uint64_t, uint32_t) {
            return static_cast<UPBlock_PCC2DMain*>(c)->data_get(static_cast<uint8_t*>(const_cast<void*>(request)));
        },
        [](void* c, const void* request, const uint32_t*, uint32_t, uint64_t buffer, uint32_t length) {
            return static_cast<UPBlock_PCC2DMain*>(c)->data_set(static_cast<const uint8_t*>(request),
                                                                reinterpret_cast<const void*>(buffer), length);
        },
        nullptr);
    manager->add(h);
    h->release();
}

// The LTM bank of the pipe's target and set: its first image word.
uint32_t* UPBlock_PCC2DMain::leading_value() {
    const uint32_t target = host_->tunables_target();
    // Targets 1 and 3 to 6 have a bank; others, such as the host default 8, give null, which
    // callers must check.
    if (target != 1 && (target < 3 || target > 6)) return nullptr;
    return tunables::ltm_image(target, host_->tunables_set());
}

uint32_t UPBlock_PCC2DMain::data_get(uint8_t* request) {
    // Without a bank, bytes 32-33 of the request stay as they came, yet the call still succeeds.
    if (enableValid_)
        if (const uint32_t* lead = leading_value()) {
            const uint16_t v = uint16_t(*lead);
            memcpy(request + 32, &v, 2);
        }
    const uint32_t one = 1;
    memcpy(request, &one, 4);
    return 0;
}

// A zone table is 2800 words from the host's buffer: a buffer that does
// not hold them is refused rather than read past.
uint32_t UPBlock_PCC2DMain::data_set(const uint8_t* request, const void* buffer, uint32_t length) {
    // Byte 8 picks the form: zero carries a 16-bit leading value in the request, anything else a
    // zone table in the buffer.
    if (request[8] == 0) {
        if (get_u32(request) != 1) return kBadArgument;
        // Only the low half of the image word changes: 0x12340005 with a new value 7 becomes
        // 0x12340007. The write lands in the tunables image itself, so data_get returns it
        // afterwards.
        if (uint32_t* lead = leading_value()) {
            uint16_t v;
            memcpy(&v, request + 32, 2);
            *lead = (*lead & 0xFFFF0000u) | v;
        }
        dirty_ |= kDirtyAll;
        return 0;
    }
    if (!buffer || length < kZoneWords * 4) {
        GLB_LOG("GLB %s: zone table of %u bytes refused (%u needed)\n", "UPBlock_PCC2DMain::set", length,
                kZoneWords * 4);
        return kBadArgument;
    }
    // On generation 3 the table goes straight to the LED block; the local copy and dirty bits stay
    // untouched.
    if (host_->generation() == 3) {
        host_->led_set_zone_table(buffer);
        return 0;
    }
    memcpy(zoneTable_, buffer, sizeof zoneTable_);
    // The table has no dirty bit of its own: program_brightness sends it along with the level, so
    // the level is marked.
    dirty_ |= kDirtyLevel;
    return 0;
}

bool UPBlock_PCC2DMain::grid_word(uint32_t* w1, uint32_t* w2) {
    const uint32_t target = host_->tunables_target(), set = host_->tunables_set();
    const bool known = target == 1 || (target >= 3 && target <= 6);
    // On failure neither output is touched, so callers must initialise both words.
    if (!known || set > 1) return false;
    *w1 = target == 3 ? 0x2C3B : 0x0204;
    *w2 = (set == 1 || target == 3) ? 0x1B1B : 0;
    return true;
}

uint32_t UPBlock_PCC2DMain::zone_geometry(Geometry* out) {
    if (!out) return kBadArgument;
    out->zoneCapacity = kZoneWords;
    if (!enableValid_) return 0;
    uint32_t w1 = 0, w2 = 0;
    if (!grid_word(&w1, &w2)) return kRefused;
    // Target 3 has 0x2C3B, which unpacks to 44 rows and 59 columns, 2596 zones and within the 2800
    // capacity. Its second word 0x1B1B gives 27 for both depths.
    out->rows = w1 >> 8 & 127, out->cols = w1 & 127;
    out->depthA = w2 >> 8 & 31, out->depthB = w2 & 31;
    return 0;
}

void UPBlock_PCC2DMain::will_power_off(CorvaneRegisterStream*) {
    // Replaces the base version, which marks without a condition; a block that is off by default
    // never programs, so it needs no marks.
    if (enabled_by_default()) dirty_ |= kDirtyAll | kDirtyLevel | kDirtyMatrix;
}

bool UPBlock_PCC2DMain::did_power_on(CorvaneRegisterStream* stream) {
    lastEnabled_ = false;
    UPBlock::did_power_on(stream);
    // Only bit 0 follows the runtime property; the other bits come from enableBase_.
    if (enabled_by_default()) put(stream, kEnable, (enableBase_ & ~1u) | (enabled() ? 1u : 0u));
    return true;
}

void UPBlock_PCC2DMain::program_generation_select(CorvaneRegisterStream* stream, bool flag) {
    const uint32_t g = host_->generation();
    put(stream, kGenerationSelect, g == 2 ? 1 : g == 3 ? 2 : 0);
    // Marking the level makes the next brightness pass send the gains and the zone table again.
    if (g == 2 && flag) dirty_ |= kDirtyLevel;
}

void UPBlock_PCC2DMain::program_matrix(CorvaneRegisterStream* stream) {
    Matrix3x4 m;
    m.identity();
    if (optionA_ && handler_active(1)) {
        // The handler of kind 1 is applied between the two conversions, so it works in sRGB and
        // the result returns to the screen's space.
        host_->to_srgb(m);
        m.applyHandler(matrixHandler_[1]);
        host_->from_srgb(m);
    }
    if (optionB_ && handler_active(0)) {
        // Starting again from identity discards whatever option A built, so an active handler of
        // kind 0 wins when both options are on.
        m.identity();
        m.applyHandler(matrixHandler_[0]);
    }
    m.applyGain(nullptr);
    // The gamut value is taken before the brightness correction below, so it does not include that
    // scaling.
    host_->update_gamut(m);
    if (notifier_) {
        // One correction factor for all three channels scales brightness without shifting the
        // colour balance.
        const uint32_t g[3] = {*notifier_, *notifier_, *notifier_};
        m.scale(g, 0x100010);
    }
    uint32_t words[15];
    m.toRegisterFormat(words, 0x1E0002, 0xC0004, 0x1E0002);
    for (int i = 0; i < 3; ++i) words[i] = offset_word(words[i]), words[12 + i] = offset_word(words[12 + i]);
    stream->write(kPre, words, 3);
    stream->write(kPost, words + 12, 3);
    stream->write(kCoefficients, words + 3, 9);
    put(stream, kMatrixOn, handler_active(1) || handler_active(0) ? 1 : 0);
    dirty_ &= uint8_t(~kDirtyMatrix);
}

uint32_t UPBlock_PCC2DMain::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(kTraceId, swap);
    if (!enabled_by_default()) return 0;
    const bool enable = enabled();
    dirty_ &= uint8_t(~kDirtyAll);
    // With both options off the dirty bit stays set, so the matrix is programmed on the first swap
    // after one of them comes on.
    if ((dirty_ & kDirtyMatrix) && (optionA_ || optionB_)) program_matrix(stream);
    // While the property is off, level and scale changes stay pending in their dirty bits.
    if (enable) program_brightness(stream);
    lastEnabled_ = enable;
    return 0;
}

bool UPBlock_PCC2DMain::did_program_static(CorvaneRegisterStream* stream, bool fromBootLoader) {
    if (!enabled_by_default()) return true;
    if (fromBootLoader) {
        lastEnabled_ = stream->read(kEnable) & 1;
        // A stage the boot loader left running is not touched here; the dirty bits remain for the
        // following swaps.
        if (lastEnabled_) return true;
    }
    dirty_ &= uint8_t(~kDirtyAll);
    put(stream, kMode, modeValue_);
    if (host_->generation() == 2) program_gen2_static(stream);
    program_brightness(stream);
    return true;
}

void UPBlock_PCC2DMain::program_brightness(CorvaneRegisterStream* stream) {
    if (!(dirty_ & (kDirtyLevel | kDirtyScale))) return;
    _ziv_ktr_record(0x31800418, 0);
    const uint32_t generation = host_->generation();
    const double maxBrightness = double(get_panel_value()) / 65536.0;
    double b = double(level_) / 65536.0;
    // Taken before the generation-3 scale is applied to b, so the LED ramp sees the unscaled
    // ratio.
    const double r = maxBrightness > 0 ? b / maxBrightness : 0;
    if (generation == 3) host_->led_build_ramp(float(r));
    const bool early = host_->early_silicon();
    const unsigned n = early ? 18 : 24;
    if (generation == 3) b *= double(scale_);
    const double ratio = maxBrightness > 0 ? b / maxBrightness : 0;
    // The mask keeps n + 1 bits so that a ratio of exactly 1.0 survives to the clamp below: with n
    // = 24, 0x1000000 becomes 0xFFFFFF. Level 800 on a 1600 panel gives 0x800000.
    uint32_t v = trunc_word(ratio * double(1u << n)) & ((2u << n) - 1);
    if (v > (1u << n) - 1) v = (1u << n) - 1;
    put(stream, kRatio, v & 0x1FFFFFF);
    put(stream, kBrightness, trunc_word(b / 600.0 * 65536.0));
    // 21 fraction bits: gain 800 on a 1600 panel gives 0x100000, while an equal gain gives
    // 0x200000 and is clamped to 0x1FFFFF.
    uint32_t gainA = maxBrightness > 0 ? trunc_word(double(gainA_) / maxBrightness * 2097152.0) & 0x3FFFFF : 0;
    put(stream, kGainA, gainA > 0x1FFFFF ? 0x1FFFFF : gainA);
    put(stream, kGainB, trunc_word(double(gainB_) * 1048576.0) & 0xFFFFFF);
    _ziv_ktr_record(0x31800424, 0);
    // The register takes the reciprocal in 16.16, so scale 2.0 writes 0x8000; zero is caught
    // before the division.
    put(stream, kScale, scale_ != 0 ? trunc_word(1.0 / double(scale_) * 65536.0) : 0);
    // Dropping four of the 16 fraction bits leaves 12: a brightness of 800 writes 0x320000.
    put(stream, kLevel, (trunc_word(b * 65536.0) >> 4) & 0xFFFFFF);
    if (generation == 2) {
        if (!(stream->read(kTableStatus) & 2)) {
            // Until status bit 1 reads set the table is held back. Only the scale bit is cleared;
            // the level bit stays, so the next pass comes back and tries again.
            dirty_ &= uint8_t(~kDirtyScale);
            return;
        }
        const unsigned p = early ? 28 : 24;
        uint32_t g = trunc_word(r * double(1u << p));
        if (g > (1u << p) - 1) g = (1u << p) - 1;
        put(stream, kGen2Ratio, g & ((1u << p) - 1));
        stream->write(kZoneTable, zoneTable_, kZoneWords);
        // Written after the whole table, so the status never announces a partly written one.
        put(stream, kTableStatus, 3);
    } else if (generation == 3) {
        host_->led_mark_zone_dirty();
    }
    dirty_ &= uint8_t(~(kDirtyLevel | kDirtyScale));
}

void UPBlock_PCC2DMain::program_gen2_static(CorvaneRegisterStream* stream) {
    const bool early = host_->early_silicon();
    uint32_t w1 = 0, w2 = 0;
    grid_word(&w1, &w2);  // no grid for the target: the grid words stay 0
    // Columns go in the low half and rows in the high half: 0x2C3B becomes 0x2C003B.
    const uint32_t grid = (w1 & 0x7F) | ((w1 >> 8 & 0x7F) << 16);
    put(stream, 0x1A0C08, 0);
    put(stream, 0x1A0C0C, 1);
    // The value is the offset at which program_brightness writes the zone table, so the two must
    // stay in step.
    put(stream, 0x1A0C10, kZoneTable);
    put(stream, 0x1A0C14, grid);
    put(stream, 0x1A0C1C, grid);
    put(stream, 0x1A0C18, 0x10001);
    put(stream, 0x1A0C20, 0);
    put(stream, 0x1A0C24, 1);
    put(stream, 0x1A0D00, 9);
    put(stream, 0x1A0D20, early ? 28 : 19);
    put(stream, 0x1A0D24, early ? 0xFFFFF : 0x1FFFFF);
    // Early silicon skips the last two writes.
    if (early) return;
    put(stream, 0x1A0D28, 1);
    put(stream, kGen2Flag, 1);
}

}  // namespace GLB
