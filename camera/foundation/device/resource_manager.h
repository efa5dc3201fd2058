// The real-time resource manager: hands the front end's shared real-time
// resources to camera channels (the sensor-interface DMA queues, the two
// statistics banks and their mode, the front-end processing positions, the
// two AF-engine units) and, for multi-camera streaming, assigns them per
// session. CIspRTResourceManager is the base (SIF queues, properties);
// CIspRTResourceManagerRidez "MSCResourceMgr" this generation's. Both are
// reached through CIspRTResourceManager::instance.
//
// The SIF queue state changes only under sifLock (recursive); the session
// state is written by the controller's task and read without a lock.
// Channels, banks and owners from the host are checked: an out-of-range
// one is refused with an error line, never used as an index.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "framework/object/object.h"

struct _ruz_mutex;
class CFEStatsDrvRidez;
class CAFEProcDrvRidez;

// The host's multi-camera session command (the 8-byte command header first).
struct sCIspCmdMultiCamSessionGroup {
    uint16_t numChInGrp;
    uint16_t chMaskInGrp;
    uint32_t syncType;
};
struct sCIspCmdMultiCamSessionCreate {
    uint8_t header[8];
    uint16_t numCh;
    uint16_t chMask;  // bit n = channel n
    uint32_t m2mRequest[6];
    uint16_t numGrps;
    uint16_t reserved;
    sCIspCmdMultiCamSessionGroup groups[3];
};
static_assert(offsetof(sCIspCmdMultiCamSessionCreate, chMask) == 10);
static_assert(offsetof(sCIspCmdMultiCamSessionCreate, m2mRequest) == 12);
static_assert(offsetof(sCIspCmdMultiCamSessionCreate, numGrps) == 36);
static_assert(offsetof(sCIspCmdMultiCamSessionCreate, groups) == 40);
static_assert(sizeof(sCIspCmdMultiCamSessionCreate) == 64);
struct sCIspCmdMultiCamSessionDestroy {
    uint8_t header[8];
};

class CIspRTResourceManager : public CObject {
public:
    static constexpr uint32_t kChannels = 6;
    static constexpr uint32_t kOwners = 20;
    static constexpr uint32_t kSideBandOwner0 = 6;
    static constexpr uint32_t kSifQueues = 50;
    static constexpr uint32_t kPropertyStatsMode = 1, kProperty17 = 17, kPropertyForceLegacy = 0x6600,
                              kPropertyDebugLevel = 0x6601;

    CIspRTResourceManager(const char* name, CObject* parent);
    ~CIspRTResourceManager() override;

    int DbgLevelSet(int level) override;
    unsigned long long SpecialFn(unsigned long long, unsigned long long, unsigned long long,
                                 unsigned long long) override {
        return 0;
    }
    virtual uint32_t PropertyWrite(uint32_t channel, uint32_t type, uint64_t value);
    virtual uint32_t PropertyRead(uint32_t channel, uint32_t type, uint64_t* value);
    virtual uint32_t CreateSession(const sCIspCmdMultiCamSessionCreate*, uint64_t*) { return 0; }
    virtual uint32_t DestroySession(const sCIspCmdMultiCamSessionDestroy*) { return 0; }
    virtual uint32_t GetFEPIndex(uint32_t) const { return 0; }
    virtual uint32_t GetStatsIndex(uint32_t) const { return 0; }
    virtual uint32_t GetAFEProcIndex(uint32_t) const { return 0; }
    virtual uint32_t GenerateStatsModeForConfigIndex(uint32_t, uint32_t) { return 0; }
    virtual uint32_t GetStatsMode(uint32_t) const { return 0; }
    virtual uint32_t GetRegistrationMode(uint32_t) const { return 0; }
    virtual uint32_t GetSIFIndex(uint32_t channel) const { return channel; }
    // Takes up to n free queues for the owner (added to what it holds).
    virtual uint64_t SIFQueueObtain(uint32_t owner, uint32_t n);
    // Gives back the owner's queues of `mask`; queues it does not hold stay.
    virtual void SIFQueueReturn(uint32_t owner, uint64_t mask);
    virtual uint64_t SIFQueueGet(uint32_t owner) const;
    virtual void SIFQueueConfig(uint32_t) {}
    virtual CFEStatsDrvRidez* GetStatsDrvHandle(uint32_t) const { return nullptr; }
    virtual uint32_t GetAFEProcDrvHandle(uint32_t, CAFEProcDrvRidez**) const { return 0; }
    virtual uint32_t ReservedValue() const { return mReserved; }

    bool Legacy() const { return mLegacy != 0; }
    bool ForcedSifr() const { return mProperty17 != 0; }  // the second readout has buffers of its own
    uint32_t SessionChannels() const { return mSessionChannels; }
    uint32_t SifQueuesUsed() const { return mSifQueuesUsed; }
    uint64_t SifQueueFree() const { return mSifQueueFree; }
    int32_t SessionChannel(uint32_t position) const {
        return position < kChannels ? mSessionChannelList[position] : -1;
    }

    static CIspRTResourceManager* instance;

protected:
    bool ChannelValid(uint32_t channel) const;
    // The SIF queue state back to all free, every owner holding nothing.
    void SifQueuesReset();

    uint8_t mLegacy = 1;
    uint32_t mSessionChannels = 0;
    uint32_t mReserved = 0;
    int32_t mSessionChannelList[kChannels];
    int32_t mFepIndex[kChannels];
    uint32_t mStatsIndex[kChannels] = {};
    int32_t mReservedPerChannel[kChannels];
    _ruz_mutex* mLockA = nullptr;
    uint32_t mReservedTwos[5];
    int32_t mForcedStatsMode[kChannels];
    uint8_t mForceLegacyOnSession = 0;
    _ruz_mutex* mSifLock = nullptr;
    uint32_t mSifQueueCount = 0;
    uint32_t mSifQueuesUsed = 0;
    uint64_t mSifQueueFree = 0;
    uint64_t mSifQueueOwner[kOwners] = {};
    uint8_t mProperty17 = 0;
    uint32_t mDebugLevelCopy = 0;
};

class CIspRTResourceManagerRidez : public CIspRTResourceManager {
public:
    enum eStatsMode : uint32_t { eOnTheFly = 0, eM2M = 1, eNoSif = 2 };

    CIspRTResourceManagerRidez(const char* name, CObject* parent);
    ~CIspRTResourceManagerRidez() override;

    uint32_t PropertyRead(uint32_t channel, uint32_t type, uint64_t* value) override;
    uint32_t CreateSession(const sCIspCmdMultiCamSessionCreate* cmd, uint64_t*) override;
    uint32_t DestroySession(const sCIspCmdMultiCamSessionDestroy*) override;
    uint32_t GetFEPIndex(uint32_t channel) const override;
    uint32_t GetStatsIndex(uint32_t channel) const override;
    uint32_t GetAFEProcIndex(uint32_t channel) const override;
    uint32_t GenerateStatsModeForConfigIndex(uint32_t channel, uint32_t configIndex) override;
    uint32_t GetStatsMode(uint32_t bank) const override;
    uint32_t GetRegistrationMode(uint32_t channel) const override;
    void SIFQueueConfig(uint32_t channel) override;
    // The session's channels.
    void SIFQueueConfig(uint64_t*);
    CFEStatsDrvRidez* GetStatsDrvHandle(uint32_t channel) const override;
    uint32_t GetAFEProcDrvHandle(uint32_t channel, CAFEProcDrvRidez** out) const override;

    void Reset();

    // The tuning-parameter service's answers: a channel's registration
    // setting (the service sets it while it exists) and the statistics mode
    // its configuration asks.
    using RegistrationGet = bool (*)(uint32_t channel);
    using ConfigStatsModeGet = uint32_t (*)(uint32_t channel, uint32_t configIndex);
    static RegistrationGet registrationGet;
    static ConfigStatsModeGet configStatsModeGet;

private:
    // The block drivers' reset (their part of Reset, in the front end's
    // resource_manager_drivers.cpp with their making and deleting).
    void DriversReset();

    uint32_t mStatsMode[2] = {};
    CFEStatsDrvRidez* mStatsDrv[2][2] = {};
    CAFEProcDrvRidez* mAfeProcDrv[2][2] = {};
};
