// CorvaneLyxDPTXPowerController: the internal panel's supplies, switched by
// SMC keys around the transmitter's own power: on, panel logic
// ("lcd-enable"), backlight ("backlight-enable"), backlight PMIC
// ("backlight-pmic-enable"), then the transmitter; off, the transmitter
// first and the supplies in the reverse order. The panel logic stays off
// for at least `_lcdOffToOnMs`. The first power-on arms the five-second
// headless decision: no AV device published by then means headless.
#pragma once
#include "display/backlight/panel_power/av_power_controller.h"

class QumbSMCService;
class QumbTimerEventSource;

struct LyxPanelSupply {
    uint32_t key;  // four-character SMC key; 0: not present
    uint32_t on, off;
};

class CorvaneLyxDPTXPowerController : public CorvaneLyxAVPowerController {
    QUMB_DECLARE_CLASS(CorvaneLyxDPTXPowerController)
public:
    static constexpr uint32_t kDefaultLcdOffToOnMs = 125;
    static constexpr uint64_t kHeadlessDelayUs = 5000000;

    explicit CorvaneLyxDPTXPowerController(QumbDictionary* properties = nullptr)
        : CorvaneLyxAVPowerController(properties) {}
    bool start(QumbService* provider) override;
    void free() override;
    uint32_t handleSetPower(bool on) override;
    // 1 when this coprocessor drives the internal panel.
    virtual uint32_t isInternalPanel();

    QumbSMCService* smc() const { return __atomic_load_n(&_smc, __ATOMIC_ACQUIRE); }
    bool deviceSeen() const { return __atomic_load_n(&_deviceSeen, __ATOMIC_ACQUIRE); }
    const LyxPanelSupply& lcd() const { return lcd_; }
    uint32_t lcdOffToOnMs() const { return _lcdOffToOnMs; }

private:
    bool readSupplies();
    void readDelays();
    void watchServices();
    uint32_t powerOn();
    uint32_t powerOff();
    uint32_t write(const LyxPanelSupply& supply, bool on);
    void setTransmitterPower(bool on);
    void armHeadlessTimer();
    void decideHeadless();

    uint8_t _deviceSeen = 0;
    LyxPanelSupply lcd_{}, backlight_{}, pmic_{};
    uint32_t _lcdOffToOnMs = 0;
    uint64_t _lcdOnAllowedAt = 0;
    uint32_t _lcdOnToBlPmicMs = 0, _lcdOnToBlMs = 0, _blPmicOffToBlMs = 0, _blPmicOffToLcdMs = 0;
    QumbSMCService* _smc = nullptr;
    QumbServiceNotification* publish_ = nullptr;
    QumbServiceNotification* terminate_ = nullptr;
    QumbTimerEventSource* _headlessTimer = nullptr;
};
