// The channels one channel command addresses (the single-channel form, and
// the group form with bit 31 of the channel word), the order of a stop of
// several channels, and the multi-camera session's records: its channels,
// its synchronisation groups and their masters.
#include <string.h>

#include "camera/control/controller/cmd_message.h"
#include "camera/control/controller/ds_controller_base.h"
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/power_supply.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/log/logger.h"

namespace {

struct sIdRange {
    uint16_t first, last;
};

template <size_t N>
bool inRanges(const sIdRange (&ranges)[N], uint16_t id) {
    for (const sIdRange& r : ranges)
        if (id >= r.first && id <= r.last) return true;
    return false;
}

// Sent to every channel of the group.
constexpr sIdRange kGroupWide[] = {
    {0x101, 0x101},   {0x154, 0x154},   {0x204, 0x204},   {0x208, 0x208},   {0x20A, 0x20A},   {0x21A, 0x21A},
    {0x226, 0x227},   {0x229, 0x229},   {0x234, 0x234},   {0x243, 0x243},   {0x30F, 0x310},   {0x403, 0x403},
    {0x406, 0x406},   {0x509, 0x50A},   {0xA0F, 0xA0F},   {0xA14, 0xA14},   {0xA2B, 0xA2C},   {0xA2F, 0xA2F},
    {0xA32, 0xA32},   {0xA36, 0xA36},   {0xA39, 0xA39},   {0xD07, 0xD07},   {0x2002, 0x2003}, {0x8200, 0x8201},
    {0x8206, 0x8206}, {0x8208, 0x8208}, {0x820B, 0x820B}, {0x820E, 0x820E}, {0x8212, 0x8212}, {0x8303, 0x8303},
    {0x8403, 0x8407}, {0x8409, 0x8409}, {0x840B, 0x840B}, {0x840F, 0x8412}, {0xC300, 0xC300}, {0xC304, 0xC305},
};
// Addressed to channel 0 while the wide camera is the statistics master.
constexpr sIdRange kStatsMaster[] = {
    {0x21B, 0x21C}, {0x222, 0x222}, {0x233, 0x234},   {0x23D, 0x23D},   {0x242, 0x242},   {0x246, 0x248},
    {0x24A, 0x250}, {0x25B, 0x25D}, {0x8200, 0x8200}, {0x8206, 0x8206}, {0x8413, 0x8413}, {0x8415, 0x8415},
};
// Kept for the master when the master is 0, 1 or 4.
constexpr sIdRange kMasterFocus[] = {{0x8401, 0x8401}, {0x8413, 0x8413}, {0x8415, 0x8415}};
constexpr uint16_t kCaptureNow = 0x135, kChStop = 0x101;
constexpr uint32_t kGroupMaskShift = 16, kGroupMaskBits = 0x7FFF;
constexpr uint8_t kNoGroup = 0xFF;
constexpr uint32_t kGroups = 3;

uint32_t get32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool wideFamily(uint32_t ch) { return ch == 0 || ch == 1 || ch == 4; }

double msSince(uint64_t t0) {
    const uint32_t hz = IspTimestampFrequency();
    return hz ? static_cast<double>(IspTimeCodeGet() - t0) * 1000.0 / hz : 0.0;
}

}  // namespace

bool CDSControllerBase::ChannelSupportsCommand(uint64_t ch, uint16_t id) const {
    static constexpr sIdRange kAwb[] = {{0x300, 0x301},   {0x304, 0x305},   {0x307, 0x307},
                                        {0x30E, 0x310},   {0x312, 0x314},   {0x8302, 0x8303},
                                        {0x8305, 0x8307}, {0x8309, 0x830D}, {0x830F, 0x8325}};
    static constexpr sIdRange kFocus[] = {{0x400, 0x406},   {0x408, 0x410},   {0x413, 0x418},
                                          {0x8400, 0x8400}, {0x8402, 0x8412}, {0x8414, 0x8414}};
    const sDSCChannelInfo* r = Channel(ch);
    if (!r) return false;
    if (inRanges(kAwb, id)) return r->hAWB != nullptr;
    if (inRanges(kFocus, id)) return r->hasFocus != 0;
    return true;
}

// The wide camera (channel 0) takes the statistics-master commands of its
// synchronised family.
bool CDSControllerBase::statsMasterTaken(uint16_t id, const uint8_t* message, uint32_t length) const {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    if (!mMsSync || !sc || !sc->StatsMasterModeGet() || sc->StatsMasterGet() != 0) return false;
    if (id == kCaptureNow) return length >= 16 && get32(message + 12) == 1;
    return inRanges(kStatsMaster, id);
}

uint32_t CDSControllerBase::MultiChannelCommandCheck(const uint8_t* message, uint32_t length, CCispChannelList& list) {
    const uint16_t id = get16(message + kCispIdAt);
    const uint32_t w = get32(message + kCispChannelWordAt), channel = w & kCispChannelMask;
    const bool group = (w & kCispMultiChannel) != 0;
    if (!group || !mMsSync) {
        const uint32_t c = !group && wideFamily(channel) && statsMasterTaken(id, message, length) ? 0 : channel;
        if (c < kMaxChannels) list.Add(c);
    } else {
        groupList(id, w, message, length, list);
    }
    if (list.Count() == 0) CLogger::Print("MultiChannelCommandCheck chTot=0! id = 0x%x\n", id);
    return list.Count();
}

// Channel numbers past the six records, in the word or its mask, are not
// listed: they name no channel.
void CDSControllerBase::groupList(uint16_t id, uint32_t w, const uint8_t* message, uint32_t length,
                                  CCispChannelList& list) {
    const uint32_t bits = (w >> kGroupMaskShift) & kGroupMaskBits;
    uint32_t first = w & kCispChannelMask;
    for (uint32_t c = 0; bits && c < 15; ++c)
        if (bits >> c & 1) {
            first = c;
            break;
        }
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const int32_t master = sc ? sc->MasterChannelGet(first) : static_cast<int32_t>(first);
    const uint32_t m = master < 0 ? first : static_cast<uint32_t>(master);
    const bool groupWide = inRanges(kGroupWide, id);
    if (!wideFamily(m)) {
        if (m < kMaxChannels) list.Add(m);
        if (groupWide) list.Add(m == 2 ? 3 : 2);
        return;
    }
    const bool masterFocus = inRanges(kMasterFocus, id);
    const uint32_t a = statsMasterTaken(id, message, length) || masterFocus ? 0 : m;
    if (a < kMaxChannels && (ChannelSupportsCommand(a, id) || masterFocus)) list.Add(a);
    if (!groupWide) return;
    uint32_t mask = bits;
    if (mask == 0 && mMultiCamSession && a < kMaxChannels && mSyncGroup[a] < kGroups)
        mask = mSyncGroupMask[mSyncGroup[a]];
    if (mask == 0) mask = FW_platformID == 224 || FW_platformID == 225 ? 0x11 : 0x3;
    for (uint32_t j = 0; j < kMaxChannels; ++j)
        if (j != a && (mask >> j & 1) && ChannelSupportsCommand(j, id)) list.Add(j);
}

// The master of the stopped channels' group stops last. A channel in no
// group (0xFF) has the configurator's master; a master the list does not
// hold is appended rather than written over the last listed channel, which
// would then never be stopped.
uint32_t CDSControllerBase::MultiChannelsCommandPreprocess(const uint8_t* message, CCispChannelList& list) {
    if (get16(message + kCispIdAt) != kChStop || list.Count() < 2) return list.Count();
    const uint32_t first = list[0];
    const uint8_t g = first < kMaxChannels ? mSyncGroup[first] : kNoGroup;
    int64_t master = -1;
    if (mMultiCamSession && g < kGroups) master = mSyncGroupMaster[g];
    else if (CSystemConfigurator::instance) master = CSystemConfigurator::instance->MasterChannelGet(first);
    CCispChannelList ordered;
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list[i] != master) ordered.Add(list[i]);
    if (master >= 0 && master < kMaxChannels) ordered.Add(static_cast<uint32_t>(master));
    list = ordered;
    mMultiChannelStop = true;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const size_t c = list[i];
        Print("[%s]Init ch %zu LensController asynctop...\n", Name(), c);
        const uint64_t t0 = IspTimeCodeGet();
        LensControllerAsyncStopInit(c);
        Print("[%s]Ch %zu LensController asynctop init done! total %.2f ms\n", Name(), c, msSince(t0));
    }
    return list.Count();
}

void CDSControllerBase::MultiChannelsCommandPostprocess(const uint8_t* message, const CCispChannelList& list) {
    if (get16(message + kCispIdAt) != kChStop || list.Count() < 2) return;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const size_t c = list[i];
        Print("[%s]Start to Wait ch %zu LensController to finish...\n", Name(), c);
        uint64_t t0 = IspTimeCodeGet();
        LensControllerStopWaitForFullStop(c);
        Print("[%s]Ch %zu LensController Stop done! total %.2f ms\n", Name(), c, msSince(t0));
        Print("[%s]Ch %zu Turnoff Power...\n", Name(), c);
        t0 = IspTimeCodeGet();
        if (CPowerSupply::instance) CPowerSupply::instance->TurnOffPower(c, ePowerRailAll);
        Print("[%s]Ch %zu Poweroff done! total %.2f ms\n", Name(), c, msSince(t0));
    }
    mMultiChannelStop = false;
}

// A slave registers at the frames it keeps of its master's; a master with
// nothing in use may pass the shared budget up to the single-camera limit,
// in the mode and scheme of a registration alone.
int CDSControllerBase::AcquireRegistrationResource(uint64_t ch) {
    constexpr uint32_t kRegistrationAlone = 2;
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return -1;
    if (r->registrationBypass || r->registrationMode == 0) {
        r->registrationRateNeeded = 0;
        return -1;
    }
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const int32_t m = sc ? sc->MasterChannelGet(static_cast<uint32_t>(ch)) : static_cast<int32_t>(ch);
    const sDSCChannelInfo* master = m >= 0 ? Channel(static_cast<uint64_t>(m)) : nullptr;
    uint32_t needed = master ? master->frameRate >> 8 : 0;
    const bool slave = static_cast<uint64_t>(m) != ch;
    if (slave && r->frameSkipRatio >= 2) needed /= r->frameSkipRatio;
    r->registrationRateNeeded = static_cast<uint16_t>(needed);
    uint32_t used = 0;
    for (uint64_t c = 0; mChannels && c < mChannelCount; ++c) used += mChannels[c].registrationRateHeld;
    const uint32_t budget = sc ? sc->RegistrationBudgetGet() : 0;
    const uint32_t free = used < budget ? budget - used : 0;
    if (free >= needed) {
        r->registrationRateHeld = static_cast<uint16_t>(needed);
        r->registrationScheme = 0;
        return 0;
    }
    if (slave || used != 0 || needed > (sc ? sc->RegistrationLimitGet() : 0)) return -1;
    r->registrationRateHeld = static_cast<uint16_t>(needed);
    r->registrationMode = kRegistrationAlone;
    r->registrationScheme = 1;
    return 0;
}

uint32_t CDSControllerBase::GetNumberOfChannelsInSync(uint64_t ch) {
    if (ch >= kMaxChannels) return 1;
    if (mMultiCamSession && mSyncGroup[ch] < kGroups) {
        const uint32_t n = static_cast<uint32_t>(__builtin_popcount(mSyncGroupMask[mSyncGroup[ch]]));
        if (n) return n;
    }
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    return sc && sc->MSSyncGet(static_cast<uint32_t>(ch)) ? 2 : 1;
}

// The base records the session's existence; enabling lays its groups out
// (the synchronised sessions' members, each group's first member its
// master), disabling clears every group and the members' synchronisation.
int CDSControllerBase::EnableMultiCamSession(bool enable, const sMultiCamSession* session) {
    CSystemConfigurator* sc = CSystemConfigurator::instance;
    for (uint32_t c = 0; c < kMaxChannels && sc && mMultiCamSession; ++c)
        if (mSessionChannelMask >> c & 1) sc->MSSyncSet(false, c);
    mMultiCamSession = enable;
    mSessionCount = mSyncSessionCount = 0;
    memset(mSyncGroup, kNoGroup, sizeof mSyncGroup);
    memset(mSyncGroupMask, 0, sizeof mSyncGroupMask);
    memset(mSyncGroupMaster, 0, sizeof mSyncGroupMaster);
    memset(mSessionDescriptor, 0, sizeof mSessionDescriptor);
    if (!enable || !session) {
        mSessionChannelCount = mSessionChannelMask = 0;
        mSessionWord = 0;
        return 0;
    }
    mSessionChannelCount = session->channels;
    mSessionChannelMask = session->channelMask;
    for (uint32_t c = 0; c < kMaxChannels && sc; ++c) sc->MSSyncSet(false, c);
    mSessionCount = session->groups;
    for (uint32_t k = 0; k < session->groups && k < kGroups; ++k) {
        const sMultiCamSession::sGroup& gr = session->group[k];
        mSessionDescriptor[k] = {gr.channels, gr.channelMask, gr.syncType};
        if (gr.syncType != 1) continue;
        ++mSyncSessionCount;
        bool first = true;
        for (uint32_t c = 0; c + 1 < kMaxChannels; ++c) {
            if (!(gr.channelMask >> c & 1)) continue;
            mSyncGroup[c] = static_cast<uint8_t>(k);
            mSyncGroupMask[k] |= 1u << c;
            if (first) mSyncGroupMaster[k] = c;
            first = false;
            if (sc) sc->MSSyncSet(true, c);
        }
    }
    return 0;
}

void CDSControllerBase::SetMultiCamBit(uint64_t ch, uint32_t, bool on) {
    sDSCChannelInfo* r = Channel(ch);
    if (!r) return;
    r->multiCamBit = on;
    if (!on) r->multiCamCompanion = -1;
}
