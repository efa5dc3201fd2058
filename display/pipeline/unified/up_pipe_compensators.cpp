// The pipe's temperature and brightness compensators at boot, and the
// brightness level reaching the brightness compensator.
#include "display/framebuffer/colour/table_compensator.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

// The host's answer is its own business; without the link it counts as 1.
uint32_t UPPipe::host_word(uint32_t selector) {
    uint32_t answer = 1;
    if (link_is_up() && link_calls_allowed()) rpc_caller(selector, nullptr, 0, &answer, sizeof answer);
    return answer;
}

void UPPipe::init_compensators(UPIOSvcProxy* product, UPIOSvcProxy* pmu) {
    if (temperatureComp_) {
        uint32_t mode = 0;
        if (!product || !product->get_u32_property("temperature-compensation", &mode)) mode = 0;
        temperatureComp_->load(product);
        temperatureComp_->read_initial_temperature(pmu);
        if (mode == 2) temperatureComp_->set_enabled(false);
        if (!pmu) (void)host_word(fourcc("D206"));
    }
    if (brightnessComp_) {
        brightnessComp_->load(product, nullptr);
        (void)host_word(fourcc("D207"));
    }
}

// Any change of level moves the key: the table interpolates, so no smaller
// step is worth skipping.
void UPPipe::feed_brightness_compensator(uint32_t level) {
    if (!brightnessComp_ || level == brightnessCompLevel_) return;
    brightnessCompLevel_ = level;
    brightnessComp_->set_level(int32_t(level));
}

}  // namespace GLB
