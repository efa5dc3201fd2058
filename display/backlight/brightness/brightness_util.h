// BrightnessUtil: the brightness operations the display pipeline calls on
// the first published brightness service, with their default answers, and
// the brightness events it posts to the power log.
#pragma once
#include "display/runtime/service/qumb_service.h"
#include "ziv/thread_cond.h"

class QumbPowerLogService;

class BrightnessUtil : public QumbService {
    QUMB_DECLARE_CLASS(BrightnessUtil)
public:
    explicit BrightnessUtil(QumbDictionary* properties) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    void free() override;

    virtual uint32_t nitsToDBV(float nits);
    virtual uint32_t nitsToLevel(float nits) { return nitsToDBV(nits); }
    virtual float queryFloat0() { return 0.0f; }
    virtual uint32_t setNits(float nits);
    virtual uint32_t setBacklightEnabled(bool on);
    virtual uint32_t setLevel(uint32_t level);
    virtual uint32_t setMilliAmps(float milliAmps);
    virtual float queryFloat1() { return 0.0f; }
    // Never reachable: a subclass that needs the table processes it itself.
    virtual void processWhitepointCorrectionTable();

    // Stamps the event with "logEvent" and "timestamp" and queues it to the
    // power log; dropped while no power log is known.
    void powerLogPostEvent(const char* event, QumbDictionary* dictionary);
    // The matched power log, or null.
    QumbPowerLogService* powerLog() const { return __atomic_load_n(&powerLog_, __ATOMIC_ACQUIRE); }

    static void lockedCall(mtx_t* lock, const std::function<void()>& call);
    static void setNumberProperty(QumbDictionary* dictionary, const char* key, uint32_t value);

protected:
    QumbServiceNotification* powerLogNotifier_ = nullptr;
    QumbPowerLogService* powerLog_ = nullptr;
};
