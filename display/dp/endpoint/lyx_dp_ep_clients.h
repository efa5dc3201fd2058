// The host's way to the DisplayPort controller, device and service: one
// AV endpoint client each, its rows after the built-in ones forwarding to
// the served object.
#pragma once
#include "display/av/endpoint/lyx_av_ep_client.h"

class LyxDPController;
class LyxDPDevice;
class LyxDPService;

constexpr uint32_t kLyxDPControllerCommandCount = 19, kLyxDPDeviceCommandCount = 16, kLyxDPServiceCommandCount = 11;

template <class Served>
class LyxDPEPClient : public LyxAVEPClient, public LyxAVEPClientDelegate {
public:
    uint32_t getLocation() override { return served_ ? served_->getLocation() : 0; }
    uint64_t getUnit() override { return served_ ? served_->getUnit() : 0; }
    void endpointState(uint32_t) override {}
    Served* served() const { return served_; }

protected:
    Served* served_ = nullptr;
};

class LyxDPControllerEPClient : public LyxDPEPClient<LyxDPController> {
    QUMB_DECLARE_CLASS(LyxDPControllerEPClient)
public:
    bool start(QumbService* provider) override;
};

class LyxDPDeviceEPClient : public LyxDPEPClient<LyxDPDevice> {
    QUMB_DECLARE_CLASS(LyxDPDeviceEPClient)
public:
    bool start(QumbService* provider) override;
};

class LyxDPServiceEPClient : public LyxDPEPClient<LyxDPService> {
    QUMB_DECLARE_CLASS(LyxDPServiceEPClient)
public:
    bool start(QumbService* provider) override;
};
