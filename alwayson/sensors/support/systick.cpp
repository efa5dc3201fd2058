#include "alwayson/sensors/support/systick.h"

namespace {
SystickService* gSystick = nullptr;
}  // namespace

SystickService::SystickService() { gSystick = this; }

SystickService* SystickService::instance() { return gSystick; }

void SystickService::setClient(bool clear, uint32_t bit) {
    if (bit >= 32) return;
    if (clear) __atomic_fetch_and(&clients_, ~(1u << bit), __ATOMIC_ACQ_REL);
    else __atomic_fetch_or(&clients_, 1u << bit, __ATOMIC_ACQ_REL);
}

uint32_t SystickService::broadcast(uint32_t op, uint64_t a, uint64_t b, uint64_t c, uint64_t client) {
    if (op == 2) return 0;
    return QelService::broadcast(op, a, b, c, client);
}

void Qel_systick_set_client(bool clear, uint32_t bit) {
    if (gSystick) gSystick->setClient(clear, bit);
}
