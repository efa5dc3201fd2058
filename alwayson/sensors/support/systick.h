// "systick": paces sensors without timing of their own and guards each
// paced sensor with a two-second watchdog. No sensor of this firmware is
// paced by it (each drains its chip on its own timer), so its list of
// samplers is empty and it keeps only its client mask: while any bit is
// set (bit 0: a sensor is held), the samplers' watchdogs are paused.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/qel_service.h"

class SystickService : public QelService {
public:
    SystickService();
    static SystickService* instance();
    // clear = false sets `bit`, true clears it (atomically).
    void setClient(bool clear, uint32_t bit);
    uint32_t clients() const { return __atomic_load_n(&clients_, __ATOMIC_ACQUIRE); }
    // Watchdogs run only while no client bit is set.
    bool watchdogActive() const { return clients() == 0; }
    // Batch events (op 2) and sample periods (op 64) of the sensors: with no
    // sampler registered there is nothing to pace.
    uint32_t broadcast(uint32_t op, uint64_t a, uint64_t b, uint64_t c, uint64_t client) override;

private:
    uint32_t clients_ = 0;
};

// The sensors' way to the one systick service (nothing when it is absent).
void Qel_systick_set_client(bool clear, uint32_t bit);
