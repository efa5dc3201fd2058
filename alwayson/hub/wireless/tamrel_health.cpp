#include "alwayson/hub/wireless/tamrel_health.h"

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/service/hub_log.h"

namespace {

constexpr uint32_t kEdgeMode = 0x806;    // either edge
constexpr uint32_t kOutputMode = 0x801;  // output, low

}  // namespace

const char* TamrelAHBHealthCheck::stateName(uint32_t state) {
    switch (state) {
        case kIdle: return "Idle";
        case kSparseCheck: return "SparseCheck";
        case kDenseCheck: return "DenseCheck";
        default: return "StateNotSupported";
    }
}

void TamrelAHBHealthCheck::init(RunLoop* runLoop, Failure failure, void* context, TamrelLogSink log) {
    enabled_ = 1;
    failure_ = failure;
    context_ = context;
    log_ = log;
    Callout::init(&callout_, onCallout, this);
    if (runLoop) runLoop->addEventSource(&callout_.source);
}

uint32_t TamrelAHBHealthCheck::onCallout(void* context) {
    static_cast<TamrelAHBHealthCheck*>(context)->doHealthCheck();
    return 0;
}

void TamrelAHBHealthCheck::disable() {
    enabled_ = 0;
    halt();
}

void TamrelAHBHealthCheck::reset() {
    if (!enabled_) return;
    log_("TamrelAHBHealthCheck::reset");
    enterStateIdle();
    doHealthCheck();
}

void TamrelAHBHealthCheck::halt() {
    log_("TamrelAHBHealthCheck::halt");
    enterStateIdle();
}

void TamrelAHBHealthCheck::enter(uint32_t state, const char* function) {
    Callout::cancel(&callout_);
    uint32_t previous = state_;
    state_ = state;
    log_("%s, preState: \"%s\", newState: \"%s\"", function, stateName(previous), stateName(state));
    if (state == kSparseCheck) Callout::schedule(&callout_, kSparseUs, kSparseUs);
    if (state == kDenseCheck) {
        denseCounter_ = 0;
        Callout::schedule(&callout_, kDenseUs, kDenseUs);
    }
}

void TamrelAHBHealthCheck::fail() {
    enterStateIdle();
    if (failure_) failure_(context_);
}

void TamrelAHBHealthCheck::doHealthCheck() {
    uint64_t now = Qel_get_current_timestamp();
    uint64_t since = lastCheck_ ? now - lastCheck_ : 0;
    lastCheck_ = now;
    int seconds = int(since / 1000000), millis = int(since / 1000 % 1000);
    uint32_t word = 0;
    uint32_t status = access_->read(kHealthRegister, &word, 4);
    const char* format =
        "TamrelAHBHealthCheck::doHealthCheck, sinceLastCheck: %2d.%03d sec, result: 0x%08x, vboost: 0x%08x, "
        "vboostLegal: 0x%01x";
    if (status != 0) {
        log_(format, seconds, millis, status, 0u, 0u);
        return fail();
    }
    uint32_t vboost = tamrel_vboost(word);
    bool legal = tamrel_vboost_legal(word);
    log_(format, seconds, millis, 0u, vboost, legal ? 1u : 0u);
    switch (state_) {
        case kIdle: return legal ? enterStateSparseCheck() : enterStateDenseCheck();
        case kSparseCheck:
            if (!legal) enterStateDenseCheck();
            return;
        case kDenseCheck:
            if (legal) return enterStateSparseCheck();
            ++denseCounter_;
            log_("TamrelAHBHealthCheck::updateState, denseCheckCounter: 0x%08x", denseCounter_);
            if (denseCounter_ >= kDenseLimit) fail();
            return;
        default: return;
    }
}

uint32_t TamrelKeepAlive::start() {
    Qel_gpio_configure(output_, kOutputMode);
    ziv_gpio_intr_args edge = {nullptr, onEdge, this, 0};
    ziv_status_t status = Qel_gpio_configure(input_, kEdgeMode, &edge);
    tick_.callback = onTick;
    tick_.argument = this;
    pulseEnd_.callback = onPulseEnd;
    pulseEnd_.argument = this;
    ZIV_timer_call_every(&tick_, kPeriodUs);
    return status;
}

// A pulse still running refuses a new one.
void TamrelKeepAlive::pulse() {
    if (pulsing_) return;
    pulsing_ = true;
    ++pulses_;
    Qel_gpio_write(output_, 1);
    ZIV_timer_call_after(&pulseEnd_, kPulseUs);
}

void TamrelKeepAlive::onPulseEnd(void* argument) {
    auto* self = static_cast<TamrelKeepAlive*>(argument);
    Qel_gpio_write(self->output_, 0);
    self->pulsing_ = false;
}

void TamrelKeepAlive::onEdge(void* argument) {
    auto* self = static_cast<TamrelKeepAlive*>(argument);
    if (self->state_ == 2) self->pulse();
    self->state_ = 1;
}

void TamrelKeepAlive::onTick(void* argument) {
    auto* self = static_cast<TamrelKeepAlive*>(argument);
    switch (self->state_) {
        case 1: self->state_ = 2; return;
        case 2:
            self->state_ = 0;
            self->pulse();
            return;
        default: self->pulse(); return;
    }
}
