#include "display/backlight/controller/controller_lp8549.h"

#include "display/backlight/brightness/brq_log.h"
#include "display/backlight/transport/transport_i2c.h"
#include "display/runtime/platform/qumb_smc_service.h"

namespace {
constexpr const char* kSource = "ControllerLP8549";
BrqLogLevel g_log;
const char* const kTags[] = {"DispTargetK45", "DispTargetK46", nullptr};
}  // namespace

QUMB_DEFINE_CLASS(ControllerLP8549, Controller)

bool ControllerLP8549::_isDisplayTagSupported(const QumbString* tag) { return backlight_tag_in(tag, kTags); }

bool ControllerLP8549::start(QumbService* provider) {
    if (!Controller::start(provider)) return false;
    smc_.watch(this, [this](QumbSMCService* smc) { readInitialState(smc); });
    registerService(0);
    return true;
}

void ControllerLP8549::free() {
    smc_.unwatch();
    Controller::free();
}

void ControllerLP8549::readInitialState(QumbSMCService* smc) {
    uint32_t value = 0, length = 4;
    if (smc->readKey(kEnableKey, &value, &length) == 0) {
        __atomic_store_n(&on_, value != 0, __ATOMIC_RELEASE);
        return;
    }
    BRQ_ERROR(kSource, "[Qumb]Unable to read initial display state from SMC. Keeping the default state=disabled");
}

bool ControllerLP8549::setTransport(Transport* transport) {
    transport_ = transport;
    if (auto* i2c = qumb_cast<TransportI2C>(transport)) i2c->setSlaveAddress(kSlaveAddress);
    else BRQ_ERROR(kSource, "[Qumb]Unable to set slave address on transport");
    return true;
}

uint64_t ControllerLP8549::getBacklightState() {
    bool on = __atomic_load_n(&on_, __ATOMIC_ACQUIRE);
    if (!smc_.smc()) {
        BRQ_ERROR(kSource, "[Qumb]No SMC service. Unable to decide the initial backlight state");
        return backlight_state(kQumbError, on);
    }
    return backlight_state(0, on);
}

bool ControllerLP8549::setBacklightEnabled(bool on) {
    QumbSMCService* smc = smc_.smc();
    if (!smc) {
        BRQ_ERROR(kSource, "[Qumb]No SMC service. Unable to turn on/off backlight");
        return false;
    }
    if (__atomic_load_n(&on_, __ATOMIC_ACQUIRE) == on) {
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]The display is already in the requested state");
        return true;
    }
    QumbSleepMilliseconds(kSwitchSettleMs);
    uint32_t value = on ? 1 : 0;
    bool written = smc->writeKey(kEnableKey, &value, 4) == 0;
    if (written) __atomic_store_n(&on_, on, __ATOMIC_RELEASE);
    else BRQ_ERROR(kSource, "[Qumb]Unable to enable/disable backlight");
    QumbSleepMilliseconds(kSwitchSettleMs);
    return written;
}

uint32_t ControllerLP8549::setLevel(uint32_t level) {
    if (!transport_) {
        BRQ_ERROR(kSource, "[Qumb]No transport. Bailing");
        return 1;
    }
    uint8_t low = uint8_t(level), high = uint8_t(level >> 8);
    bool first = transport_->write(0x00, &low, 1);
    if (!first) BRQ_ERROR(kSource, "[Qumb]Failed to write first backlight register");
    bool second = transport_->write(0x01, &high, 1);
    if (!second) BRQ_ERROR(kSource, "[Qumb]Failed to write second backlight register");
    return first && second ? 0 : kQumbError;
}
