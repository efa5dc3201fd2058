#include "graphics/hw/pio_poll.h"

#include "graphics/core/state.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "ziv/abort.h"

void vrezPIOPoll(uint32_t window, uint32_t offset, uint32_t expected, uint32_t mask, uint32_t budget_us,
                 const char* name) {
    const char* from = name ? " from " : "";
    const char* who = name ? name : "";
    uint64_t start = vrezTicks();
    uint64_t deadline = start + uint64_t(budget_us) * kVrezTicksPerUs;
    if ((vrezRead32(window, offset) & mask) == expected) return;
    for (;;) {
        uint64_t now = vrezTicks();
        if (now <= deadline) {
            if ((vrezRead32(window, offset) & mask) == expected) return;
            continue;
        }
        uint32_t elapsed = uint32_t(now - start) / kVrezTicksPerUs;
        uint32_t got = vrezRead32(window, offset);
        if (vrez_host.poll_fatal)
            ZIV_abort("PIO poll%s%s timeout after %uus [type:%d reg:0x%x expected:0x%x got:0x%x max:%uus]", from, who,
                      elapsed, int(window), offset, expected, got, budget_us);
        vrezFirmwareLog(
            "ERROR: PIO poll%s%s timeout after %uus [type:%d reg:0x%x expected:0x%x got:0x%x max:%uus], continue wait",
            from, who, elapsed, int(window), offset, expected, got, budget_us);
        break;
    }
    while ((vrezRead32(window, offset) & mask) != expected)
        if (vrez.recovery_in_progress) return;
    uint32_t elapsed = uint32_t(vrezTicks() - start) / kVrezTicksPerUs;
    vrezFirmwareLog("PIO poll%s%s finally succeeded after %uus [type:%d reg:0x%x value:0x%x max:%uus]", from, who,
                    elapsed, int(window), offset, expected, budget_us);
}
