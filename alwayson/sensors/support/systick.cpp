#include "alwayson/sensors/support/systick.h"

#include <stdio.h>

#include "alwayson/hub/service/data_records.h"
#include "alwayson/hub/service/hub_log.h"
#include "alwayson/hub/endpoints/host_endpoint.h"
#include "ziv/log_format.h"

namespace {
SystickService* gSystick = nullptr;

// The deadline of a sampler paced by its batches: the smaller of the
// interval and half the sensor's period before its next due time (never
// below 0, so a sampler not re-armed yet takes the first batch).
uint64_t batchDeadline(const SystickSampler* s) {
    const uint64_t half = s->sensorPeriod / 2, early = s->interval < half ? s->interval : half;
    return s->nextDue > early ? s->nextDue - early : 0;
}

void armWatchdog(SystickSampler* s) {
    TimerRunLoopEventSource::cancel(&s->watchdog);
    TimerRunLoopEventSource::arm(&s->watchdog);
}
}  // namespace

SystickService::SystickService() { gSystick = this; }

SystickService* SystickService::instance() { return gSystick; }

void SystickService::setClient(bool clear, uint32_t bit) {
    if (bit >= 32) return;
    if (!clear) {
        __atomic_fetch_or(&clients_, 1u << bit, __ATOMIC_ACQ_REL);
        for (SystickSampler* s = head_; s; s = s->next) {
            s->watchdogActive = 0;
            if (s->started) TimerRunLoopEventSource::cancel(&s->watchdog);
        }
        return;
    }
    if (__atomic_and_fetch(&clients_, ~(1u << bit), __ATOMIC_ACQ_REL) != 0) return;
    for (SystickSampler* s = head_; s; s = s->next) {
        s->watchdogActive = 1;
        if (s->started && (s->flags & SystickSampler::kWatchdog)) armWatchdog(s);
    }
}

void SystickService::addSampler(SystickSampler* sampler) {
    if (!sampler) return;
    sampler->next = nullptr;
    *tail_ = sampler;
    tail_ = &sampler->next;
}

uint32_t SystickService::configure(RunLoop* runLoop) {
    runLoop_ = runLoop;
    if (HostEndpoint* host = endpoint(); host && row())
        Qel_service_unregister_data_callback(row(), host, qel_arg(host));
    for (SystickSampler* s = head_; s; s = s->next) {
        if (s->started) continue;
        s->started = 1;
        s->watchdogActive = watchdogActive();
        TimerRunLoopEventSource::init(&s->pacing, onPacing, s);
        TimerRunLoopEventSource::init(&s->watchdog, onWatchdog, s);
        s->watchdog.intervalUs = kWatchdogUs;
        s->watchdog.periodic = 0;
        if (runLoop) {
            runLoop->addEventSource(&s->pacing.source);
            runLoop->addEventSource(&s->watchdog.source);
        }
    }
    return QelService::configure(runLoop);
}

void SystickService::rearm(SystickSampler* s, uint64_t time) {
    if (s->mode != 1) return;
    s->mode = s->nextMode;
    if (s->watchdogActive && (s->flags & SystickSampler::kWatchdog)) {
        s->lastRearm = Qel_get_current_timestamp();
        armWatchdog(s);
    }
    s->nextDue = s->interval + time;
    s->deadline = s->state == SystickSampler::kBatches ? batchDeadline(s) : s->nextDue;
    if (s->rearm) s->rearm(s->context, time);
}

// The pacing timer re-arms at the deadline it was set for.
uint32_t SystickService::onPacing(void* context) {
    auto* s = static_cast<SystickSampler*>(context);
    rearm(s, s->deadline);
    return 0;
}

// A pacer that was not re-armed for two seconds: every service is warned
// (op 8), then the core stops.
uint32_t SystickService::onWatchdog(void* context) {
    auto* s = static_cast<SystickSampler*>(context);
    Qel_service_broadcast(8, 0, 0, 0, gSystick ? qel_arg(gSystick->row()) : 0);
    static char text[48];
    ZIV_format(text, sizeof text, "Systick Watchog %p not pet!", static_cast<void*>(s));
    QEL_FATAL(text);
}

uint32_t SystickService::broadcast(uint32_t op, uint64_t a, uint64_t b, uint64_t c, uint64_t client) {
    if (op == 2) {
        batchEvent(a, client);
        return 0;
    }
    return QelService::broadcast(op, a, b, c, client);
}

uint32_t SystickService::broadcastEvent(uint64_t a, uint64_t b, uint64_t, uint64_t client) {
    if (a == 64) periodChanged(uint32_t(b), client);
    return 0;
}

void SystickService::batchEvent(uint64_t time, uint64_t client) {
    for (SystickSampler* s = head_; s; s = s->next) {
        if (!s->started || qel_arg(s->sensor) != client || s->state != SystickSampler::kBatches) continue;
        s->lastBatch = Qel_get_current_timestamp();
        if (s->deadline <= time || (s->flags & SystickSampler::kRearmNextBatch)) {
            s->flags &= uint8_t(~SystickSampler::kRearmNextBatch);
            rearm(s, time);
        }
    }
}

// A sensor whose period is at most the pacing interval paces itself by its
// batches; otherwise systick takes the pacing (kind 2) or the sampler idles.
void SystickService::periodChanged(uint32_t period, uint64_t client) {
    for (SystickSampler* s = head_; s; s = s->next) {
        if (!s->started || qel_arg(s->sensor) != client) continue;
        s->sensorPeriod = period;
        if (s->mode != 1) continue;
        if (period == 0 || s->interval < period) {
            if (s->kind == 2) {
                s->state = SystickSampler::kPaced;
                s->pacing.intervalUs = uint32_t(s->interval);
                s->pacing.periodic = s->nextMode != 0;
                TimerRunLoopEventSource::cancel(&s->pacing);
                TimerRunLoopEventSource::arm(&s->pacing);
            } else {
                s->state = s->kind == 1 ? SystickSampler::kBatches : SystickSampler::kIdle;
                TimerRunLoopEventSource::cancel(&s->pacing);
            }
        } else {
            s->state = SystickSampler::kBatches;
            if (s->flags & SystickSampler::kRearmOnSwitch) s->flags |= SystickSampler::kRearmNextBatch;
            TimerRunLoopEventSource::cancel(&s->pacing);
        }
        if (s->stateChanged) s->stateChanged(s->context, s->state);
        if (s->state != SystickSampler::kPaced) TimerRunLoopEventSource::cancel(&s->pacing);
        s->deadline = s->state == SystickSampler::kBatches ? batchDeadline(s) : s->nextDue;
    }
}

void Qel_systick_set_client(bool clear, uint32_t bit) {
    if (gSystick) gSystick->setClient(clear, bit);
}
