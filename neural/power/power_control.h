// CPowerControlService: the neural engine's five power domains, switched
// by the firmware through the PMU's per-domain registers (u32 at PMU
// address + 8 * domain; write 0x3FF on, 0x3F0 off; the low byte reads 0xFF
// on, 0x00 off): on before work, off when the engine idles with dynamic
// power gating enabled. One instance, made by Create for the chip at hand:
// the generation class on the chips that have the domains, otherwise a
// dummy whose operations return at once. The controller and the execution
// loop share it and serialise their calls.
//
// Slots after CObject's: 5 Reset, 6 SetPMUBaseAddress, 7 PowerUp,
// 8 PowerDown, 9 TurnOnDPE, 10 SwitchDynamicPowerGate.
//
// A domain that does not reach its state within kDomainPolls polls is a
// hang: reported ("PMU domain %d hang ..."), the cached state unchanged and
// the operation answers 0.
#pragma once
#include <stdint.h>

#include "framework/object/object.h"

struct _ruz_mutex;

enum ePowerDomainId : uint32_t {
    PowerDomain_Id_Ridez_VEKT_BASE = 0,
    PowerDomain_Id_Ridez_VEKT_SET1 = 1,
    PowerDomain_Id_Ridez_VEKT_SET2 = 2,
    PowerDomain_Id_Ridez_VEKT_SET3 = 3,
    PowerDomain_Id_Ridez_VEKT_SET4 = 4,
    PowerDomain_Id_Ridez_VEKT_START = PowerDomain_Id_Ridez_VEKT_BASE,
    PowerDomain_Id_Ridez_VEKT_END = 5,
};

class CPowerControlService : public CObject {
public:
    static constexpr uint32_t kDomainOn = 0x3FF;
    static constexpr uint32_t kDomainOff = 0x3F0;
    static constexpr uint32_t kDomainPolls = 100000;
    static constexpr int64_t kPmuSettleUs = 1000;

    // The single instance for the chip (chips 12 and 13, and 10 with a
    // non-zero revision, have the domains).
    static CPowerControlService* Create(uint32_t chipId, uint32_t chipRevision, CObject* parent);
    static CPowerControlService* instance;
    ~CPowerControlService() override;

    using CObject::Info;
    void Info() const override {}
    virtual uint32_t Reset();                       // 5
    virtual void SetPMUBaseAddress(void* address);  // 6
    virtual uint32_t PowerUp();                     // 7
    virtual uint32_t PowerDown();                   // 8
    virtual void TurnOnDPE() {}                     // 9
    virtual void SwitchDynamicPowerGate(bool) {}    // 10

    bool Created() const { return mCreated; }
    void* PMUAddress() const { return mPMUAddress; }
    uint32_t AddressSettings() const { return mAddressSettings; }
    uint32_t SwitchOns() const { return mSwitchOns; }
    uint32_t SwitchOffs() const { return mSwitchOffs; }

protected:
    CPowerControlService(const char* name, CObject* parent, bool created);

    bool mCreated;
    _ruz_mutex* mMutex;
    void* mPMUAddress;
    uint32_t mAddressSettings;
    uint32_t mSwitchOns;
    uint32_t mSwitchOffs;
};

class CPowerControlServiceVektRidez : public CPowerControlService {
public:
    CPowerControlServiceVektRidez(CObject* parent, uint32_t revision);

    uint32_t Reset() override;
    void SetPMUBaseAddress(void* address) override;
    uint32_t PowerUp() override;
    uint32_t PowerDown() override;
    void TurnOnDPE() override;
    void SwitchDynamicPowerGate(bool enable) override;

    // The cached state of a domain (true on), checked against the register.
    bool GetPowerStatus(ePowerDomainId domain);
    // 1 done (or no change); 0 without a PMU address or on a hang.
    uint32_t PowerControl(ePowerDomainId domain, bool on);

    bool DomainCached(uint32_t domain) const { return domain < PowerDomain_Id_Ridez_VEKT_END && mDomainOn[domain]; }
    bool DynamicPowerGating() const { return mDynamicPowerGating; }

private:
    uint64_t DomainRegister(uint32_t domain) const;
    void Trace(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    uint8_t mDomainOn[PowerDomain_Id_Ridez_VEKT_END];
    uint8_t mDynamicPowerGating;
    uint8_t mSpare[20];
};

// The generation object (the revision is not used).
CPowerControlService* PowerControlManager(CObject* parent, uint32_t revision);
