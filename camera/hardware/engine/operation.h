// Engine operations: one pass of a single ISP block outside a frame's
// back-end processing. An operation is a light register configuration (no
// register memory, no tables) whose own register image lives in PIO memory
// its user supplies, behind up to eight generic PIO packets that copy it
// into the block's registers. The engine server writes it into the chosen
// bank with WriteRegisterFromPIO (patching the packets' target base for
// bank 1 and restoring them after), the execution loop reads results back
// with ReadAllResultFromHW.
//
// The run-time resource (a private client, a DMA manager, a request slot,
// done callbacks and a semaphore) and the run sequence are the user's:
// Acquire, then per run `Operate` (bind buffers, StartAnOperatoin, wait),
// then Release. Every wait is bounded.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/reg_config.h"

class CIspEngineClientRidez;
class CISPLogicalDMAManagerRidez;

// A user's buffer.
struct sCIspBuffer {
    uint64_t address;
    uint32_t unused;
    uint32_t width, height, stride;
    uint16_t format, port;
    uint16_t flags[2];
};

class CIspOperationRidez : public CIspHWRegConfigRidez {
public:
    static constexpr uint32_t kMaxPackets = 8;
    static constexpr uint32_t kHeaderAreaBytes = 256;
    static constexpr uint32_t kTargetBarShift = 21, kTargetBarMask = 7u << kTargetBarShift;

    struct _sBufferInfo {
        uint32_t stride;
        uint64_t address;
        uint16_t format;
        uint32_t width, height;
        uint8_t valid;
        uint16_t flags[2];
    };

    CIspOperationRidez(const char* name, CObject* parent, uint32_t* pio, uint32_t pioBytes, uint32_t packetBytes);
    ~CIspOperationRidez() override = default;

    // The register configuration's image operations touch nothing here.
    uint64_t GetTableBaseAddress(uint32_t) override { return 0; }
    void CopySectionFrom(CIspHWRegConfig&, uint32_t, bool, bool, bool) override {}
    void CopyTableFrom(CIspHWRegConfig&, uint32_t, bool, bool) override {}
    uint32_t AccessTable(uint32_t, uint32_t*, uint32_t, uint32_t, uint32_t, bool) override { return 0; }
    uint32_t AccessTable(uint32_t, uint16_t*, uint32_t, uint32_t, uint32_t, bool) override { return 0; }
    uint32_t AccessTable(uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t, bool) override { return 0; }
    void WriteRegValue(uint32_t, uint32_t) override {}
    uint32_t ReadRegValue(uint32_t, uint32_t& value) override {
        value = 0;
        return 0;
    }
    void UpdatePartVer(uint32_t) override {}
    void LoadRegisterSettings(const uint32_t*, uint32_t) override {}
    void ResetSection(uint32_t) override {}
    void ResetTableCfg(uint32_t) override {}
    void DumpSectionRegister(uint32_t) override {}
    void DumpTableRegister(uint32_t) override {}
    bool CmpTableFrom(CIspHWRegConfig&, uint32_t) override { return true; }
    bool CmpSegmentFrom(CIspHWRegConfig&, uint32_t) override { return true; }
    bool CmpSectionFrom(CIspHWRegConfig&, uint32_t, bool) override { return true; }
    void DumpConfig(CBundle*) override {}
    void ReadAllResultFromHW(uint32_t, void*) override {}
    virtual int PrepareDMANew(CISPLogicalDMAManagerRidez* manager, _sBufferInfo** infos, uint32_t count, bool) = 0;

    // Writes the register image into bank 0, 1 or 2; false (logged) when
    // the bank is out of range or the PIO-DMA list did not complete.
    bool WriteRegisterFromPIO(uint32_t bank);

    uint32_t DataSource() const { return mSource; }
    uint32_t SectionCount() const { return mSectionCount; }
    uint32_t Section(uint32_t i) const { return i < mSectionCount ? mSectionList[i] : 0; }
    uint32_t LastBank() const { return mLastBank; }
    uint32_t Runs(uint32_t bank) const { return bank < 3 ? mRuns[bank] : 0; }
    uint32_t PacketCount() const { return mPacketCount; }
    PIODMA_Generic_PacketHeader_u* Headers() const { return reinterpret_cast<PIODMA_Generic_PacketHeader_u*>(mPio); }
    uint32_t* PioMemory() const { return mPio; }

protected:
    bool WriteRegisterFromGenericPIO(uint32_t bank);
    bool WriteRegisterFromClassicPIO(uint32_t bank);
    void setSections(uint32_t source, const uint32_t* sections, uint32_t count);

    uint32_t mSource = 255;
    uint32_t mSectionCount = 0;
    uint32_t mSectionList[kSections] = {};
    uint32_t* mPio;
    uint32_t mPioBytes;
    uint32_t mClassicLength = 0;
    uint32_t* mHeaderArea;
    uint32_t mKind = 0;
    bool mGeneric = true;
    uint32_t mPacketCount = 0;
    uint32_t mLastBank = 0;
    uint32_t mRuns[3] = {};
};

// What a user holds to run operations.
class CIspOperationRuntimeResourceRidez {
public:
    using DoneFn = int (*)(void* user, unsigned status, uint32_t source, unsigned requestIndex, unsigned long cookie);
    ~CIspOperationRuntimeResourceRidez() { Release(); }
    int Acquire(DoneFn done);
    int Release();

    CIspEngineClientRidez* client = nullptr;
    CISPLogicalDMAManagerRidez* manager = nullptr;
    uint32_t managerIndex = 0xFFFFFFFFu;
    CIspHWRegConfigRidez* request = nullptr;
    uint32_t requestIndex = 0xFFFFFFFFu;
    uint32_t keys[2] = {};  // sources 62 and 61
    volatile unsigned long* done = nullptr;
    bool signalTaken = false;
};
