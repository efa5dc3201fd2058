/*
 * Shares the front end's real-time resources between camera channels. SIF queues are bits of a
 * 64-bit mask: an owner takes free ones, its holding is recorded, and SIFQueueConfig programs that
 * holding into the unit chains, so queues must be obtained before they can be chained. Beside this
 * runs a mapping of channels to front-end positions and statistics banks, fixed by rule in legacy
 * mode and otherwise built by CreateSession from the host's channel mask.
 * GenerateStatsModeForConfigIndex then settles the mode of a bank that several channels may share.
 * DestroySession goes through Reset, which restores the legacy mapping and frees the queues.
 */
#include "camera/foundation/device/resource_manager.h"

#include <stdio.h>

#include <initializer_list>

#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/config_drv.h"
#include "camera/foundation/device/connectivity_table.h"
#include "framework/core/ruz_lock.h"
#include "framework/log/logger.h"
#include "framework/pools/rtos_pool.h"

CIspRTResourceManager* CIspRTResourceManager::instance = nullptr;
CIspRTResourceManagerRidez::RegistrationGet CIspRTResourceManagerRidez::registrationGet = nullptr;
CIspRTResourceManagerRidez::ConfigStatsModeGet CIspRTResourceManagerRidez::configStatsModeGet = nullptr;

namespace {

// Bit q stands for queue q, so 50 queues fill bits 0 to 49; the shifted one has to be 64 bits wide
// for that.
constexpr uint64_t kAllQueuesFree = (1ull << CIspRTResourceManager::kSifQueues) - 1;  // 0x3FFFFFFFFFFFF
constexpr uint32_t kUnits = 5;  // SIF and side-band units of the queue chains
constexpr uint32_t kM2MRequest = 3;
constexpr uint32_t kChannelFive = 5;

void invalidChannel(uint32_t channel) { CLogger::Print("Invalid channelId %d\n", static_cast<int>(channel)); }

uint32_t popcount(uint64_t v) { return static_cast<uint32_t>(__builtin_popcountll(v)); }

// Gives null both when no table exists yet and when the channel lies past its list, so one test
// covers both for the callers.
const sConnectivity* connectivity(uint32_t channel) {
    const CConnectivityTable* t = CConnectivityTable::instance;
    return t && channel < t->vcCount ? &t->vcList[channel].connectivity : nullptr;
}

// A unit's queue chain in both banks; units past the chain table are
// refused rather than handed to the driver's fatal check.
template <typename Set>
void chainBothBanks(int32_t unit, uint64_t mask, Set set) {
    // A negative unit means the channel has no such connection; that is normal and passes without
    // a log line.
    if (unit < 0) return;
    if (static_cast<uint32_t>(unit) >= kUnits) {
        CLogger::Print("queue chain unit %d out of range\n", unit);
        return;
    }
    for (uint32_t bank = 0; bank < 2; ++bank) set(static_cast<uint64_t>(unit), bank, mask);
}

}  // namespace

// ---- base: SIF queues and properties

CIspRTResourceManager::CIspRTResourceManager(const char* name, CObject* parent) : CObject(name, parent) {
    for (uint32_t i = 0; i < kChannels; ++i) {
        mSessionChannelList[i] = mFepIndex[i] = mReservedPerChannel[i] = mForcedStatsMode[i] = -1;
    }
    for (uint32_t& w : mReservedTwos) w = 2;
    mDebugLevelCopy = static_cast<uint32_t>(DbgLevel());
    // The locks are on loan from the pool and go back to it in the destructor.
    if (CResourcePool::instance) {
        mLockA = CResourcePool::instance->Acquire();
        mSifLock = CResourcePool::instance->Acquire();
    }
    instance = this;
}

CIspRTResourceManager::~CIspRTResourceManager() {
    if (CResourcePool::instance) {
        if (mLockA) CResourcePool::instance->Return(mLockA);
        if (mSifLock) CResourcePool::instance->Return(mSifLock);
    }
    // A manager built later may have taken over the instance pointer, which must then survive this
    // one's destruction.
    if (instance == this) instance = nullptr;
}

int CIspRTResourceManager::DbgLevelSet(int level) {
    mDebugLevelCopy = static_cast<uint32_t>(level);
    return CObject::DbgLevelSet(level);
}

bool CIspRTResourceManager::ChannelValid(uint32_t channel) const {
    if (channel < kChannels) return true;
    invalidChannel(channel);
    return false;
}

// The channel is checked just for the statistics mode, the one property kept per channel; the
// others ignore it. An unknown type changes nothing and still answers 0.
uint32_t CIspRTResourceManager::PropertyWrite(uint32_t channel, uint32_t type, uint64_t value) {
    switch (type) {
        case kPropertyStatsMode:
            if (!ChannelValid(channel)) return 1;
            // Narrowing to 32 bits keeps -1 usable: all ones in the value turn into -1 again,
            // which leaves the mode unforced.
            mForcedStatsMode[channel] = static_cast<int32_t>(value);
            break;
        case kProperty17: mProperty17 = value != 0; break;
        case kPropertyForceLegacy: mForceLegacyOnSession = value != 0; break;
        case kPropertyDebugLevel: mDebugLevelCopy = static_cast<uint32_t>(value); break;
        default: break;
    }
    return 0;
}

uint32_t CIspRTResourceManager::PropertyRead(uint32_t, uint32_t, uint64_t*) { return 0; }

// Until this has run, the queue count and the free mask are both 0, so SIFQueueObtain grants
// nothing.
void CIspRTResourceManager::SifQueuesReset() {
    CScopedLock hold(mSifLock);
    mSifQueueCount = kSifQueues;
    mSifQueuesUsed = 0;
    mSifQueueFree = kAllQueuesFree;
    for (uint64_t& o : mSifQueueOwner) o = 0;
}

// Takes the lowest-numbered free queues first and may grant fewer than n when they run out, so the
// caller has to look at the mask. With queues 0, 1 and 3 free and n = 2 it returns 0x3 and leaves
// 0x8 free. The result holds the new queues alone; SIFQueueGet gives the whole holding.
uint64_t CIspRTResourceManager::SIFQueueObtain(uint32_t owner, uint32_t n) {
    if (owner >= kOwners) {
        CLogger::Print("SIF queue owner %u out of range\n", owner);
        return 0;
    }
    CScopedLock hold(mSifLock);
    uint64_t taken = 0;
    for (uint32_t q = 0; q < mSifQueueCount && popcount(taken) < n; ++q)
        if (mSifQueueFree & (1ull << q)) taken |= 1ull << q;
    // Free mask, used count and owner mask change together under the lock, so that a queue is
    // either free or held and the count matches the held bits.
    mSifQueueFree &= ~taken;
    mSifQueuesUsed += popcount(taken);
    mSifQueueOwner[owner] |= taken;
    return taken;
}

void CIspRTResourceManager::SIFQueueReturn(uint32_t owner, uint64_t mask) {
    if (owner >= kOwners) {
        CLogger::Print("SIF queue owner %u out of range\n", owner);
        return;
    }
    CScopedLock hold(mSifLock);
    // Cutting the mask down to what the owner holds makes a repeated return do nothing and keeps
    // another owner's queues out of the free mask. Returning 0x7 while holding 0x5 frees 0x5 and
    // lowers the count by 2.
    const uint64_t held = mask & mSifQueueOwner[owner];
    mSifQueueFree |= held;
    mSifQueuesUsed -= popcount(held);
    mSifQueueOwner[owner] &= ~held;
}

uint64_t CIspRTResourceManager::SIFQueueGet(uint32_t owner) const {
    return owner < kOwners ? mSifQueueOwner[owner] : 0;
}

// ---- this generation

void CIspRTResourceManagerRidez::Reset() {
    mStatsMode[0] = mStatsMode[1] = eOnTheFly;
    // The positions GetFEPIndex also computes in legacy mode: channels 3 and 4 share position 3,
    // and channel 5 has none.
    static constexpr int32_t kFep[kChannels] = {0, 1, 2, 3, 3, -1};
    static constexpr uint32_t kStats[kChannels] = {0, 1, 1, 0, 1, 1};
    for (uint32_t i = 0; i < kChannels; ++i) {
        // Forced statistics modes are dropped too, so after a DestroySession they have to be
        // written again to apply.
        mSessionChannelList[i] = mReservedPerChannel[i] = mForcedStatsMode[i] = -1;
        mFepIndex[i] = kFep[i];
        mStatsIndex[i] = kStats[i];
    }
    DriversReset();
    // Clears the chains of all five units in both banks, so that no unit keeps queues which
    // SifQueuesReset is about to declare free.
    if (CConfigDrv* drv = CConfigDrv::instance) {
        for (uint32_t unit = 0; unit < kUnits; ++unit)
            for (uint32_t bank = 0; bank < 2; ++bank) {
                drv->SensorInterfaceQChainSet(unit, bank, 0);
                drv->SidebandQChainSet(unit, bank, 0);
            }
    }
    mSessionChannels = 0;
    mReserved = 0;
    mLegacy = 1;
    SifQueuesReset();  // every owner's queues go back, not only the free mask
}

// Status 1 is kept for a bad channel. For another property or a null pointer the answer is 0 and
// nothing is written.
uint32_t CIspRTResourceManagerRidez::PropertyRead(uint32_t channel, uint32_t type, uint64_t* value) {
    if (type != kPropertyStatsMode || !value) return 0;
    if (!ChannelValid(channel)) return 1;
    *value = mStatsMode[GetStatsIndex(channel) & 1];
    return 0;
}

uint32_t CIspRTResourceManagerRidez::CreateSession(const sCIspCmdMultiCamSessionCreate* cmd, uint64_t*) {
    // A session already running is left untouched; DestroySession has to clear the channel count
    // before a new one is accepted.
    if (!cmd || mSessionChannels > 0) return 0;
    // Bits above channel 5 are dropped, because the channel numbers taken from this mask index
    // arrays of six.
    const uint32_t mask = cmd->chMask & ((1u << kChannels) - 1);
    const bool withFive = mask & (1u << kChannelFive);
    // The lowest streaming channel that asks for M2M wins. Channel 5 is considered just when none
    // of channels 0 to 4 asks.
    int32_t m2m = -1;
    for (uint32_t c = 0; c < kChannelFive && m2m < 0; ++c)
        if (cmd->m2mRequest[c] == 1 && (mask & (1u << c))) m2m = static_cast<int32_t>(c);
    if (m2m < 0 && withFive && cmd->m2mRequest[kChannelFive] == 1) m2m = kChannelFive;

    // Wipes the previous mapping first, so a channel outside the session is left with position -1
    // rather than its legacy one.
    for (uint32_t i = 0; i < kChannels; ++i) {
        mStatsIndex[i] = 0;
        mSessionChannelList[i] = mFepIndex[i] = mReservedPerChannel[i] = -1;
    }
    // Both banks start without a mode; a bank that gets no channel below stays at eNoSif.
    mStatsMode[0] = mStatsMode[1] = eNoSif;
    mLegacy = mForceLegacyOnSession;
    // The mask says which channels stream; a count the host gives beside it
    // could name more than the six places hold.
    mSessionChannels = popcount(mask);
    if (cmd->numCh != mSessionChannels)
        CLogger::Print("%s: session numCh %u, %u channels in mask %#x\n", Name(), cmd->numCh, mSessionChannels, mask);

    // Packs the channels in rising order into consecutive positions. Mask 0x16 (channels 1, 2 and
    // 4) gives the list 1, 2, 4 and the front-end positions 0, 1 and 2. Channel 5 is handled
    // further down and gets no front-end position.
    uint32_t h = 0;
    for (uint32_t c = 0; c < kChannelFive; ++c) {
        if (!(mask & (1u << c))) continue;
        mSessionChannelList[h] = static_cast<int32_t>(c);
        mFepIndex[c] = static_cast<int32_t>(h);
        ++h;
    }
    const uint32_t counted = mSessionChannels - (withFive ? 1 : 0);
    if (m2m >= 0 && counted >= 3) {
        for (uint32_t c = 0; c < kChannelFive; ++c)
            if (mask & (1u << c)) mStatsIndex[c] = 0;
        mStatsIndex[m2m] = 1;
        mStatsMode[1] = eOnTheFly;
        mStatsMode[0] = eM2M;
    } else {
        // Channels alternate between the banks, and a bank that receives a second one turns to
        // M2M. Three channels put positions 0 and 2 on bank 0, which ends as eM2M, while position
        // 1 keeps bank 1 on the fly. A single channel leaves bank 1 at eNoSif.
        for (uint32_t pos = 0; pos < h; ++pos) {
            const uint32_t c = static_cast<uint32_t>(mSessionChannelList[pos]);
            mStatsIndex[c] = pos & 1;
            mStatsMode[pos & 1] = pos > 1 ? eM2M : eOnTheFly;
        }
    }
    // Channel 5 goes last in the list. At most five channels precede it, so h is still a valid
    // index.
    if (withFive) {
        mSessionChannelList[h] = kChannelFive;
        mStatsIndex[kChannelFive] = 0;
    }
    // The typed null selects the overload that walks the session list, so the call must follow the
    // filling of that list.
    SIFQueueConfig(static_cast<uint64_t*>(nullptr));
    return 0;
}

uint32_t CIspRTResourceManagerRidez::DestroySession(const sCIspCmdMultiCamSessionDestroy*) {
    Reset();
    return 0;
}

uint32_t CIspRTResourceManagerRidez::GetFEPIndex(uint32_t channel) const {
    if (mLegacy) {
        if (channel <= 3) return channel;
        if (channel == 4) return 3;
        invalidChannel(channel);
        return 0;
    }
    if (channel >= kChannels) {
        invalidChannel(channel);
        return 0;
    }
    // A channel without a position holds -1, which comes out as 0xFFFF; callers can tell it from a
    // real position by that.
    return static_cast<uint32_t>(mFepIndex[channel]) & 0xFFFF;
}

uint32_t CIspRTResourceManagerRidez::GetStatsIndex(uint32_t channel) const {
    return channel < kChannels ? mStatsIndex[channel] : 0;
}

uint32_t CIspRTResourceManagerRidez::GetAFEProcIndex(uint32_t channel) const {
    if (channel <= 1) return channel;
    invalidChannel(channel);
    return 0;
}

uint32_t CIspRTResourceManagerRidez::GetStatsMode(uint32_t bank) const { return bank < 2 ? mStatsMode[bank] : 0; }

uint32_t CIspRTResourceManagerRidez::GenerateStatsModeForConfigIndex(uint32_t channel, uint32_t configIndex) {
    if (!ChannelValid(channel)) return eNoSif;
    // Without the service's hook the configuration asks for nothing, and a forced mode alone can
    // bring in M2M.
    const uint32_t r = configStatsModeGet ? configStatsModeGet(channel, configIndex) : 0;
    const sConnectivity* c = connectivity(channel);
    // A channel without a sensor interface leaves its bank's mode as it was.
    if (!c || c->sif == -1) return eNoSif;
    const int32_t f = mForcedStatsMode[channel];
    uint32_t mode = eOnTheFly;
    if (mLegacy) {
        mStatsIndex[channel] = (channel == 0 || channel == 3) ? 0 : 1;
        // A forced 3 demands M2M, a forced 0 vetoes it even when the configuration asks for it,
        // and -1 leaves the choice to the configuration.
        if (f != 0 && (f == static_cast<int32_t>(kM2MRequest) || r == kM2MRequest)) {
            mStatsIndex[channel] = 0;
            mode = eM2M;
        }
    } else {
        // In a session the bank may serve several channels, so the decision starts from its
        // current mode. An on-the-fly bank can move to M2M here, but an M2M bank does not move
        // back.
        const uint32_t current = mStatsMode[mStatsIndex[channel] & 1];
        mode = current;
        if (f == -1) {
            if (current == eOnTheFly && r == kM2MRequest) mode = eM2M;
        } else if (current == eOnTheFly && f == static_cast<int32_t>(kM2MRequest)) {
            mode = eM2M;
        } else if (current == eM2M && f != static_cast<int32_t>(kM2MRequest)) {
            mode = eM2M;
            if (DbgLevel() >= kDbgLevelError)
                CLogger::Print("With given session channels: tot %d can not force M2M mod for ch %d\n",
                               static_cast<int>(mSessionChannels), static_cast<int>(channel));
        }
    }
    // Stored per bank, so the next channel on the same bank starts from this result.
    mStatsMode[mStatsIndex[channel] & 1] = mode;
    return mode;
}

uint32_t CIspRTResourceManagerRidez::GetRegistrationMode(uint32_t channel) const {
    if (channel >= kChannels || channel == 2 || channel == 3 || channel == 5) return 0;
    if (!registrationGet || !registrationGet(channel)) return 0;
    return channel == 0 ? 1 : 2;
}

// A channel's own queues are held under its channel number, those of a side band under 6 plus its
// unit: side band 2 belongs to owner 8. The masks are read now, so queues obtained later need
// another call.
void CIspRTResourceManagerRidez::SIFQueueConfig(uint32_t channel) {
    const sConnectivity* c = connectivity(channel);
    CConfigDrv* drv = CConfigDrv::instance;
    if (!c || !drv) return;
    auto sif = [drv](uint64_t u, uint32_t b, uint64_t m) { drv->SensorInterfaceQChainSet(u, b, m); };
    auto band = [drv](uint64_t u, uint32_t b, uint64_t m) { drv->SidebandQChainSet(u, b, m); };
    chainBothBanks(c->sif, SIFQueueGet(channel), sif);
    // The sign is tested before the owner is computed, because -1 cast to unsigned plus 6 wraps to
    // 5, the owner number of channel 5.
    for (int32_t sideBand : {c->sideBand, c->sideBandAlt})
        if (sideBand >= 0)
            chainBothBanks(sideBand, SIFQueueGet(static_cast<uint32_t>(sideBand) + kSideBandOwner0), band);
}

void CIspRTResourceManagerRidez::SIFQueueConfig(uint64_t*) {
    for (uint32_t i = 0; i < mSessionChannels && i < kChannels; ++i)
        if (mSessionChannelList[i] >= 0) SIFQueueConfig(static_cast<uint32_t>(mSessionChannelList[i]));
}

CFEStatsDrvRidez* CIspRTResourceManagerRidez::GetStatsDrvHandle(uint32_t channel) const {
    if (!ChannelValid(channel)) return nullptr;
    // The first index follows the session's mapping, the second the channel number alone: channel
    // 3 on statistics index 1 gets mStatsDrv[1][0].
    const uint32_t bank = (channel == 0 || channel == 3) ? 0 : 1;
    return mStatsDrv[GetStatsIndex(channel) & 1][bank];
}

// With a non-null out the caller must provide room for two handles. Channel 0 gets its unit's pair
// in order and channel 1 gets it swapped, as mAfeProcDrv[1][1] and then [1][0]. A null out just
// asks for the unit.
uint32_t CIspRTResourceManagerRidez::GetAFEProcDrvHandle(uint32_t channel, CAFEProcDrvRidez** out) const {
    const uint32_t unit = GetAFEProcIndex(channel);
    if (!out) return unit;
    const bool straight = channel == 0 || channel == 3;
    out[0] = mAfeProcDrv[unit][straight ? 0 : 1];
    out[1] = mAfeProcDrv[unit][straight ? 1 : 0];
    return unit;
}
