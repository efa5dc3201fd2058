// The AV service's endpoint client: virtual EDID, EDID and physical
// address copies, DDC reads and writes, HDR static metadata and the link
// commands, each a forwarder to the service.
#pragma once
#include "display/av/endpoint/lyx_av_ep_client.h"

class LyxAVService;

constexpr uint32_t kLyxAVServiceCommandCount = 26;
extern const LyxAVEPCommandEntry kLyxAVServiceCommands[kLyxAVServiceCommandCount];

class LyxAVServiceEPClient : public LyxAVEPClient, public LyxAVEPClientDelegate {
    QUMB_DECLARE_CLASS(LyxAVServiceEPClient)
public:
    LyxAVServiceEPClient() = default;
    bool start(QumbService* provider) override;
    uint32_t getLocation() override;
    uint64_t getUnit() override;
    void endpointState(uint32_t) override {}
    LyxAVService* service() const { return service_; }

private:
    LyxAVService* service_ = nullptr;
};
