// The chip's identity, its configuration object and the tunable manager
// that writes this chip's hardware tunables once, at the flow
// controller's construction.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

// kChipUnsupported lies just below kChipFirst, so the range test in CConfigOrvo::Create rejects it
// without a special case. The values match what ChipIDGet computes and must change together with
// it.
enum eChipId : uint32_t { kChipUnsupported = 2, kChipFirst = 3, kChipTunables = 7, kChipLast = 10 };

eChipId ChipIDGet();

class CConfigOrvo : public CObject {
public:
    CConfigOrvo(const char* name, CObject* parent) : CObject(name, parent) {}
    ~CConfigOrvo() override;
    virtual uint32_t TimerFrequency() = 0;                     // 5
    virtual uint64_t ClockToMicroSecondConvert(uint64_t) = 0;  // 6
    virtual uint64_t TimeCodeGet() = 0;                        // 7
    static CConfigOrvo* Create(eChipId chip, CObject* parent);
    // Each Create overwrites this pointer without deleting the previous object.
    static CConfigOrvo* mInstance;
};

class CConfigOrvoKusk : public CConfigOrvo {
public:
    explicit CConfigOrvoKusk(CObject* parent) : CConfigOrvo("Kusk_ConfigDriver", parent) {}
    uint32_t TimerFrequency() override;
    uint64_t ClockToMicroSecondConvert(uint64_t ticks) override;
    uint64_t TimeCodeGet() override;
};

// The bits in mask are cleared, then value is ORed in unmasked. A value must therefore stay within
// its mask, or it would set bits the entry does not claim.
struct sTunableEntry {
    uint32_t offset, mask, value;
};
// An entry's bus address is busBase plus its offset.
struct sTunableTable {
    const char* name;
    uint32_t busBase;
    uint32_t unused;
    const sTunableEntry* entries;
    uint32_t count;
};

class TunableManager : public CObject {
public:
    TunableManager(const char* name, CObject* parent, uint32_t capacity);
    ~TunableManager() override;
    void WriteTunables(const sTunableTable& table);
    void Reset();
    // Called after both tables are written; until then Reset logs an error and returns.
    void CompleteLoading() { mLoaded = true; }
    bool Enabled() const { return mEnabled; }
    static TunableManager* Create(eChipId chip, CObject* parent);
    static TunableManager* mInstance;

protected:
    // The window offset of an entry: computed in 32 bits.
    static uint32_t WindowOffset(const sTunableTable& table, const sTunableEntry& entry);

private:
    struct sSaved {
        uint32_t offset, reserved, value, reserved2;
    };
    // Fixed at construction: true exactly when the capacity is nonzero.
    bool mEnabled;
    // Owned array of capacity entries, freed by the destructor, null when the capacity is zero.
    sSaved* mList;
    uint32_t mSaved;
    uint32_t mCapacity;
    bool mLoaded;
};

class RidezTunableManager : public TunableManager {
public:
    RidezTunableManager(const char* name, uint32_t board, CObject* parent);
    static const sTunableTable kTable64, kTable32;
};

TunableManager* ZaroTunableManager(CObject* parent, uint32_t board);
