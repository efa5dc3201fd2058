// The node the DisplayPort transmitter block hangs under: it owns the
// block's register window and gathers once, at start, the block-wide facts
// the wrap device, the transmitter nubs and the controller read (power
// gate, clock and reset ids, DSC support, the early-silicon flag, the Kvt
// port count and byte-clock ratio). It publishes itself only once the
// power-manager service exists, and never on a coprocessor whose role
// names another instance.
#pragma once
#include "display/dp/tx/nub/lyx_av_nub.h"

class LyxExpert;
class PMGRService;
class QumbServiceNotification;

// What the built-in tree gives the node.
struct CorvaneLyxDPTXRootRecord {
    uint32_t instance;  // must equal byte 0 of the expert's role word
    uint32_t kind;
    LyxAVRegisterWindow window;
    uint32_t interrupt;  // the block's line, when it is shared through the wrap
    uint8_t sharedInterrupt;
};

// Chip identities the block's facts depend on.
constexpr uint32_t kCorvaneChipZ5540 = 0x5540;
bool corvaneChipInGroupA(uint32_t chip);
bool corvaneChipInGroupB(uint32_t chip);

class CorvaneLyxDPTXRootNub : public LyxAVNub {
    QUMB_DECLARE_CLASS(CorvaneLyxDPTXRootNub)
public:
    CorvaneLyxDPTXRootNub(QumbDictionary* properties, const CorvaneLyxDPTXRootRecord& record)
        : LyxAVNub(properties), record_(record) {}
    bool start(QumbService* provider) override;
    void free() override;
    virtual uint32_t getNodeKind() { return record_.kind; }
    virtual uint32_t isInternalPanel();
    uint32_t isEmbeddedDisplay() override { return isInternalPanel(); }
    uint32_t getInterruptNumber() override { return record_.interrupt; }
    bool sharedInterrupt() const { return record_.sharedInterrupt != 0; }

    LyxExpert* expert() const { return _expert; }
    PMGRService* pmgr() const { return _pmgr; }
    uint32_t powerGate() const { return _powerGate; }
    uint32_t clockId() const { return _clockId; }
    uint32_t deviceResetId() const { return _deviceResetId; }
    bool earlyRevision() const { return _earlyRevision; }
    bool supportsDSC() const { return _supportsDSC; }
    uint8_t kvtPortCount() const { return _kvtPortCount; }
    uint8_t byteClocksPerKvt() const { return _byteClocksPerKvt; }

private:
    uint32_t firstWord(const char* key, const char* wrongType, uint32_t fallback);
    void pmgrPublishedGated(PMGRService* pmgr);

    CorvaneLyxDPTXRootRecord record_;
    LyxExpert* _expert = nullptr;
    PMGRService* _pmgr = nullptr;
    uint32_t _powerGate = 0, _clockId = 0, _deviceResetId = 0;
    uint8_t _earlyRevision = 0, _supportsDSC = 0, _kvtPortCount = 0, _byteClocksPerKvt = 0;
    QumbServiceNotification* pmgrNotification_ = nullptr;
};
