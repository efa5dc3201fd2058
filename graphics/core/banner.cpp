// The boot banner: once per cold boot, guarded by the banner-printed word of
// the second host region, which survives firmware restarts.
#include "arch/cpu.h"
#include "graphics/core/grafel.h"
#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "startup/startup.h"

namespace {
constexpr char kCoreNames[][15] = {
    "INVALID",      "Quarro-Tyxo1", "Sendra-Tyxo2",  "Sendra-Tyxo3", "Sendra-Tyxo4",   "Sendra-Tyxo4.1", "Morsk",
    "Sendra-Tyxo5", "Pellan-Tyxo2", "Pellan2-Tyxo3", "Pellan-Tyxo4", "Pellan-Tyxo4.1", "Pellan-Tyxo5",
};
constexpr uint32_t kCoreKinds = sizeof kCoreNames / sizeof kCoreNames[0];
}  // namespace

const char* vrezCoreName() {
    uint32_t kind = _ziv_arch_cpu_kind_from_midr(ziv_cpu_sysreg_read(ZIV_SYSREG_MIDR_EL1));
    return kCoreNames[kind < kCoreKinds ? kind : 0];
}

void vrezPrintBootBanner() {
    volatile uint32_t* printed = vrezSecondField<uint32_t>(vrez_layout::kBannerPrinted);
    if (!printed || *printed) return;
    *printed = 1;
    vrezFirmwareLog("GFX %s FW %s! (%s)", vrezCoreName(), "cold booted", vrez_build.build_date);
}
