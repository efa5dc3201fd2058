// Synthetic host-shared ranges wired and translated: the region wired as a
// base region (both windows), a buffer inside it only counted, the data
// written through one window read through the other. The video-encoder
// build has no wiring operations: its CMMU wires nothing and the glue is
// shown on its own.
#include <string.h>

#include "checks.h"
#include "framework/config/build.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "framework/mmu/mmu_glue.h"
#include "platform.h"
#include "ziv/vm.h"

namespace fwtest {

namespace {

bool translatesTo(uint64_t virt, uint64_t phys) {
    uint64_t out = 0;
    return ZIV_vm_virt_to_phys(virt, &out) == ZIV_ST_OK && out == phys;
}

void windowsAgree(uint64_t offset) {
    auto* own = reinterpret_cast<volatile uint32_t*>(kSharedPhys + offset);
    auto* alias = reinterpret_cast<volatile uint32_t*>((kSharedPhys + offset) | kRuzSharedAliasBit);
    *alias = 0x5EED0000u | static_cast<uint32_t>(offset & 0xFFFF);
    expect(*own == *alias, "both windows show the same memory");
}

void wiredByCmmu(CMMU& mmu) {
    const void* region = reinterpret_cast<const void*>(kSharedPhys);
    ziv_status_t st = mmu.WireShared(region, kSharedBytes, kMmuBaseRegion, 0x11B, true);
    const bool own = translatesTo(kSharedPhys + 0x1234, kSharedPhys + 0x1234);
    const bool alias = translatesTo((kSharedPhys + 0x1234) | kRuzSharedAliasBit, kSharedPhys + 0x1234);
    say("fw: mmu: shared region 0x%llx+0x%llx wired 0x%x, own window %s, alias window %s",
        static_cast<unsigned long long>(kSharedPhys), static_cast<unsigned long long>(kSharedBytes), st,
        own ? "translated" : "unmapped", alias ? "translated" : "unmapped");
    expect(st == ZIV_ST_OK && own && alias, "the region is mapped at both addresses");
    windowsAgree(0x1234);

    // A 100-byte buffer that starts 16 bytes before a page boundary, inside
    // the region: counted as the region's child, nothing mapped.
    const void* buffer = reinterpret_cast<const void*>(kSharedPhys + 3 * CMMU::wiringPageSize - 16);
    st = mmu.WireShared(buffer, 100, 0, 0, false);
    void* start = nullptr;
    int length = 0;
    const int wired = mmu.IfWired(buffer, 100, &start, &length);
    const CMMULogger& log = *mmu.GetLoggerInstance();
    say("fw: mmu: buffer inside the region wired 0x%x, covered %s, region children %zu", st,
        wired > 0 ? "by one range" : "by none", log.Entry(0).children);
    expect(st == ZIV_ST_OK && wired > 0 && log.Entry(0).children == 1 && log.Entry(1).parent == 0,
           "the buffer is the region's child");
    st = mmu.UnwireShared(buffer, 100, 0, 0);
    const bool kept = translatesTo(reinterpret_cast<uint64_t>(buffer), reinterpret_cast<uint64_t>(buffer));
    say("fw: mmu: buffer unwired 0x%x, its pages %s, region children %zu", st, kept ? "still mapped" : "unmapped",
        log.Entry(0).children);
    expect(st == ZIV_ST_OK && kept && log.Entry(0).children == 0, "unwiring the child keeps the region's pages");
    mmu.Info(&CLogger::Print);
}

void wiredByGlue(CMMU& mmu) {
    const void* region = reinterpret_cast<const void*>(kSharedPhys);
    ziv_status_t st = mmu.WireShared(region, kSharedBytes, kMmuBaseRegion, 0, true);
    say("fw: mmu: CMMU wires nothing in this build (0x%x, %s)", st,
        translatesTo(kSharedPhys, kSharedPhys) ? "mapped" : "unmapped");
    expect(st == ZIV_ST_OK && !translatesTo(kSharedPhys, kSharedPhys), "no wiring operations in this build");
    const _sMemInfo shared = {eRuzMemHostShared, 1}, sharedUncached = {eRuzMemHostShared, 0};
    const size_t page = _ruzMMUGetPageSize();
    st = _ruzMMUWire(reinterpret_cast<void*>(kSharedPhys), kSharedPhys, page, &shared);
    ziv_status_t st2 =
        _ruzMMUWire(reinterpret_cast<void*>(kSharedPhys | kRuzSharedAliasBit), kSharedPhys, page, &sharedUncached);
    say("fw: mmu: glue wired one page 0x%x/0x%x, own window %s, alias window %s", st, st2,
        translatesTo(kSharedPhys + 8, kSharedPhys + 8) ? "translated" : "unmapped",
        translatesTo((kSharedPhys + 8) | kRuzSharedAliasBit, kSharedPhys + 8) ? "translated" : "unmapped");
    expect(st == ZIV_ST_OK && st2 == ZIV_ST_OK, "the glue maps both windows");
    windowsAgree(8);
    mmu.Info(&CLogger::Print);
}

}  // namespace

void checkMmu() {
    sys_shared_base = kSharedPhys;
    sys_shared_size = kSharedBytes;
    CMMU& mmu = *CMMU::instance;
    const _sMemInfo shared = {eRuzMemHostShared, 1};
    const ziv_status_t unaligned = _ruzMMUWire(reinterpret_cast<void*>(kSharedPhys), kSharedPhys, 100, &shared);
    const ziv_status_t unwire = _ruzMMUUnwire(reinterpret_cast<void*>(kSharedPhys), _ruzMMUGetPageSize(), &shared);
    say("fw: mmu: a length that is no page multiple 0x%x, unwiring host-shared memory 0x%x", unaligned, unwire);
    expect(unaligned == ZIV_ST_INVALID_PARAMETER && unwire == ZIV_ST_INVALID_PARAMETER,
           "odd lengths and host-shared unwiring are refused");
    if (kRuzBuild.mmuWiring) wiredByCmmu(mmu);
    else wiredByGlue(mmu);
}

}  // namespace fwtest
