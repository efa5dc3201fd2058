// The audio interface's endpoint client: the built-in rows, the audio link
// commands, the copies of its elements and attributes, and its change report.
#pragma once
#include "display/av/endpoint/lyx_av_ep_client.h"

class LyxAVAudioInterface;

constexpr uint32_t kLyxAVAudioInterfaceCommandCount = 22;

class LyxAVAudioInterfaceEPClient : public LyxAVEPClient, public LyxAVEPClientDelegate {
    QUMB_DECLARE_CLASS(LyxAVAudioInterfaceEPClient)
public:
    explicit LyxAVAudioInterfaceEPClient(QumbDictionary* properties = nullptr) : LyxAVEPClient(properties) {}
    bool start(QumbService* provider) override;
    // Report 1 with a 32-byte zero payload: the interface changed.
    uint32_t sendChangeReport();
    void terminationHook() override { sendChangeReport(); }
    LyxAVAudioInterface* audioInterface() const { return audio_; }

    uint32_t getLocation() override;
    uint64_t getUnit() override;
    void endpointState(uint32_t) override {}

private:
    LyxAVAudioInterface* audio_ = nullptr;
};

extern const LyxAVEPCommandEntry kLyxAVAudioInterfaceCommands[kLyxAVAudioInterfaceCommandCount];
