// The panel's temperature sensors, read once a second by the monitor that
// late_init adds: `DisableTempComp` chooses which sensors (the point
// sensor, the 2D map, both or none) from what the pipe has, and each
// reading goes through the temperature monitor to the compensators.
#include "display/framebuffer/colour/temp_monitor.h"
#include "display/pipeline/monitor/evt_monitor.h"
#include "display/pipeline/unified/up_pipe.h"

namespace GLB {

namespace {

constexpr uint32_t kTemperatureMonitorIndex = 6, kTemperaturePeriodUs = 1000000;
constexpr RuntimeProperty kEnable2DTemperatureCorrection = 26, kDisableTempComp = 99;
// The display target whose panel reads its point temperature elsewhere.
constexpr uint32_t kAlternateSensorTarget = 6;

UPEvtMon* monitor_of(UPEvtHandle* handle) { return handle ? handle->monitor() : nullptr; }

}  // namespace

void UPPipe::start_temperature_monitor(PropMgr* props, UPEvtMgr* events) {
    if (!tempMonitor_ || monitor_of(tempTimer_) || !props || !events) return;
    // A handle whose monitor went with an earlier pipeline is let go.
    if (tempTimer_) tempTimer_->release();
    tempTimer_ = nullptr;
    const bool map = has_2d_temp_map() && props->find(kEnable2DTemperatureCorrection);
    if (!has_point_temp_sensor() && !map) return;
    // The manager owns the monitor; the pipe keeps its handle, which
    // outlives it.
    auto* monitor = new UPEvtMon(kTemperatureMonitorIndex, this, temperature_timer_changed);
    monitor->set_timeout_us(kTemperaturePeriodUs);
    if (events->add(monitor) != kSuccess) {
        delete monitor;
        return;
    }
    tempTimer_ = monitor->handle();
    tempTimer_->retain();
    // A choice takes effect at the next reading, a second on.
    props->addTypedProp<kBoolean>(
        kDisableTempComp, 0,
        [](void* p, PropBase* property, const PropBase::Args*, void*) {
            auto* pipe = static_cast<UPPipe*>(p);
            pipe->tempMonitor_->set_state(pipe->choose_temperature_state(property->value() != 0));
            pipe->rearm_temperature_monitor();
            return 0u;
        },
        this, nullptr);
}

uint32_t UPPipe::choose_temperature_state(bool disabled) {
    const bool point = !disabled && has_point_temp_sensor(), map = !disabled && has_2d_temp_map();
    uint32_t state = TempMonitorHandler::kNone;
    if (point && map) {
        GLB_LOG("GLB: TempMonitorHandler: using both 0D and 2D\n");
        state = TempMonitorHandler::kBoth;
    } else if (point) {
        GLB_LOG("GLB: TempMonitorHandler: using 0D\n");
        if (get_tunables_target() == kAlternateSensorTarget) TempMonitorHandler::select_alternate_sensor();
        state = TempMonitorHandler::kPoint;
    } else if (map) {
        GLB_LOG("GLB: TempMonitorHandler: using 2D\n");
        state = TempMonitorHandler::kMap;
    }
    GLB_LOG("GLB: TempMonitorHandler: state is %u\n", state);
    return state;
}

void UPPipe::rearm_temperature_monitor() {
    if (UPEvtMon* monitor = monitor_of(tempTimer_)) monitor->arm();
}

void UPPipe::temperature_timer_changed(void* context, UPEvtMon* monitor, uint32_t state, uint64_t) {
    if (state != UPEvtMon::kExpired) return;
    static_cast<UPPipe*>(context)->read_panel_temperature();
    monitor->arm();
}

// Both readings first, then both applied: a failed sensor leaves the
// compensators as the last good reading left them.
void UPPipe::read_panel_temperature() {
    if (!tempMonitor_) return;
    const uint32_t state = tempMonitor_->state();
    float point = 0, map[TempMonitorHandler::kSensors] = {};
    bool pointRead = false, mapRead = false;
    if (state & TempMonitorHandler::kPoint) {
        const uint32_t status = tempMonitor_->get_0D_sensor_value(&point);
        if (status) GLB_LOG("GLB: TempMonitorHandler::get_0D_sensor_value failed with 0x%x\n", status);
        pointRead = !status;
    }
    if (state & TempMonitorHandler::kMap) {
        const uint32_t status = tempMonitor_->get_2D_sensor_values(map);
        if (status) GLB_LOG("GLB: TempMonitorHandler::get_2D_sensor_value failed with 0x%x\n", status);
        mapRead = !status;
    }
    if (pointRead) tempMonitor_->get_panel_temperature(&point);
    if (mapRead) tempMonitor_->compute_2D_temperature(map);
}

}  // namespace GLB
