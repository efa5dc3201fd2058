/*
 * Programs the dither registers from four in-memory copies, which reg_addr finds by register
 * offset. init must have allocated the copies first. did_boot fills them from the hardware,
 * chooses between the wide mode and the normal one with its pattern banks, and leaves the block in
 * shadow mode. set_frame_size and set_enabled just record a value and mark state_; program_swap
 * turns the marks into writes. It settles the control word first and returns there while dither is
 * off, so the remaining marks stay pending until it is on.
 */
#include "display/blocks/dither/dither.h"

#include <stdlib.h>

#include <initializer_list>

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// 256 entries of four 4-bit fields.
constexpr uint16_t kPattern[256] = {
    0x0000, 0x1000, 0x1100, 0x1110, 0x4000, 0x4100, 0x1140, 0x4111, 0x4400, 0x4410, 0x1144, 0x5411, 0x4440, 0x1444,
    0x5144, 0x5541, 0x2000, 0x2100, 0x1120, 0x2111, 0x4200, 0x4120, 0x1124, 0x3114, 0x4420, 0x4412, 0x6114, 0x3541,
    0x2444, 0x5442, 0x6514, 0x5561, 0x2200, 0x2210, 0x1122, 0x3211, 0x2240, 0x2214, 0x6112, 0x5321, 0x2244, 0x5224,
    0x5324, 0x3354, 0x6244, 0x5624, 0x5562, 0x5563, 0x2220, 0x1222, 0x3122, 0x3321, 0x4222, 0x3224, 0x6312, 0x3361,
    0x6422, 0x3642, 0x3364, 0x3365, 0x6642, 0x6652, 0x6653, 0x7635, 0x8000, 0x8100, 0x1180, 0x8111, 0x8400, 0x8140,
    0x1148, 0x5118, 0x4480, 0x4418, 0xC114, 0x9541, 0x8444, 0x5448, 0xC514, 0x55C1, 0x8200, 0x8120, 0x1128, 0x3118,
    0x8240, 0x8421, 0x9142, 0x9521, 0x4428, 0xC421, 0xC512, 0x9651, 0x6448, 0xC614, 0xC354, 0xC355, 0x2280, 0x2218,
    0xA112, 0x9321, 0x2248, 0xA241, 0xA314, 0x9631, 0xC224, 0xC621, 0x9661, 0x55A3, 0xC624, 0xC364, 0x6695, 0xD365,
    0x8222, 0x3228, 0xA312, 0x33A1, 0x6228, 0xA612, 0xA532, 0xA533, 0xA642, 0xA562, 0x6693, 0xB563, 0x66C2, 0xC366,
    0xE356, 0x7796, 0x8800, 0x8810, 0x1188, 0x9811, 0x8840, 0x8814, 0xC118, 0x5981, 0x4488, 0x9448, 0x9548, 0x5598,
    0xC844, 0x5C84, 0x55C8, 0x55C9, 0x8820, 0x8812, 0xA118, 0x3981, 0x8824, 0xC821, 0xC912, 0x5A91, 0xA448, 0xAC41,
    0x3CC1, 0x9965, 0x6C84, 0x69C4, 0xCC35, 0x79C5, 0x2288, 0x9228, 0x9328, 0x3398, 0xC228, 0xCA21, 0x5AA1, 0x9963,
    0xA648, 0x3CC2, 0xA659, 0xD639, 0x66C8, 0xCC36, 0xE35C, 0xDB65, 0xA822, 0x3A82, 0x33A8, 0x33A9, 0x6A82, 0x69A2,
    0xAA53, 0x79A3, 0x66A8, 0xAA56, 0xE53A, 0xBD63, 0x66CA, 0x7AC6, 0xEB56, 0xD77A, 0x8880, 0x1888, 0x9188, 0x9981,
    0x4888, 0x9884, 0xC918, 0x99C1, 0xC488, 0x9C48, 0x99C4, 0x99C5, 0xCC84, 0xCC94, 0xCC95, 0xDC59, 0x2888, 0x9882,
    0xA918, 0x99A1, 0xA884, 0xCA18, 0xC398, 0xC399, 0xAC48, 0xA5C8, 0xCC39, 0xB5C9, 0xCCA4, 0xA5CC, 0xE59C, 0xDD3C,
    0xA288, 0x9A28, 0x99A2, 0x99A3, 0xCA28, 0xC3A8, 0xAA59, 0xD3A9, 0xAAC4, 0xCC3A, 0xE39C, 0xD7A9, 0xCCA6, 0xD6AC,
    0xE79C, 0xBDD6, 0xAA82, 0xAA92, 0xAA93, 0xBA39, 0xAAC2, 0xC3AA, 0xE39A, 0xBB5A, 0xAAC6, 0xB6CA, 0xE79A, 0xDBB6,
    0xEC6A, 0xEE3C, 0xBEE5, 0x7BDE

};
// The 24 orders of 0-3, two bits each.
constexpr uint8_t kPermutations[24] = {228, 225, 216, 210, 198, 201, 180, 177, 156, 147, 135, 141,
                                       108, 99,  120, 114, 78,  75,  39,  45,  27,  30,  54,  57};
constexpr uint32_t kWindow3Defaults[21] = {2,      0x1A1B, 0,      0x8020, 0xA0A0, 0xA4A1, 0xA5A5,
                                           0xE5B5, 0xF5F5, 0xF7FD, 0,      0x8020, 0xA0A0, 0xA4A1,
                                           0xA5A5, 0xE5B5, 0xF5F5, 0xF7FD, 0,      1,      0x64};
// A width of 4096 still counts as normal; 4097 makes did_boot choose the wide mode.
constexpr uint32_t kWideLimit = 4096;

void put(CorvaneRegisterStream* stream, uint32_t offset, uint32_t value) { stream->write(offset, &value, 1); }

// Changes the masked bits of a copy and keeps the rest; nothing reaches the hardware from here.
void replace(uint32_t* word, uint32_t mask, uint32_t value) { *word = (*word & ~mask) | (value & mask); }

}  // namespace

UPBlock_Dither_v3::~UPBlock_Dither_v3() {
    for (uint32_t* copy : copies_) ::free(copy);
}

UPBlock_Dither_v3::Host* UPBlock_Dither_v3::host() { return host_ ? host_ : &defaultHost_; }

bool UPBlock_Dither_v3::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    flags_ &= uint8_t(~UPBlock::kOverride);
    state_ = 0;
    for (unsigned w = 0; w < 4; ++w) {
        // Copies from an earlier init are reused with their contents. After a failure, those
        // already allocated stay for the destructor to free.
        if (!copies_[w]) copies_[w] = static_cast<uint32_t*>(calloc(dither::kWindows[w].count, 4));
        if (!copies_[w]) return false;
    }
    lastBypass_ = false;
    return true;
}

uint32_t* UPBlock_Dither_v3::reg_addr(uint32_t offset, const char* what) {
    for (unsigned w = 0; w < 4; ++w) {
        // Offsets count bytes and copies count words: 0x82488 falls in window 1 and gives word
        // 0x488 / 4 = 290.
        const dither::Window& win = dither::kWindows[w];
        if (offset >= win.start && offset < win.start + 4 * win.count && copies_[w])
            return copies_[w] + (offset - win.start) / 4;
    }
    ZIV_abort("%s: Illegal offset %X", what, offset);
}

void UPBlock_Dither_v3::reg_write(CorvaneRegisterStream* stream, uint32_t offset, uint32_t value) {
    *reg_addr(offset, "reg_write") = value;
    // In shadow mode the value waits in the copy for program_swap's bulk write; otherwise copy and
    // register change together.
    if (!(state_ & kShadow)) put(stream, offset, value);
}

// Width goes in the low half and height in the high half, so 1920 by 1080 gives 0x04380780. This
// requests no refresh and does not choose wide_ again; did_boot alone does that.
void UPBlock_Dither_v3::set_frame_size(uint32_t width, uint32_t height) {
    *reg_addr(dither::kFrameSize) = (width & 0xFFFF) | height << 16;
    state_ |= kSizeDirty;
}

void UPBlock_Dither_v3::capture_registers(CorvaneRegisterStream* stream) {
    for (unsigned w = 0; w < 4; ++w)
        for (uint32_t i = 0; i < dither::kWindows[w].count; ++i)
            copies_[w][i] = stream->read(dither::kWindows[w].start + 4 * i);
    uint32_t* w3 = copies_[3];
    // The values just read from the fourth window are replaced in full: 21 defaults, then 12 words
    // of 0x3FF.
    for (uint32_t i = 0; i < 33; ++i) w3[i] = i < 21 ? kWindow3Defaults[i] : 0x3FF;
    state_ |= kShadow;
}

uint32_t UPBlock_Dither_v3::read_out_depth() {
    const uint32_t value = *reg_addr(dither::kOutWidth);
    // The depth is 14 minus the code, so code 4 means 10 bits. Once program_swap has done its
    // kConfigDirty step the field is zero and the answer is 14.
    switch (value & 7) {
        case 0: return 14;
        case 2: return 12;
        case 4: return 10;
        case 6: return 8;
        default: GLB_LOG("%s: unexpected value 0x%x found in DitherOutWidth", "read_out_depth", value); return 0;
    }
}

void UPBlock_Dither_v3::set_enabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    state_ |= kControlDirty;
    host()->request_refresh();
}

bool UPBlock_Dither_v3::read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = stream->read(dither::kReadback + 4 * i) & 0x3FFF;
    return true;
}

// Fills the copy of one bank. It writes no register and sets no mark, so it relies on shadow mode,
// which did_boot enters by capturing first. The tables lie back to back: six levels from 0x04, 256
// patterns from 0x1C, and 24 permutations from 0x41C up to 0x47C.
void UPBlock_Dither_v3::setup_pattern_bank(unsigned bank) {
    const uint32_t b = dither::kBank0 + 0x1000 * bank;
    static constexpr uint32_t kLevels[6] = {0, 16, 1600, 16383, 16383, 16383};
    *reg_addr(b + 0x5B0) = 0xFFFF;
    for (uint32_t i = 0; i < 6; ++i) replace(reg_addr(b + 0x04 + 4 * i), 0x3FFF, kLevels[i]);
    for (uint32_t i = 0; i < 256; ++i) replace(reg_addr(b + 0x1C + 4 * i), 0xFFFF, kPattern[i]);
    for (uint32_t i = 0; i < 24; ++i) replace(reg_addr(b + 0x41C + 4 * i), 0xFF, kPermutations[i]);
    replace(reg_addr(b + 0x47C), 0x1F, 24);
    replace(reg_addr(b + 0x480), 0x7FFFF, 1);
    replace(reg_addr(b + 0x484), 0x3FFFF, 1);
    for (uint32_t i = 0; i < 64; ++i) replace(reg_addr(b + 0x488 + 4 * i), 3, 0);
}

bool UPBlock_Dither_v3::did_boot(CorvaneRegisterStream* stream) {
    const uint32_t depth = host()->panel_bit_depth();
    // The capture has to come first: it overwrites the copies, and the choices below read the
    // frame width and control word from them.
    capture_registers(stream);
    state_ |= kConfigDirty;
    if ((*reg_addr(dither::kFrameSize) & 0xFFFF) <= kWideLimit) {
        wide_ = host()->drives_external_display();
        // The boot's pattern banks survive only in normal mode, with control bit 1 already set and
        // no external display; otherwise both are rebuilt.
        const bool keep = !wide_ && (*reg_addr(dither::kControl) & 2) && !host()->is_external_display();
        if (!keep) {
            setup_pattern_bank(0);
            setup_pattern_bank(1);
        }
    } else {
        wide_ = true;
    }
    if (wide_) {
        // Depths 8 and 10 turn the masked fields into 0x0202; other depths clear them.
        const uint32_t code = depth == 8 || depth == 10 ? 2 : 0;
        replace(reg_addr(dither::kWide0), 0xFF0F, code | code << 8);
        replace(reg_addr(dither::kWide1), 0x1F00, 0x1A00);
    }
    // The size copy now matches what was read from the hardware, so a size mark from before the
    // boot is dropped.
    state_ = uint16_t((state_ & ~kSizeDirty) | kControlDirty);
    return true;
}

uint32_t UPBlock_Dither_v3::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool bypassArg) {
    ProgramTrace trace(kTraceId, swap);
    const bool bypass = bypassArg || (host()->drives_external_display() && host()->output_passthrough());
    uint32_t control = *reg_addr(dither::kControl);
    if ((state_ & kControlDirty) || bypass != lastBypass_) {
        // Bit 0 switches dither on and bit 1 stands for normal mode: on gives 3 normal or 1 wide,
        // off gives 2 or 0.
        control = (control & ~3u) | (wide_ ? 0 : 2) | (enabled_ && !bypass ? 1 : 0);
        reg_write(stream, dither::kControl, control);
        // In shadow mode reg_write stops at the copy, and the off path returns before the bulk
        // write, so the off value has to be sent directly.
        if (!(control & 1) && (state_ & kShadow)) put(stream, dither::kControl, control);
        if ((control & 1) && !wide_) {
            for (uint32_t bank : {dither::kBank0, dither::kBank1}) {
                uint32_t* word = reg_addr(bank);
                // A bank with bit 0 already set is left alone. Otherwise bits 1, 4 and 5 are
                // cleared and bits 0 and 3 set.
                if (!(*word & 1)) reg_write(stream, bank, (*word & ~0x3Bu) | 9);
            }
        }
        state_ &= uint16_t(~kControlDirty);
    }
    lastBypass_ = bypass;
    if (!(control & 1)) return kSuccess;
    if (flags_ & kProgramAll) {
        reg_write(stream, dither::kOverride, (flags_ & UPBlock::kOverride) ? 1 : 0);
        flags_ &= uint8_t(~kProgramAll);
    }
    // This step stays ahead of the bulk write so that, in shadow mode, the new values go out with
    // it.
    if (state_ & kConfigDirty) {
        reg_write(stream, dither::kConfig, (*reg_addr(dither::kConfig) & ~15u) | (wide_ ? 4 : 2));
        reg_write(stream, dither::kOutWidth, *reg_addr(dither::kOutWidth) & ~15u);
        state_ &= uint16_t(~kConfigDirty);
    }
    if (state_ & kShadow) {
        // Leaving shadow mode comes after the copies are written; from then on reg_write reaches
        // the registers itself.
        for (unsigned w = 0; w < 4; ++w)
            stream->write(dither::kWindows[w].start, copies_[w], dither::kWindows[w].count);
        state_ &= uint16_t(~(kShadow | kControlDirty));
    }
    if (state_ & kSizeDirty) {
        put(stream, dither::kFrameSize, *reg_addr(dither::kFrameSize));
        state_ &= uint16_t(~kSizeDirty);
    }
    return kSuccess;
}

}  // namespace GLB
