/*
 * Sorts a camera command into one of three routes by its identifier and channel word, collects the
 * channel a single-channel command names, and keeps a ring of recent commands for printing. Issue
 * opens a log entry and ChannelSet then amends that newest entry, so it has to run before the next
 * Issue.
 */
#include "camera/control/controller/cmd_message.h"

#include "framework/log/logger.h"

namespace {

struct Range {
    uint16_t first, last;
};

// Everything else (0x0005, 0x0017, 0x0018, 0x3000-0x3009, 0x4600 and the
// ids without a name included) takes the channel path.
constexpr Range kControllerIds[] = {
    {0x0000, 0x0004}, {0x0006, 0x0016}, {0x0019, 0x0021}, {0x300A, 0x300D},
    {0x3200, 0x3205}, {0x3400, 0x3403}, {0x3608, 0x3609}, {0x4601, 0x4606},
};
constexpr uint16_t kChI2CRead = 0x010B, kChI2CWrite = 0x010C;

}  // namespace

eCispRoute CispRouteGet(uint16_t id, uint32_t channelWord) {
    for (const Range& r : kControllerIds)
        if (id >= r.first && id <= r.last) return eCispRouteController;
    // Only the low 16 bits decide here: 5 is still a channel, 6 and above goes to the bus.
    if ((id == kChI2CRead || id == kChI2CWrite) && (channelWord & kCispChannelMask) >= kCispChannels)
        return eCispRouteBusDirect;
    return eCispRouteChannel;
}

bool CCispChannelList::Add(uint32_t channel) {
    if (mCount == kMax) {
        mOverflowed = true;
        return false;
    }
    mChannels[mCount++] = channel;
    return true;
}

uint32_t CispSingleChannelCheck(uint16_t id, uint32_t channelWord, CCispChannelList& list) {
    const uint32_t channel = channelWord & kCispChannelMask;
    // Channel 6 adds nothing, so a fresh list stays empty and 0 is returned. The list is not
    // cleared first.
    if (channel < kCispChannels) list.Add(channel);
    if (list.Count() == 0) CLogger::Print("MultiChannelCommandCheck chTot=0! id = 0x%x\n", id);
    return list.Count();
}

void CCispCmdLog::Issue(uint32_t id) {
    // The channel count marks "no channel", since real ones end at 5. The 17th command lands in
    // slot 0, over the oldest.
    mEntries[mIssued % kEntries] = {id, kCispChannels};
    ++mIssued;
}

void CCispCmdLog::ChannelSet(uint64_t field) {
    if (mIssued) mEntries[(mIssued - 1) % kEntries].channel = field;
}

void CCispCmdLog::Print(RuzOutputter out, Namer name) const {
    out("  Command log [Last issued first]:\n");
    if (mIssued == 0) {
        out("    No commands issued so far.\n");
        return;
    }
    const uint32_t shown = mIssued < kEntries ? mIssued : kEntries;
    for (uint32_t k = 1; k <= shown; ++k) {
        // After 20 commands this runs from 19 down to 4, slots 3 to 0 and then 15 to 4.
        const uint32_t sequence = mIssued - k;
        const Entry& e = mEntries[sequence % kEntries];
        if (e.channel == kCispChannels)
            out("    [%08d] ->        %#08x [%s]\n", static_cast<int>(sequence), e.id, name(e.id));
        else if (e.channel & kCispMultiChannel)  // a group's word: its mask shows in hex
            out("    [%08d] -> [CH %#x] %#08x [%s]\n", static_cast<int>(sequence), static_cast<unsigned>(e.channel),
                e.id, name(e.id));
        else
            out("    [%08d] -> [CH %u] %#08x [%s]\n", static_cast<int>(sequence), static_cast<unsigned>(e.channel),
                e.id, name(e.id));
    }
}
