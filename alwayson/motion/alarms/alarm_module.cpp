/*
 * Bridges the motion state's records to the host. start() ties the mailbox to the given run loop;
 * from then on each record goes through the table, and every trigger it reports becomes one
 * 16-byte packet. The constructor stores the object in s_module, the pointer mtq_alarm_module()
 * hands out.
 */
#include "alwayson/motion/alarms/alarm_module.h"

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/core/little_endian.h"
#include "alwayson/motion/service/motion_service.h"

namespace {

constexpr uint32_t kHostOn = 2;
constexpr uint8_t kAlarmPacket = 5, kWakeReason = 1;
MtqAlarmModule* s_module = nullptr;

}  // namespace

MtqAlarmModule* mtq_alarm_module() { return s_module; }

MtqAlarmModule::MtqAlarmModule() { s_module = this; }

void MtqAlarmModule::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    state_.setHandler(onMotionState, this);
    state_.attach(zma);
    state_.activate();
}

uint32_t MtqAlarmModule::onMotionState(void* self, RunLoopEventSource*) {
    auto* m = static_cast<MtqAlarmModule*>(self);
    uint8_t r[kMtqMotionStateBytes];
    m->state_.read(r);
    MtqFiredAlarm fired[kMtqAlarmCount];
    const uint32_t n = m->table.onRecord(r, fired);
    for (uint32_t i = 0; i < n && m->service_; ++i) {
        const bool awake = m->service_->endpointStateWord() == kHostOn;
        // Bytes 2 and 3 stay zero; the trigger fills bytes 4 to 7 and the elapsed microseconds
        // bytes 8 to 15.
        uint8_t p[16] = {kAlarmPacket, uint8_t(awake ? 1 : 0)};
        mtq::put_le<uint32_t>(p + 4, fired[i].trigger);
        mtq::put_le<uint64_t>(p + 8, fired[i].elapsed);
        if (!awake) m->service_->requestWake(kWakeReason);
        m->service_->send(p, sizeof p, 1, Qel_get_current_timestamp());
    }
    return 0;
}
