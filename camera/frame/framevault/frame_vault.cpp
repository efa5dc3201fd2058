// The frame history's object, channel records, command facades and their
// handling, and the channel lifecycle.
#include "camera/frame/framevault/frame_vault.h"

#include <string.h>

#include <initializer_list>

#include "camera/foundation/device/le_bytes.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

using namespace framevault;

namespace {

// The channel commands' payload: channel word, the byte 1, arguments at 16.
constexpr size_t kArgsAt = 16;
// On a resume this bit decides the outcome: with it set the history is flushed and the channel
// stays suspended, without it the suspension ends at once.
constexpr uint32_t kTagKeep = 1u << 16;

using camera_bytes::Arg;

// Takes the pointer by reference and nulls it, so a field that several teardown paths release,
// such as hueMap in ChannelStopped, ParamReset and the destructor, gives up its reference once
// only.
void Release(CBuffer*& b) {
    if (b) b->Release(false, false);
    b = nullptr;
}

}  // namespace

// A capacity of 0 or above 16 becomes 16, so mCapacity lies between 1 and 16 from here on. The
// depth command and the size of each history rely on that range.
CFrameVault::CFrameVault(const char* name, CObject* parent, int priority, uint32_t capacity, uint32_t)
    : CMultiFilter(name, parent, priority, kChannels, 1, kInputs, kChannels, 1, kOutputs, kPools),
      mCapacity(capacity ? (capacity < kCapacity ? capacity : kCapacity) : kCapacity) {
    // Room for every history filled to the brim plus one descriptor per channel: a capacity of 16
    // gives 16 * 6 + 6 = 102.
    mDescriptors = new CPool(static_cast<int>(mCapacity * kChannels + kChannels), sizeof(sFrameDescriptor), 8);
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        mCh[ch].history = new CFifo(mCapacity);
        // The history must exist first, since ParamReset flushes it and carries its pointer over.
        // Called from a constructor, the virtual call runs this class's version even when a
        // subclass is being built.
        ParamReset(ch);
    }
    PassMachinesCreate();
    // Spawn and Setup come last, once each channel has its history, its defaults and its pass
    // machine.
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
}

// Stop and TearDown come before anything is freed. The descriptor pool goes last because flushing
// each history hands its descriptors back to that pool, and each history must be emptied before it
// is deleted, as the frames' buffers are released through it.
CFrameVault::~CFrameVault() {
    Stop();
    TearDown();
    PassMachinesDelete();
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        sChannel& c = mCh[ch];
        FlushFrameVault(c);
        ResetCaptureParams(c);
        for (CBuffer** b : {&c.hueMap, &c.cachedLtm, &c.cachedToneCurve}) Release(*b);
        ClearCachedSetting(c);
        delete c.history;
    }
    delete mDescriptors;
}

// Puts a channel back to its defaults, both at construction and for the reset command. Held frames
// go back to the pool before the record is cleared, because the history is the way to reach them.
void CFrameVault::ParamReset(uint32_t ch) {
    if (ch >= kChannels) return;
    sChannel& c = mCh[ch];
    // The assignment of an empty record below wipes these two pointers as well, so they are
    // carried across it in locals. A new member that must outlive a reset needs the same
    // treatment.
    CFifo* history = c.history;
    void* passMachine = c.passMachine;
    FlushFrameVault(c);
    ResetCaptureParams(c);
    Release(c.hueMap);
    ClearCachedSetting(c);
    c = {};
    c.history = history;
    c.passMachine = passMachine;
    c.passes = 1;
    c.channel = ch;
    c.bankFlag = 1;
    // Starts at 1 on each channel except 3, where it starts at 0; property 0xD04 can change it
    // later.
    c.flashTuningKind = ch != 3;
    c.requestedIndex = kNoIndex;
    c.channelsInSync = 1;
    c.sinkChannel = -1;
    // The general-process sessions are shared by the whole filter, so resetting a single channel
    // closes all ten of them.
    for (auto& s : mSessions) s = {};
}

// Index 0 is the oldest held frame and HistorySize - 1 the newest, the same order the time stamp
// range command uses. The history keeps ownership of what is returned.
const sFrameDescriptor* CFrameVault::Held(uint32_t ch, uint32_t i) const {
    return ch < kChannels ? static_cast<const sFrameDescriptor*>(mCh[ch].history->PeekByIndex(i)) : nullptr;
}

// The descriptor must already be out of its history. Release skips empty slots and nulls the
// others, so the descriptor returns to the pool with no buffer pointers left in its slots.
void CFrameVault::ReleaseOneFrame(sFrameDescriptor* d) {
    if (!d) return;
    for (uint32_t i = 0; i < kSlots; ++i) Release(d->slot[i]);
    mDescriptors->Return(d);
}

// Takes descriptors out until the history is empty, giving back each one's buffers and then the
// descriptor itself. Flushing while suspended is only logged; the frames go all the same.
void CFrameVault::FlushFrameVault(sChannel& c) {
    if (!c.history) return;
    if (c.suspended && c.suspendRequested && DbgLevel() >= kDbgLevelWarning)
        CLogger::Error("WRN: ", __FILE__, __LINE__, "CH %zu FV queue got flushed in the state of suspend\n",
                       static_cast<size_t>(c.channel));
    while (auto* d = static_cast<sFrameDescriptor*>(c.history->Get())) ReleaseOneFrame(d);
}

// Clearing the tag also affects a later resume: with bit 16 gone, the suspend command lifts the
// suspension instead of flushing.
void CFrameVault::ResetCaptureParams(sChannel& c) {
    Release(c.keptLtm);
    Release(c.keptMeta);
    c.tag = 0;
    c.reuse = 0;
    c.bracketingCount = 0;
}

// ---- lifecycle ----

void CFrameVault::ChannelStarted(unsigned long channel) {
    if (channel >= kChannels) return;
    sChannel& c = mCh[channel];
    c.windowDrops = 0;
    c.dropGrace = 30;
    c.sinkChannel = -1;
    if (channel == 2 || channel == 3) c.secondariesFirst = 0;  // no board sets the configurator byte it comes from
}

void CFrameVault::ChannelStopped(unsigned long channel) {
    if (channel >= kChannels) return;
    sChannel& c = mCh[channel];
    // A machine waiting between passes is let go: its remaining passes
    // follow at once.
    if (PassState(static_cast<uint32_t>(channel)) == kPassWaiting) {
        // The flag is set before the event is posted, so it is already in place when the machine
        // handles that event.
        c.passStop = 1;
        PassPost(c, kPassNext);
    }
    Release(c.hueMap);
    ResetCaptureParams(c);
    FlushFrameVault(c);
    c.depth = 0;
    c.ltmLock = 0;
    c.slaveMode = 0;
    c.suspended = 0;
    // Other channels may name the stopped one as their sink channel, so the whole table is
    // searched and not just this channel's record.
    for (auto& other : mCh)
        if (other.sinkChannel == static_cast<int32_t>(channel)) other.sinkChannel = -1;
}

// ChannelStopped leaves these buffers alone, so they outlast a single channel's stop and are let
// go when the filter as a whole stops.
void CFrameVault::Stopped() {
    for (auto& c : mCh) {
        Release(c.cachedLtm);
        Release(c.cachedToneCurve);
        ClearCachedSetting(c);
    }
}

void CFrameVault::Info() const {
    CMultiFilter::Info();
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        CLogger::Print("  CH %d\n", static_cast<int>(ch));
        static const char* const kStates[] = {"idle", "waiting", "output"};
        const int state = PassState(ch);
        // The range check keeps a state outside 0 to 2 from indexing past the three names; it
        // prints as "?".
        CLogger::Print("  multi-pass state %d (%s), pass %u of %u\n", state,
                       state >= 0 && state <= kPassOutput ? kStates[state] : "?", mCh[ch].passIndex, mCh[ch].passes);
        CLogger::Print("  frameDropped=%d\n", static_cast<int>(mCh[ch].frameDropped));
    }
    // The gains and the range have 8 fractional bits, so 256 in the output means 1.0.
    const sGpMeta& g = mGeneralLast;
    CLogger::Print(
        "  general process: %u posted, last black %u (16 bits), digital gain %u, range %u, exposure gain %u"
        " (Q8)\n",
        mGeneralPosted, g.black16, g.digitalGainQ8, g.rangeQ8, g.aeGainQ8);
}

CFrameVault* CFrameVault::CurrFVSyncInfo() {
    CLogger::Print("FV sync: multi-camera %d, %u session(s), channels 0x%x 0x%x 0x%x\n", mSync.enable,
                   static_cast<unsigned>(mSync.count), static_cast<unsigned>(mSync.masks[0]),
                   static_cast<unsigned>(mSync.masks[1]), static_cast<unsigned>(mSync.masks[2]));
    return this;
}

// ---- facades ----

int CFrameVault::Post(uint32_t opcode, uint64_t ch, const void* args, size_t argLength, void* reply, size_t replyLength,
                      bool channelCommand) {
    // Builds the payload, sends it through Cmd and reads any reply out of the same message, since
    // CmdProcessor writes its answers over the arguments. Null arguments with a length send zeros.
    uint8_t p[kRuzMsgCmdPayloadBytes] = {};
    size_t length = argLength;
    if (channelCommand) {
        memcpy(p, &ch, sizeof ch);
        p[8] = 1;
        if (kArgsAt + argLength > sizeof p) return -1;
        if (args) memcpy(p + kArgsAt, args, argLength);
        // A command without arguments still sends 16 bytes, the least CmdProcessor accepts for a
        // channel command.
        length = kArgsAt + argLength;
    } else {
        if (argLength > sizeof p) return -1;
        if (args) memcpy(p, args, argLength);
    }
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(mCmdSeq++, static_cast<int32_t>(opcode), length, p)) return -1;
    if (Cmd(&cmd, -1) != 0) return -1;
    // The reply sits where the arguments were. replyLength is not checked here, so a caller must
    // ask for no more than the payload holds; PropertyRead and PTSRangeGet use one array for both
    // directions.
    if (reply && replyLength) memcpy(reply, cmd.msg.CmdPayload() + (channelCommand ? kArgsAt : 0), replyLength);
    return mLastResult;
}

int CFrameVault::Reset(uint64_t ch) { return Post(kOpReset, ch, nullptr, 0, nullptr, 0); }

int CFrameVault::PropertyWrite(uint64_t ch, uint32_t id, uint32_t value) {
    const uint32_t a[2] = {id, value};
    return Post(kOpPropertyWrite, ch, a, sizeof a, nullptr, 0);
}

int CFrameVault::PropertyRead(uint64_t ch, uint32_t id, uint32_t* value) {
    // Sends the caller's present value along, because a read of an id that cannot be read leaves
    // it untouched and it then comes back unchanged.
    uint32_t a[2] = {id, value ? *value : 0};
    const int r = Post(kOpPropertyRead, ch, a, sizeof a, a, sizeof a);
    if (r == 0 && value) *value = a[1];
    return r;
}

int CFrameVault::RegisterBankOpModeSet(uint64_t ch, uint32_t mode) {
    return Post(kOpBankMode, ch, &mode, sizeof mode, nullptr, 0);
}

int CFrameVault::DepthSet(uint64_t ch, uint16_t depth, uint16_t selection) {
    const uint16_t a[2] = {depth, selection};
    return Post(kOpDepth, ch, a, sizeof a, nullptr, 0);
}

int CFrameVault::SnapShot(uint64_t channelWord, sFrameVaultSnapShot* request) {
    if (!request) return -1;
    // The request is its own payload, with the channel word at 0, the byte 1 at 8 and the status
    // at 16, so Post's header is not added. Working on a copy means that only the status changes
    // in the caller's request.
    sFrameVaultSnapShot r = *request;
    r.channel = channelWord;
    r.one = 1;
    sCIOObjectCmd cmd{};
    if (!cmd.msg.SetCmd(mCmdSeq++, kOpSnapShot, sizeof r, &r)) return -1;
    if (Cmd(&cmd, -1) != 0) return -1;
    memcpy(&r, cmd.msg.CmdPayload(), sizeof r);
    // The status tells whether the still was served, the return value only whether the command
    // ran: a failed still gives 0 with status 1.
    request->status = r.status;
    return mLastResult;
}

// Byte 1 the flag, the count at 4, the channels' sessions at 8, the
// sessions' channels at 16; no channel.
int CFrameVault::MultiCamSessionsCreate(bool enable, uint32_t count, const uint32_t masks[kSyncSessions],
                                        const uint8_t table[kChannels]) {
    // 28 bytes in all, zero where nothing is copied. A null table therefore places each channel in
    // session 0, not in none, and null masks give sessions without channels.
    uint8_t a[16 + 4 * kSyncSessions] = {1, enable};
    memcpy(a + 4, &count, 4);
    if (table) memcpy(a + 8, table, kChannels);
    if (masks) memcpy(a + 16, masks, 4 * kSyncSessions);
    return Post(kOpSessions, 0, a, sizeof a, nullptr, 0, false);
}

int CFrameVault::GeneralProcessSessionStart(uint32_t type, uint16_t session) {
    uint8_t a[12] = {1};
    memcpy(a + 4, &type, 4);
    memcpy(a + 8, &session, 2);
    Post(kOpSessionStart, 0, a, sizeof a, nullptr, 0, false);
    return 0;
}

int CFrameVault::GeneralProcessSessionStop(uint16_t session) {
    uint8_t a[4] = {1};
    memcpy(a + 2, &session, 2);
    Post(kOpSessionStop, 0, a, sizeof a, nullptr, 0, false);
    return 0;
}

int CFrameVault::FlushCapturedFrames(uint64_t ch) { return Post(kOpFlush, ch, nullptr, 0, nullptr, 0); }
int CFrameVault::CaptureConfig(uint64_t ch, uint32_t mode) { return Post(kOpCaptureConfig, ch, &mode, 4, nullptr, 0); }
int CFrameVault::SuspendQueue(uint64_t ch, uint16_t suspend) { return Post(kOpSuspend, ch, &suspend, 2, nullptr, 0); }

int CFrameVault::PTSRangeGet(uint64_t ch, uint64_t* oldest, uint64_t* newest) {
    // The 16 bytes serve as arguments and as room for the reply. An empty history succeeds with
    // both times 0.
    uint64_t range[2] = {};
    const int r = Post(kOpPtsRange, ch, range, sizeof range, range, sizeof range);
    if (r == 0 && oldest) *oldest = range[0];
    if (r == 0 && newest) *newest = range[1];
    return r;
}

int CFrameVault::LockLTM(uint64_t ch, bool lock) {
    const uint8_t a = lock;
    return Post(kOpLockLtm, ch, &a, 1, nullptr, 0);
}

int CFrameVault::CmdReleaseInternalBuffers(uint64_t ch) { return Post(kOpReleaseInternal, ch, nullptr, 0, nullptr, 0); }

int CFrameVault::BracketingTuningSet(uint64_t ch, const sCIspBracketingTuningInfo* info) {
    // Only the address travels, not the 1,352-byte block, so the block must stay readable until
    // the handler has copied it. A null address is refused there with -1.
    const uint64_t p = reinterpret_cast<uintptr_t>(info);
    return Post(kOpTuning, ch, &p, sizeof p, nullptr, 0);
}

int CFrameVault::EnqueueFrameEnable(uint64_t ch, bool enable, bool second) {
    const uint8_t a[2] = {enable, second};
    return Post(kOpEnqueue, ch, a, sizeof a, nullptr, 0);
}

int CFrameVault::PDEEnable(uint64_t ch, bool enable, bool second) {
    const uint8_t a[2] = {enable, second};
    return Post(kOpPde, ch, a, sizeof a, nullptr, 0);
}

// ---- command handling ----

int CFrameVault::Property(sChannel& c, uint32_t id, uint32_t value, bool write, uint32_t* out) {
    switch (id) {
        case 0xD00:
            if (write) c.evictedOut = value != 0;
            else *out = c.evictedOut;
            return 0;
        // This switch belongs to the whole filter: whichever channel the command names, it changes
        // the same flag.
        case 0xD01:
            if (write) mSync.enable = value != 0;
            else *out = mSync.enable;
            return 0;
        case 0xD02:
            // Keeps the low byte only, so 256 is stored as 0, unlike the on/off properties, which
            // turn any nonzero value into 1.
            if (write) c.repeatPass = static_cast<uint8_t>(value);
            else *out = c.repeatPass;
            return 0;
        case 0xD03:
            if (write) c.storedD03 = static_cast<uint8_t>(value);
            else *out = c.storedD03;
            return 0;
        // This id and the two after it can be written but not read: a read succeeds and leaves the
        // value as it was sent.
        case 0xD04:
            if (write) c.flashTuningKind = static_cast<uint8_t>(value);
            return 0;
        // Sets the state without touching suspendRequested, which the suspend command changes as
        // well.
        case 0xD05:
            if (write) c.suspended = value != 0;
            return 0;
        case 0xD06:
            if (write) c.enqueue = value != 0;
            return 0;
        default: return 0;  // unknown ids change nothing; a read leaves the value
    }
}

// Session commands carry no channel and are handled first, each with its own layout. What remains
// must have the 16-byte header and a valid channel. Answers are written into the payload in place,
// and the result is also left in mLastResult for the facades.
int CFrameVault::CmdProcessor(unsigned long opcode, unsigned long length, unsigned long, void* payload) {
    mLastResult = 0;
    auto* p = static_cast<uint8_t*>(payload);
    if (opcode == kOpSessionStart || opcode == kOpSessionStop) {
        // The session number sits at byte 8 for a start and at byte 2 for a stop. A payload too
        // short to hold it yields 0xFFFF, which the range check below turns away.
        const uint16_t session = opcode == kOpSessionStart ? (length >= 10 ? Arg<uint16_t>(p, 8) : 0xFFFF)
                                                           : (length >= 4 ? Arg<uint16_t>(p, 2) : 0xFFFF);
        if (session >= kSessions) {
            if (DbgLevel() >= kDbgLevelError) RUZ_ERR(__FILE__, "%s: Invalid session ID!\n", Name());
            return 0;
        }
        mSessions[session].active = opcode == kOpSessionStart;
        if (opcode == kOpSessionStart) mSessions[session].type = Arg<uint32_t>(p, 4);
        return 0;
    }
    if (opcode == kOpSessions) {
        constexpr unsigned long kBytes = 16 + 4 * kSyncSessions;
        if (!p || length < kBytes) return mLastResult = -1;
        // The old sessions are wiped before the flag is looked at, so disabling leaves no masks, a
        // count of 0 and each channel without a session. The enable switch of property 0xD01 is
        // not touched.
        mSync.created = p[1] != 0;
        memset(mSync.masks, 0, sizeof mSync.masks);
        memset(mSync.sessionOf, kNoSyncSession, sizeof mSync.sessionOf);
        mSync.count = 0;
        if (!mSync.created) return 0;
        // Only three sessions exist: a larger count or a channel naming a
        // session past them keeps none of it.
        const uint32_t count = Arg<uint32_t>(p, 4);
        // A count of 5 is stored as 3, and a channel naming session 3 or above is stored as 255,
        // so a stored session number other than 255 can index the masks directly.
        mSync.count = count < kSyncSessions ? count : kSyncSessions;
        for (uint32_t c = 0; c < kChannels; ++c)
            mSync.sessionOf[c] = p[8 + c] < kSyncSessions ? p[8 + c] : kNoSyncSession;
        memcpy(mSync.masks, p + 16, sizeof mSync.masks);
        return 0;
    }
    if (opcode == kOpMsControl) return 0;  // the multi-camera work's
    // The still request packs a channel mask and a flag above bit 15, so only the low 16 bits are
    // the channel: 0x80030001 means channel 1. A missing or short payload gives all ones and fails
    // the range check.
    const uint64_t ch = p && length >= 8 ? Arg<uint64_t>(p, 0) & 0xFFFF : ~0ull;
    if (opcode > kOpSessions || ch >= kChannels || length < kArgsAt) {
        if (DbgLevel() >= kDbgLevelWarning)
            CLogger::Error("WRN: ", __FILE__, __LINE__, "ch:%zu Cmd %zu is not found in FV\n", static_cast<size_t>(ch),
                           static_cast<size_t>(opcode));
        return mLastResult = -1;
    }
    sChannel& c = mCh[ch];
    uint8_t* a = p + kArgsAt;
    // Cannot wrap below zero, because lengths under 16 were refused above.
    const unsigned long n = length - kArgsAt;
    auto need = [&](unsigned long bytes) { return n >= bytes; };
    switch (opcode) {
        case kOpReset: ParamReset(static_cast<uint32_t>(ch)); break;
        case kOpPropertyWrite:
        case kOpPropertyRead: {
            if (!need(8)) return mLastResult = -1;
            // One variable is both input and output: a write echoes the value sent, and a read
            // that sets nothing returns it unchanged.
            uint32_t value = Arg<uint32_t>(a, 4);
            Property(c, Arg<uint32_t>(a, 0), value, opcode == kOpPropertyWrite, &value);
            memcpy(a + 4, &value, 4);
            break;
        }
        case kOpBankMode:
            if (!need(4)) return mLastResult = -1;
            c.bankMode = Arg<uint32_t>(a, 0);
            break;
        case kOpDepth: {
            if (!need(4)) return mLastResult = -1;
            uint32_t depth = Arg<uint16_t>(a, 0);
            const uint16_t selection = Arg<uint16_t>(a, 2);
            if (depth > mCapacity) {  // the history holds no more
                if (DbgLevel() >= kDbgLevelError)
                    RUZ_ERR(__FILE__, "FV depth %zu above the capacity %zu, refused\n", static_cast<size_t>(depth),
                            static_cast<size_t>(mCapacity));
                return mLastResult = -1;
            }
            // Reached only by an accepted depth, so a refused one leaves the held frames alone,
            // while an accepted one starts from an empty history even if the depth is the same.
            FlushFrameVault(c);
            // Depth 4 with selection 0 is stored as depth 1 and still answers 0, so the caller
            // learns of the change from the log alone.
            if (depth >= 2 && selection == 0) {
                if (DbgLevel() >= kDbgLevelWarning)
                    CLogger::Error(
                        "WRN: ", __FILE__, __LINE__,
                        "FV depth %zu replacement scheme %d, not supported combination, change FV depth to 1\n",
                        static_cast<size_t>(depth), static_cast<int>(selection));
                depth = 1;
            }
            c.depth = depth;
            c.selection = selection;
            break;
        }
        case kOpSnapShot: {
            if (length < sizeof(sFrameVaultSnapShot)) return mLastResult = -1;
            sFrameVaultSnapShot r;
            memcpy(&r, p, sizeof r);
            // The handler works on a copy and only the status goes back, so other changes it makes
            // to the request do not reach the sender.
            r.status = static_cast<uint32_t>(StillRequest(c, r));
            memcpy(p + offsetof(sFrameVaultSnapShot, status), &r.status, 4);
            break;
        }
        case kOpFlush: FlushFrameVault(c); break;
        case kOpCaptureConfig:
            if (!need(4)) return mLastResult = -1;
            c.requestedCaptureMode = Arg<uint32_t>(a, 0);
            // A busy machine takes the mode when it next returns to idle.
            if (PassState(c.channel) == kPassIdle) UpdateCaptureMode(c);
            break;
        case kOpSuspend:
            if (!need(2)) return mLastResult = -1;
            // The request flag follows the command at once, while the suspended state may lag
            // behind on a resume. As the flag is already 0 by then, the flush below does not log
            // its warning.
            c.suspendRequested = Arg<uint16_t>(a, 0) != 0;
            if (c.suspendRequested) {
                c.suspended = 1;
            } else if (c.tag & kTagKeep) {
                FlushFrameVault(c);  // stays suspended until the next capture-type frame
            } else {
                c.suspended = 0;
            }
            break;
        case kOpPtsRange: {
            if (!need(16)) return mLastResult = -1;
            uint64_t t[2] = {};
            const uint32_t count = static_cast<uint32_t>(c.history->Count());
            // One held frame answers as both oldest and newest; with none the loop does not run
            // and both stay 0.
            for (uint32_t k = 0; k < 2 && count; ++k) {
                const auto* d = static_cast<const sFrameDescriptor*>(c.history->PeekByIndex(k ? count - 1 : 0));
                const CBuffer* h = d ? d->slot[kSlotHostMeta] : nullptr;
                // The time stamp takes bytes 4 to 11 of the host metadata, hence the 12-byte
                // minimum. A frame without it leaves its end of the range at 0.
                if (h && h->BlockCount() && h->BlockSize(0) >= 12)
                    memcpy(&t[k], static_cast<const uint8_t*>(h->BlockAddress(0)) + 4, 8);
            }
            CLogger::Print("FV: Get PTS Range: oldest %llu, newest %llu, size %zu\n",
                           static_cast<unsigned long long>(t[0]), static_cast<unsigned long long>(t[1]),
                           static_cast<size_t>(count));
            memcpy(a, t, sizeof t);
            break;
        }
        case kOpLockLtm:
            if (!need(1)) return mLastResult = -1;
            c.ltmLock = a[0];
            break;
        case kOpReleaseInternal:
        case kOpFlushSync:
        case kOpEnqueue: break;  // the multi-camera work's
        case kOpSlaveMode:
            if (!need(4)) return mLastResult = -1;
            c.slaveMode = Arg<uint32_t>(a, 0);
            break;
        case kOpTuning: {
            if (!need(8)) return mLastResult = -1;
            const auto* t =
                reinterpret_cast<const sCIspBracketingTuningInfo*>(static_cast<uintptr_t>(Arg<uint64_t>(a, 0)));
            if (!t) return mLastResult = -1;
            c.tuning = *t;
            // The limit is applied to the channel's copy, leaving the caller's block as it was: a
            // count of 30 becomes 21, the size of the entry array.
            if (c.tuning.count > kMaxTuning) c.tuning.count = kMaxTuning;
            break;
        }
        case kOpPde:
            if (!need(1)) return mLastResult = -1;
            c.pdeEnable = a[0];
            break;
        default: break;
    }
    return mLastResult;
}
