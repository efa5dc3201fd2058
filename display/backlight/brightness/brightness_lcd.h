// BrightnessLCD: the internal LCD's brightness model. It turns nits into
// the backlight driver's code by one of two models (the milliamp model of
// the PMU boards "DispTargetK41"/"DispTargetK42", the DAC-code model of the
// others), publishes the panel's calibrated range for the host, converts
// the host's white-point compensation table into nits, and switches the
// backlight through the first published controller and transport.
#pragma once
#include "display/backlight/brightness/backlight_calibration.h"
#include "display/backlight/brightness/brightness_util.h"

class Controller;
class Transport;

class BrightnessLCD : public BrightnessUtil {
    QUMB_DECLARE_CLASS(BrightnessLCD)
public:
    static constexpr uint32_t kNoController = 0xE00002D8;

    explicit BrightnessLCD(QumbDictionary* properties);
    void free() override;
    void message(uint32_t type, void* argument, QumbService* sender) override;
    bool start(QumbService* provider) override;
    uint32_t nitsToDBV(float nits) override;
    uint32_t setNits(float nits) override;
    uint32_t setBacklightEnabled(bool on) override;
    uint32_t setLevel(uint32_t level) override;
    uint32_t setMilliAmps(float milliAmps) override;

    // The controller, bound to the transport on first use (null: none yet).
    Controller* getController();
    float iDACToNits(uint32_t code) const;
    // 16.16 in and out.
    int32_t milliAmpsToNits(int32_t milliAmps) const;
    static int32_t mA2NitsPolynomial(int32_t c2, int32_t c1, int32_t c0, int32_t x);

    bool dacCodeModel() const { return dacCodeModel_; }
    bool hasCalibration() const { return calibration_ != nullptr; }
    int32_t lMaxPanel() const { return lMaxPanel_; }
    int32_t lMidPanel() const { return lMidPanel_; }
    int32_t lMinPanel() const { return lMinPanel_; }
    float cachedNits() const { return cachedNits_; }

private:
    void updateCalibration();
    void loadCalibration();
    void loadAndExportWhitepointCorrectionTable();
    void exportWhitepointCorrectionTable(QumbData* table);
    void exportBacklightCalibration(QumbDictionary* dictionary);
    bool parseCalibration(const char* tag);
    uint32_t milliAmpModelCode(float nits, QumbDictionary* event);
    uint32_t dacModelCode(float nits) const;
    // Converts the groups of a compensation table in place; false: not a
    // table this model converts.
    bool convertCompensation(uint32_t* words, uint32_t count, uint8_t major);

    uint8_t calibrationBlob_[16] = {};
    BacklightCalibration* calibration_ = nullptr;
    QumbServiceNotification* transportNotifier_ = nullptr;
    QumbServiceNotification* controllerNotifier_ = nullptr;
    Transport* transport_ = nullptr;
    Controller* controller_ = nullptr;
    bool transportBound_ = false;
    int32_t lMaxPanel_ = 0, lMidPanel_ = 0, lMinPanel_ = 0;
    float cachedNits_ = 0.0f;
    uint32_t maxiDAC_ = 0, midiDAC_ = 0, miniDAC_ = 0;
    uint16_t nitsAtMaxCode_ = 0;
    bool dacCodeModel_ = false;
    int32_t milliAmps2NitsScaleFactor_ = 0;
    mtx_t calibrationLock_;
};
