// The pipe's limits as the host's framebuffer driver learns them: the same
// widths, strides and scaling limits the swap checks enforce.
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/object/rly_containers.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/link/ap_link.h"

#include <string.h>

namespace {

struct Entry {
    const char* key;
    uint64_t value;
    uint32_t bits;
};

// Null when the dictionary or any entry could not be made.
template <size_t N>
RlyDictionary* dictionary(const Entry (&entries)[N]) {
    RlyDictionary* d = RlyDictionary::withCapacity(N);
    if (!d) return nullptr;
    for (const Entry& e : entries) {
        RlyNumber* n = RlyNumber::withNumber(e.value, e.bits);
        const bool added = n && d->setObject(e.key, strlen(e.key), n);
        if (n) n->release();
        if (!added) {
            d->release();
            return nullptr;
        }
    }
    return d;
}

// Before the link the host is not there to ask: the word stays as it was.
void rpc_word(uint32_t selector, uint32_t* word) {
    if (link_is_up() && link_calls_allowed()) rpc_caller(selector, nullptr, 0, word, sizeof *word);
}

}  // namespace

bool UPPipeLyx_Vardon::source_limits(uint32_t* maxWidth, uint32_t* maxHeight) const {
    *maxWidth = max_source_width();
    *maxHeight = 4096;
    return platform_.external;
}

// Published only when the framebuffer's own service took it: without the
// service (or with the host refusing) the later dictionaries of the chain
// would rest on one the host never saw.
bool UPPipeLyx_Vardon::publish_dictionary(const char* name, RlyDictionary* d) {
    if (!d) return false;
    GLB::UPIOSvcProxy* service = owner_ ? owner_->getGLBService() : nullptr;
    const bool published = service && service->setProperty(name, static_cast<const RlyDictionary*>(d)) == 0;
    if (!published) GLB_LOG("GLB %s: %s not published\n", "publish_caps", name);
    d->release();
    return published;
}

void UPPipeLyx_Vardon::publish_boolean(const char* name, bool value) {
    if (GLB::UPIOSvcProxy* service = owner_ ? owner_->getGLBService() : nullptr) service->setProperty(name, value);
}

void UPPipeLyx_Vardon::publish_number(const char* name, uint64_t value) {
    if (GLB::UPIOSvcProxy* service = owner_ ? owner_->getGLBService() : nullptr) service->setProperty(name, value);
}

uint8_t UPPipeLyx_Vardon::publish_caps() {
    const Entry stride[] = {{"StrideLinearHorizontal", 64, 64}, {"StrideLinearVertical", 1, 64}};
    const Entry base[] = {{"PlaneBaseAlignmentLinear", 64, 64}};
    publish_dictionary("DisplayPipeStrideRequirements", dictionary(stride));
    publish_dictionary("DisplayPipePlaneBaseAlignment", dictionary(base));
    // The clocks current before they are published.
    updateFrequencies();
    init_timing_mode_params();
    uint32_t w = 0, h = 0;
    source_limits(&w, &h);
    const Entry pixels[] = {
        {"MaxSrcRectWidth", w, 32},
        {"MaxSrcRectTotal", uint64_t(w) * 4096, 32},
        {"MaxSrcBufferWidth", 16384, 32},
        {"MaxSrcBufferHeight", 16384, 32},
        {"MaxVideoSrcDownscalingWidth", videoDownscaleWidth_, 32},
        {"VideoClock", vidClock_, 64},
        {"PixelClock", pixClock_, 64},
        {"GLBMaxCompressedSizeInBytes", 0, 32},
    };
    // Each later dictionary only once the one before it went out.
    if (publish_dictionary("GLBMaxSrcPixels", dictionary(pixels))) {
        uint32_t defaultStride = 0;
        rpc_word(GLB::fourcc("D101"), &defaultStride);
        const Entry alignment[] = {{"DefaultStride", defaultStride, 32},
                                   {"LinearX_Alignment", 64, 32},
                                   {"LinearY_Alignment", 1, 32},
                                   {"PlaneBaseAlignmentLinear", 64, 32}};
        if (publish_dictionary("DisplayPipePlaneBaseAlignment", dictionary(alignment))) {
            const Entry scaling[] = {{"RGBLayer_MinScaleFraction", 2, 32},
                                     {"RGBLayer_MaxScale", 4, 32},
                                     {"YUVLayer_MinScaleFraction", 2, 32},
                                     {"YUVLayer_MaxScale", 4, 32}};
            publish_dictionary("GLBScalingLimits", dictionary(scaling));
        }
    }
    publish_boolean("GLBSupportsYFlip", true);
    publish_boolean("GLBSupportsXFlip", true);
    publish_boolean("ALSSSupported", false);
    publish_boolean("SPLCSupported", false);
    if (GLB::UPBlock_Config* config = config_block()) config->apply_latency_flag();
    uint32_t answer = 0;
    rpc_word(GLB::fourcc("D000"), &answer);
    rpc_word(GLB::fourcc("D001"), &answer);
    return uint8_t(answer);
}
