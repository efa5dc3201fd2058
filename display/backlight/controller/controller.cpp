/*
 * Gates a backlight controller's start on its display tag and tracks the SMC service for an owner.
 * The binding keeps one retained SMC pointer in an atomic slot, which publication fills and
 * termination or unwatching empties.
 */
#include "display/backlight/controller/controller.h"

#include "display/backlight/brightness/brq_log.h"
#include "display/backlight/transport/transport.h"
#include "display/runtime/platform/qumb_smc_service.h"

namespace {
constexpr const char* kSource = "Controller";
BrqLogLevel g_log;
}  // namespace

QUMB_DEFINE_CLASS(Controller, QumbService)

bool Controller::start(QumbService* provider) {
    const BacklightGateLog log = {kSource, &g_log,
                                  "[Qumb]Controller: Cannot find LyxExpert. Unable to figure out if controller should "
                                  "run or not. Running anyway"};
    auto supported = [this](const QumbString* tag) { return _isDisplayTagSupported(tag); };
    // The base start runs only after the gate accepts, so a refused controller goes no further.
    return backlight_tag_gate(this, provider, log, supported) && QumbService::start(provider);
}

void BacklightSmcBinding::watch(QumbService* owner, std::function<void(QumbSMCService*)> onPublished) {
    publish_ = QumbService::addNotification(
        QumbServiceNotification::Publish,
        [this, onPublished](uint32_t, QumbService* service, QumbServiceNotification*) {
            auto* smc = qumb_cast<QumbSMCService>(service);
            if (!smc) return false;
            QumbSMCService* none = nullptr;
            // Retained before the exchange, because once the pointer is in the slot another thread
            // may take it out and release it. If a second service arrives while the slot is full,
            // the exchange fails and this extra reference is dropped.
            smc->retain();
            if (!__atomic_compare_exchange_n(&smc_, &none, smc, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
                smc->release();  // the first one stays
                return false;
            }
            if (onPublished) onPublished(smc);
            return true;
        });
    terminate_ = QumbService::addNotification(
        QumbServiceNotification::Terminate, [this, owner](uint32_t, QumbService* service, QumbServiceNotification*) {
            QumbSMCService* kept = smc();
            if (!kept || service != kept) return false;
            // Whoever empties the slot owns its reference. If unwatching got there first, this
            // exchange fails and the callback leaves without a second release.
            if (!__atomic_compare_exchange_n(&smc_, &kept, nullptr, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
                return false;
            kept->close(owner);
            kept->release();
            return true;
        });
}

void BacklightSmcBinding::unwatch() {
    // Notifications go first, so that a later publication does not refill the slot emptied below.
    if (publish_) publish_->remove();
    if (terminate_) terminate_->remove();
    qumb_release(publish_);
    qumb_release(terminate_);
    QumbSMCService* kept = __atomic_exchange_n(&smc_, nullptr, __ATOMIC_ACQ_REL);
    if (kept) kept->release();
}
