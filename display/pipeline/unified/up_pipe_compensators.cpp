// The pipe's temperature, 2D temperature and brightness compensators at
// boot, and the brightness level reaching the brightness compensator.
#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/pipeline/proxy/svc_proxy.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/runtime/link/ap_link.h"

namespace GLB {

namespace {
// "temperature-compensation": the 2D map in place of the panel's temperature.
constexpr uint32_t kTemperatureMap = 2;
}  // namespace

// The host's answer is its own business; without the link it counts as 1.
uint32_t UPPipe::host_word(uint32_t selector) {
    uint32_t answer = 1;
    if (link_is_up() && link_calls_allowed()) rpc_caller(selector, nullptr, 0, &answer, sizeof answer);
    return answer;
}

void UPPipe::init_compensators(UPIOSvcProxy* product, UPIOSvcProxy* pmu) {
    if (temperatureComp_ || temperature2D_) {
        uint32_t mode = 0;
        if (!product || !product->get_u32_property("temperature-compensation", &mode)) mode = 0;
        if (temperatureComp_) {
            temperatureComp_->load(product);
            temperatureComp_->read_initial_temperature(pmu);
            if (mode == kTemperatureMap) temperatureComp_->set_enabled(false);
        }
        if (temperature2D_) {
            temperature2D_->load(product);
            temperature2D_->read_initial_temperature(pmu);
            temperature2D_->set_enabled(has_2d_temp_map() || mode == kTemperatureMap);
        }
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
