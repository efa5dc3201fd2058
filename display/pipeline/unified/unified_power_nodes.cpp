// The display's power-manager nodes, named by the display service's boot
// properties: a split display lists them ("power-gates-disp0", its length
// in "power-gates-len-disp0"); any other display names one ("power-gates").
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/pipeline/service/display_service.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/runtime/platform/pmgr_service.h"
#include "ziv/ktr.h"

namespace GLB {

namespace {

constexpr uint32_t kNodeOn = 15, kNodeOff = 0;
constexpr size_t kNameBytes = 32;

PMGRService* power_manager() {
    CorvaneLyxDisplayService* service = CorvaneLyxDisplayService::service();
    auto* pmgr = service ? qumb_cast<PMGRService>(service->powerManager()) : nullptr;
    if (!pmgr) GLB_LOG("GLB: PMGR Service not matched - cannot control power from Lyx!\n");
    return pmgr;
}

}  // namespace

uint32_t UnifiedPipeline::power_nodes(uint32_t* nodes) const {
    uint32_t split = 0;
    if (!getPropertyU32Array("power-node-split", 1, &split, nullptr) || !split) {
        // This board's chip names a single node: one word.
        if (getPropertyU32Array("power-gates", 1, nodes, nullptr)) return 1;
        GLB_LOG("GLB: power-gates EDT entry missing - cannot control power from Lyx!\n");
        return 0;
    }
    char list[kNameBytes], length[kNameBytes];
    powerGateName(0, external_, 0, list, sizeof list);
    powerGateName(1, external_, 0, length, sizeof length);
    uint32_t count = 0, read = 0;
    if (!getPropertyU32Array(length, 1, &count, nullptr)) {
        GLB_LOG("GLB: %s EDT entry missing - cannot control power from Lyx!\n", length);
        return 0;
    }
    if (count == 0) {
        GLB_LOG("GLB: 0 nodes found for %s\n", list);
        return 0;
    }
    // One word more than the count shows a list longer than its length says.
    if (count > kMaxPowerNodes || !getPropertyU32Array(list, count + 1, nodes, &read) || read != count) {
        GLB_LOG("GLB: %s EDT entry missing / node_count mismatch - cannot control power from Lyx!\n", list);
        return 0;
    }
    return count;
}

bool UnifiedPipeline::query_enabled_at_boot() const {
    PMGRService* pmgr = power_manager();
    uint32_t nodes[kMaxPowerNodes + 1] = {}, mode = 0;
    if (!pmgr || !power_nodes(nodes)) return false;
    return pmgr->pmgrGetPowerState(nodes[0], &mode) == 0 && mode == kNodeOn;
}

bool UnifiedPipeline::switch_power_nodes(bool on) {
    PMGRService* pmgr = power_manager();
    uint32_t nodes[kMaxPowerNodes + 1] = {};
    uint32_t count = pmgr ? power_nodes(nodes) : 0;
    const uint32_t state = on ? kNodeOn : kNodeOff;
    for (uint32_t i = 0; i < count; ++i)
        if (pmgr->pmgrSetPowerState(nodes[i], state) != 0) {
            GLB_LOG("GLB: Error setting PS to %d for node 0x%x!\n", int(state), nodes[i]);
            return false;
        }
    return count != 0;
}

void UnifiedPipeline::set_display_power(bool on) {
    if (powerNodesOn_ == on) return;
    powerNodesOn_ = on;
    if (!on) _ziv_ktr_record(0x31800352, 0);
    // A failure leaves the display to its provider's own power calls, which
    // this board's provider does not offer: the sequence goes on.
    switch_power_nodes(on);
    if (!on) flashState_ = 0;
    else _ziv_ktr_record(0x31800351, 0);
}

}  // namespace GLB
