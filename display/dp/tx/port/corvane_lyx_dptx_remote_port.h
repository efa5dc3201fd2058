// The port of a core whose PHY the host drives (a core reaching a USB-C
// PHY block): every PHY operation becomes a numbered command to the host
// on the port's endpoint client, and the host's events (display request
// and release, hot plug, IRQ_HPD) and connection requests arrive through
// the same client. Locally it programs the wrap's connection of the core
// to its Kvt port, and brings it down and up around link changes.
#pragma once
#include "display/av/endpoint/lyx_av_ep_client.h"
#include "display/dp/device/lyx_dp_tx_port.h"

class CorvaneLyxDPTXNub;
class CorvaneLyxDPTXRemotePortEPClient;

// The command message to the host: the AV header, then the body.
namespace remote_port {
constexpr uint32_t kStatus = 0x40, kArgument = 0x50, kEntries = 0x60;
constexpr uint32_t kShortBody = 0x10, kBody = 0x20, kEntryBytes = 8;
constexpr uint32_t kMaxEntries = 8;  // lanes
enum Command : uint32_t {
    kActivate = 0,
    kDeactivate = 1,
    kMaxDriveLevels = 2,
    kSetDriveSettings = 3,
    kGetDriveSettings = 4,
    kWillChange = 5,
    kDidChange = 6,
    kMaxLinkRate = 7,
    kGetLinkRate = 8,
    kSetLinkRate = 9,
    kGetLaneCount = 10,
    kSetLaneCount = 11,
    kSupportsDownspread = 12,
    kGetDownspread = 13,
    kSetDownspread = 14,
    kSupportsLaneMapping = 15,
    kLinkNotification = 16,
    kPortQuery = 17,
    kPortNotification18 = 18,
    kPortNotification19 = 19,
};
}  // namespace remote_port

class CorvaneLyxDPTXRemotePort : public LyxDPTXPort {
    QUMB_DECLARE_CLASS(CorvaneLyxDPTXRemotePort)
public:
    explicit CorvaneLyxDPTXRemotePort(QumbDictionary* properties = nullptr) : LyxDPTXPort(properties) {}
    static bool portMatch(QumbService* provider);
    static QumbService* portCreate(QumbService* provider);
    bool handleStart(QumbService* provider) override;
    void handleStop(QumbService* provider) override;

    uint32_t activate(bool preconfigured) override;
    uint32_t deactivate() override;
    uint64_t getMaxDriveLevels();
    uint32_t setDriveSettings(const LyxDPDriveSetting* levels, uint32_t lanes) override;
    uint32_t getDriveSettings(LyxDPDriveSetting* levels, uint32_t lanes) override;
    uint32_t willChangeLinkConfiguration() override;
    uint32_t didChangeLinkConfiguration() override;
    uint32_t getMaxLinkRate() override;
    uint32_t getLinkRate(uint32_t* code) override;
    uint32_t setLinkRate(uint32_t code) override;
    uint32_t getLaneCount();
    uint32_t setLaneCount(uint32_t count) override;
    bool supportsDownspread() override;
    uint32_t getDownspread(uint32_t* value) override;
    uint32_t setDownspread(uint32_t value) override;
    bool supportsLaneMapping() override;
    uint32_t sendLinkNotification(uint64_t value);
    bool portQuery();
    uint32_t sendPortNotification(uint32_t code);

    uint32_t connectTo(uint64_t word);
    uint32_t validateConnection(uint64_t word);
    uint64_t connectionWord() const { return _connectionWord; }
    uint32_t coreIndex() const;
    CorvaneLyxDPTXRemotePortEPClient* client() const { return _client; }

private:
    // The whole message (header and body) for `code`, sent and answered in place.
    uint32_t transact(uint32_t code, uint8_t* message, uint32_t body);
    uint32_t simple(uint32_t code, uint64_t argument = 0, bool withArgument = false, uint8_t* reply = nullptr);
    uint32_t answered(uint32_t code, uint64_t argument = 0, bool withArgument = false);
    bool answeredYes(uint32_t code);

    CorvaneLyxDPTXNub* _nub = nullptr;
    CorvaneLyxDPTXRemotePortEPClient* _client = nullptr;
    uint64_t _connectionWord = 0;
    uint64_t _linkRateSet = 0;
};

class CorvaneLyxDPTXRemotePortEPClient : public LyxAVEPClient, public LyxAVEPClientDelegate {
    QUMB_DECLARE_CLASS(CorvaneLyxDPTXRemotePortEPClient)
public:
    static constexpr uint32_t kCommands = 15;
    CorvaneLyxDPTXRemotePortEPClient() = default;
    bool start(QumbService* provider) override;
    uint32_t getLocation() override { return 0; }
    uint64_t getUnit() override;
    void endpointState(uint32_t) override {}
    CorvaneLyxDPTXRemotePort* port() const { return _portEvents; }

private:
    CorvaneLyxDPTXRemotePort* _portEvents = nullptr;
};
