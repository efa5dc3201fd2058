// The pipe operations that hand the host's requests to one block: the
// configuration block's frame pair and status word, the blend block's
// status, the timing generator's signal routing, and the subframe timing
// the microcontroller was given.
#include "display/blocks/blend/blend.h"
#include "display/blocks/config/config.h"
#include "display/blocks/vftg/vftg.h"
#include "display/platform_pipe/pipe.h"

using namespace GLB;

void UPPipeLyx_Vardon::config_get_frame_dimensions(uint32_t* width, uint32_t* height) {
    UPBlock_Config* config = config_block();
    if (!config) return;
    uint32_t w = 0, h = 0;
    config->get_timing_pair(&w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

void UPPipeLyx_Vardon::config_set_frame_dimensions(uint32_t width, uint32_t height) {
    if (UPBlock_Config* config = config_block()) config->set_timing_pair(width, height);
}

void UPPipeLyx_Vardon::config_program_frame_dimensions() {
    UPBlock_Config* config = config_block();
    if (config && stream_) config->program_timing_word(stream_);
}

uint32_t UPPipeLyx_Vardon::config_query() {
    UPBlock_Config* config = config_block();
    return config && stream_ ? config->read_status_word(stream_) : 0;
}

uint32_t UPPipeLyx_Vardon::blend_query() {
    UPBlock_Blend* blend = blend_block();
    return blend && stream_ ? blend->read_status(stream_) : 0;
}

void UPPipeLyx_Vardon::set_signal_select(uint32_t s0, uint32_t s1, uint32_t s2) {
    if (UPBlock_VFTG_v1* vftg = vftg_block()) vftg->set_signal_select(s0, s1, s2);
}

// Mode values 1 and 2 pace by the microcontroller's subframe counts, the
// others by the panel's active lines.
bool UPPipeLyx_Vardon::subframe_parameters(SubframeParameters* out) {
    if (!m3Timing_.valid) return false;
    out->duration = m3Timing_.subframeDuration;
    out->modeValue = m3Timing_.vrrKind;
    if (m3Timing_.vrrKind == 1 || m3Timing_.vrrKind == 2) {
        out->countA = m3Timing_.minSubframes;
        out->countB = m3Timing_.maxSubframes;
    } else {
        const UPBlock_VFTG_v1* vftg = vftg_block();
        out->countA = out->countB = vftg ? vftg->timings().v[0] : 0;
    }
    return true;
}
