/*
 * Forwards the bias record to the host while command 21 has switched the mailbox client on. A new
 * record wakes onBias, which limits the rate and builds the packet.
 */
#include <string.h>

#include "alwayson/hub/service/hub_log.h"
#include "alwayson/motion/calibration/gyro_bias_objects.h"
#include "alwayson/motion/service/motion_service.h"

namespace {

constexpr uint8_t kReportCommand = 21, kBiasPacket = 29;
constexpr uint64_t kReportPeriodUs = 1'000'000;

}  // namespace

void MtqGyroBiasReporter::start(RunLoop* zma, MtqQelService* service) {
    service_ = service;
    client_.setHandler(onBias, this);
    client_.attach(zma);
    // Attached but passive, so nothing is sent before the host asks.
    client_.makePassive();
}

void MtqGyroBiasReporter::command(const uint8_t* r) {
    if (r[0] != kReportCommand) return;
    if (r[1]) client_.activate();
    else client_.makePassive();
}

uint32_t MtqGyroBiasReporter::onBias(void* self, RunLoopEventSource*) {
    auto* s = static_cast<MtqGyroBiasReporter*>(self);
    const uint64_t now = Qel_get_current_timestamp();
    // sentOnce_ lets the first record through whatever the clock says; records inside the second
    // are dropped, not queued.
    if (s->sentOnce_ && now - s->lastSent_ < kReportPeriodUs) return 0;
    MtqBiasRecord r;
    s->client_.read(&r);
    s->sentOnce_ = 1;
    s->lastSent_ = now;
    // Four header bytes, then 12 of bias, 12 of covariance and 4 of temperature fill the 32.
    uint8_t packet[32] = {kBiasPacket, r.ready, r.gate, 0};
    float bias[3];
    // The packet always carries the total bias.
    for (int i = 0; i < 3; ++i) bias[i] = r.bias[i] + (r.temperatureOnly ? r.dynamicBias[i] : 0.0f);
    memcpy(packet + 4, bias, 12);
    memcpy(packet + 16, r.covariance, 12);
    memcpy(packet + 28, &r.temperature, 4);
    if (s->service_) s->service_->send(packet, sizeof packet, 1, now);
    return 0;
}
