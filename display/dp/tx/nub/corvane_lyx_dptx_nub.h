// The nub of one transmitter core or port under the wrap device: it maps
// the core's registers, keeps the panic-on-assert setting, and forwards
// power, interrupt and boot-argument requests to the wrap with itself as
// the nub.
#pragma once
#include "display/dp/tx/nub/lyx_av_nub.h"

class CorvaneLyxDPTX;
class CorvaneLyxDPTXInterruptClient;

enum : uint32_t {
    kCorvaneDPTXKindController = 1,
    kCorvaneDPTXKindLowPowerPort = 2,
    kCorvaneDPTXKindRemotePort = 3,
};

struct CorvaneLyxDPTXNubRecord {
    LyxAVRegisterWindow window;
    uint32_t unit;  // core or port index
    uint32_t kind;
    uint32_t interrupt;
    uint32_t word;
};

class CorvaneLyxDPTXNub : public LyxAVNub {
    QUMB_DECLARE_CLASS(CorvaneLyxDPTXNub)
public:
    CorvaneLyxDPTXNub(QumbDictionary* properties, const CorvaneLyxDPTXNubRecord& record)
        : LyxAVNub(properties), record_(record) {}
    bool start(QumbService* provider) override;
    void stop(QumbService* provider) override;

    uint32_t getInterruptNumber() override { return record_.interrupt; }
    uint32_t isEmbeddedDisplay() override;
    virtual bool usesSharedInterrupt();
    virtual uint32_t registerForSharedInterrupt(CorvaneLyxDPTXInterruptClient* client);
    virtual uint32_t unregisterForSharedInterrupt(CorvaneLyxDPTXInterruptClient* client);
    virtual uint32_t getNodeWord() { return record_.word; }
    virtual uint32_t getNubLinkMode();
    virtual uint32_t setPowerGated(uint32_t state);
    virtual uint32_t nubSupportsHPD();
    bool parse_boot_argn(const char* name, void* out, int size);

    uint32_t unit() const { return record_.unit; }
    uint32_t kind() const { return record_.kind; }
    bool isCore() const { return record_.kind == kCorvaneDPTXKindController; }
    bool panicOnAssert() const { return panicOnAssert_ != 0; }
    CorvaneLyxDPTX* wrap() const { return wrap_; }

private:
    CorvaneLyxDPTXNubRecord record_;
    CorvaneLyxDPTX* wrap_ = nullptr;
    uint8_t panicOnAssert_ = 0;
};
