// The PRC block's lifecycle and swap programming.
#include "display/blocks/prc/prc.h"

#include <stdlib.h>
#include <string.h>

#include "display/blocks/prc/huffman_decoder.h"
#include "display/framebuffer/colour/transfer.h"
#include "display/framebuffer/m3/m3_hal.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// Bit 0 of the control word decides whether program_swap writes the table groups and whether
// capture_hw_tables reads any. Bit 3 is switched separately, according to the panel path and the
// colour manager.
constexpr uint32_t kBit0 = 1, kBit3 = 8;
constexpr uint32_t kFullScale = 0x200000;

// Entry -> input of the 18 segments: 0..0x20 over the first 128 entries,
// then the input doubles every 64 entries up to 0x200000 at entry 1152.
double engamma_input(uint32_t e) {
    // Steps are 0.25 up to entry 128, then each run of 64 entries splits one doubling evenly.
    // Entry 160 has k = 0 and j = 32, which gives 32 + 16 = 48; entry 1152 has k = 16 and j = 0,
    // which gives exactly 0x200000.
    if (e < 128) return e * (32.0 / 128.0);
    const uint32_t k = (e - 128) / 64, j = (e - 128) % 64;
    const double base = double(uint64_t(0x20) << k);
    return base + j * base / 64.0;
}

uint32_t engamma_word(double (*encode)(double), uint32_t e) {
    const double y = encode(engamma_input(e) / kFullScale);
    const double v = y * prc::kEngammaMask + 0.5;
    // Both ends are clamped before the conversion, since a negative or too large double has no
    // defined uint32_t value and a carry from rounding would leave the mask.
    return v <= 0 ? 0 : v >= prc::kEngammaMask ? prc::kEngammaMask : uint32_t(v);
}

// The panel's static engamma tables (A, B, C) are product data this build
// does not have: one placeholder of their shape, the gamma 2.2 encoding,
// stands for all three.
const uint32_t* static_engamma() {
    static uint32_t table[prc::kEngammaEntries];
    static bool made = false;
    if (!made) {
        for (uint32_t e = 0; e < prc::kEngammaEntries; ++e) table[e] = engamma_word(gamma22Encode, e);
        made = true;
    }
    return table;
}

// The default drive pattern is panel data too: zeros of its shape.
constexpr uint32_t kDefaultPattern[prc::kPatternWords] = {};

// A sample takes 8 low bits and 6 high bits (7 for the end point); the
// decoded curves are masked as the host's are, so a sample beyond 14 bits
// or below zero cannot spill into its neighbours' bytes.
void pack_curve(uint32_t* high, uint32_t* low, const int32_t* curves, uint32_t stride, uint32_t channel,
                uint32_t bank) {
    // Word j carries samples 4j to 4j + 3, the lowest in the least significant byte. A sample of
    // 0x1234 puts 0x34 in the low table and 0x12 in the same byte of the high table. Each channel
    // takes 64 words, so a bank takes 192.
    for (uint32_t j = 0; j < 64; ++j) {
        uint32_t h = 0, l = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t s = uint32_t(curves[(4 * j + k) * stride + channel]);
            l |= (s & 0xFF) << (8 * k);
            h |= (s >> 8 & 0x3F) << (8 * k);
        }
        high[bank * 192 + channel * 64 + j] = h;
        low[bank * 192 + channel * 64 + j] = l;
    }
    // Sample 256 has no place in the 64 words and goes to the tail behind all rows. Its seventh
    // high bit lets it hold 0x4000, the end of the identity ramp.
    const uint32_t end = uint32_t(curves[256 * stride + channel]);
    high[prc::kRowWords + bank * 3 + channel] = end >> 8 & 0x7F;
    low[prc::kRowWords + bank * 3 + channel] = end & 0xFF;
}

}  // namespace

// The state comes from calloc in init, so it has to go back through free and not delete.
UPBlock_PRC_v2::~UPBlock_PRC_v2() { ::free(state_); }

// A repeated call keeps the existing state block and clears only its polarity flag, so the other
// contents survive. After a failed allocation state_ stays null, which did_boot, program_swap and
// others test before using it.
bool UPBlock_PRC_v2::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    flags_ = 0;
    dirty_ = 0;
    temperatureUpdate_ = false;
    if (!state_) state_ = static_cast<State*>(calloc(1, sizeof(State)));
    if (!state_) return false;
    state_->polarityValid = false;
    tunablesInEffect_ = host_->tunables_in_effect();
    return true;
}

// Needs init to have succeeded. It takes over the register values found at boot as the memory copy
// that later swaps write back, so these reads have to come before any swap programs the block.
bool UPBlock_PRC_v2::did_boot(CorvaneRegisterStream* stream) {
    if (!state_) return false;
    register_handlers();
    generate_polarity_luts();
    state_->control = stream->read(prc::kControl) | kBit0 | kBit3;
    // Clearing these flags makes capture_hw_tables read both tables from the hardware again.
    state_->extraValid = state_->rampValid = false;
    dirty_ |= kDirtyBootWords;
    // Without a gamma source the block's own table is the tunable one.
    tunableEngamma_ = gammaSource_ == nullptr;
    uint32_t v = 0;
    // The boot argument, when present, overrides the choice made from the gamma source.
    if (host_->boot_arg_tunable_engamma(&v)) tunableEngamma_ = v != 0;
    state_->engammaCaptured = false;
    // A tunable table is left for capture_hw_tables to read from the hardware; otherwise it is
    // computed now.
    if (!tunableEngamma_ && !load_engamma()) return false;
    bootWords_[0] = stream->read(prc::kBootWords);
    bootWords_[1] = stream->read(prc::kBootWords + 4);
    for (uint32_t i = 0; i < prc::kPatternWords; ++i) state_->pattern[i] = stream->read(prc::kPattern + 4 * i);
    const uint32_t nibbles = stream->read(prc::kNibbles), twoBits = stream->read(prc::kTwoBits);
    const uint32_t pair = stream->read(prc::kBytePair);
    // Fields are unpacked from the low end, the reverse of the packing in write_enabled_groups: a
    // register value of 0x53 gives 3 and then 5.
    state_->nibbles[0] = nibbles & 15, state_->nibbles[1] = nibbles >> 4 & 15;
    for (uint32_t i = 0; i < 3; ++i) state_->twoBits[i] = twoBits >> (2 * i) & 3;
    state_->byteField = uint8_t(stream->read(prc::kByteField));
    state_->bytePair[0] = uint8_t(pair), state_->bytePair[1] = uint8_t(pair >> 8);
    return true;
}

bool UPBlock_PRC_v2::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    needsFirst_ = true;
    return true;
}

void UPBlock_PRC_v2::will_power_off(CorvaneRegisterStream*) {
    // Marking everything dirty lets programming after the next power-on start again from the
    // copies kept in memory. The temperature index is recomputed as well, and an active colour
    // manager gets a reload.
    dirty_ |= kDirtyAll | kDirtyEngamma | kDirtyBootWords;
    temperatureUpdate_ = true;
    if (colourManager_ && colourManager_->active()) cmReload_ = true;
}

// Only the register changes. The kept control word stays as it was, so a later swap that programs
// the block puts it back.
void UPBlock_PRC_v2::program_reset(CorvaneRegisterStream* stream) { put(stream, prc::kControl, prc::kDisabled); }

bool UPBlock_PRC_v2::read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = stream->read(prc::kChannelValues + 4 * i) & 0x3FFF;
    return true;
}

void UPBlock_PRC_v2::set_boot_words(uint32_t first, uint32_t second) {
    bootWords_[0] = first;
    // The second word repeats the low half of the first and takes the low half of the second
    // argument on top: 0x11112222 and 0x3333 give 0x33332222.
    bootWords_[1] = (first & 0xFFFF) | second << 16;
    dirty_ |= kDirtyBootWords;
}

void UPBlock_PRC_v2::set_normal_mode(bool on) {
    // The flag is one of three conditions for the default pattern in program_swap; the dirty mark
    // makes the next swap write the registers again.
    lock_ = on;
    dirty_ |= kDirtyAll;
}

// The hardware's tables as the boot loader left them, each taken once.
void UPBlock_PRC_v2::capture_hw_tables(CorvaneRegisterStream* stream) {
    // Nothing is read while bit 0 is off in the kept control word. The valid flags stop a second
    // call from replacing the copies with whatever has been programmed since.
    if (!state_ || !(state_->control & kBit0)) return;
    if (tunableEngamma_ && !state_->engammaCaptured) {
        for (uint32_t i = 0; i < prc::kEngammaWords; ++i) state_->engamma[i] = stream->read(prc::kEngamma + 4 * i);
        state_->engammaCaptured = true;
    }
    if (!state_->extraValid) {
        for (uint32_t i = 0; i < prc::kExtraWords; ++i) state_->extra[i] = stream->read(prc::kExtra + 4 * i);
        state_->extraValid = true;
    }
    if (!state_->rampValid) {
        for (uint32_t i = 0; i < prc::kRampWords; ++i) state_->ramp[i] = stream->read(prc::kRamp + 4 * i);
        state_->rampValid = true;
    }
    // The polarity tables are not read back from the hardware but built again from the host's
    // calibration property or the identity ramp.
    if (!state_->polarityValid) generate_polarity_luts();
}

// The identity ramp: sample i is 64 i.
void UPBlock_PRC_v2::default_polarity_luts() {
    for (uint32_t t = 0; t < 4; ++t) {
        // Tables 0 and 1 hold high bytes, 2 and 3 the low bytes. Sample 4j + k is 256j + 64k, so
        // all four high bytes of a word are j and the low bytes are always 0, 0x40, 0x80 and 0xC0.
        // Sample 5 is 320, or 0x140: high byte 1, low byte 0x40. The tail is 0x4000, which is 64
        // times 256.
        const bool high = t < 2;
        for (uint32_t i = 0; i < prc::kRowWords; ++i)
            state_->polarity[t][i] = high ? (i % 64) * 0x01010101u : 0xC0804000u;
        for (uint32_t i = 0; i < prc::kTailWords; ++i) state_->polarity[t][prc::kRowWords + i] = high ? 0x40 : 0;
    }
}

// Uses state_ without a test, so callers must check it. The tables are valid afterwards in either
// case; the result only tells whether they came from the calibration data or from the identity
// ramp. A missing property, a failed decode and a failed allocation all lead to the ramp.
bool UPBlock_PRC_v2::generate_polarity_luts() {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    // Heap, not stack: the host's property set runs this on a small workloop.
    auto* curves = static_cast<HuffmanDecoder::Curves*>(calloc(1, sizeof(HuffmanDecoder::Curves)));
    bool decoded = false;
    if (!host_->get_property(prc::kCalibrationKey, &data, &length) || !data || !length)
        GLB_LOG("Expected key %s not found\n", prc::kCalibrationKey);
    else if (curves) decoded = HuffmanDecoder::decode_container(data, length, *curves);
    // The decoder reads straight from the property's buffer, so it can be released only after
    // decoding.
    if (data) host_->free_property(data);
    if (!decoded) {
        default_polarity_luts();
    } else {
        // The one decoded curve set fills both polarities and both banks.
        for (uint32_t p = 0; p < 2; ++p)
            for (uint32_t bank = 0; bank < 2; ++bank)
                for (uint32_t c = 0; c < 3; ++c)
                    pack_curve(state_->polarity[p], state_->polarity[2 + p], *curves, 3, c, bank);
    }
    free(curves);
    state_->polarityValid = true;
    return decoded;
}

bool UPBlock_PRC_v2::regenerate_polarity_luts() {
    if (!state_) return false;
    const bool decoded = generate_polarity_luts();
    // Without this mark the new tables would stay in memory, since program_swap writes them only
    // when something is dirty.
    dirty_ |= kDirtyAll;
    return decoded;
}

bool UPBlock_PRC_v2::load_engamma() {
    if (!state_) return false;
    // A tunable table that is already held is kept, so values read from the hardware are not
    // overwritten by the computed curve. In the other mode the table is computed afresh on every
    // call.
    if (state_->engammaCaptured && tunableEngamma_) return true;
    for (uint32_t e = 0; e < prc::kEngammaEntries; ++e) {
        const uint32_t w = engamma_word(gamma22Encode, e);
        for (uint32_t c = 0; c < 3; ++c) state_->engamma[c * prc::kEngammaEntries + e] = w;
    }
    // The flag means that the table is filled, whether it was read from the hardware or computed
    // here.
    state_->engammaCaptured = true;
    dirty_ |= kDirtyEngamma;
    return true;
}

void UPBlock_PRC_v2::invalidate_engamma() {
    // Dropping the flag makes load_engamma compute the table even in tunable mode, unless
    // capture_hw_tables reads it from the hardware first.
    if (state_) state_->engammaCaptured = false;
    dirty_ |= kDirtyEngamma;
    host_->request_refresh();
}

bool UPBlock_PRC_v2::write_engamma_if_needed(CorvaneRegisterStream* stream) {
    if (!(dirty_ & kDirtyEngamma) || !load_engamma()) return false;
    stream->write(prc::kEngamma, state_->engamma, prc::kEngammaWords);
    // The mark has to be cleared after load_engamma, because that call sets it again when it
    // computes the table.
    dirty_ &= uint8_t(~kDirtyEngamma);
    return true;
}

uint32_t UPBlock_PRC_v2::get_default_engamma(double* out, uint32_t count) {
    // The count must match the table exactly; there is no partial copy.
    if (count != prc::kEngammaEntries || !out) return kNotOnThisPath;
    const uint32_t target = host_->tunables_target();
    if (target < 1 || target > 6) return kNotOnThisPath;
    const uint32_t* table = static_engamma();
    // Words become fractions of 2^19: a masked word of 0x40000 gives 0.5.
    for (uint32_t e = 0; e < prc::kEngammaEntries; ++e) out[e] = (table[e] & prc::kEngammaMask) * (1.0 / (1u << 19));
    return 0;
}

bool UPBlock_PRC_v2::did_program_static(CorvaneRegisterStream* stream, bool flag) {
    if (flag || !state_) return true;
    // Here bit 3 is turned off in the register alone, by read and write back; the kept control
    // word does not change.
    if (host_->panel_path() && displayMode_ != 0 && displayMode_ != 9) {
        RegisterWindow window = RegisterWindow::over(*stream);
        window.observer = stream->observer;
        window.write(prc::kControl, stream->read(prc::kControl) & ~kBit3);
    }
    // The dirty mark is not cleared on this path, so a later swap may still write the table by its
    // own rules.
    if (dirty_ & kDirtyEngamma) load_engamma();
    // A table neither captured nor computed would be zeros.
    if (state_->engammaCaptured) stream->write(prc::kEngamma, state_->engamma, prc::kEngammaWords);
    // The static table goes to the same addresses as the write above and therefore has to follow
    // it. Each channel gets the same entries, its start offset by 4 * c * kEngammaEntries bytes.
    if (tunableEngamma_ && tunablesInEffect_) {
        const uint32_t target = host_->tunables_target();
        if (target >= 1 && target <= 6) {
            const uint32_t* table = static_engamma();
            for (uint32_t c = 0; c < 3; ++c)
                CorvaneRegisterStream::shadow_write(stream->window, stream->observer,
                                                    prc::kEngamma + 4 * c * prc::kEngammaEntries, table,
                                                    prc::kEngammaEntries, 1);
        }
    }
    return true;
}

void UPBlock_PRC_v2::set_temperature_source(TemperatureCompensator* source) {
    tempSource_ = source;
    request_temperature_update();
}

// 0.1-degree units throughout: the thresholds come so from the pipe's
// table configuration.
void UPBlock_PRC_v2::update_temperature_index(CorvaneRegisterStream* stream) {
    // The request is dropped before the configuration is read, so a failure is not tried again on
    // the next swap but waits for a new request.
    temperatureUpdate_ = false;
    uint8_t config[prc::kTabConfigBytes] = {};
    if (host_->get_tab_config(config) != 0) {
        GLB_LOG("%s: unable to get PRC LUT configuraitons\n", "update_temperature_index");
        return;
    }
    uint32_t count = 0, thresholds[16] = {};
    // The count sits at byte 68, right behind 16 four-byte thresholds that start at byte 4.
    // Limiting it to 16 keeps the copy inside both the array and that region.
    memcpy(&count, config + 68, 4);
    if (count > 16) count = 16;
    for (uint32_t i = 0; i < count; ++i) memcpy(&thresholds[i], config + 4 + 4 * i, 4);
    // Interpolation needs two thresholds; with fewer, the index is simply zero.
    if (count < 2) {
        put(stream, prc::kTemperatureIndex, 0);
        return;
    }
    int32_t readings[4];
    sensor_temperatures(tempSource_, readings);
    const double average = (double(readings[0]) + readings[1] + readings[2] + readings[3]) / 4;
    const int32_t a = int32_t(average + 0.5);
    // Readings are in 1/65536 degree, so an average of 1998848, or 30.5 degrees, becomes 305.
    double t = int32_t(a * 10.0 / 65536.0 + 0.5);
    uint32_t i = 0;
    while (i < count && t > double(thresholds[i])) ++i;
    // Outside the thresholds the temperature is held at the nearest end: below the first the
    // weight comes to 0, above the last to 255. Either way i ends between 1 and count - 1, so i -
    // 1 is a valid index and both fit in four bits.
    if (i == 0) {
        i = 1, t = thresholds[0];
    } else if (i == count) {
        i = count - 1, t = thresholds[count - 1];
    }
    const double span = double(thresholds[i]) - double(thresholds[i - 1]);
    // Equal neighbours would divide by zero, so a span that is not positive takes the full weight.
    const double w = span > 0 ? (t - thresholds[i - 1]) / span * 255 + 0.5 : 255;
    const uint32_t weight = w >= 255 ? 255 : w <= 0 ? 0 : uint32_t(w);
    // With thresholds 200, 300 and 400 and t = 325, i is 2 and the weight is 25 / 100 * 255 + 0.5,
    // cut to 64. The register gets 0x2140: upper index 2, lower index 1, weight 0x40.
    put(stream, prc::kTemperatureIndex, (i & 15) << 12 | ((i - 1) & 15) << 8 | weight);
}

// Runs only from program_swap and only when the control word just written has bit 0 set. The
// override and the boot words are written once per request; the pattern and the valid tables go
// out on every call.
void UPBlock_PRC_v2::write_enabled_groups(CorvaneRegisterStream* stream, bool defaultPattern) {
    if (flags_ & kProgramAll) {
        put(stream, prc::kOverride, (flags_ & kOverride) ? 1 : 0);
        flags_ &= uint8_t(~kProgramAll);
    }
    if (dirty_ & kDirtyBootWords) {
        stream->write(prc::kBootWords, bootWords_, 2);
        dirty_ &= uint8_t(~kDirtyBootWords);
    }
    if (defaultPattern) {
        put(stream, prc::kBytePair, 0x8080);
        for (uint32_t k = 0; k < prc::kRampWords; ++k) put(stream, prc::kRamp + 4 * k, 4 * k);
        put(stream, prc::kNibbles, 0x88);
        put(stream, prc::kTwoBits, 0);
        stream->write(prc::kPattern, kDefaultPattern, prc::kPatternWords);
    } else {
        stream->write(prc::kPattern, state_->pattern, prc::kPatternWords);
        put(stream, prc::kNibbles, uint32_t(state_->nibbles[0] & 15) | uint32_t(state_->nibbles[1] & 15) << 4);
        put(stream, prc::kTwoBits,
            uint32_t(state_->twoBits[0] & 3) | uint32_t(state_->twoBits[1] & 3) << 2 |
                uint32_t(state_->twoBits[2] & 3) << 4);
        put(stream, prc::kByteField, state_->byteField);
        put(stream, prc::kBytePair, uint32_t(state_->bytePair[0]) | uint32_t(state_->bytePair[1]) << 8);
    }
    if (state_->polarityValid) {
        // The rows of all four tables go out first, then the four tails that pack_curve placed
        // behind them.
        for (uint32_t t = 0; t < 4; ++t) stream->write(prc::kPolarity[t], state_->polarity[t], prc::kRowWords);
        for (uint32_t t = 0; t < 4; ++t)
            stream->write(prc::kPolarity[t] + 4 * prc::kRowWords, state_->polarity[t] + prc::kRowWords,
                          prc::kTailWords);
    }
    if (state_->extraValid) stream->write(prc::kExtra, state_->extra, prc::kExtraWords);
    if (state_->rampValid) stream->write(prc::kRamp, state_->ramp, prc::kRampWords);
}

void UPBlock_PRC_v2::set_color_manager(ColourManager* manager) {
    colourManager_ = manager;
    // A reload still pending for the previous manager does not carry over to the new one.
    cmReload_ = false;
}

void UPBlock_PRC_v2::set_gamma_source(const void* source, uint32_t record[3]) {
    // did_boot tests whether the source is null to choose the engamma mode, so a source set later
    // does not change that choice by itself.
    gammaSource_ = source;
    if (record) record[0] = record[1] = record[2] = 0;
}

// The manager hears of it too; the engamma follows it where the manager
// path feeds the table.
void UPBlock_PRC_v2::set_brightness(float value) {
    brightness_ = value;
    if (colourManager_) colourManager_->set_brightness(value);
    if (!state_ || !(state_->control & kBit3)) return;
    // An active manager without a loaded table rebuilds its own on the next pass through
    // program_cm_path; in the other cases the block's table is marked instead.
    if (colourManager_ && colourManager_->active() && !colourManager_->loaded()) cmReload_ = true;
    else dirty_ |= kDirtyEngamma;
}

uint32_t UPBlock_PRC_v2::get_engamma_layout(const EngammaSegment** table, uint32_t* segments, uint32_t* entries) const {
    // Entry 0 takes input 0, entry 128 input 0x20; from there every 64
    // entries the input doubles, up to entry 1152 at 0x200000.
    static const struct Segments {
        EngammaSegment s[prc::kEngammaSegments];
        Segments() {
            s[0] = {0, 0};
            for (uint32_t i = 1; i < prc::kEngammaSegments; ++i) s[i] = {128 + 64 * (i - 1), 0x20u << (i - 1)};
        }
    } kSegments;
    // Each output may be null. The segment table is static, so the pointer stays valid and the
    // caller must not free it.
    if (table) *table = kSegments.s;
    if (segments) *segments = prc::kEngammaSegments;
    if (entries) *entries = prc::kEngammaEntries;
    return 0;
}

// The manager builds the engamma table while its own is not loaded and
// the display mode is 0 or 9; else the path stays off. Only a pending
// reload does anything. True when the manager path ran (the block's own
// path is then skipped).
bool UPBlock_PRC_v2::program_cm_path(CorvaneRegisterStream* stream) {
    if (!colourManager_ || !colourManager_->active() || !host_->panel_path()) return false;
    // The result is still true here, which keeps program_swap from touching bit 3 or the engamma
    // table while the manager is in charge.
    if (!cmReload_) return true;
    cmReload_ = false;
    const bool build = !colourManager_->loaded() && (displayMode_ == 9 || displayMode_ == 0);
    if (build && colourManager_->build_engamma(state_->engamma, prc::kEngammaEntries, prc::kEngammaSegments, 19)) {
        stream->write(prc::kEngamma, state_->engamma, prc::kEngammaWords);
        state_->control |= kBit0 | kBit3;
    } else {
        // Reached when no build was due or the build failed. Both bits also go off in the kept
        // word, so later swaps start from that state.
        state_->control &= ~(kBit0 | kBit3);
    }
    put(stream, prc::kControl, state_->control);
    return true;
}

uint32_t UPBlock_PRC_v2::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool suppress) {
    ProgramTrace trace(kTraceId, swap);
    if (!state_) return 0;
    const bool defaultPattern = !host_->prc_bypassed() && host_->normal_mode() && lock_;
    if (!program_cm_path(stream)) {
        // A table that was never filled, or was invalidated, is marked so that the write below
        // loads it first.
        if (!state_->engammaCaptured) dirty_ |= kDirtyEngamma;
        const bool panel = host_->panel_path();
        state_->control = panel ? state_->control & ~kBit3 : state_->control | kBit3;
        if (!tunableEngamma_ && !panel && (dirty_ & kDirtyEngamma) && !host_->brightness_override())
            write_engamma_if_needed(stream);
    }
    if (temperatureUpdate_) update_temperature_index(stream);
    // Boot words lose their mark only in write_enabled_groups. If bit 0 is off they stay pending,
    // and each further swap comes through here until they can be written.
    if (dirty_ & (kDirtyAll | kDirtyBootWords)) {
        dirty_ &= uint8_t(~kDirtyAll);
        // The result is not stored back. With a kept word of 9, operating mode 1 or suppress
        // writes 8, while the kept word still has bit 0 for a later swap.
        const uint32_t control = host_->operating_mode() == 1 || suppress
                                     ? state_->control & ~kBit0
                                     : state_->control | (defaultPattern ? kBit0 : 0);
        put(stream, prc::kControl, control);
        if (control & kBit0) write_enabled_groups(stream, defaultPattern);
    }
    needsFirst_ = false;
    return 0;
}

}  // namespace GLB
