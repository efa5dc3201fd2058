// The shadow register configuration: an image of the ISP back-end register
// space (reg_layout.h) with the hardware tables beside it. One class plays
// three roles, fixed at construction:
// - a hardware bank view: registers are the bank window itself, reached
//   through the register accessors;
// - a software image (what block drivers write): a packed or unpacked
//   register image and one buffer per table, all from static pools in
//   host-shared memory;
// - a light configuration: a software image without memory (an engine
//   operation that writes its own registers).
// Tables are copy-on-write: images share a table buffer after a copy, and
// the first write through WriteRegValue or AccessTable gives the writer a
// private buffer and a fresh version. Versions (UUIDs) name contents: a
// bank load skips a table whose bank version equals the image's.
//
// Init/Destroy make and tear down the static state (engines, pools, bank
// views, the default image); a failed allocation leaves it unmade with a
// message (IsReady() false) and every image made later is inert.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "camera/hardware/engine/piodma.h"
#include "camera/hardware/engine/reg_layout.h"
#include "camera/hardware/engine/reg_pool.h"
#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"
#include "ziv/semaphore.h"

class CBundle;

// The process-wide version counter.
class CIspUUId : public CObject {
public:
    CIspUUId(const char* name, CObject* parent);
    ~CIspUUId() override;
    uint32_t Next();
    static CIspUUId* instance;

private:
    _ruz_mutex mLock;
    uint32_t mCounter;
};

struct sIspRegCopyItem {
    uint32_t unpacked;  // image position of the first register, unpacked layout
    uint32_t packed;    // the same, packed layout
    uint32_t bytes;
};

struct sIspRegSectionState {
    uint32_t id;
    uint32_t version;
    uint32_t dirtyFirst, dirtyLast;
    uint32_t itemCount;
    const sIspRegCopyItem* items;  // the layout's own: positions are the same in every image
};

struct sIspRegTableState {
    uint32_t id;
    uint32_t* data;  // first entry of component 0
    int32_t buffer;  // element of the table's pool, CIspRegPool::kNone when none
    uint32_t index, mode, select;
    uint32_t version;
};

struct sIspRegPartVersion {
    uint32_t part;
    uint32_t version;
};

class CIspHWRegConfig : public CObject {
public:
    static constexpr uint32_t kSections = ispreg::kSections;
    static constexpr uint32_t kTables = ispreg::kTables;

    CIspHWRegConfig(const char* name, CObject* parent) : CObject(name, parent) {}
    ~CIspHWRegConfig() override = default;

    virtual void SyncTableValueToRegSpace(uint32_t table) = 0;
    virtual void SyncWholeSectionTableValueToRegSpace(uint32_t section) = 0;
    virtual uint64_t GetTableBaseAddress(uint32_t table) = 0;
    virtual uint32_t GetSectionIdFromOffset(uint32_t offset) const = 0;
    virtual bool piodmaListExecute() { return true; }
    virtual void CopySectionFrom(CIspHWRegConfig& source, uint32_t section, bool last, bool allTables, bool force) = 0;
    virtual void CopySectionFromPIODMAList(CIspHWRegConfig& source, uint32_t section, bool, bool, bool) = 0;
    virtual void CopyTableFrom(CIspHWRegConfig& source, uint32_t table, bool force, bool last) = 0;
    virtual uint32_t AccessTable(uint32_t table, uint32_t* elements, uint32_t count, uint32_t ignored,
                                 uint32_t component, bool write) = 0;
    virtual uint32_t AccessTable(uint32_t table, uint16_t* elements, uint32_t count, uint32_t ignored,
                                 uint32_t component, bool write) = 0;
    virtual uint32_t AccessTable(uint32_t table, uint8_t* elements, uint32_t count, uint32_t ignored,
                                 uint32_t component, bool write) = 0;
    virtual void WriteRegValue(uint32_t offset, uint32_t value) = 0;
    virtual uint32_t ReadRegValue(uint32_t offset, uint32_t& value) = 0;
    virtual bool IsMemConfigReg(uint32_t offset) const = 0;
    virtual bool CheckRegValue(uint32_t offset, uint32_t value);
    virtual bool IsPacked() const { return false; }
    virtual void WriteRawReg(uint32_t section, uint32_t offset, uint32_t value);
    virtual uint32_t ReadRawReg(uint32_t offset) const;
    virtual void UpdatePartVer(uint32_t section) = 0;
    virtual void LoadRegisterSettings(const uint32_t* pairs, uint32_t bytes) = 0;
    virtual void ResetSection(uint32_t section) = 0;
    virtual void ResetTableCfg(uint32_t section) = 0;
    virtual bool CopySectionToHWBank(uint32_t, uint32_t, bool) { return true; }
    virtual void WritePipeSelToHW(uint32_t section, uint32_t bank) = 0;
    virtual void Reserved() = 0;
    virtual void DumpSectionRegister(uint32_t section) = 0;
    virtual void DumpTableRegister(uint32_t table) = 0;
    virtual bool CmpTableFrom(CIspHWRegConfig& other, uint32_t table) = 0;
    virtual bool CmpSegmentFrom(CIspHWRegConfig& other, uint32_t segment) = 0;
    virtual bool CmpSectionFrom(CIspHWRegConfig& other, uint32_t section, bool allSegments) = 0;
    virtual void DumpConfig(CBundle*) {}
    virtual void CheckTableInfo() {}
    virtual bool WriteRegisterFromPIOPackets(uint32_t*, uint32_t, uint32_t, uint32_t) { return true; }
    virtual void ReadAllResultFromHW(uint32_t, void*) {}
    virtual void PowerOffSection(uint32_t section) = 0;
    virtual void PowerOnSection(uint32_t section) = 0;
    virtual uint32_t GenTablePIOCfg(uint32_t table, uint32_t& packets, uint32_t* out, uint32_t capacity) = 0;
    virtual uint32_t GenSectionPIOCfg(uint32_t section, uint32_t& packets, uint32_t* out, uint32_t capacity) = 0;

    bool IsHWBank() const { return mHWBank != 0; }
    bool IsLight() const { return mLight; }
    uint32_t Bank() const { return mBank; }
    const sIspRegSectionState& SectionState(uint32_t s) const { return mSectionStates[s]; }
    const sIspRegTableState& TableState(uint32_t t) const { return mTableStates[t]; }
    uint32_t PartVersion(uint32_t part) const { return mPartVersions[part].version; }
    uint32_t PipeSelShadow(uint32_t index) const { return mPipeSel[index]; }
    uint64_t Window() const { return mWindow; }

    static CIspHWRegConfig* pDefaultHWRegValue;
    static CIspHWRegConfig* pHWBank[2];

protected:
    uint32_t mHWBank = 0;
    uint32_t mBank = 0;
    uint32_t* mRegMemory = nullptr;  // software image words
    uint64_t mWindow = 0;            // bank view: the bank window's bus address
    uint32_t mSpaceBytes = ispreg::kSpaceBytes;
    sIspRegSectionState* mSectionStates = nullptr;
    sIspRegTableState* mTableStates = nullptr;
    sIspRegPartVersion* mPartVersions = nullptr;
    uint32_t mSectionCount = ispreg::kSections;
    uint32_t mPartGroupCount = ispreg::kPartGroups;
    uint32_t mTableCount = ispreg::kTables;
    _ziv_semaphore mWriteDone;
    _ziv_semaphore mReadDone;
    bool mLight = false;
    int32_t mRegBuffer = CIspRegPool::kNone;
    uint32_t mPipeSel[ispreg::kPipeSelects] = {};
    PIODMA_Generic_PacketHeader_u* mPacket = nullptr;  // one generic packet, DMA-visible
    uint32_t* mReadbackWord = nullptr;
    int32_t mPacketBlock = CIspRegPool::kNone, mReadbackBlock = CIspRegPool::kNone;
    int32_t mStateBlock = CIspRegPool::kNone;  // else the states are on the framework heap
    uint32_t mPacked = 0;
};

class CIspHWRegConfigRidez : public CIspHWRegConfig {
public:
    CIspHWRegConfigRidez(const char* name, CObject* parent, uint32_t bank, uint32_t hardware);
    CIspHWRegConfigRidez(const char* name, CObject* parent, uint32_t bank, uint32_t hardware, bool light);
    ~CIspHWRegConfigRidez() override;

    void SyncTableValueToRegSpace(uint32_t table) override;
    void SyncWholeSectionTableValueToRegSpace(uint32_t section) override;
    uint64_t GetTableBaseAddress(uint32_t table) override;
    uint32_t GetSectionIdFromOffset(uint32_t offset) const override;
    bool piodmaListExecute() override;
    void CopySectionFrom(CIspHWRegConfig& source, uint32_t section, bool last, bool allTables, bool force) override;
    void CopySectionFromPIODMAList(CIspHWRegConfig& source, uint32_t section, bool, bool, bool) override;
    void CopyTableFrom(CIspHWRegConfig& source, uint32_t table, bool force, bool last) override;
    uint32_t AccessTable(uint32_t table, uint32_t* elements, uint32_t count, uint32_t ignored, uint32_t component,
                         bool write) override;
    uint32_t AccessTable(uint32_t table, uint16_t* elements, uint32_t count, uint32_t ignored, uint32_t component,
                         bool write) override;
    uint32_t AccessTable(uint32_t table, uint8_t* elements, uint32_t count, uint32_t ignored, uint32_t component,
                         bool write) override;
    void WriteRegValue(uint32_t offset, uint32_t value) override;
    uint32_t ReadRegValue(uint32_t offset, uint32_t& value) override;
    bool IsMemConfigReg(uint32_t offset) const override;
    bool IsPacked() const override { return mPacked != 0; }
    void WriteRawReg(uint32_t section, uint32_t offset, uint32_t value) override;
    uint32_t ReadRawReg(uint32_t offset) const override;
    void UpdatePartVer(uint32_t section) override;
    void LoadRegisterSettings(const uint32_t* pairs, uint32_t bytes) override;
    void ResetSection(uint32_t section) override;
    void ResetTableCfg(uint32_t section) override { SyncWholeSectionTableValueToRegSpace(section); }
    bool CopySectionToHWBank(uint32_t section, uint32_t bank, bool last) override;
    void WritePipeSelToHW(uint32_t section, uint32_t bank) override;
    void Reserved() override {}
    void DumpSectionRegister(uint32_t section) override;
    void DumpTableRegister(uint32_t table) override;
    // The image (its first register block) and every table into `bundle`
    // (reg_diagnostics.cpp); nothing without one.
    void DumpConfig(CBundle* bundle) override;
    // A bank view's table ports written with a pattern and read back, with
    // a line per entry that differs; images have no ports to test.
    void CheckTableInfo() override;
    bool CmpTableFrom(CIspHWRegConfig& other, uint32_t table) override;
    bool CmpSegmentFrom(CIspHWRegConfig& other, uint32_t segment) override;
    bool CmpSectionFrom(CIspHWRegConfig& other, uint32_t section, bool allSegments) override;
    bool WriteRegisterFromPIOPackets(uint32_t* packets, uint32_t words, uint32_t count, uint32_t) override;
    void PowerOffSection(uint32_t section) override;
    void PowerOnSection(uint32_t section) override;
    uint32_t GenTablePIOCfg(uint32_t table, uint32_t& packets, uint32_t* out, uint32_t capacity) override;
    uint32_t GenSectionPIOCfg(uint32_t section, uint32_t& packets, uint32_t* out, uint32_t capacity) override;

    // Static set-up: `first` + `second` images can exist at once.
    static bool Init(uint32_t first, uint32_t second);
    static void Destroy();
    static bool IsReady() { return staticInit != 0; }
    void ReadResultFromHW(uint32_t section, uint32_t bank);
    void HWCriticalPathCopy(CIspHWRegConfig&, uint32_t) {}
    void cmpnDmaCntxtReset(uint32_t, uint32_t) {}
    // Clears compander `index`'s stream id in `bank` when it is `streamId`
    // (bits 8-15 of its DMA channel's control register); another stream's
    // id stays.
    void cmpnDmaDsidReset(uint32_t index, uint32_t bank, int32_t streamId);
    // The logical DMA id of compander descriptor `index` (0-23), 0xFF past.
    static uint32_t CmpnDmaId(uint32_t index);
    bool CopyTableFromPIODMAList(CIspHWRegConfig& source, uint32_t table, bool force, bool);
    bool piodmaListAppend(bool bufferIncrements, bool targetIncrements, bool bufferIsPio, bool targetIsPio,
                          uint64_t buffer, uint64_t target, uint32_t bytes, bool print);
    static void PIOCompleteNotify(void* object);
    static void PIOCompleteNotify2(void* object);

    // The image position of a register (packed or unpacked), kNoPosition
    // when this image has none for it.
    uint32_t Position(uint32_t offset) const;
    static uint32_t phyOffsetToMappedOffset(uint32_t offset) { return ispreg::PackedOffsetOf(offset); }
    // Tables streamed into a bank by list or copy since the start.
    static uint32_t tablesStreamed;

    // Memory for DMA-visible blocks: host-shared memory, or, where the host
    // has none (unit tests), a region mapped at its own address.
    static void SetFallbackRegion(uint64_t base, uint64_t bytes);
    static void* SharedAlloc(size_t bytes, uint32_t tag);

    static CIspUUId* pUUId;
    static CPIODMA* pPioDma;
    static CPIODMA* pPioDma2;
    static CIspRegPool* ppTablePool[ispreg::kTables];  // null until Init
    static CIspRegPool* pRegPool;
    static CIspRegPool* pPackRegPool;
    static CIspRegPool* pMiscPool;   // the objects' 16-byte DMA blocks, a cache line each
    static CIspRegPool* pStatePool;  // the objects' section, table and part states
    static void* pSharedMemoryReg;
    static void* pSharedMemoryPackReg;
    static void* pSharedMemoryTable;
    static size_t shareMemorySizeReg, shareMemorySizePackReg, shareMemorySizeTable;
    static piodmaGenericHeaderNode_t* pSharedMemoryPIODMA;
    static uint32_t PIODMAList_Index;
    static uint32_t PIODMAList_maxCount;
    static uint32_t staticInit;
    static uint32_t packRegCount, unpackRegCount;
    static const uint32_t mTunableTableDefault[];
    static const uint32_t mTunableTableDefaultSize;

private:
    void CommonInitialization(uint32_t bank, bool packed, bool light);
    void genCopyItem(uint32_t section);
    void CheckTablePort(uint32_t table, uint32_t component, bool extra);
    uint32_t fresh() const;
    uint32_t* component(uint32_t table, uint32_t c) const;
    bool privatise(uint32_t table, bool keepContent);
    void writeTableData(int table, uint32_t value);
    uint32_t readTableData(int table);
    template <typename T>
    uint32_t accessTable(uint32_t table, T* elements, uint32_t count, uint32_t component, bool write);
    bool submitAndWait(CPIODMA* engine, const void* list, uint32_t words, bool readBack);
    // The section's copy items on this image, tables synced first; fn(bytes,
    // item) false stops.
    template <typename Fn>
    bool eachCopyItem(uint32_t section, Fn fn);
    void copyBankFromImage(CIspHWRegConfigRidez& src, uint32_t section, bool last);
    void copyImageFromBank(CIspHWRegConfigRidez& bank, uint32_t section, bool last, bool force);
    void copyImageFromImage(CIspHWRegConfigRidez& src, uint32_t section, bool allTables, bool force);
    void shareTable(CIspHWRegConfigRidez& src, uint32_t table);
    void copyPipeSel(const CIspHWRegConfig& src, uint32_t section);
    bool bankReg(uint32_t offset, uint32_t& value) const;
    void setBankReg(uint32_t offset, uint32_t value) const;
};

class CIspFDRegConfigRidez {
public:
    static void Init(uint32_t size) { configSize = size; }
    static void Destroy() { configSize = 0; }
    static uint32_t configSize;
};
