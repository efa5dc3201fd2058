// A DisplayPort device whose DPCD is a dictionary in memory (address ->
// byte) and whose EDID is built in: a stand-in for a sink. In pass-through
// mode the dictionary only overrides the addresses it holds and every
// other access reaches the real sink.
#pragma once
#include "display/dp/device/lyx_dp_device.h"

class LyxDPVirtualDevice : public LyxDPDevice {
    QUMB_DECLARE_CLASS(LyxDPVirtualDevice)
public:
    static constexpr uint32_t kEDIDBytes = 384;
    explicit LyxDPVirtualDevice(QumbDictionary* properties = nullptr) : LyxDPDevice(properties) {}
    // The properties are the first DPCD contents.
    bool init(QumbDictionary* properties) override;
    using LyxDPDevice::init;
    void free() override;
    uint32_t getLocation() override;
    uint32_t ddcRead(uint32_t address, uint32_t offset, uint8_t* buffer, uint32_t length) override;
    uint32_t ddcWrite(uint32_t, uint32_t, const uint8_t*, uint32_t) override { return kQumbUnsupported; }
    uint32_t readDPCD(uint32_t address, void* buffer, uint32_t length, uint32_t retryBudgetMs) override;
    uint32_t writeDPCD(uint32_t address, const void* buffer, uint32_t length, uint32_t retryBudgetMs) override;
    uint32_t readDeviceID(uint32_t which, QumbString** out) override;
    uint8_t _readDPCD(uint32_t address);
    uint32_t _writeDPCD(uint32_t address, uint32_t value);
    void setPassThroughMode(uint32_t mode) { passThrough_ = mode; }
    // The built-in EDID: base block, CTA-861 and DisplayID extensions, 3840x2160 preferred.
    static const uint8_t* builtInEDID();

private:
    bool overrides(uint32_t address);
    QumbDictionary* dpcd_ = nullptr;
    uint32_t passThrough_ = 0;
};
