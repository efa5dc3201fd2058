// The internal pipe's panel temperature: the temperature, 2D temperature
// (the second table) and brightness compensators made with the blocks, the
// temperature monitor that feeds the first two from the SMC's sensors, and
// the sensor grid it gets on a panel with a 2D backlight.
#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/colour/temp_monitor.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/platform_pipe/pipe.h"
#include "display/runtime/platform/qumb_smc_service.h"

namespace pipe_temperature {

namespace {

// Owns the compensators and the monitor that feeds two of them, and places the sensors on the
// panel in pixels. create_compensators makes and registers the set, and init_temperature_monitor
// then connects the monitor, gives it the grid if there is a 2D backlight and starts its readings.
// The monitor reads through read_smc_temperature, with the pipe as its context.
// release_compensators undoes it all.
constexpr float kPixelsPerMm = 10.393701f;
constexpr float kStepMm = 1.539394f;
constexpr unsigned kSensorPositions = 5, kEdge = 5;
// From the panel's centre.
constexpr float kColumnsMm[kSensorPositions] = {-122.9f, -61.45f, 0.0f, 61.45f, 122.9f};
constexpr float kRowsMm[kSensorPositions] = {-89.8f, -44.9f, 0.0f, 44.9f, 89.8f};

// Converts millimetres from the centre to pixels from the edge. Entries 0 to 4 are the sensors,
// entry 5 is the panel's far edge and the rest step beyond it by about 16 pixels. For a size of
// 2000, the sensor at 0 mm lands on 1000 and entry 5 on about 2000.
void axis(uint32_t size, const float sensorsMm[kSensorPositions], int32_t out[kAxis]) {
    float mm[kAxis];
    for (unsigned i = 0; i < kSensorPositions; ++i) mm[i] = sensorsMm[i];
    mm[kEdge] = float(size) / kPixelsPerMm / 2;
    for (unsigned k = 1; kEdge + k < kAxis; ++k) mm[kEdge + k] = mm[kEdge] + float(k) * kStepMm;
    const float centre = float(size / 2);
    for (unsigned i = 0; i < kAxis; ++i) {
        const float px = mm[i] * kPixelsPerMm + centre;
        // Drops the fraction and clamps at 0: on a size of 2000 the sensor at -122.9 mm works out
        // at 1000 - 1277 and becomes 0.
        out[i] = px > 0 ? int32_t(uint32_t(px)) : 0;
    }
}

}  // namespace

void sensor_grid(uint32_t width, uint32_t height, int32_t x[kAxis], int32_t y[kAxis]) {
    axis(width, kColumnsMm, x);
    axis(height, kRowsMm, y);
}

}  // namespace pipe_temperature

namespace {
constexpr float kReadingIntervalSeconds = 30.0f;
}  // namespace

void UPPipeLyx_Vardon::create_compensators() {
    // One pointer stands for the whole set, since the four objects are made and deleted together.
    if (temperatureComp_) return;
    GLB::MatrixHandler* provider = matrixHandlers_[0];
    temperatureComp_ = new GLB::TemperatureCompensator(provider);
    compensator2D_ = new GLB::TemperatureCompensator2D(provider);
    // The callback holds the pipe as a plain pointer, so this object must not outlive the pipe.
    brightnessComp_ = new GLB::BacklightCompensator(
        provider, [](void* pipe) { static_cast<UPPipeLyx_Vardon*>(pipe)->mark_brightness_dirty(); }, this);
    temperatureMonitor_ = new GLB::TempMonitorHandler(read_smc_temperature, this);
    set_compensators(temperatureComp_, brightnessComp_);
    set_2d_compensator(compensator2D_);
    set_temperature_monitor(temperatureMonitor_);
}

// The objects are withdrawn from their users before anything is deleted, and the monitor goes
// before the compensators it was given. Deleting null does nothing, so this also works when none
// were made.
void UPPipeLyx_Vardon::release_compensators() {
    set_compensators(nullptr, nullptr);
    set_2d_compensator(nullptr);
    set_temperature_monitor(nullptr);
    delete temperatureMonitor_;
    delete compensator2D_;
    delete temperatureComp_;
    delete brightnessComp_;
    temperatureMonitor_ = nullptr;
    compensator2D_ = nullptr;
    temperatureComp_ = nullptr;
    brightnessComp_ = nullptr;
}

// Having no monitor counts as success; false means that the monitor's own init failed.
bool UPPipeLyx_Vardon::init_temperature_monitor() {
    if (!temperatureMonitor_) return true;
    if (!temperatureMonitor_->init(this, compensator2D_, temperatureComp_)) {
        GLB_LOG("GLB %s: TempMonitorHandler init failed\n", "did_boot");
        return false;
    }
    if (has_2d_backlight_alt()) {
        uint32_t w = owner_ ? owner_->display_width() : 0, h = owner_ ? owner_->display_height() : 0;
        if (!w || !h) active_size(&w, &h);
        int32_t x[pipe_temperature::kAxis], y[pipe_temperature::kAxis];
        pipe_temperature::sensor_grid(w, h, x, y);
        // Set before the start below, so that the grid is there from the first reading.
        temperatureMonitor_->set_grid(x, y);
    }
    temperatureMonitor_->start(kReadingIntervalSeconds);
    return true;
}

// False without trying a load when the compensator or the product service is absent, so
// create_compensators has to run first.
bool UPPipeLyx_Vardon::load_compensation_table() {
    GLB::UPIOSvcProxy* product = owner_ ? owner_->getProductService() : nullptr;
    return compensator2D_ && product && compensator2D_->load(product);
}

// Each sensor is a 4-byte float; the SMC is looked up at every reading,
// since it may come after the pipe.
uint32_t UPPipeLyx_Vardon::read_smc_temperature(void* pipe, uint32_t key, float* value) {
    QumbSMCService* smc = static_cast<UPPipeLyx_Vardon*>(pipe)->smc_service();
    if (!smc) return GLB::kSmcNotMatched;
    // Goes in as the room in value and comes back as the size read. A key of another size is
    // refused even when the read succeeded, because its bytes are not one whole float.
    uint32_t length = sizeof *value;
    const uint32_t status = smc->readKey(key, value, &length);
    if (status) return status;
    return length == sizeof *value ? GLB::kSuccess : GLB::kRefused;
}
