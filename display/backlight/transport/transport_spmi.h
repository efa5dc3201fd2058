// TransportSPMI: the PMU's backlight over the SPMI master of the display
// coprocessor: extended register writes long to slave 15.
#pragma once
#include "display/backlight/transport/transport.h"
#include "ziv/spmi.h"

// The display coprocessor's SPMI master (queue 1 of the PMU's SPMI block).
extern ZIV_dev_spmi gLyxBacklightSpmi;
constexpr uint64_t kLyxBacklightSpmiBase = 0x2B0600000ull;
constexpr uint32_t kLyxBacklightSpmiLine = 13;  // external line of the wrapper interrupt controller

class TransportSPMI : public Transport {
    QUMB_DECLARE_CLASS(TransportSPMI)
public:
    static constexpr uint32_t kPmuSlave = 15;
    static constexpr uint32_t kMaxBytes = 8;  // one write long

    explicit TransportSPMI(QumbDictionary* properties) : Transport(properties) {}
    bool start(QumbService* provider) override;
    bool _isDisplayTagSupported(const QumbString* tag) override;
    bool write(uint32_t reg, const uint8_t* data, uint32_t length) override;

    // The master, once started (null before).
    ZIV_dev_spmi* device() const { return device_; }

private:
    ZIV_dev_spmi* device_ = nullptr;
};
