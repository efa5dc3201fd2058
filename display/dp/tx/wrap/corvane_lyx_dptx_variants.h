// The wrapper variants this chip uses: the low-power wrapper of the
// internal panel's link (ALPM data and sequencer, link-rate shadow
// registers), its Z554X form (register map and the PHY port's three power
// sequences), and the CIO wrapper whose cores reach the USB-C PHY blocks
// (Kvt) directly or tunnelled.
#pragma once
#include "display/dp/tx/wrap/corvane_lyx_dptx.h"

class CorvaneLyxLPDPTX : public CorvaneLyxDPTX {
    QUMB_DECLARE_CLASS(CorvaneLyxLPDPTX)
public:
    explicit CorvaneLyxLPDPTX(QumbDictionary* properties = nullptr) : CorvaneLyxDPTX(properties) {}
    bool setupCalibration(CorvaneLyxDPTXRootNub* root) override;
    bool supportsALPM() override { return _alpmDataValid; }
    const ALPMData* getALPMData() override { return _alpmDataValid ? &alpm_ : nullptr; }
    void enableALPMSequencer(bool slaveMode) override;
    void disableALPMSequencer() override;
    void updateLinkRateDependentShadowRegisters(uint32_t linkRate, bool immediate) override;
    // The byte offset of a wrapper register id.
    virtual uint32_t getRegOffset(uint32_t id);
    bool parseALPMData(QumbDictionary* dictionary, ALPMData* out);

protected:
    ALPMData alpm_ = {};
    uint8_t _alpmDataValid = 0;
    uint32_t _seq2Pwrdn3Count = 0;
    uint8_t _seq2Pwrdn3CountValid = 0;
};

class CorvaneLyxZ554XLPDPTX : public CorvaneLyxLPDPTX {
    QUMB_DECLARE_CLASS(CorvaneLyxZ554XLPDPTX)
public:
    explicit CorvaneLyxZ554XLPDPTX(QumbDictionary* properties = nullptr) : CorvaneLyxLPDPTX(properties) {}
    uint32_t variantConstant() override { return 148; }
    uint32_t powerOnNub(CorvaneLyxDPTXNub* nub) override;
    uint32_t powerOffNub(CorvaneLyxDPTXNub* nub) override;
    uint32_t getRegOffset(uint32_t id) override;

private:
    void runSequence(uint32_t firstBit, bool enable);
};

class CorvaneLyxCIODPTX : public CorvaneLyxDPTX {
    QUMB_DECLARE_CLASS(CorvaneLyxCIODPTX)
public:
    // The connection word a host or port gives for a core.
    struct Connection {
        uint32_t role, endpoint, port;
        bool hpd, connected;
        static Connection of(uint64_t word);
    };
    explicit CorvaneLyxCIODPTX(QumbDictionary* properties = nullptr) : CorvaneLyxDPTX(properties) {}
    bool start(QumbService* provider) override;
    uint32_t variantConstant() override { return 32; }
    // Its cores reach the USB-C PHY blocks: they are external ports even on
    // the coprocessor that drives the internal panel, so they never switch
    // the panel's supplies.
    bool isEmbeddedDisplay() override { return false; }
    uint32_t getConnectionMode(CorvaneLyxDPTXNub* nub) override;
    static uint32_t getLinkClockMode(const LyxAVLinkRecord* link);
    uint32_t powerOnNub(CorvaneLyxDPTXNub* nub) override;
    uint32_t powerOffNub(CorvaneLyxDPTXNub* nub) override;
    uint32_t prepareLink(CorvaneLyxDPTXNub* nub, const LyxAVLinkRecord* link) override;
    uint32_t validateConnection(CorvaneLyxDPTXNub* nub, uint64_t word) override;
    uint32_t connectTo(CorvaneLyxDPTXNub* nub, uint64_t word) override;
    uint32_t bringConnectionUp(CorvaneLyxDPTXNub* nub) override;
    uint32_t takeConnectionDown(CorvaneLyxDPTXNub* nub) override;
    bool isCIORoleActive();
    bool isCIOConnection(CorvaneLyxDPTXNub* nub) override;
    uint8_t kvtPortCount() const { return _kvtPortCount; }

private:
    static uint32_t coreRegister(uint32_t core) { return core == 1 ? 0x10 : 0x0C; }
    uint8_t _kvtPortCount = 0, _byteClocksPerKvt = 0;
    uint64_t _connection[2] = {};
};
