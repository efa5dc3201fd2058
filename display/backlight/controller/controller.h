// Backlight controllers: switch one backlight driver on and off through the
// SMC and write the level the brightness model computed through a
// transport. Each is a built-in node that starts only on the boards whose
// display timing tag it serves.
#pragma once
#include "display/runtime/service/qumb_service.h"

class Transport;
class QumbSMCService;

// getBacklightState's answer: the status in the low word, on in bit 32.
constexpr uint64_t backlight_state(uint32_t status, bool on) { return uint64_t(status) | (uint64_t(on) << 32); }
constexpr uint32_t backlight_state_status(uint64_t state) { return uint32_t(state); }
constexpr bool backlight_state_on(uint64_t state) { return (state >> 32) & 1; }

class Controller : public QumbService {
    QUMB_DECLARE_CLASS(Controller)
public:
    explicit Controller(QumbDictionary* properties) : QumbService(properties) {}
    bool start(QumbService* provider) override;

    virtual bool _isDisplayTagSupported(const QumbString*) { return false; }
    virtual bool setTransport(Transport*) { return true; }
    virtual uint64_t getBacklightState() { return backlight_state(0, true); }
    virtual bool setBacklightEnabled(bool) { return true; }
    virtual uint32_t setLevel(uint32_t) { return 0; }
};

// Keeps the first published SMC service (retained) and forgets it when it
// terminates: the controllers' shared SMC binding.
class BacklightSmcBinding {
public:
    // `onPublished` runs once with the kept service.
    void watch(QumbService* owner, std::function<void(QumbSMCService*)> onPublished);
    void unwatch();
    QumbSMCService* smc() const { return __atomic_load_n(&smc_, __ATOMIC_ACQUIRE); }

private:
    QumbServiceNotification* publish_ = nullptr;
    QumbServiceNotification* terminate_ = nullptr;
    QumbSMCService* smc_ = nullptr;
};
