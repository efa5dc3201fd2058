// The compensation blocks' microcontrollers (LTM, BLM, LED): their HALs on
// the descriptors' register windows, with program images of the shipped
// programs' shape. The programs themselves are not part of this build:
// every segment is zeros of its size.
#include "display/framebuffer/m3/m3_hal.h"
#include "display/platform_pipe/comp_mailbox.h"
#include "display/platform_pipe/pipe.h"

namespace {

// An image of `bytes` in `pieces` zero chunks (the last takes the rest).
template <uint32_t Pieces>
struct Image {
    GLB::M3Chunk chunks[Pieces];
    constexpr explicit Image(uint32_t bytes) : chunks{} {
        for (uint32_t i = 0; i < Pieces; ++i)
            chunks[i] = {nullptr, i + 1 < Pieces ? bytes / Pieces : bytes - (Pieces - 1) * (bytes / Pieces)};
    }
};

constexpr Image<5> kBlmImem(0x6E98), kBlmImemAlt(0x655C), kLtm1Imem(0x58AC), kLtm1ImemAlt(0x5870), kLtm2Imem(0x47D8);
constexpr Image<3> kBlmDmem(0x71B8), kBlmDmemAlt(0x6E94), kLedDmem(0xFEA4);
constexpr Image<4> kLedImem(0x70F8), kLtm1Dmem(0xBD24), kLtm2Dmem(0xB5F4);

template <uint32_t I, uint32_t D>
struct Program {
    GLB::M3Segment segments[2];
    constexpr Program(uint32_t iBytes, const Image<I>& i, uint32_t dBytes, const Image<D>& d)
        : segments{{iBytes, i.chunks, I}, {dBytes, d.chunks, D}} {}
};
constexpr Program<5, 3> kBlmProgram(0x6E98, kBlmImem, 0x71B8, kBlmDmem),
    kBlmProgramAlt(0x655C, kBlmImemAlt, 0x6E94, kBlmDmemAlt);
constexpr Program<4, 3> kLedProgram(0x70F8, kLedImem, 0xFEA4, kLedDmem);
constexpr Program<5, 4> kLtm1Program(0x58AC, kLtm1Imem, 0xBD24, kLtm1Dmem),
    kLtm1ProgramAlt(0x5870, kLtm1ImemAlt, 0xBD24, kLtm1Dmem), kLtm2Program(0x47D8, kLtm2Imem, 0xB5F4, kLtm2Dmem);

// The BLM core's HAL adds its second mailbox set.
GLB::M3Hal_v1* make_hal(const char* name, const GLB::M3Segment* segments, const uint32_t words[6], bool blm = false) {
    GLB::M3Hal_v1* hal = blm ? new GLB::BLMM3Hal() : new GLB::M3Hal_v1();
    hal->GLB::RefCounted::init();
    const GLB::M3Hal::descriptor d = {name, segments, words[0], words[1], words[2], words[3], words[4], words[5]};
    if (!hal->init(d)) {
        hal->release();
        return nullptr;
    }
    return hal;
}

}  // namespace

GLB::M3Hal_v1* UPPipeLyx_Vardon::make_comp_hal(CompMcu which) const {
    static const uint32_t kBlmWords[6] = {0x310000, 0x400, 0x2F0000, 0x2F2100, 0x2FC000, 0x2F4800};
    static const uint32_t kLedWords[6] = {0x224000, 0x400, 0x1F8000, 0x1FC100, 0x20C000, 0x1FDC00};
    static const uint32_t kLtmWords[6] = {0x1D0000, 0x400, 0x1A4000, 0x1A8100, 0x1B8000, 0x1AA000};
    const bool alternate = early_silicon();
    switch (which) {
        case kBlmMcu: return make_hal("BLM", (alternate ? kBlmProgramAlt : kBlmProgram).segments, kBlmWords, true);
        case kLedMcu: return make_hal("LED", kLedProgram.segments, kLedWords);
        default:
            if (pcc2d_generation() != 1) return make_hal("LTM", kLtm2Program.segments, kLtmWords);
            return make_hal("LTM", (alternate ? kLtm1ProgramAlt : kLtm1Program).segments, kLtmWords);
    }
}
