/*
 * Supplies the fallback behaviour of a brightness service and its route to the power log. Starting
 * it arms a publish notification whose callback stores the log pointer atomically, and event
 * posting later loads that pointer, so events posted before a log is published are dropped. The
 * base brightness calls do no hardware work, so a subclass must override those it supports.
 */
#include "display/backlight/brightness/brightness_util.h"

#include "display/backlight/brightness/brq_log.h"
#include "display/runtime/platform/power_log.h"

namespace {
constexpr const char* kSource = "BrightnessUtil";
BrqLogLevel g_log;
}  // namespace

QUMB_DEFINE_CLASS(BrightnessUtil, QumbService)

bool BrightnessUtil::start(QumbService* provider) {
    powerLogNotifier_ = QumbService::addNotification(
        QumbServiceNotification::Publish, [this](uint32_t, QumbService* service, QumbServiceNotification* n) {
            if (!service) {
                __atomic_store_n(&powerLog_, nullptr, __ATOMIC_RELEASE);
                return false;
            }
            // A service of another type is turned down and the notification stays armed for the
            // next one; a match removes it.
            auto* log = qumb_cast<QumbPowerLogService>(service);
            if (!log) return false;
            __atomic_store_n(&powerLog_, log, __ATOMIC_RELEASE);
            n->remove();
            return true;
        });
    return QumbService::start(provider);
}

void BrightnessUtil::free() {
    qumb_release(powerLogNotifier_);
    QumbService::free();
}

uint32_t BrightnessUtil::nitsToDBV(float) { return 0; }
uint32_t BrightnessUtil::setNits(float) { return 0; }
// Unlike its neighbours, which answer 0, this default reports an error code, so a caller can tell
// that no switching took place.
uint32_t BrightnessUtil::setBacklightEnabled(bool) { return kQumbUnsupported; }
uint32_t BrightnessUtil::setLevel(uint32_t) { return 0; }
uint32_t BrightnessUtil::setMilliAmps(float) { return 0; }

void BrightnessUtil::processWhitepointCorrectionTable() {
    ZIV_abort("ASSERT: %s:%d: [%s]\nASSERT: BrightnessUtil::processWhitepointCorrectionTable should never be called.",
              kSource, __LINE__, "false");
}

void BrightnessUtil::powerLogPostEvent(const char* event, QumbDictionary* dictionary) {
    uint64_t now = QumbSystemTimeMicroseconds();
    // The pointer is loaded once, so the test and the post use the same log even if the callback
    // changes the member in between. The caller's dictionary is stamped in place and keeps both
    // added keys.
    QumbPowerLogService* log = powerLog();
    if (log && dictionary) {
        QumbString* name = QumbString::withCString(event);
        QumbNumber* time = QumbNumber::create(now);
        dictionary->setObject(kPowerLogKeyLogEvent(), name);
        dictionary->setObject(kPowerLogKeyTimestamp(), time);
        qumb_release(name);
        qumb_release(time);
        log->postEvent(dictionary);  // the log's queue holds its own reference
    }
    BRQ_DEBUG(&g_log, 3, kSource, "[Qumb]%s: event=%s QumbSystemTime=%llu success=%d \n", "powerLogPostEvent", event,
              (unsigned long long)now, log ? 1 : 0);
}

void BrightnessUtil::lockedCall(mtx_t* lock, const std::function<void()>& call) {
    // The call runs synchronously under the lock, so captures by reference stay valid.
    mtx_lock(lock);
    call();
    mtx_unlock(lock);
}

void BrightnessUtil::setNumberProperty(QumbDictionary* dictionary, const char* key, uint32_t value) {
    QumbString* k = QumbString::withCString(key);
    QumbNumber* n = QumbNumber::create(value);
    dictionary->setObject(k, n);
    // Drops the references created here, leaving the caller nothing to free.
    qumb_release(k);
    qumb_release(n);
}
