/*
 * Checks its arguments by assertion, then leaves parsing and generation of task descriptors (TDs)
 * to the vekt_td functions; header updates and network id stamps are made here, directly on the
 * TD's bytes. Code that changes a TD ends with a cache clean over the bytes concerned, so memory
 * holds the new contents. The constructor publishes the object in pInstance and the destructor
 * withdraws it, so a second driver passes the assertion only after the first is deleted.
 */
#include "neural/drivers/td_drv.h"

#include <string.h>

#include "camera/foundation/device/device_assert.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

CTrevTDDrv* CTrevTDDrv::pInstance = nullptr;

namespace {

constexpr int kMaxNid = 0x100;

const char* parseRefusal(eTdParseResult r) {
    switch (r) {
        case eTdParseBlockCut: return "a register block runs past the TD";
        case eTdParseRegOverrun: return "a register block runs past the register image";
        default: return "the TD is shorter than its header";
    }
}

struct sVerboseParse {
    const uint8_t* td;
    unsigned long tdSize;
    bool verbose;
};

// Runs from vekt_td::ParseTD once the whole TD has passed CheckTD, which is why the values after
// `position` are read with no bounds check here.
void logBlock(void* context, uint32_t position, uint32_t blockHeader) {
    const auto* p = static_cast<const sVerboseParse*>(context);
    if (p->verbose) CLogger::Log("td size %zu while usedSize %d\n", static_cast<size_t>(p->tdSize), position);
    // Logged with verbose off too. This is the raw count field, one less than the number of
    // values: a block of two values logs 1.
    CLogger::Log("regCount %d\n", blockHeader >> kTdBlockCountShift);
    if (!p->verbose) return;
    const uint32_t base = blockHeader & kTdBlockAddrMask & ~3u;
    for (uint32_t i = 0; i < tdBlockValues(blockHeader); ++i) {
        uint32_t value;
        memcpy(&value, p->td + position + 4 + 4 * i, 4);
        CLogger::Log("reg addr 0x%x with value 0x%x\n", base + 4 * i, value);
    }
}

}  // namespace

CTrevTDDrv::CTrevTDDrv(const char* name, CObject* parent, void* registerBase)
    : CDeviceDriver(name, parent, registerBase) {
    DEVICE_ASSERT(pInstance == nullptr);
    pInstance = this;
}

CTrevTDDrv::~CTrevTDDrv() {
    if (pInstance == this) pInstance = nullptr;
}

uint32_t CTrevTDDrv::AssignNID(void* td, unsigned long tdSize, unsigned nid) {
    DEVICE_ASSERT(td != nullptr);
    DEVICE_ASSERT(tdSize >= kTdHeaderBytes);
    DEVICE_ASSERT_TEXT(nid && nid < kMaxNid, "nid && nid < 0x100");
    // Byte 2 holds those bits in little-endian order, so the neighbouring fields stay: 0xFFFF00FF
    // stamped with 1 becomes 0xFF0100FF.
    static_cast<uint8_t*>(td)[2] = static_cast<uint8_t>(nid);  // Hdr0 bits 16-23
    ZIV_cache_clean(td, tdSize);
    return 1;
}

uint32_t CTrevTDDrv::GetNID(const void* td, unsigned long tdSize) {
    DEVICE_ASSERT(td != nullptr);
    DEVICE_ASSERT(tdSize >= kTdHeaderBytes);
    vekt_TD_HEADER_t h;
    // Copies the fixed header only; the extension word of `h` is not filled and must not be used.
    memcpy(&h, td, kTdHeaderBytes);
    DEVICE_ASSERT_TEXT(h.r.Hdr0.f.NetID != 0, "ptd->r.Hdr0.f.NetID");
    return h.r.Hdr0.f.NetID;
}

void CTrevTDDrvRidez::PrintTD(const vekt_TD_HEADER_t*, const VEKTRegs_t* regs, const char*) {
    DEVICE_ASSERT(regs != nullptr);
}

uint32_t CTrevTDDrvRidez::ParseTD(const void* td, unsigned long tdSize, VEKTRegs_t* regs, vekt_TD_HEADER_t* header,
                                  bool verbose) {
    DEVICE_ASSERT(header != nullptr);
    DEVICE_ASSERT(td != nullptr);
    DEVICE_ASSERT(regs != nullptr);
    DEVICE_ASSERT(tdSize >= kTdHeaderBytes);
    sVerboseParse context{static_cast<const uint8_t*>(td), tdSize, verbose};
    const eTdParseResult r = vekt_td::ParseTD(td, tdSize, regs, header, &logBlock, &context);
    // The size was already checked against the fixed header, so this catches a TD with TDE set and
    // only 40 to 43 bytes, too short for its extension word.
    DEVICE_ASSERT_TEXT(r != eTdParseNoRoom, "tdSize >= sizeof(vekt_TD_HEADER_t)");
    if (r == eTdParseOk) return 1;
    if (DbgLevel() >= kDbgLevelError)
        RUZ_ERR(__FILE_NAME__, "TD of %zu bytes refused: %s", static_cast<size_t>(tdSize), parseRefusal(r));
    return 0;
}

uint32_t CTrevTDDrvRidez::UpdateTDHdr(void* td, unsigned long len, const vekt_TD_HEADER_t* header, bool trace) {
    DEVICE_ASSERT(td != nullptr);
    DEVICE_ASSERT(header != nullptr);
    const unsigned long headerBytes = tdHeaderBytes(*header);
    // Comes before the copy below, which reads a full fixed header from `td`.
    if (len < headerBytes) return 0;
    vekt_TD_HEADER_t current;
    memcpy(&current, td, kTdHeaderBytes);
    // TDE decides whether blocks start at byte 40 or 44. Changing it here would overwrite the
    // first block's header or leave the old extension word to be taken for a block.
    DEVICE_ASSERT_TEXT(current.r.Hdr6.f.TDE == header->r.Hdr6.f.TDE, "pCurTd->r.Hdr6.f.TDE == pInTd->r.Hdr6.f.TDE");
    memcpy(td, header, headerBytes);
    ZIV_cache_clean(td, headerBytes);
    // PrintTD prints nothing in this build and asks for a register image,
    // which a header update has none of: the trace flag shows nothing.
    (void)trace;
    return 1;
}

uint32_t CTrevTDDrvRidez::GenerateTD(void* dst, unsigned long& len, const VEKTRegs_t* regs,
                                     const vekt_TD_HEADER_t* header) {
    DEVICE_ASSERT(dst != nullptr);
    DEVICE_ASSERT(regs != nullptr);
    DEVICE_ASSERT(header != nullptr);
    return vekt_td::GenerateTD(dst, len, regs, header);
}

void CTrevTDDrvRidez::Get_TD_Next_address_size(const void* td, unsigned, unsigned& next, unsigned& nextSize,
                                               unsigned& field) {
    DEVICE_ASSERT(td != nullptr);
    vekt_TD_HEADER_t h;
    memcpy(&h, td, kTdHeaderBytes);
    next = h.r.NextPointer;
    // The raw field, in words less one: a next TD of 512 bytes gives 127.
    nextSize = h.r.Hdr1.f.NextSize;
    field = h.r.Hdr6.f.NextField;
}

// The caller owns the object; deleting it frees pInstance for another.
CTrevTDDrv* createCTrevTDDrv(const char* name, CObject* parent, void* registerBase) {
    return new CTrevTDDrvRidez(name, parent, registerBase);
}
