// The DMA sanity check: before a source goes, every DMA channel it uses (its
// own sections', its go word's and its destination word's), as the chosen
// bank holds them, is asked of the memory map; the verdicts stay in 32
// result records for a debugger. On with boot argument 16 bit 5 only.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/logical_dma.h"
#include "ziv/lock.h"

class CIspEngineSanityCheck {
public:
    CIspEngineSanityCheck() { instance = this; }
    virtual ~CIspEngineSanityCheck() {
        if (instance == this) instance = nullptr;
    }
    // The memory map's answer for a range (1 wired; 0 without a map) and
    // the wired range it knows.
    static int CheckAgainstCMMU(uint64_t address, uint64_t length, uint64_t* start, uint64_t* wiredLength);
    static inline CIspEngineSanityCheck* instance = nullptr;
};

class CIspEngineSanityCheckRidez : public CIspEngineSanityCheck {
public:
    static constexpr uint32_t kRecords = 32, kBootArg = 16, kBootBit = 0x20;
    CIspEngineSanityCheckRidez() { instance = this; }
    ~CIspEngineSanityCheckRidez() override {
        if (instance == this) instance = nullptr;
    }
    // 0 nothing checked (or checking off), 1 all wired, -1 a channel not
    // wired; 2 less when a source 5-11 with go-word bits 9-14 had a checked
    // channel without format bit 16.
    int DMASanityCheck(uint32_t source, uint32_t bank, uint32_t, uint32_t go, uint64_t window);
    const _DMASanityCheckResult& Record(uint32_t i) const { return mRecords[i < kRecords ? i : kRecords - 1]; }
    uint32_t Kept() const { return mKept; }  // channels checked by the last call
    static inline CIspEngineSanityCheckRidez* instance = nullptr;

private:
    void Section(uint32_t section, bool allKinds, uint32_t bank, uint64_t window);
    _ziv_lock mLock = {0};
    _ziv_thread* mOwner = nullptr;
    uint32_t mDepth = 0;
    _DMASanityCheckResult mRecords[kRecords] = {};
    uint32_t mKept = 0, mNext = 0;
    int mAnswer = 0;
    bool mAllFlagged = true;
};
