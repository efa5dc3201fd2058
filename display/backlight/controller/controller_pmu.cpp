#include "display/backlight/controller/controller_pmu.h"

#include <string.h>

#include "display/backlight/brightness/brq_log.h"
#include "display/backlight/transport/transport_spmi.h"
#include "display/runtime/platform/lyx_expert.h"
#include "display/runtime/platform/qumb_smc_service.h"

namespace {
constexpr const char* kSource = "ControllerPMU";
BrqLogLevel g_log;
const char* const kTags[] = {"DispTargetK41", "DispTargetK42", nullptr};
constexpr uint32_t kTesk = 0x7465736B;                             // 'tesk'
constexpr uint32_t kTeskKey = 0x724C446C, kOtherKey = 0x724C446F;  // 'rLDl', 'rLDo'
constexpr uint16_t kTeskRegister = 0x1F00, kOtherRegister = 0x6806;
constexpr uint32_t kWorkloopStack = 16384;
}  // namespace

QUMB_DEFINE_CLASS(ControllerPMU, Controller)

bool ControllerPMU::_isDisplayTagSupported(const QumbString* tag) { return backlight_tag_in(tag, kTags); }

bool ControllerPMU::start(QumbService* provider) {
    if (!Controller::start(provider)) return false;
    bool tesk = false;
    properties_->iterateObjects([&](QumbObject* key, QumbObject* value) {
        auto* name = qumb_cast<QumbString>(key);
        auto* data = qumb_cast<QumbData>(value);
        if (!name || !data || strcmp(name->getCStringNoCopy(), "pmu-controller")) return false;
        if (data->getLength() != 4) return false;
        uint32_t code;
        memcpy(&code, data->getBytesNoCopy(), 4);
        tesk = code == kTesk;
        return false;
    });
    enableKey_ = tesk ? kTeskKey : kOtherKey;
    levelRegister_ = tesk ? kTeskRegister : kOtherRegister;
    smc_.watch(this, nullptr);
    timer_ = QumbTimerEventSource::create([this](QumbEventSourceBase*) {
        writeEngine();
        return false;
    });
    QumbWorkloop* workloop = timer_ ? QumbWorkloop::create(nullptr, "ControllerPMU", kWorkloopStack) : nullptr;
    if (!workloop) {
        qumb_release(timer_);
        return false;
    }
    setWorkloop(workloop);
    workloop->release();
    getWorkloop()->addEventSource(timer_);
    request_ = {false, levelRegister_, {0, 0}, 2, 0};
    auto* expert = qumb_cast<LyxExpert>(provider);
    uint32_t stage = expert ? expert->loadedInBootStage() : 0;
    bool on = stage == 0 || stage == 2;
    if (expert && expert->timingTag() && !strcmp(expert->timingTag()->getCStringNoCopy(), "DispTargetK42")) on = false;
    __atomic_store_n(&state_, uint8_t(on), __ATOMIC_RELEASE);
    registerService(0);
    return true;
}

void ControllerPMU::free() {
    smc_.unwatch();
    if (timer_) timer_->disable();
    qumb_release(timer_);
    Controller::free();
}

bool ControllerPMU::setTransport(Transport* transport) {
    if (!transport) return false;
    transport_ = transport;
    return true;
}

uint64_t ControllerPMU::getBacklightState() {
    bool on = __atomic_load_n(&state_, __ATOMIC_ACQUIRE);
    if (!smc_.smc()) {
        BRQ_ERROR(kSource, "[Qumb]No SMC service. Unable to decide the initial backlight state");
        return backlight_state(kQumbError, on);
    }
    return backlight_state(0, on);
}

uint32_t ControllerPMU::setLevel(uint32_t level) {
    getWorkloop()->runAction([this, level]() -> uint32_t {
        request_.data[0] = uint8_t(level);
        request_.data[1] = uint8_t((level >> 8) & 0x7);
        request_.pending = true;
        request_.retries = 0;
        kick();
        return 0;
    });
    return 0;
}

void ControllerPMU::kick() {
    if (timerArmed()) return;
    timer_->setTimeout(0, false);  // arms it
}

void ControllerPMU::writeEngine() {
    uint64_t now = QumbSystemTimeMicroseconds();
    if (!request_.pending) {
        if (now - lastWriteUs_ < kIdleStopUs) return;
        timer_->disable();
        __atomic_store_n(&timerArmed_, false, __ATOMIC_RELEASE);
        return;
    }
    bool written = transport_ && transport_->write(request_.reg, request_.data, request_.length);
    bool retry = false;
    if (!written) retry = request_.retries++ < kAttempts - 1;
    if (!retry) {
        lastWriteUs_ = QumbSystemTimeMicroseconds();
        request_.pending = false;
    }
    if (!timerArmed()) {
        __atomic_store_n(&timerArmed_, true, __ATOMIC_RELEASE);
        timer_->setTimeout(kTickUs, true);
    }
}

void ControllerPMU::setClockGating(bool gated) {
    auto* spmi = qumb_cast<TransportSPMI>(transport_);
    ZIV_dev_spmi* dev = spmi ? spmi->device() : nullptr;
    if (!dev) return;
    if (gated) dev->flags |= ZIV_SPMI_FLAG_CLOCK_GATING;
    else dev->flags &= ~ZIV_SPMI_FLAG_CLOCK_GATING;
    if (((dev->flags & ZIV_SPMI_FLAG_CLOCK_GATING) != 0) != gated)
        BRQ_ERROR(kSource, "[Qumb]Unable to set SPMI clock gating register");
    if (!gated) return;
    BRQ_DEBUG(&g_log, 3, kSource, "[Qumb]TransportSPMI::resetQueue");
    if (ZIV_DEVICE_CONTROL(&dev->base, ZIV_SPMI_OP_RESET_QUEUE, 0, nullptr) != ZIV_ST_OK)
        BRQ_ERROR(kSource, "[Qumb]Unable to reset SPMI queue");
}

bool ControllerPMU::setBacklightEnabled(bool on) {
    if (bool(__atomic_load_n(&state_, __ATOMIC_ACQUIRE)) == on) {
        BRQ_DEBUG(&g_log, 1, kSource, "[Qumb]The display is already in the requested state");
        return true;
    }
    QumbSMCService* smc = smc_.smc();
    bool done = false;
    if (smc) {
        uint32_t value = on ? 1 : 0;
        done = smc->writeKey(enableKey_, &value, 4) != kQumbError;
        if (done) __atomic_store_n(&state_, uint8_t(on), __ATOMIC_RELEASE);
        else BRQ_ERROR(kSource, "[Qumb]Unable to enable/disable backlight through SMC service");
    }
    if (done) setClockGating(!on);
    return done;
}
