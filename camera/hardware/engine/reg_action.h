// Register actions: register writes produced on one task (the logical DMA
// conversion of a request) and applied on another (the engine server, to
// the bank view of the request's bank). Besides {register, value} pairs
// and register-write packets an action carries three side lists resolved
// only when applied: the compander channels (their ping-pong context
// bit), the stream ids of compander and image-compression channels, and
// two tile-mode requests.
//
// Every list is bounded: an append that does not fit is refused whole
// with a log line and a false answer, so a caller never loses part of a
// channel without knowing.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

class CIspHWRegConfig;

struct _sRegActionPair {
    uint32_t offset;
    uint32_t value;
};

class CISPRegAction : public CObject {
public:
    CISPRegAction(const char* name, CObject* parent, uint32_t pairCapacity, uint32_t unused, uint32_t* packets,
                  uint32_t packetBytes, bool packetMode);
    ~CISPRegAction() override;

    // n consecutive registers from `offset` as n pairs, all or none.
    bool AddRegisters(uint32_t offset, const uint32_t* words, uint32_t n);
    // The same as register-write packets into the packet buffer.
    bool AddContentsUisngPio(uint32_t offset, const uint32_t* values, uint32_t count);
    uint32_t AddPioPacketForATable(const uint32_t*, uint32_t, uint32_t, uint32_t) { return 0; }
    // Writes the pairs and runs the packets on a bank view, then empties both.
    bool ApplyTo(CIspHWRegConfig& bank);
    // Empties every list without applying anything (a refused request).
    virtual void Discard() { mPairCount = mPacketUsed = mPacketCount = 0; }

    uint32_t PairCount() const { return mPairCount; }
    const _sRegActionPair* Pairs() const { return mPairs; }
    uint32_t PacketWords() const { return mPacketUsed; }
    bool PacketMode() const { return mPacketMode; }

protected:
    _sRegActionPair* mPairs;
    uint32_t mPairCapacity;
    uint32_t mPairCount;
    uint32_t* mPackets;
    uint32_t mPacketCapacity;  // words
    uint32_t mPacketUsed;
    uint32_t mPacketCount;
    bool mPacketMode;
};

class CISPRegActionRidez : public CISPRegAction {
public:
    static constexpr uint32_t kCompanders = 24;
    static constexpr uint32_t kStreamIds = 24;
    static constexpr uint32_t kIcStreamIds = 15;
    static constexpr uint32_t kTileModeRegister[2] = {0x3402EC, 0x3503F0};

    struct sCmpnEntry {
        uint32_t reg;
        uint32_t control;
    };
    struct sStreamEntry {
        uint32_t reg;
        uint32_t control;
        uint32_t streamId;
    };

    CISPRegActionRidez(const char* name, CObject* parent, uint32_t pairCapacity, uint32_t unused, uint32_t* packets,
                       uint32_t packetBytes, bool packetMode);
    ~CISPRegActionRidez() override;

    // The compander index of a frame-compander block register, 0xFFFFFFFF
    // for any other register.
    static uint32_t GetCmpnDmaIdx(uint32_t reg);
    // The server's compander states, one pair per compander, state 0.
    static void InitCmpnPairs(_sRegActionPair pairs[kCompanders]);

    bool AddCmpn(uint32_t reg, uint32_t control);
    bool AddStreamId(uint32_t reg, uint32_t control, uint32_t streamId);
    bool AddIcStreamId(uint32_t reg, uint32_t control, uint32_t streamId);

    void TakeCmpnAction(CIspHWRegConfig& bank, _sRegActionPair pairs[kCompanders], uint32_t* indices, uint32_t& count);
    int32_t TakeCmpnConfigAction(CIspHWRegConfig& bank);
    int32_t TakeIcCompConfigAction(CIspHWRegConfig& bank);
    int32_t SetTakeTileModeConfig(uint32_t which, uint32_t value);
    void TakeTileModeConfigAction(CIspHWRegConfig& bank);

    void Discard() override;
    int32_t ChosenStreamId() const { return mChosen; }
    // The stream-1 rotation, advanced once a choice.
    static uint32_t rotation;

private:
    int32_t choose(uint32_t stream);

    sCmpnEntry* mCmpn;
    uint32_t mCmpnCount;
    uint32_t mIcCount;
    sStreamEntry* mStream;
    uint32_t mStreamCount;
    sStreamEntry* mIc;
    uint32_t mCmpnPairs;
    uint32_t mIcCapacity;
    uint32_t mTileMode[2];
    int32_t mChosen;
};
