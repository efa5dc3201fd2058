// The endpoint client of a video interface the host drives: element
// copies and choices, link modes, the link commands by source or with the
// host's link data, link data and status read back.
#pragma once
#include "display/av/endpoint/lyx_av_ep_client.h"

class LyxAVVideoInterface;

constexpr uint32_t kLyxAVVideoInterfaceCommandCount = 34;
extern const LyxAVEPCommandEntry kLyxAVVideoInterfaceCommands[kLyxAVVideoInterfaceCommandCount];

class LyxAVVideoInterfaceEPClient : public LyxAVEPClient, public LyxAVEPClientDelegate {
    QUMB_DECLARE_CLASS(LyxAVVideoInterfaceEPClient)
public:
    LyxAVVideoInterfaceEPClient() = default;
    bool start(QumbService* provider) override;
    uint32_t getLocation() override;
    uint64_t getUnit() override;
    void endpointState(uint32_t) override {}
    LyxAVVideoInterface* videoInterface() const { return interface_; }

private:
    LyxAVVideoInterface* interface_ = nullptr;
};
