// The TD format of this engine generation: parse, check and generate.
// A TD comes from the host: every block is checked against the TD's size
// and the register image before a register is written.
#include <string.h>

#include "neural/drivers/td_drv.h"
#include "ziv/cache.h"

namespace vekt_td {

namespace {

uint32_t loadWord(const uint8_t* p) {
    uint32_t w;
    memcpy(&w, p, sizeof w);
    return w;
}

// Reads a full fixed header, so the caller must have checked the size first.
bool hasExtension(const uint8_t* td) {
    vekt_TD_HEADER_t h;
    memcpy(&h, td, kTdHeaderBytes);
    return h.r.Hdr6.f.TDE != 0;
}

// Visits blocks in TD order and stops at the first bad one, by which time `visit` has already run
// for those before it.
template <typename Visit>
eTdParseResult walkBlocks(const uint8_t* td, unsigned long tdSize, Visit visit) {
    if (tdSize < kTdHeaderBytes) return eTdParseNoRoom;
    const unsigned long start = hasExtension(td) ? kTdHeaderExtBytes : kTdHeaderBytes;
    if (tdSize < start) return eTdParseNoRoom;
    for (unsigned long pos = start; pos < tdSize;) {
        // One to three bytes left over count as a cut block: a 42-byte TD leaves 2 after its
        // header.
        if (tdSize - pos < 4) return eTdParseBlockCut;
        const uint32_t header = loadWord(td + pos);
        const uint32_t values = tdBlockValues(header);
        // The check above keeps the subtraction from wrapping. With 52 bytes and a block of three
        // values at 40, (52 - 40 - 4) / 4 = 2, so it is refused.
        if ((tdSize - pos - 4) / 4 < values) return eTdParseBlockCut;
        // A block may end exactly at the image's end: index 0xBFFFF with one value passes, with
        // two it does not.
        if (tdBlockIndex(header) + values > kVektRegWords) return eTdParseRegOverrun;
        visit(static_cast<uint32_t>(pos), header, td + pos + 4);
        pos += 4ul * (values + 1);
    }
    return eTdParseOk;
}

}  // namespace

eTdParseResult CheckTD(const void* td, unsigned long tdSize) {
    return walkBlocks(static_cast<const uint8_t*>(td), tdSize, [](uint32_t, uint32_t, const uint8_t*) {});
}

eTdParseResult ParseTD(const void* td, unsigned long tdSize, VEKTRegs_t* regs, vekt_TD_HEADER_t* header,
                       void (*onBlock)(void*, uint32_t, uint32_t), void* context) {
    const auto* bytes = static_cast<const uint8_t*>(td);
    // Without an extension, Hdr10 therefore reads 0.
    memset(header, 0, sizeof *header);
    if (tdSize < kTdHeaderBytes) return eTdParseNoRoom;
    memcpy(header, bytes, kTdHeaderBytes);
    if (header->r.Hdr6.f.TDE) {
        if (tdSize < kTdHeaderExtBytes) return eTdParseNoRoom;
        header->r.Hdr10 = loadWord(bytes + kTdHeaderBytes);
    }
    // A full pass before the first write: with a single pass, the blocks ahead of a bad one would
    // already be in the register image.
    if (const eTdParseResult r = CheckTD(td, tdSize); r != eTdParseOk) return r;
    return walkBlocks(bytes, tdSize, [&](uint32_t pos, uint32_t blockHeader, const uint8_t* values) {
        if (onBlock) onBlock(context, pos, blockHeader);
        // When two blocks name the same register, the later one wins.
        memcpy(&regs->regs[tdBlockIndex(blockHeader)], values, 4ul * tdBlockValues(blockHeader));
    });
}

// On 0, `len` keeps its value, but `dst` may already hold the header and some blocks.
uint32_t GenerateTD(void* dst, unsigned long& len, const VEKTRegs_t* regs, const vekt_TD_HEADER_t* header) {
    auto* out = static_cast<uint8_t*>(dst);
    const unsigned long room = len;
    const unsigned long headerBytes = tdHeaderBytes(*header);
    if (room < headerBytes) return 0;
    memcpy(out, header, headerBytes);
    unsigned long pos = headerBytes;
    for (const sTdBlock& block : kTdGenBlocks) {
        // `pos` never exceeds `room` here, so the unsigned subtraction cannot wrap.
        if (room - pos < 4) return 0;
        const uint32_t blockHeader = tdBlockHeader(block.address, block.values);
        memcpy(out + pos, &blockHeader, 4);
        pos += 4;
        if (room - pos < 4ul * block.values) return 0;
        memcpy(out + pos, &regs->regs[block.address >> 2], 4ul * block.values);
        pos += 4ul * block.values;
    }
    len = pos;
    ZIV_cache_clean(out, pos);
    return 1;
}

}  // namespace vekt_td
