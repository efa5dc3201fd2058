// The firmware's side of host-steered slow adaptive clocking: a service
// that publishes itself on "lyxav-sac-ep" and watches AV services come and
// go. The host picks the aggressor to avoid and says when its boot is
// complete; this base answers every request with a fixed value, a
// subclass does the work.
#pragma once
#include "display/av/endpoint/lyx_av_ep_client.h"
#include "display/runtime/service/qumb_service.h"

class LyxAVRemoteSACControllerEPClient;

class LyxAVRemoteSACController : public QumbService, public LyxAVEPClientDelegate {
    QUMB_DECLARE_CLASS(LyxAVRemoteSACController)
public:
    explicit LyxAVRemoteSACController(QumbDictionary* properties = nullptr) : QumbService(properties) {}
    // True in every case: without its client or notifications the
    // controller simply hears nothing.
    bool start(QumbService* provider) override;
    void stop(QumbService* provider) override;
    void free() override;

    virtual uint32_t handleDisplayPublish(QumbService*) { return 0; }
    virtual uint32_t handleDisplayTerminate(QumbService*) { return 0; }
    // LCD index 0 is the panel's CDI clock, 1 its eDP link.
    virtual uint32_t selectAggressor(uint32_t, uint32_t) { return 0; }
    virtual bool isRemoteSACAvailable() { return true; }
    virtual uint64_t getEndpointClientUnit() { return 0; }
    virtual uint32_t bootComplete() { return 0; }

    uint32_t getLocation() override { return 1; }  // embedded
    uint64_t getUnit() override { return 0; }
    void endpointState(uint32_t) override {}

    LyxAVRemoteSACControllerEPClient* endpointClient() const { return sacClient_; }

protected:
    LyxAVEPClient* client_ = nullptr;
    LyxAVRemoteSACControllerEPClient* sacClient_ = nullptr;
    QumbServiceNotification* publishNotification_ = nullptr;
    QumbServiceNotification* terminateNotification_ = nullptr;
};

// Commands 0 "SelectSACAggressorIndex" and 1 "BootComplete"; the table has
// no built-in rows.
constexpr uint32_t kLyxAVRemoteSACCommandCount = 2;
extern const LyxAVEPCommandEntry kLyxAVRemoteSACCommands[kLyxAVRemoteSACCommandCount];

class LyxAVRemoteSACControllerEPClient : public LyxAVEPClient {
    QUMB_DECLARE_CLASS(LyxAVRemoteSACControllerEPClient)
public:
    LyxAVRemoteSACControllerEPClient() = default;
    // Refused unless the provider is a remote SAC controller.
    bool start(QumbService* provider) override;
    virtual bool isBootComplete() const { return bootComplete_ != 0; }
    // Command 0 to the host: `code` at +16, `count` at +32, then from +48
    // one {u64, u32, 4 zero bytes} entry per value pair. The send status
    // when it is not 0, else the host's status at +0.
    virtual uint32_t sendValues(uint32_t code, uint32_t count, const uint64_t* values64, const uint32_t* values32);

    LyxAVRemoteSACController* controller() const { return controller_; }
    void markBootComplete() { bootComplete_ = 1; }

private:
    LyxAVRemoteSACController* controller_ = nullptr;
    uint8_t bootComplete_ = 0;
};
