// CEC over the DisplayPort link: the interface the service publishes for
// a sink that tunnels CEC, and the tunnel itself (the DPCD CEC registers
// at 3000h) that the 1.3 service runs.
#pragma once
#include "display/av/interfaces/lyx_av_cec_interface.h"

class LyxDPService;

class LyxDPCECInterface : public LyxAVCECInterface {
    QUMB_DECLARE_CLASS(LyxDPCECInterface)
public:
    explicit LyxDPCECInterface(QumbDictionary* properties = nullptr) : LyxAVCECInterface(properties) {}
    bool handleStart(QumbService* provider) override;
    uint32_t getUnit() override { return 0; }
    // Where the service's sink is.
    uint32_t getLocation() override;
    uint32_t enableCECMessages() override;
    uint32_t disableCECMessages() override;
    uint32_t transmitCECMessage(const LyxAVCECMessage* message, uint8_t retries) override;
    uint32_t setCECAddressMask(uint16_t mask) override;

private:
    LyxDPService* service_ = nullptr;
};

// The tunnel's registers.
enum : uint32_t {
    kLyxDPCECCapability = 0x3000,
    kLyxDPCECControl = 0x3001,
    kLyxDPCECRxInfo = 0x3002,
    kLyxDPCECTxInfo = 0x3003,
    kLyxDPCECIrqFlags = 0x3004,
    kLyxDPCECAddressMask = 0x300e,
    kLyxDPCECRxBuffer = 0x3010,
    kLyxDPCECTxBuffer = 0x3020,
    kLyxDPDeviceServiceIrqEsi1 = 0x2004,
};
constexpr uint32_t kLyxDPStatusCECNack = 0xe0118000, kLyxDPStatusCECLineError = 0xe0118001;
