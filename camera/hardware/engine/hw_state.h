// The hardware state the resource service keeps: which register section a
// running request holds, which of each section's two banks is taken, and
// whether the gated power domain's sections are on.
//
// Every hold names its owner (a resource-service user id). A release gives
// back only what the releasing user holds, so a request started in the
// meantime never loses sections or banks to an earlier request's late
// release; a release of something not held is reported and changes
// nothing. Locking: callers hold the service lock; this object's own lock
// comes second.
#pragma once
#include <stdint.h>

#include "camera/hardware/engine/reg_layout.h"
#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"

class CIspHWState : public CObject {
public:
    static constexpr uint32_t kNoOwner = 0x554E4B4E;
    struct sHold {
        uint32_t inUse;
        uint32_t owner;
    };
    struct sPower {
        uint32_t off;
    };

    CIspHWState(const char* name, CObject* parent, uint32_t sections, uint32_t banks);
    ~CIspHWState() override;
    using CObject::Info;
    void Info() const override;
    virtual void PowerOnSection(uint32_t) {}
    virtual const uint8_t* PowerOffOneDomain(uint32_t, uint32_t& count) {
        count = 0;
        return nullptr;
    }

    uint32_t Banks() const { return mBanks; }
    const sHold& Section(uint32_t s) const { return mSections[s]; }
    const sHold& Bank(uint32_t s, uint32_t b) const { return mBankStates[s * mBanks + b]; }
    bool SectionOff(uint32_t s) const { return mPower[s].off != 0; }

    // All listed sections for `user`, or none (false) when one is held.
    bool TakeSections(const uint8_t* sections, uint32_t count, uint32_t user);
    // One bank free in every listed section, for `user`; the bank of each
    // section in `banks`. False when no bank is free in all of them.
    bool TakeBanks(const uint8_t* sections, uint32_t count, uint8_t* banks, uint32_t user);
    // Gives back what `user` holds of the listed entries; the number given back.
    uint32_t ReleaseSections(const uint8_t* sections, uint32_t count, uint32_t user);
    uint32_t ReleaseBanks(const uint8_t* sections, uint32_t count, const uint8_t* banks, uint32_t user);

protected:
    bool listed(const uint8_t* sections, uint32_t count) const;
    uint32_t mBanks;
    uint32_t mSectionCount;
    sHold mSections[ispreg::kSections];
    sPower mPower[ispreg::kSections];
    sHold mBankStates[ispreg::kSections * 2];
    _ruz_mutex mLock;
};

class CIspHWStateRidez : public CIspHWState {
public:
    static constexpr uint32_t kGatedDomain = 1;
    static constexpr uint32_t kGatedSections = 20;
    // The power-control domain that feeds the gated sections.
    static constexpr uint32_t kPowerDomain = 9;
    using PowerSwitch = void (*)(uint32_t domain, bool on);

    CIspHWStateRidez(const char* name, CObject* parent, bool twoBanks);
    void PowerOnSection(uint32_t section) override;
    const uint8_t* PowerOffOneDomain(uint32_t domain, uint32_t& count) override;
    static uint32_t DomainOfSection(uint32_t section);
    // How the state reaches the power-control service (none: nothing switched).
    static PowerSwitch powerSwitch;
    // Whether the back end is powered, as that service tells (none: powered).
    using PowerQuery = bool (*)();
    static PowerQuery backEndPowered;

    uint64_t LastPowerOn() const { return mLastOn; }
    uint64_t LastPowerOff() const { return mLastOff; }

private:
    uint64_t mReserved[4] = {};
    uint64_t mLastOn = 0;
    uint64_t mLastOff = 0;
};
