// The task descriptor (TD) of this engine generation and the image of the
// engine's register space that TDs are parsed into and generated from.
//
// A TD: a 40-byte header (44 with the header extension `TDE`), then
// register blocks up to the TD's size. A block is one header word (bits
// 0-25 the register byte address, bits 26-31 the value count minus one)
// and its values, which go to consecutive registers. TDs of one list lie
// in host-shared memory, chained through `NextPointer`/`NextSize`.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t kTdHeaderBytes = 40;
inline constexpr uint32_t kTdHeaderExtBytes = 44;
inline constexpr uint32_t kTdMaxBytes = 4096;
inline constexpr uint32_t kVektRegWords = 0xC0000;  // 3 MiB of 32-bit registers

// Register block header fields.
inline constexpr uint32_t kTdBlockAddrMask = 0x03FFFFFFu;
inline constexpr uint32_t kTdBlockCountShift = 26;
inline constexpr uint32_t kTdBlockMaxValues = 64;
inline constexpr uint32_t tdBlockHeader(uint32_t address, uint32_t values) {
    return ((values - 1) << kTdBlockCountShift) | (address & kTdBlockAddrMask);
}
inline constexpr uint32_t tdBlockIndex(uint32_t header) { return (header & kTdBlockAddrMask) >> 2; }
inline constexpr uint32_t tdBlockValues(uint32_t header) { return (header >> kTdBlockCountShift) + 1; }

union vekt_TD_HEADER_t {
    uint32_t w[11];
    struct {
        union {
            uint32_t u;
            struct {
                uint32_t TaskID : 16;
                uint32_t NetID : 8;
                uint32_t LNID : 1;
                uint32_t EON : 1;
                uint32_t : 6;
            } f;
        } Hdr0;
        union {
            uint32_t u;
            struct {
                uint32_t : 16;
                uint32_t NextSize : 8;
                uint32_t : 8;
            } f;
        } Hdr1;
        union {
            uint32_t u;
            struct {
                uint32_t EventEnables : 24;
                uint32_t : 8;
            } f;
        } Hdr2;
        union {
            uint32_t u;
            struct {
                uint32_t Exceptions : 24;
                uint32_t : 8;
            } f;
        } Hdr3;
        union {
            uint32_t u;
            struct {
                uint32_t DebugEventEnables : 24;
                uint32_t : 8;
            } f;
        } Hdr4;
        uint32_t Hdr5;
        union {
            uint32_t u;
            struct {
                uint32_t : 12;
                uint32_t TaskSwitch : 1;
                uint32_t : 3;
                uint32_t NextField : 6;
                uint32_t : 2;
                uint32_t TDE : 1;
                uint32_t : 7;
            } f;
        } Hdr6;
        uint32_t NextPointer;  // Hdr7
        union {
            uint32_t u;
            struct {
                uint32_t : 24;
                uint32_t ENE : 3;
                uint32_t : 5;
            } f;
        } Hdr8;
        uint32_t Hdr9;
        uint32_t Hdr10;  // present only with TDE
    } r;
};
static_assert(sizeof(vekt_TD_HEADER_t) == kTdHeaderExtBytes);

inline uint32_t tdHeaderBytes(const vekt_TD_HEADER_t& h) { return h.r.Hdr6.f.TDE ? kTdHeaderExtBytes : kTdHeaderBytes; }

// The flat image of the engine register space, indexed by byte address / 4.
struct VEKTRegs_t {
    uint32_t regs[kVektRegWords];
};
static_assert(sizeof(VEKTRegs_t) == 3u * 1024u * 1024u);

// Registers this firmware names.
inline constexpr uint32_t kVektRegCommonCfg = 0x00034;
inline constexpr uint32_t kCommonCfgTaskTypeShift = 4, kCommonCfgTaskTypeMask = 0x7;
inline constexpr uint32_t kCommonCfgActiveNEShift = 19, kCommonCfgActiveNEMask = 0x7;
inline constexpr uint32_t kVektRegKernelCfg = 0x0C800;
inline constexpr uint32_t kKernelCfgKeepKernel = 1u << 12;
inline constexpr uint32_t kKernelCfgUsePrevKernel = 1u << 14;

// The register blocks of a generated TD, in their order.
struct sTdBlock {
    uint32_t address;
    uint32_t values;
};
inline constexpr sTdBlock kTdGenBlocks[] = {
    {0x00000, 16}, {0x04800, 18}, {0x0C800, 5}, {0x13800, 28}, {0x17800, 7}, {0x1F800, 62}, {0x1F900, 40},
};
inline constexpr uint32_t kTdGenBlockCount = sizeof(kTdGenBlocks) / sizeof(kTdGenBlocks[0]);
inline constexpr uint32_t tdGenValueCount() {
    uint32_t n = 0;
    for (const sTdBlock& b : kTdGenBlocks) n += b.values;
    return n;
}
static_assert(tdGenValueCount() == 176);
// 772 bytes with a 40-byte header, 776 with 44.
inline constexpr uint32_t kTdGenBodyBytes = 4 * (kTdGenBlockCount + tdGenValueCount());

// Result of a checked parse (ParseTDChecked).
enum eTdParseResult : uint32_t {
    eTdParseOk = 0,
    eTdParseNoRoom = 1,      // TD shorter than its header
    eTdParseBlockCut = 2,    // a block header or its values run past the TD
    eTdParseRegOverrun = 3,  // a block's registers run past the register image
};
