// The tunables: fixed ISP register settings outside any frame's
// configuration (fabric, DMA arbitration, quality of service, power
// features), applied at start-up and after a power loss, plus per-mode
// performance tables reapplied when the streaming configuration changes,
// and the real-time DMA bandwidth budget per camera channel.
//
// A table is a flat array of {offset, mask, value} triples, 32- or 64-bit;
// applying one is register := (register & ~mask) | (mask & value), one read
// and one write. TunableManager is the generic base and singleton
// (TunableManager::Create); RidezTunableManager "RidezTunableMgr" is this
// generation's. No lock: loads run on the caller's task, one at a time.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

enum eTunableMode : uint32_t { eTunableModeDefault = 0, eTunableModeTAVI = 6, eTunableModeMax = 8 };
enum eStaticTunables : uint32_t { eStaticTunablesAISP = 0, eStaticTunablesZuriri = 1 };

// A tunable's value under its mask over the register's present value.
inline uint32_t TunableCombine(uint32_t reg, uint32_t mask, uint32_t value) { return (reg & ~mask) | (mask & value); }

struct sTunableEntry {
    uint64_t address;
    uint32_t value;
    uint32_t reserved;
};
static_assert(sizeof(sTunableEntry) == 16);

struct sTunableRecord {
    uint8_t complete;
    uint32_t reserved;
    uint32_t used;
    sTunableEntry* entries;
};
static_assert(sizeof(sTunableRecord) == 24);

class TunableManager : public CObject {
public:
    static TunableManager* Create(uint32_t chipId, uint32_t count, CObject* parent);
    static TunableManager* GetInstance() { return instance; }
    ~TunableManager() override;

    unsigned long long SpecialFn(unsigned long long, unsigned long long, unsigned long long,
                                 unsigned long long) override {
        return 0;
    }
    using CObject::Info;
    void Info() const override;
    virtual void LoadTunables(uint32_t core, uint32_t mode) = 0;
    virtual void CheckStaticTunables() {}
    virtual void ReLoadAllTunables() = 0;
    virtual void ReLoadStaticTunables(uint32_t which) = 0;
    virtual void RestoreTunables(uint32_t core);
    virtual void Reserved10() {}
    virtual uint32_t GetRTBWR(uint32_t, uint32_t& read, uint32_t& write) const;
    virtual uint32_t GetRTBWR(uint32_t& read, uint32_t& write) const;
    virtual uint32_t GetRTBWR() const { return 0; }
    virtual uint32_t GetRTBWRbyDMA(uint32_t, uint32_t& read, uint32_t& write) const;
    virtual void ConfigRTDma(uint32_t, bool, uint32_t, uint32_t) {}
    virtual void ConfigExtraRTDma(uint32_t, bool, uint32_t, uint32_t) {}
    virtual uint32_t GetExtraRTBWR(uint32_t, uint32_t& read, uint32_t& write) const;
    virtual void InitRTDmaConfig(uint32_t, bool) {}
    virtual void EnableDPE() {}
    virtual void ReadSifQStat(uint32_t) const { notOverridden(); }
    virtual void SelectDma(uint32_t) const { notOverridden(); }
    virtual void ReadDmaStallCnt() const { notOverridden(); }
    virtual void DumpDmaInfo(bool) const { notOverridden(); }
    virtual void DumpRTDmaConfig(uint32_t) const {}
    virtual const uint32_t* GetTunableTable(uint32_t& words, uint32_t) const {
        words = 0;
        return nullptr;
    }
    virtual void EnablePerfMonitorCounters(uint32_t) const { notOverridden(); }
    virtual void DisablePerfMonitorCounters(uint32_t) const { notOverridden(); }

    static void LoadStaticTunables(uint64_t base, const uint32_t* table, size_t words);
    static void LoadStaticTunables(uint64_t base, const uint64_t* table, size_t words);
    uint32_t TunableRegisterRead(uint32_t core, uint64_t address, uint64_t offset);
    void CompleteLoading(uint32_t core);
    uint32_t TunableMode() const { return mTunableMode; }
    const sTunableRecord& Record(uint32_t core) const { return mRecords[core % mCount]; }

    // The performance monitor: low byte the DMA, high half the period in ms.
    void Spawn(uint32_t argument);
    void Abort();
    bool MonitorRunning() const { return mPerfMonitorTask != nullptr; }

    static TunableManager* instance;

protected:
    TunableManager(const char* name, CObject* parent, uint32_t count, uint32_t maxEntries);
    uint32_t mTunableMode = 0;

private:
    static void PerfMonitorTask(void* manager);
    void notOverridden() const;

    sTunableRecord* mRecords;
    uint64_t mCount;
    void* mPerfMonitorTask = nullptr;
    uint32_t mPerfDma = 0;
    uint32_t mMaxEntries;
    uint32_t mPerfPeriodMs = 0;
    volatile uint8_t mPerfAbort = 0;
};

struct sRTDmaEntry {
    uint32_t channel;
    uint8_t enabled;
    uint8_t isRead;
    uint16_t reserved;
    uint32_t BWR;  // MB/s
};
static_assert(sizeof(sRTDmaEntry) == 12);

class RidezTunableManager : public TunableManager {
public:
    static constexpr uint32_t kCores = 2;
    static constexpr uint32_t kRTDmaRows = 22;
    static constexpr uint32_t kExtraRow0 = 17;
    static constexpr uint32_t kMaxEntries = 640;
    static constexpr uint64_t kCoreBase[kCores] = {0x22B800000ull, 0x22B808000ull};

    RidezTunableManager(CObject* parent, uint32_t count);

    void LoadTunables(uint32_t core, uint32_t mode) override;
    void ReLoadAllTunables() override;
    void ReLoadStaticTunables(uint32_t which) override;
    // Mode 0 again on the core: its loaded flag is cleared first, or a
    // core already in mode 0 would restore nothing after a power loss.
    void RestoreTunables(uint32_t core) override;
    uint32_t GetRTBWR(uint32_t channel, uint32_t& read, uint32_t& write) const override;
    uint32_t GetRTBWR(uint32_t& read, uint32_t& write) const override;
    uint32_t GetRTBWR() const override;
    uint32_t GetRTBWRbyDMA(uint32_t row, uint32_t& read, uint32_t& write) const override;
    void ConfigRTDma(uint32_t channel, bool enable, uint32_t row, uint32_t BWR) override;
    void ConfigExtraRTDma(uint32_t channel, bool enable, uint32_t i, uint32_t BWR) override;
    uint32_t GetExtraRTBWR(uint32_t i, uint32_t& read, uint32_t& write) const override;
    void InitRTDmaConfig(uint32_t channel, bool disable) override;
    void EnableDPE() override;
    void DumpDmaInfo(bool all) const override;
    void DumpRTDmaConfig(uint32_t channel) const override;
    const uint32_t* GetTunableTable(uint32_t& words, uint32_t mode) const override;
    void Info() const override;

    // The back end's power domain (9) for the length of a load: asked to
    // be on, it answers whether it was off and so switched on for the
    // load; asked to be off, it switches it off again. The power-control
    // service installs it while it lives (without it the domain is left
    // as it is).
    using BackEndPower = bool (*)(bool on);
    static BackEndPower backEndPower;

    const sRTDmaEntry& RTDma(uint32_t row) const { return mRTDma[row]; }
    bool Loaded(uint32_t core) const { return mLoaded[core % kCores] != 0; }
    void ClearRTDma();

    // This generation's tables (tunable_tables.cpp) and their sizes in bytes.
    static const uint32_t* const mTunableTableDefault;
    static const uint32_t* const mTunableTableTAVI;
    static const uint32_t* const mTunableTableStatic_AISP;
    static const uint32_t* const mTunableTableStatic_TYXOWRAP_TOP_DUALCORE_SENDRA32;
    static const uint64_t* const mTunableTableStatic_TYXOWRAP_TOP_DUALCORE_SENDRA64;
    static const uint32_t* const mTunableTableStatic_ISPCTRL;
    static const uint32_t* const mTunableTableStatic_ISP_AXI2AF;
    static const uint32_t* const mTunableTableStatic_ISP_ZURIRI;
    static const uint32_t* const mTunableTableZuriri;
    static const uint32_t* const mTunableTableStatic_ISP_PIODMA_0;
    static const uint32_t* const mTunableTableStatic_ISP_PIODMA_1;
    static const uint32_t* const mTunableTableStatic_ISP_SMB;
    static const uint32_t* const mTunableTableStatic_MIPICSI2ISP;
    static const uint32_t* const mTunableTableStatic_SISP_CPU_CAC;
    static const size_t mTunableTableDefaultSize, mTunableTableTAVISize, mTunableTableStatic_AISPSize,
        mTunableTableStatic_TYXOWRAP_TOP_DUALCORE_SENDRA32Size, mTunableTableStatic_TYXOWRAP_TOP_DUALCORE_SENDRA64Size,
        mTunableTableStatic_ISPCTRLSize, mTunableTableStatic_ISP_AXI2AFSize, mTunableTableStatic_ISP_ZURIRISize,
        mTunableTableZuririSize, mTunableTableStatic_ISP_PIODMA_0Size, mTunableTableStatic_ISP_PIODMA_1Size,
        mTunableTableStatic_ISP_SMBSize, mTunableTableStatic_MIPICSI2ISPSize, mTunableTableStatic_SISP_CPU_CACSize;
    static const sRTDmaEntry mRTDmaConfigDefault[kRTDmaRows];
    static const sRTDmaEntry mRTDmaConfigTAVI[kRTDmaRows];

private:
    void patchShadowImage(uint32_t mode);
    const sRTDmaEntry* mRTDmaDefaults = mRTDmaConfigDefault;
    sRTDmaEntry mRTDma[kRTDmaRows] = {};
    uint8_t mLoaded[kCores] = {};
};

// The generation's factory: "RidezTunableMgr" with every table applied.
TunableManager* ZaroTunableManager(CObject* parent, uint32_t count);
