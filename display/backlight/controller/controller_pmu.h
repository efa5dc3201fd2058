// ControllerPMU: the PMU's backlight driver over SPMI. Level requests are
// recorded in the controller's own workloop and written by its timer (a
// newer level replaces a pending one; at most one write a tick, up to seven
// attempts); the timer runs while writes are pending and for 101 ms after
// the last. The backlight is switched by the PMU model's SMC key.
#pragma once
#include "display/backlight/controller/controller.h"

class QumbTimerEventSource;

class ControllerPMU : public Controller {
    QUMB_DECLARE_CLASS(ControllerPMU)
public:
    static constexpr uint64_t kTickUs = 16667;
    static constexpr uint64_t kIdleStopUs = 101000;
    static constexpr uint8_t kAttempts = 7;

    explicit ControllerPMU(QumbDictionary* properties) : Controller(properties) {}
    bool start(QumbService* provider) override;
    void free() override;
    bool _isDisplayTagSupported(const QumbString* tag) override;
    bool setTransport(Transport* transport) override;
    uint64_t getBacklightState() override;
    bool setBacklightEnabled(bool on) override;
    uint32_t setLevel(uint32_t level) override;

    uint32_t enableKey() const { return enableKey_; }
    uint16_t levelRegister() const { return levelRegister_; }
    bool timerArmed() const { return __atomic_load_n(&timerArmed_, __ATOMIC_ACQUIRE); }

private:
    struct LevelRequest {
        bool pending;
        uint16_t reg;
        uint8_t data[2];
        uint8_t length;
        uint8_t retries;
    };
    void kick();
    void writeEngine();
    void setClockGating(bool gated);

    Transport* transport_ = nullptr;
    uint32_t enableKey_ = 0;
    uint16_t levelRegister_ = 0;
    BacklightSmcBinding smc_;
    QumbTimerEventSource* timer_ = nullptr;
    uint64_t lastWriteUs_ = 0;
    bool timerArmed_ = false;
    uint8_t state_ = 0;
    LevelRequest request_{};
};
