// The AV controller's endpoint client: power, display sleep and wake,
// forced hot plug, virtual device mode, each a forwarder to the
// controller. Values at payload +16 are 64-bit, the status is at +0.
#pragma once
#include "display/av/endpoint/lyx_av_ep_client.h"

class LyxAVController;

constexpr uint32_t kLyxAVControllerCommandCount = 16;
extern const LyxAVEPCommandEntry kLyxAVControllerCommands[kLyxAVControllerCommandCount];

class LyxAVControllerEPClient : public LyxAVEPClient, public LyxAVEPClientDelegate {
    QUMB_DECLARE_CLASS(LyxAVControllerEPClient)
public:
    explicit LyxAVControllerEPClient(QumbDictionary* properties = nullptr) : LyxAVEPClient(properties) {}
    // Refused unless the provider is an AV controller.
    bool start(QumbService* provider) override;
    uint32_t getLocation() override;
    uint64_t getUnit() override;
    void endpointState(uint32_t) override {}
    LyxAVController* controller() const { return controller_; }

private:
    LyxAVController* controller_ = nullptr;
};
