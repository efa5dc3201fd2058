// The power-control service "<registry>ProcPower": switches the ISP's power
// domains through the power manager's registers (one 32-bit register a
// domain, 8 bytes apart from the base the host gives), counts each
// domain's clients and tells the engine whether the back end is powered.
// Domain 9 is the back end: it switches with 11 and 12 (12 holds the warp
// microcontrollers, stopped before it goes off and loaded after it comes
// on) and is refused while the service is disabled.
//
// Host input is checked: only the ISP's own power manager block is taken
// as base (any other address leaves the service without one), domains
// from 13 up are refused, a release of a domain nobody registered is
// refused, and every wait for a domain is bounded: a domain that does not
// settle is reported and keeps its recorded state.
#pragma once
#include <stdint.h>

#include "framework/core/ruz_lock.h"
#include "framework/object/object.h"

class CPowerControlService : public CObject {
public:
    CPowerControlService(const char* name, CObject* parent);
    ~CPowerControlService() override;

    virtual bool PowerControl(uint32_t domain, bool on) = 0;
    virtual bool GetPowerStatus(uint32_t domain) = 0;
    virtual void Resume() = 0;
    virtual bool RegisterDomainClientPriv(uint32_t domain, bool registering) = 0;

    // Takes the base (only the ISP's power manager block), waits 1 ms and
    // switches domain 8 off.
    void SetPMUBaseAddress(uint64_t base);
    void PowerServiceEnable(uint8_t enable) { mEnable = enable != 0; }
    bool IsPMUValid() const { return mPmuBase != 0; }
    uint64_t PMUBase() const { return mPmuBase; }

    static constexpr uint64_t kIspPmuBlock = 0x23B708000ull;
    static CPowerControlService* instance;
    static uint32_t baseCalls;  // every SetPMUBaseAddress with a base

protected:
    uint64_t mPmuBase = 0;
    bool mEnable = true;
};

class CPowerControlServiceRidez : public CPowerControlService {
public:
    static constexpr uint32_t kDomains = 13;
    static constexpr uint32_t kBackEnd = 9, kBackEnd2 = 11, kWarp = 12, kDomain8 = 8;
    // A switch waits at most this many 1 ms polls for its domain.
    static constexpr uint32_t kMaxPolls = 100;

    CPowerControlServiceRidez(const char* name, CObject* parent);
    ~CPowerControlServiceRidez() override;

    bool PowerControl(uint32_t domain, bool on) override;
    bool PowerControl2(uint32_t domain, bool on);
    bool GetPowerStatus(uint32_t domain) override;
    bool GetPowerStatusBe() const { return mState[kBackEnd] != 0; }
    bool IsPowerServiceEnabled(uint32_t domain) const { return domain != kBackEnd || mEnable; }
    void Resume() override;
    bool RegisterDomainClientPriv(uint32_t domain, bool registering) override;

    int32_t Clients(uint32_t domain) const { return domain < kDomains ? mClients[domain] : 0; }
    uint32_t PowerOns() const { return mOnCount; }
    uint32_t PowerOffs() const { return mOffCount; }

private:
    bool refused(uint32_t domain) const;
    bool settle(uint64_t reg, bool on, uint32_t domain);

    uint8_t mState[kDomains];
    int32_t mClients[kDomains] = {};
    _ruz_mutex mLock;
    uint32_t mOnCount = 0, mOffCount = 0;
};
