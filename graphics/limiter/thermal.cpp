#include "graphics/limiter/thermal.h"

#include <string.h>

#include "graphics/host/init_data.h"
#include "graphics/host/trace_ring.h"
#include "graphics/hw/registers.h"
#include "graphics/limiter/limiter.h"
#include "graphics/power/power.h"
#include "graphics/power/power_state.h"
#include "graphics/pstate/pstate.h"
#include "ziv/abort.h"

namespace ps = vrez_ps;

namespace {

constexpr uint32_t kThermalTuning = 35208, kSecondSensorMask = 4456;
constexpr uint32_t kAlarmArm = 0x01000000;

struct __attribute__((packed)) thermal_head {
    uint32_t active;
    uint64_t mask;
    uint32_t release;
    int32_t input_offset;
};
static_assert(sizeof(thermal_head) == 20);

int32_t sign_extend15(uint32_t v) { return int32_t(v << 17) >> 17; }

template <typename T>
T second(uint32_t offset) {
    volatile T* p = vrezSecondField<T>(offset);
    return p ? *p : T{};
}

uint32_t sensor_register(uint32_t e, uint32_t offset) { return offset + kSensorStride * e; }

void enable_word(uint8_t* state, uint32_t e, bool on) {
    uint32_t w;
    memcpy(&w, state + ps::kSensorEnable + 4 * e, 4);
    w = on ? (w | 1) : (w & ~1u);
    memcpy(state + ps::kSensorEnable + 4 * e, &w, 4);
}

void arm_alarms(uint8_t* state, uint64_t mask, int32_t threshold_hundredths) {
    for (uint32_t e = 0; e < 64; ++e) {
        if (!(mask >> e & 1)) continue;
        vrezWrite32(kWindowThermal, sensor_register(e, kSensorControl1), kAlarmArm);
        enable_word(state, e, false);
        vrezWrite32(kWindowThermal, sensor_register(e, kSensorThreshold), uint32_t(threshold_hundredths / 100));
        vrezWrite32(kWindowThermal, sensor_register(e, kSensorControl0), kAlarmArm);
        enable_word(state, e, true);
    }
}

void take_tuning(uint8_t* state, thermal_head& head, vrez_limiter& l) {
    volatile uint32_t* flag = vrezSecondField<uint32_t>(kThermalTuning);
    if (!flag || !*flag) return;
    *flag = 0;
    head.release = second<uint32_t>(kThermalTuning + 8);
    head.input_offset = second<int32_t>(kThermalTuning + 12);
    l.offset = second<uint32_t>(kThermalTuning + 16);
    l.target = second<uint32_t>(kThermalTuning + 4);
    l.kp = second<float>(kThermalTuning + 20);
    l.ki = second<float>(kThermalTuning + 24);
    l.output_override = second<float>(kThermalTuning + 28);
    l.result_override = second<uint32_t>(kThermalTuning + 32);
    arm_alarms(state, head.mask, int32_t(l.target) - int32_t(l.offset));
}

}  // namespace

bool vrezSensorRead(uint32_t e, int32_t* sixty_fourths) {
    uint32_t v = vrezRead32(kWindowThermal, sensor_register(e, kSensorReading));
    if (v == ~0u || !(v & kSensorValid)) return false;
    *sixty_fourths = sign_extend15(v & 0x7FFF);
    return true;
}

float vrezFallbackTemperature() {
    uint32_t long_idle = 0;
    if (vrez_host.hwconfig) memcpy(&long_idle, vrez_host.hwconfig + kLongIdleOption, 4);
    uint32_t board = vrezRead32(kWindowBoardTemperature, 0);
    if (long_idle || board == ~0u) return 60.0f;  // no board register: as with the option
    return float(sign_extend15(board & 0x7FFF)) / 64.0f;
}

void VrezThermalLimiterRun(uint8_t* state) {
    thermal_head& head = *reinterpret_cast<thermal_head*>(state + ps::kThermalLimiter);
    vrez_limiter& l = *reinterpret_cast<vrez_limiter*>(state + ps::kThermalLimiter);
    if (!head.mask) return;
    take_tuning(state, head, l);
    uint64_t both;
    memcpy(&both, state + kSecondSensorMask, 8);
    both &= head.mask;
    bool found = false;
    int32_t best = 0;
    for (uint32_t e = 0; e < 64; ++e) {
        int32_t t;
        if (both >> e & 1 && vrezSensorRead(e, &t) && (!found || t > best)) best = t, found = true;
    }
    float celsius = found ? float(best) / 64.0f : vrezFallbackTemperature() + float(head.input_offset) / 100.0f;
    int32_t x = int32_t(celsius * 100.0f);
    if (x < 0) x = 0;
    if (!head.active) {
        if (uint32_t(x) < l.target) return;
        head.active = 1;
    }
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(525, uint32_t(x), l.target, 0, 0, 0);
    VrezPowerLimiterStep(&l, 1, uint32_t(x));
    if (vrezTraceEnabled(kTracePower)) vrezTraceEvent(526, l.result, uint64_t(l.output), 0, 0, 0);
    if (uint32_t(x) < head.release && l.output == 0.0f && l.integral == 0.0f) {
        head.active = 0;
        for (uint32_t e = 0; e < 64; ++e)
            if (head.mask >> e & 1) {
                vrezWrite32(kWindowThermal, sensor_register(e, kSensorControl0), kAlarmArm);
                enable_word(state, e, true);
            }
    }
}

void VrezSoCHotAlarm(uint8_t* state, const vrez_soc_hot_alarm* alarm) {
    for (uint32_t e = 0; e < 64; ++e) {
        if (!(alarm->sensor_mask >> e & 1)) continue;
        int32_t t;
        uint32_t hundredths = vrezSensorRead(e, &t) ? uint32_t(t * 100 / 64) : 3000;
        vrezTraceEvent(529, e, hundredths, alarm->threshold, 0, 0);
    }
    (void)state;
    vrezPowerAccountResidency();
    ZIV_abort("!!! GPU SoCHot interrupt received. Enabled sensor mask = 0x%llx. Alarm%u Threshold = %u celcius",
              static_cast<unsigned long long>(alarm->sensor_mask), alarm->alarm, alarm->threshold);
}
