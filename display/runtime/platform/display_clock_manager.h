// DisplayClockManager: the clock configurations of this firmware's display
// pipe, taken from the attached panel's timing ("vid-link-data" ->
// "timing" -> "vid-clk-config"), and the built-in pixel-clock PLL table.
// The power-manager service reads both when it sets a video clock.
#pragma once
#include "display/runtime/service/qumb_service.h"

struct DisplayClockConfig {
    uint16_t pipeIndex;
    uint32_t frequency;
    uint16_t referenceSource;
    uint32_t divider;
    uint32_t flags;  // bit 16 the display PLL, bit 17 passed on with the source
};
static_assert(offsetof(DisplayClockConfig, frequency) == 4 && offsetof(DisplayClockConfig, referenceSource) == 8 &&
                  offsetof(DisplayClockConfig, divider) == 12 && offsetof(DisplayClockConfig, flags) == 16,
              "the configuration's layout");

struct DisplayPllSetting {
    uint32_t frequency;
    uint16_t feedbackInteger;
    uint8_t preDivider;
    uint8_t postCode;
    uint8_t outputDivider;
    uint8_t zero0;
    uint16_t serial;
    uint8_t tuningA;
    uint8_t tuningB;
    uint16_t zero1;
    uint32_t numerator;
    uint32_t denominator;
    uint32_t zero2;
};
static_assert(sizeof(DisplayPllSetting) == 28, "a PLL row is 28 bytes");

constexpr uint32_t kDisplayPllRows = 359;
extern const DisplayPllSetting kDisplayPllTable[kDisplayPllRows];

constexpr uint32_t kDisplayClockFromPll = 1u << 16;
constexpr uint32_t kDisplayClockSourceFlag = 1u << 17;

class DisplayClockManager : public QumbService {
    QUMB_DECLARE_CLASS(DisplayClockManager)
public:
    explicit DisplayClockManager(QumbDictionary* properties) : QumbService(properties) {}
    bool start(QumbService* provider) override;
    virtual const DisplayPllSetting* getPllTable(uint32_t* count);

    // The instance once its start has completed, or null.
    static DisplayClockManager* instance();
    const DisplayClockConfig* table() const { return _table; }
    uint32_t tableSize() const { return _tableSize; }

private:
    DisplayClockConfig* _table = nullptr;
    uint32_t _tableSize = 0;
};

QumbStaticString* kDisplayKeyVidLinkData();
QumbStaticString* kDisplayKeyTiming();
