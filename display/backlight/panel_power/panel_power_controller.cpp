#include "display/backlight/panel_power/panel_power_controller.h"

#include <string.h>

#include "display/av/controller/lyx_av_controller.h"
#include "display/av/device/lyx_av_device.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/platform/qumb_smc_service.h"
#include "display/runtime/startup/boot_args.h"

namespace {
constexpr const char* kSource = "CorvaneLyxDPTXPowerController";

uint32_t number_of(QumbDictionary* d, const char* key) {
    auto* n = qumb_cast<QumbNumber>(d->getObject(key));
    return n ? uint32_t(n->getValue()) : 0;
}

// "key" as a four-character code, the first character in the top byte.
uint32_t key_of(QumbDictionary* d) {
    auto* s = qumb_cast<QumbString>(d->getObject("key"));
    if (!s || s->getLength() != 4) return 0;
    const auto* c = reinterpret_cast<const uint8_t*>(s->getCStringNoCopy());
    return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | c[3];
}

char key_char(uint32_t key, int i) { return char(key >> (24 - 8 * i)); }
}  // namespace

QUMB_DEFINE_CLASS(CorvaneLyxDPTXPowerController, CorvaneLyxAVPowerController)

// The transmitter's answer comes from the root nub, which reads it from
// the platform expert's role word: bits 25-31 clear is the internal panel.
uint32_t CorvaneLyxDPTXPowerController::isInternalPanel() {
    LyxExpert* expert = LyxExpert::sharedInstance();
    return expert && (expert->role() >> 25) == 0 ? 1 : 0;
}

bool CorvaneLyxDPTXPowerController::start(QumbService* provider) {
    if (!CorvaneLyxAVPowerController::start(provider)) return false;
    _deviceSeen = 0;
    if (isInternalPanel() != 1) {
        registerService(0);
        return true;
    }
    if (!LyxExpert::sharedInstance()) return false;
    if (!readSupplies()) return false;
    readDelays();
    watchServices();
    return true;
}

void CorvaneLyxDPTXPowerController::free() {
    if (publish_) publish_->remove();
    if (terminate_) terminate_->remove();
    qumb_release(publish_);
    qumb_release(terminate_);
    qumb_release(_headlessTimer);
    QumbSMCService* smc = __atomic_exchange_n(&_smc, nullptr, __ATOMIC_ACQ_REL);
    if (smc) smc->release();
    CorvaneLyxAVPowerController::free();
}

bool CorvaneLyxDPTXPowerController::readSupplies() {
    QumbDictionary* timing = LyxExpert::getDisplayTiming();
    if (!timing) return false;
    struct Entry {
        const char* name;
        LyxPanelSupply* supply;
        const char* trace;
    };
    const Entry entries[] = {
        {"lcd-enable", &lcd_, "[Qumb]LCD GPIO power control \t%c%c%c%c %x %x"},
        {"backlight-enable", &backlight_, "[Qumb]Backlight GPIO power control \t%c%c%c%c %x %x"},
        {"backlight-pmic-enable", &pmic_, "[Qumb]Backlight PMIC GPIO power control \t%c%c%c%c %x %x"},
    };
    for (const Entry& e : entries) {
        auto* d = qumb_cast<QumbDictionary>(timing->getObject(e.name));
        if (!d) continue;
        *e.supply = {key_of(d), number_of(d, "on"), number_of(d, "off")};
        uint32_t k = e.supply->key;
        QUMB_LOG(kQumbLogNote, kSource, e.trace, key_char(k, 0), key_char(k, 1), key_char(k, 2), key_char(k, 3),
                 e.supply->on, e.supply->off);
    }
    timing->release();
    return true;
}

void CorvaneLyxDPTXPowerController::readDelays() {
    auto first_word = [this](const char* key) -> uint32_t {
        QumbString* k = QumbString::withCString(key);
        QumbObject* value = copyPropertySearch(k, 1, nullptr);
        k->release();
        uint32_t word = 0;
        if (auto* data = qumb_cast<QumbData>(value); data && data->getLength() >= 4)
            memcpy(&word, data->getBytesNoCopy(), 4);
        qumb_release(value);
        return word;
    };
    _lcdOffToOnMs = 0;
    if (!parse_boot_arg("lcd-off-on-ms", &_lcdOffToOnMs, 4)) _lcdOffToOnMs = 0;
    if (_lcdOffToOnMs == 0) {
        _lcdOffToOnMs = kDefaultLcdOffToOnMs;
        if (uint32_t property = first_word("lcd-off-to-on-delay")) _lcdOffToOnMs = property;
    }
    _lcdOnToBlPmicMs = first_word("lcd-on-to-bl-pmic-delay");
    _lcdOnToBlMs = first_word("lcd-on-to-bl-delay");
    _blPmicOffToBlMs = first_word("bl-pmic-off-to-bl-delay");
    _blPmicOffToLcdMs = first_word("bl-pmic-off-to-lcd-delay");
}

void CorvaneLyxDPTXPowerController::watchServices() {
    terminate_ = QumbService::addNotification(
        QumbServiceNotification::Terminate, [this](uint32_t, QumbService* service, QumbServiceNotification*) {
            if (!qumb_cast<QumbSMCService>(service)) return false;
            getWorkloop()->runAction([this, service]() -> uint32_t {
                if (service != smc()) return 0;
                service->close(this);
                __atomic_store_n(&_smc, nullptr, __ATOMIC_RELEASE);
                QUMB_DEBUG(kSource, "SMC terminated [%s:%p] ", service->className(), static_cast<void*>(service));
                service->release();
                return 0;
            });
            return true;
        });
    publish_ = QumbService::addNotification(
        QumbServiceNotification::Publish, [this](uint32_t, QumbService* service, QumbServiceNotification*) {
            if (qumb_cast<LyxAVDevice>(service)) {
                if (!__atomic_exchange_n(&_deviceSeen, 1, __ATOMIC_ACQ_REL)) QUMB_DEBUG(kSource, "Device published");
                return true;
            }
            if (!qumb_cast<QumbSMCService>(service)) return false;
            QumbWorkloop* workloop = getWorkloop();
            if (!workloop) ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: getWorkloop", kSource, __LINE__, "workloop");
            workloop->runAction([this, service]() -> uint32_t {
                if (smc()) return 0;
                service->retain();
                __atomic_store_n(&_smc, static_cast<QumbSMCService*>(service), __ATOMIC_RELEASE);
                QUMB_DEBUG(kSource, "SMC published [%s:%p] ", service->className(), static_cast<void*>(service));
                registerService(0);
                return 0;
            });
            return true;
        });
}

uint32_t CorvaneLyxDPTXPowerController::write(const LyxPanelSupply& supply, bool on) {
    uint32_t value = on ? supply.on : supply.off;
    return smc()->writeKey(supply.key, &value, 4);
}

void CorvaneLyxDPTXPowerController::setTransmitterPower(bool on) {
    uint32_t status = avController_->setPower(on);
    if (status) QUMB_LOG(kQumbLogError, kSource, "_dptxController->setPower(%d) failed ret = %x", int(on), status);
}

uint32_t CorvaneLyxDPTXPowerController::handleSetPower(bool on) { return on ? powerOn() : powerOff(); }

uint32_t CorvaneLyxDPTXPowerController::powerOn() {
    if (smc()) {
        bool waitBl = lcd_.key && backlight_.key && _lcdOnToBlMs;
        bool waitPmic = lcd_.key && pmic_.key && _lcdOnToBlPmicMs;
        uint64_t blDeadline = 0, pmicDeadline = 0;
        if (lcd_.key) {
            QumbDelayUntilMicroseconds(_lcdOnAllowedAt);
            if (uint32_t status = write(lcd_, true)) return status;
            uint64_t now = (waitBl || waitPmic) ? QumbSystemTimeMicroseconds() : 0;
            if (waitBl) blDeadline = now + uint64_t(_lcdOnToBlMs) * 1000;
            if (waitPmic) pmicDeadline = now + uint64_t(_lcdOnToBlPmicMs) * 1000;
        }
        if (backlight_.key) {
            if (waitBl) QumbDelayUntilMicroseconds(blDeadline);
            if (uint32_t status = write(backlight_, true)) return status;
        }
        if (pmic_.key) {
            if (waitPmic) QumbDelayUntilMicroseconds(pmicDeadline);
            if (uint32_t status = write(pmic_, true)) return status;
        }
    }
    setTransmitterPower(true);
    armHeadlessTimer();
    return 0;
}

uint32_t CorvaneLyxDPTXPowerController::powerOff() {
    setTransmitterPower(false);
    if (!smc()) return 0;
    bool waitBl = pmic_.key && backlight_.key && _blPmicOffToBlMs;
    bool waitLcd = pmic_.key && lcd_.key && _blPmicOffToLcdMs;
    uint64_t blDeadline = 0, lcdDeadline = 0;
    if (pmic_.key) {
        if (uint32_t status = write(pmic_, false)) return status;
        uint64_t now = (waitBl || waitLcd) ? QumbSystemTimeMicroseconds() : 0;
        if (waitBl) blDeadline = now + uint64_t(_blPmicOffToBlMs) * 1000;
        if (waitLcd) lcdDeadline = now + uint64_t(_blPmicOffToLcdMs) * 1000;
    }
    if (backlight_.key) {
        if (waitBl) QumbDelayUntilMicroseconds(blDeadline);
        write(backlight_, false);
    }
    if (lcd_.key) {
        if (waitLcd) QumbDelayUntilMicroseconds(lcdDeadline);
        if (uint32_t status = write(lcd_, false)) return status;
        if (_lcdOffToOnMs) _lcdOnAllowedAt = QumbSystemTimeMicroseconds() + uint64_t(_lcdOffToOnMs) * 1000;
    }
    return 0;
}

void CorvaneLyxDPTXPowerController::armHeadlessTimer() {
    LyxExpert* expert = LyxExpert::sharedInstance();
    if (!expert || expert->headlessDecided() || _headlessTimer) return;
    _headlessTimer = QumbTimerEventSource::create([this](QumbEventSourceBase*) {
        decideHeadless();
        return false;
    });
    if (!_headlessTimer) return;
    getWorkloop()->addEventSource(_headlessTimer);
    _headlessTimer->setTimeout(kHeadlessDelayUs, false);
    _headlessTimer->enable();
}

void CorvaneLyxDPTXPowerController::decideHeadless() {
    if (LyxExpert* expert = LyxExpert::sharedInstance()) expert->setHeadless(!deviceSeen());
    _headlessTimer->disable();
    getWorkloop()->removeEventSource(_headlessTimer);
}
