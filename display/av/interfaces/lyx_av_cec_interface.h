// The control interfaces: the CEC interface through which one client
// exchanges CEC frames with the display and hears its physical address
// and hot-plug state. The transport is a subclass's; frames are not
// interpreted here.
#pragma once
#include "display/av/interfaces/lyx_av_interface.h"

// A CEC frame as it travels: bytes 0-15 the frame (header block first),
// byte 16 bits 3:0 its length minus 1.
struct LyxAVCECMessage {
    uint8_t bytes[16];
    uint8_t info;
};
static_assert(sizeof(LyxAVCECMessage) == 17, "a CEC message record is 17 bytes");

class LyxAVCECInterface;

// The client's three callbacks, each called as (client, interface, value).
struct LyxAVCECCallbacks {
    void (*messageReceived)(QumbService* client, LyxAVCECInterface* interface, const LyxAVCECMessage* message);
    void (*hotPlug)(QumbService* client, LyxAVCECInterface* interface, uint8_t status);
    void (*physicalAddress)(QumbService* client, LyxAVCECInterface* interface, uint16_t address);
    QumbService* client;
};

class LyxAVControlInterface : public LyxAVInterface {
    QUMB_DECLARE_CLASS(LyxAVControlInterface)
public:
    explicit LyxAVControlInterface(QumbDictionary* properties = nullptr) : LyxAVInterface(properties) {}
    virtual bool getLinkStatus(uint32_t, uint32_t) { return true; }
};

class LyxAVCECInterface : public LyxAVControlInterface {
    QUMB_DECLARE_CLASS(LyxAVCECInterface)
public:
    explicit LyxAVCECInterface(QumbDictionary* properties = nullptr) : LyxAVControlInterface(properties) {}
    bool init(QumbDictionary* properties) override;
    using LyxAVControlInterface::init;
    // Gated; all three callbacks are needed (0xe00002c2 logged otherwise).
    bool open(QumbService* client, uint32_t options, void* callbacks) override;
    uint32_t close(QumbService* client, uint32_t options) override;
    using LyxAVControlInterface::close;
    using LyxAVControlInterface::open;

    // Transport operations of the subclass.
    virtual uint32_t enableCECMessages() { return kQumbUnsupported; }
    virtual uint32_t disableCECMessages() { return kQumbUnsupported; }
    virtual uint32_t transmitCECMessage(const LyxAVCECMessage*, uint8_t) { return kQumbUnsupported; }
    virtual uint32_t setCECAddressMask(uint16_t) { return kQumbUnsupported; }

    uint32_t sendCEC(const LyxAVCECMessage* message, uint8_t retries);
    uint16_t getPhysicalAddress();
    uint8_t getHPDStatus();
    // What the transport reports.
    void receiveCEC(const LyxAVCECMessage* message);
    void setPhysicalAddress(uint16_t address);
    void setHPDStatus(uint8_t status);

protected:
    LyxAVCECCallbacks copyCallbacks();
    uint32_t openGated(QumbService* client, const LyxAVCECCallbacks* callbacks);
    uint32_t closeGated(QumbService* client);

    uint32_t physicalAddress_ = 0xffffffffu;
    uint8_t hpd_ = 0;
    LyxAVCECCallbacks callbacks_{};
    uint8_t busy_ = 0;
};
