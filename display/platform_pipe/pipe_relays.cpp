// Queries of the pipe's configuration and the relays that pass a host
// setting to the block that owns it, marking it dirty; a refresh is asked
// only where the setting needs a swap at once.
#include <math.h>

#include "display/blocks/base/up_block.h"
#include "display/blocks/cm/colour_manager.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "ziv/ktr.h"

using namespace GLB;

uint32_t UPPipeLyx_Vardon::set_pcc_exclusive(uint32_t v) {
    pipe_relays::Relays& r = relays_;
    r.pccValue = r.cmMode1 ? v : 0;
    r.cmValue = r.prcValue = r.cmMode1 ? 0 : v;
    r.cmDirty |= 1u << 2;
    return kSuccess;
}

// The colour manager's float is its contrast (the default gamma curve's
// clip); the panel-response block has no operation for it, so the pipe
// keeps its share.
void UPPipeLyx_Vardon::set_host_float(float v) {
    relays_.prcFloat = v;
    if (UPBlock_ColorManager_v4* cm = colour_manager()) cm->set_contrast(v);
}

uint32_t UPPipeLyx_Vardon::set_cm_mode_a(uint32_t v) {
    relays_.cmModeA = v;
    relays_.cmDirty |= 0x3;
    return kSuccess;
}

uint32_t UPPipeLyx_Vardon::set_cm_mode1(uint32_t v) {
    relays_.cmMode = v;
    relays_.cmDirty |= 1u << 8;
    relays_.cmMode1 = v == 1;
    return kSuccess;
}

uint32_t UPPipeLyx_Vardon::set_pcc_and_vftg(uint32_t v) {
    relays_.pccSetting = v;
    relays_.vftgValue = v;
    relays_.vftgDirty |= 1u << 7;
    // The timing generator takes the setting at a swap: one now.
    if (owner_) owner_->request_refresh();
    return kSuccess;
}

uint32_t UPPipeLyx_Vardon::set_pcc_value(uint32_t v) {
    relays_.pccValue = v;
    return kSuccess;
}

uint32_t UPPipeLyx_Vardon::pcc_commit() {
    relays_.cmDirty |= 1u << 2;
    ++relays_.pccCommits;
    return kSuccess;
}

// The share of the frame still to come, in percent; a host value outside
// [0, 1] is clamped rather than wrapped.
void UPPipeLyx_Vardon::set_stage_value(double x) {
    const double percent = floor((1.0 - x) * 100.0);
    relays_.stageValue = percent > 0 && percent <= 100 ? uint32_t(percent) : percent > 100 ? 100 : 0;
}

// Kinds 0-2 the generic pipes (by index), 3 the blender, 4 the colour
// manager, 5 the configuration block; each answers its status word.
uint32_t UPPipeLyx_Vardon::query_block_value(uint32_t kind, uint32_t index) {
    UPBlock* b = nullptr;
    if (kind <= 2) b = index < 2 ? slots_[kGenPipe0 + index] : nullptr;
    else if (kind == 3) b = slots_[kBlendSlot];
    else if (kind == 4) b = slots_[kColorManager];
    else if (kind == 5) b = slots_[kConfig];
    return b && stream_ ? b->read_status(stream_) : 0;
}

uint32_t UPPipeLyx_Vardon::gp0_capture_count(uint32_t* out) const {
    if (out) *out = 3;
    return kSuccess;
}

uint32_t UPPipeLyx_Vardon::te_query(uint32_t x) {
    _ziv_ktr_record(0x31800208, 3, 1, x, teExpected_ ? 1u : 0xFFFFFFFFu);
    return kAbsent;
}
