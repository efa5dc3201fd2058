/*
 * Writes the dump header at the top of RAM and tells the host through the mailbox that it is
 * ready. The order matters: the header is mapped, filled and cleaned out of the data cache, and
 * only then is the ready register written. The interrupt callback takes the same path on the
 * host's request and then stops the firmware.
 */
#include "framework/platform/coredump.h"

#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu_glue.h"
#include "framework/platform/managers.h"
#include "ziv/abort.h"
#include "ziv/cache.h"

using namespace ruzhost;

namespace {
uint64_t sRegionBase;
constexpr uint64_t kHeader = sys_ram_size - kCoredumpHeaderBytes;

void put64(uint8_t* p, uint64_t v) { memcpy(p, &v, 8); }
void put32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
}  // namespace

void RuzCoredumpSetRegion(uint64_t base) { sRegionBase = base; }

int RuzPrepare4Coredump(int (*print)(const char*, ...), void* context, int asserted, bool ringDebug) {
    const _sMemInfo info = {eRuzMemPrivate, 1};
    // Mapped to its own address before the memset, the first access to the header.
    _ruzMMUWire(reinterpret_cast<void*>(kHeader), kHeader, kCoredumpHeaderBytes, &info);
    if (print) print("CD: Prepare4Coredump:\n");
    auto* header = reinterpret_cast<uint8_t*>(kHeader);
    memset(header, 0, kCoredumpHeaderBytes);
    // The region table at 272 lies over the frame's CPACR, FPSR, FPCR and
    // the first half of q0: those 32 bytes are kept after the frame.
    if (context) {
        memcpy(header, context, kRuzContextBytes);
        memcpy(header + kRuzFrameTailCopy, static_cast<const uint8_t*>(context) + kRuzRegionTable,
               kRuzRegionTableBytes);
    }
    // The five fields take 8 + 4 + 4 + 8 + 8 = 32 bytes, offsets 272 to 303, exactly the range
    // saved above.
    put64(header + 272, 1);
    put32(header + 280, 0);
    put32(header + 284, 3);
    // A base that is unset or not below the header becomes the header's own address, which makes
    // the region's length 0.
    const uint64_t base = sRegionBase && sRegionBase < kHeader ? sRegionBase : kHeader;
    put64(header + 288, base);
    put64(header + 296, kHeader - base);
    // Must precede the ready signal, or the host could read memory that the cache has not yet
    // written back.
    ZIV_dcache_clean_invalidate_whole();
    if (CGPIOManager::instance)
        CGPIOManager::instance->Write(kRegCoredumpReady, asserted ? (kHandshakeWord | 1u) : kHandshakeWord);
    if (ringDebug) {
        if (CChannelManager* debug = RealChannelManagerTargetGet("DEBUG")) CRealChannel::DoorBellRing(debug);
    }
    return 0;
}

int RuzCoredumpHandler(void*) {
    if (!CGPIOManager::instance || CGPIOManager::instance->Read(kRegCoredumpRequest) != kHandshakeWord) return 0;
    RuzPrepare4Coredump(nullptr, nullptr, gCLoggerAsserted, false);
    ZIV_abort("Waiting for coredump %d\n", 0);
}
