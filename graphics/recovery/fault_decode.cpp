// A GPU fault's decode: a unit fault names its data master through 0x11108;
// a translation fault names a requestor and a context in 0x17030, and the
// requestor table says which data masters' slots may hold that context.
#include <string.h>

#include "graphics/datamasters/slot_tables.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/recovery/recovery.h"

namespace {

constexpr uint32_t kAll = 1, kVertex = 2, kPixel = 4, kCompute = 8;
// Both tables are indexed by data master number: 0 vertex, 1 pixel, 2 compute, the same numbers
// the last search call below picks.
constexpr uint32_t kSelect[3] = {0x100e8, 0x100e0, 0x100f0};
constexpr uint32_t kContext[3] = {0x10208, 0x10210, 0x10200};
constexpr uint32_t kUnitFault = 0x11108, kMmuFault = 0x17030;
// Indexed by the three-bit unit code: codes 0 to 2 are pixel, 3 and 4 vertex, 5 to 7 compute.
constexpr uint32_t kUnitDataMaster[8] = {1, 1, 1, 0, 0, 2, 2, 2};
constexpr uint32_t kFaultReportMode = 0x794;  // hardware-configuration word (our layout): 2 reports unit faults

struct Range {
    uint32_t first, last, value;
};
// The ranges are inclusive and follow one another without a gap from 160 to 255, the end of the
// eight-bit requestor field.
constexpr Range kHigh[] = {
    {160, 160, 0},        {161, 161, kAll},     {162, 164, kCompute}, {165, 166, kPixel}, {167, 170, kVertex},
    {171, 174, kAll},     {175, 175, 0},        {176, 184, kAll},     {185, 223, 0},      {224, 224, kAll},
    {225, 229, kVertex},  {230, 235, kCompute}, {236, 237, kPixel},   {238, 240, kAll},   {241, 245, kVertex},
    {246, 251, kCompute}, {252, 253, kPixel},   {254, 255, kAll},
};

// Each probe writes the select register and leaves it on the last slot tried, so a caller that
// needs the old selection must save and restore it. The first active slot with a matching context
// wins.
bool search(uint32_t dm, uint32_t context) {
    for (uint32_t s = 0; s < kSlotsOf[dm]; ++s) {
        if (!vrezSlotActive(dm, s)) continue;
        vrezGpuWrite32(kSelect[dm], s);
        if (((vrezGpuRead32(kContext[dm]) >> 8) & 0x3f) != context) continue;
        vrez_recovery.candidate = {1, context, 1, s, dm, 0};
        return true;
    }
    return false;
}

}  // namespace

uint32_t vrezFaultRequestor(uint32_t r) {
    if (r < 160) {
        // Below 160 the pattern repeats every 16 requestors: 154 % 16 is 10, a pixel requestor,
        // and 31 % 16 is 15, which names none.
        uint32_t k = r % 16;
        if (k == 0 || k == 1 || k == 3 || k == 4) return kAll;
        if (k == 2) return kPixel;
        if (k >= 5 && k <= 9) return kVertex;
        if (k >= 10 && k <= 14) return kPixel;
        return 0;
    }
    for (const Range& g : kHigh)
        if (r >= g.first && r <= g.last) return g.value;
    return 0;
}

void vrezFaultDecode(uint64_t status) {
    uint32_t mode = 0;
    if (vrez_host.hwconfig) memcpy(&mode, vrez_host.hwconfig + kFaultReportMode, 4);
    if ((status & kFaultUnit) && mode == 2) {
        vrez_recovery.candidate = {};
        uint32_t v = vrezGpuRead32(kUnitFault);
        // The unit names its data master, not a slot.
        if (v & 1) vrez_recovery.candidate = {1, 0, 0, 0, kUnitDataMaster[(v >> 2) & 7], 0};
    }
    // A status with no fault bits ends here with the candidate untouched, so a hang keeps the slot
    // the judgement chose. With both bits set, the translation fault's result replaces the unit's.
    if (!(status & kFaultMmu)) return;
    vrez_recovery.candidate = {};
    uint32_t v = vrezGpuRead32(kMmuFault);
    if (!(v & 1)) return;
    // For example 0x134401 has its valid bit set and yields requestor 162 and context 9, which
    // leads to a search of the compute slots.
    uint32_t requestor = (v >> 9) & 0xff, context = (v >> 17) & 0x3f;
    uint32_t where = vrezFaultRequestor(requestor);
    if (!where) {
        ++vrez_recovery.unexpected_requestors;
        vrezFirmwareLog("Unexpected page fault requestor (%u)", context);
        return;
    }
    if (where == kAll) {
        for (uint32_t dm = 0; dm < 3; ++dm)
            if (search(dm, context)) return;
        return;
    }
    search(where == kVertex ? 0 : where == kPixel ? 1 : 2, context);
}
