/*
 * Serves local tone mapping for several channels, with commands and frames as its two inputs. The
 * setters pack their arguments through PostOp; CmdProcessor checks the channel, and Handle applies
 * the command to that channel's driver and writes the answer into the same record. A frame request
 * passes BufferProcessor, Read, Run and Send, which turn its statistics and frame record into a
 * result on the output pipe. Both paths share mSlot, and a deferred mode command set up in Handle
 * stays unanswered until a frame, a stop or a reset calls ModeComplete.
 */
#include "camera/algorithms/ltm/ltm_filter.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/parammaths/algo_misc.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/algorithms/ltm/ltm53_drv.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"

namespace ltm {
namespace {
constexpr uint32_t kFaceList = 1;
constexpr const char* kSource = "filters/Algorithm/LTM/CLTMRidez";

// The argument words of this filter's opcodes, past the record's channel.
struct sArgs {
    // General argument words: a holds the value, property id or parameter, and b a second value or
    // the place for an answer. The strength read is the exception and answers in a.
    uint32_t a, b;
    sLtmSync sync;
};
static_assert(sizeof(sArgs) <= sizeof(filters3a::sMFRecord::args));

template <typename T>
T At(const uint8_t* p, uint32_t at) {
    // Copied bytewise because the offset p + at need not be aligned for T.
    T v;
    memcpy(&v, p + at, sizeof v);
    return v;
}

}  // namespace

// ---- construction ----

CLTM::CLTM(const char* name, CObject* parent, int priority, unsigned long channels)
    : CAMFBase(name, parent, priority, channels, channels, 1, 1, kInputs, kOutputs, kPools) {
    // A zeroed map would put the channels into group 0, so it is filled with the no-group mark
    // instead.
    memset(mSync.map, kNoGroup, sizeof mSync.map);
    CispTracePoint(ktrace::kLtmCreated);
}

CLTM::~CLTM() = default;

void CLTM::Info() const {
    CAMFBase::Info();
    CLogger::Print("LTM filter [%s] %zu channels\n", Name(), static_cast<size_t>(ChannelCount()));
    for (unsigned long ch = 0; ch < kChannels; ++ch)
        if (mSlot[ch].driver)
            CLogger::Print("  ch=%zu driver=%p [%s]\n", static_cast<size_t>(ch), static_cast<void*>(mSlot[ch].driver),
                           mSlot[ch].driver->Name());
}

int CLTM::DbgLevelSet(int level) {
    for (sSlot& s : mSlot)
        if (s.driver) s.driver->DbgLevelSet(level);
    return CAMFBase::DbgLevelSet(level);
}

CLTMRidez::CLTMRidez(const char* name, CObject* parent, int priority, unsigned long channels)
    : CLTM(name, parent, priority, channels < kChannels ? channels : kChannels) {
    if (CSystemConfigurator* c = CSystemConfigurator::instance) c->LTMVersionSet(kLtmVersion);
    char n[48];
    for (unsigned long ch = 0; ch < ChannelCount(); ++ch) {
        mSlot[ch] = {nullptr, 0, 1, 0, 0};
        // A channel without tone mapping keeps a null driver, which is why the handlers test the
        // pointer before they use it.
        if (!HasLTM(ch)) continue;
        snprintf(n, sizeof n, "%sDrv%02lu", name, ch);
        mSlot[ch].driver = new CLTMDrvLTM53(ch, n, this);
    }
    // The slots are complete before Spawn and Setup, so nothing these set going can meet a slot
    // that is still being filled.
    Spawn(kStackWords, 0, nullptr, kCpu);
    Setup();
    CispTracePoint(ktrace::kLtmCreated);
}

CLTMRidez::~CLTMRidez() {
    // Stopping and tearing down come before the deletes, since command and frame handling reach
    // the drivers through mSlot.
    Stop();
    TearDown();
    for (sSlot& s : mSlot) delete s.driver, s.driver = nullptr;
}

// ---- channel life ----

void CLTM::ChannelReset(unsigned long ch) {
    sSlot& s = mSlot[ch];
    // A reset answers a waiting mode command: its caller would block on.
    ModeComplete(ch);
    s.active = 1, s.suspended = 0;
    if (s.driver) s.driver->Reset();
}

void CLTM::ModeComplete(unsigned long ch) {
    if (ch >= kChannels || !mSlot[ch].modePending) return;
    // Cleared before the acknowledgement, so one deferral is answered once however many of the
    // frame, stop and reset paths come through here.
    mSlot[ch].modePending = 0;
    CmdAcknowledge();
}

void CLTM::ChannelStarted(unsigned long ch) {
    if (ch < kChannels) {
        mSlot[ch].active = 1, mSlot[ch].modePending = 0;
        if (mSlot[ch].driver) mSlot[ch].driver->ChannelStarted();
    }
    CAMFBase::ChannelStarted(ch);
}

void CLTM::ChannelStopped(unsigned long ch) {
    if (ch < kChannels) {
        mSlot[ch].active = 0;
        // With the channel inactive BufferProcessor runs no more frames for it, so the waiting
        // caller has to be answered here.
        ModeComplete(ch);
        // Run drops a grouped channel's frames with a counter below lastFrame. Without the 0, a
        // stream that restarts its numbering at 1 after stopping at 5000 would lose its frames
        // until it got past 5000.
        mSlot[ch].lastFrame = 0;
    }
    CAMFBase::ChannelStopped(ch);
}

void CLTM::Stopped() {
    // Queued commands of a stopped filter are dropped: run them to nothing.
    while (const_cast<filters3a::CCommandQueues&>(Queues()).Pending()) {
        filters3a::sTrigger t{filters3a::kTriggerWord, 0, 0};
        // While this is set Handle returns at once, so the queued commands are taken off without
        // touching a driver or the groups. It is cleared again after each pass, and commands that
        // arrive later act as usual.
        mDiscarding = true;
        DataProcessor(0, sizeof t, &t);
        mDiscarding = false;
    }
    CAMFBase::Stopped();
}

// ---- commands ----

// Channels past the tables are refused before the base clamps them; the
// synchronisation command names no channel (255).
int CLTM::CmdProcessor(unsigned long op, unsigned long length, unsigned long replyRoom, void* p) {
    // Sixteen bytes are the record's words ahead of its arguments; a shorter command has no
    // channel to check and goes to the base as it is.
    if (p && length >= 16) {
        auto* r = static_cast<filters3a::sMFRecord*>(p);
        uint64_t ch;
        memcpy(&ch, &r->channel, 8);
        if (op == kOpSync && ch == kNoChannel) {
            ch = 0;
            memcpy(&r->channel, &ch, 8);
        } else if (ch >= ChannelCount()) {
            CLogger::Print("%s: command (%zu) for channel %llu refused\n", Name(), static_cast<size_t>(op),
                           static_cast<unsigned long long>(ch));
            // Marks the record itself as well as failing the call. Letting the command through
            // would be worse than an error, as a channel clamped to the last one would change the
            // settings of a different stream.
            r->refused = 1;
            return -1;
        }
    }
    return CAMFBase::CmdProcessor(op, length, replyRoom, p);
}

int CLTM::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    if (mDiscarding) return 0;
    auto* r = reinterpret_cast<filters3a::sMFRecord*>(record);
    uint64_t chWord;
    memcpy(&chWord, &r->channel, 8);
    // Keeps the index inside mSlot for whatever the record holds.
    const unsigned long ch = chWord < kChannels ? static_cast<unsigned long>(chWord) : kChannels - 1;
    sArgs a{};
    // Takes in as many argument bytes as came with the command and leaves the others 0: a length
    // of 24 gives room 8, which fills a and b but not sync. The same room limits the copy back, so
    // a reply does not run past what was sent.
    const unsigned long room = length > 16 ? std::min<unsigned long>(length - 16, sizeof a) : 0;
    memcpy(&a, r->args, room);
    sSlot& s = mSlot[ch];
    CLTMDrv* d = s.driver;
    int32_t result = 0;
    switch (op) {
        case filters3a::kOpReset: ChannelReset(ch); break;
        case filters3a::kOpSuspend: s.active = 0, s.suspended = 1; break;
        case filters3a::kOpResume: s.active = 1, s.suspended = 0; break;
        case filters3a::kOpPropertyWrite:
            if (d) d->PropertyWrite(a.a, a.b);
            break;
        case filters3a::kOpPropertyRead:
            if (a.a == kPropVersion)
                a.b = CSystemConfigurator::instance ? CSystemConfigurator::instance->LTMVersionGet() : kLtmVersion;
            else if (d) d->PropertyRead(a.a, &a.b);
            break;
        case kOpInitParams: result = d ? d->InitParamsSet() : -1; break;
        case kOpMode:
            if (!d) {
                result = -1;
                break;
            }
            d->SetMode(a.a);
            // Only one command can be held at a time: a second mode command
            // finds the first acknowledged by the framework.
            if (a.a == kModeDeferred && ChannelActive(ch) && r->immediate) {
                s.modePending = 1;
                CmdDeferringRequest();
            }
            break;
        case kOpParamsReset: result = d ? d->ResetParams() : -1; break;
        case kOpStrengthSet:
            if (d) d->SetIIRStrength(static_cast<uint16_t>(a.a));
            else result = -1;
            break;
        case kOpStrengthGet:
            if (d) a.a = d->GetIIRStrength();
            else result = -1;
            break;
        case kOpSync: result = HandleSync(a.sync); break;
        case kOpState:
            // The value is 16 bits wide, as in StateSet; the mask drops anything above that in the
            // argument word.
            if (d) d->SetState(static_cast<eLTMState>(a.a), a.b & 0xFFFF);
            else result = -1;
            break;
        case kOpGamma:
            if (d) d->SetGamma(a.a);
            else result = -1;
            break;
        case kOpTuning: result = d ? d->GetTuningParam(a.a, &a.b) : -1; break;
        case kOpSmoothing: result = d ? d->SmoothingActivate(a.a != 0) : -1; break;
        case kOpSmoothingRate: result = d ? d->SetSmoothingSamplingRate(a.a) : -1; break;
        // An unknown command leaves before the copies below, so its record keeps its arguments and
        // result unchanged.
        default: return -1;
    }
    if (room) memcpy(r->args, &a, room);
    // PostOp reads the outcome from the record, so it is stored there as well as returned.
    memcpy(&r->result, &result, 4);
    return result;
}

// Groups past the three masks, and channels mapped to them, do not fit
// the tables: refused, the previous set kept.
int CLTM::HandleSync(const sLtmSync& s) {
    if (!s.enable) {
        // Zero groups is what switches synchronisation off for GetSyncedChannels and Run, whatever
        // the masks hold.
        mSync = {};
        memset(mSync.map, kNoGroup, sizeof mSync.map);
        return 0;
    }
    bool ok = s.groups <= kGroups;
    // With two groups the map may name 0, 1 or no group, and a 2 refuses the whole set. The check
    // runs over the full map before anything is written, which is what keeps the previous set
    // intact.
    for (uint8_t g : s.map) ok = ok && (g == kNoGroup || g < s.groups);
    if (!ok) {
        CLogger::Print("%s: synchronisation of %u groups refused\n", Name(), s.groups);
        return -1;
    }
    mSync.groups = s.groups;
    memcpy(mSync.mask, s.mask, sizeof mSync.mask);
    memcpy(mSync.map, s.map, sizeof mSync.map);
    return 0;
}

// Common path of the setters and getters. bytes must fit the record's argument area, which is not
// checked here: the callers pass 0, two words or a whole sArgs. An immediate call returns the
// command's own result; a queued one returns 0 once posted, so a later failure does not show to
// the caller.
int CLTM::PostOp(uint32_t op, unsigned long ch, const void* args, unsigned long bytes, void* reply, bool immediate) {
    filters3a::sMFRecord r{};
    r.channel = ch;
    r.immediate = immediate;
    if (args) memcpy(r.args, args, bytes);
    if (PostMF(op, &r, bytes) != 0) return -1;
    if (reply) memcpy(reply, r.args, bytes);
    int32_t result;
    memcpy(&result, &r.result, 4);
    return immediate ? result : 0;
}

int CLTM::InitParamsSet(unsigned long ch) { return PostOp(kOpInitParams, ch, nullptr, 0, nullptr, true); }
int CLTM::ParamsReset(unsigned long ch) { return PostOp(kOpParamsReset, ch, nullptr, 0, nullptr, true); }

int CLTM::ModeSet(unsigned long ch, eLTMMode mode) {
    const uint32_t w[2] = {mode, 0};
    return PostOp(kOpMode, ch, w, sizeof w, nullptr, true);
}

int CLTM::FilterStrengthSet(unsigned long ch, uint16_t strength, bool immediate) {
    const uint32_t w[2] = {strength, 0};
    return PostOp(kOpStrengthSet, ch, w, sizeof w, nullptr, immediate);
}

int CLTM::FilterStrengthGet(unsigned long ch, uint16_t* strength) {
    uint32_t w[2] = {};
    if (PostOp(kOpStrengthGet, ch, w, sizeof w, w, true) != 0) return -1;
    if (strength) *strength = static_cast<uint16_t>(w[0]);
    return 0;
}

int CLTM::MultiCamSyncSet(bool enable, uint8_t groups, const uint32_t masks[kGroups], const uint8_t map[kChannels]) {
    sArgs a{};
    a.sync.enable = enable;
    a.sync.groups = groups;
    if (masks) memcpy(a.sync.mask, masks, sizeof a.sync.mask);
    if (map) memcpy(a.sync.map, map, sizeof a.sync.map);
    else memset(a.sync.map, kNoGroup, sizeof a.sync.map);
    return PostOp(kOpSync, kNoChannel, &a, sizeof a, nullptr, true);
}

int CLTM::StateSet(unsigned long ch, eLTMState state, uint16_t value) {
    const uint32_t w[2] = {state, value};
    return PostOp(kOpState, ch, w, sizeof w, nullptr, true);
}

int CLTM::GammaSet(unsigned long ch, eLTMRGBGamma gamma) {
    const uint32_t w[2] = {gamma, 0};
    return PostOp(kOpGamma, ch, w, sizeof w, nullptr, true);
}

int CLTM::TuningParamGet(unsigned long ch, eLTMTuningParam param, void* out) {
    uint32_t w[2] = {param, 0};
    const int rc = PostOp(kOpTuning, ch, w, sizeof w, w, true);
    // The answer travels in the second argument word, so out receives exactly four bytes, and is
    // left alone on failure.
    if (rc == 0 && out) memcpy(out, &w[1], 4);
    return rc;
}

int CLTM::SmoothingActivationSet(unsigned long ch, uint32_t value) {
    const uint32_t w[2] = {value, 0};
    return PostOp(kOpSmoothing, ch, w, sizeof w, nullptr, true);
}

int CLTM::SmoothingSamplingRateSet(unsigned long ch, uint32_t rate) {
    const uint32_t w[2] = {rate, 0};
    return PostOp(kOpSmoothingRate, ch, w, sizeof w, nullptr, true);
}

// ---- groups and faces ----

void CLTM::GetSyncedChannels(unsigned long ch, unsigned long* n, unsigned long channels[], unsigned long pools[],
                             unsigned long outputs[]) const {
    unsigned long k = 0;
    auto add = [&](unsigned long c) {
        channels[k] = c;
        pools[k] = PoolIndexGet(c, 0, 0);
        outputs[k] = OutputIndexGet(c, 0, 0);
        ++k;
    };
    // The asking channel goes in first, and Run relies on entry 0 being its own. The loop skips
    // it, so no channel is listed twice and the arrays need kChannels entries at most. Mask 0b0101
    // asked for channel 0 gives 0 and then 2, provided channel 2 has tone mapping.
    add(ch);
    const uint8_t g = GroupOf(ch);
    if (mSync.groups && g < kGroups && g < mSync.groups)
        for (unsigned long c = 0; c < ChannelCount() && c < kChannels; ++c)
            if (c != ch && (mSync.mask[g] >> c & 1u) && HasLTM(c)) add(c);
    *n = k;
}

// Faces in pixels of the processing window's absolute frame (size 0 of the
// frame), the frame's own size without the service or before it has one.
void CLTM::ProcessFDInput(const sMetaData& meta) {
    const unsigned long c =
        meta.ltmFaceChannel < kChannels ? static_cast<unsigned long>(meta.ltmFaceChannel) : kChannels;
    CROIService* roi = CROIService::instance;
    // The face channel comes from the frame record and may differ from the channel being run.
    // Leaving here, or at a failed lookup below, keeps the driver's earlier faces.
    if (c >= kChannels || !mSlot[c].driver || !roi) return;
    uint64_t lo = 0, hi = 0;
    bool extrapolate = false;
    if (roi->GetIndexByTs(kFaceList, 0, lo, hi, extrapolate, static_cast<uint32_t>(c)) != 0) return;
    // From here on the node has to be freed on each way out; the list entries are read straight
    // from its bytes, so the free comes after the loop.
    auto* node = static_cast<_sROIInfoNode*>(_ruzMalloc(sizeof(_sROIInfoNode)));
    if (!node) return;
    if (roi->GetByIndex(kFaceList, hi, node, static_cast<uint32_t>(c), false) != 0) {
        _ruzFree(node);
        return;
    }
    sCIspFDProcDescr d{};
    sCIspFDProcFaceDescr faces[kMaxFaces] = {};
    d.word[1] = At<uint32_t>(node->bytes, _sROIInfoNode::kSubRectChoiceAt);
    d.word[2] = At<uint32_t>(node->bytes, _sROIInfoNode::kChannelAt);
    CProcWindowService::sSize size{meta.width, meta.height};
    if (CProcWindowService* pw = CProcWindowService::instance) {
        CProcWindowService::sSize s{};
        if (pw->ProcWindowOutputSizeGet(static_cast<uint32_t>(c), 0, &s, meta.frameNumber) == 0 && s.width && s.height)
            size = s;
    }
    d.word[kFDWidthWord] = size.width;
    d.word[kFDHeightWord] = size.height;
    const uint32_t listed = std::min<uint32_t>(At<uint32_t>(node->bytes, _sROIInfoNode::kList1CountAt), kMaxFaces);
    uint32_t n = 0;
    int32_t largest = -1;
    uint64_t largestArea = 0;
    for (uint32_t i = 0; i < std::max<uint32_t>(listed, listed ? 1u : 0u); ++i) {
        const uint8_t* e = node->bytes + _sROIInfoNode::kList1At + _sROIInfoNode::kList1Bytes * i;
        const float x = At<float>(e, 0), y = At<float>(e, 4), w = At<float>(e, 8), h = At<float>(e, 12);
        // Written as a negated test so that a NaN coordinate is skipped too. A face that crosses
        // the edge is dropped whole and not cut: x = 0.8 with w = 0.3 ends at 1.1 and goes.
        if (!(w > 0.0f && h > 0.0f && x >= 0.0f && y >= 0.0f && x + w <= 1.0f && y + h <= 1.0f)) continue;
        // Accepted faces are packed without gaps, so n can trail i, and the index kept for the
        // largest one refers to this packed list.
        sCIspFDProcFaceDescr& f = faces[n];
        f.x = static_cast<uint32_t>(x * size.width), f.y = static_cast<uint32_t>(y * size.height);
        f.w = static_cast<uint32_t>(w * size.width), f.h = static_cast<uint32_t>(h * size.height);
        const uint64_t area = static_cast<uint64_t>(f.w) * f.h;
        // The strict comparison keeps the first of two equal faces. With no face accepted the
        // index stays -1 and is stored as all ones.
        if (largest < 0 || area > largestArea) largest = static_cast<int32_t>(n), largestArea = area;
        ++n;
    }
    _ruzFree(node);
    d.word[kFDCountWord] = n;
    d.word[7] = static_cast<uint32_t>(largest);
    // Called with a count of 0 as well, which is how faces that have gone are cleared in the
    // driver.
    mSlot[c].driver->SetFaceData(&d, faces);
}

// ---- requests ----

struct CLTMRidez::sRequest {
    // The statistics pointers and meta point into the request's buffers and own nothing, so a
    // request is valid until BufferProcessor releases those buffers.
    unsigned long ch;
    uint8_t kind;
    sCLRProcHITHStat stats;
    const sMetaData* meta;
};

void CLTMRidez::ReleaseAll(unsigned long count, CBuffer** b) {
    for (unsigned long i = 0; b && i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

// Buffer 0 holds the statistics record and its blocks (each inside the
// buffer), buffer 1 the frame's record; a request short of either is
// released with a line.
bool CLTMRidez::Read(unsigned long ch, unsigned long count, CBuffer** b, unsigned long extraLength, const void* extra,
                     sRequest* q) {
    q->ch = ch;
    // Extra data too short to hold the kind byte, or absent, counts as kind 0.
    q->kind = extraLength > kKindAt && extra ? static_cast<const uint8_t*>(extra)[kKindAt] : 0;
    if (count < 2 || !b[0] || !b[1] || !b[0]->BlockCount() || !b[1]->BlockCount() ||
        b[1]->BlockSize(0) < sizeof(sMetaData) || b[0]->BlockSize(0) < sizeof(sHithStatRecord)) {
        CLogger::Print("%s: ch=%zu request without its statistics or frame record\n", Name(), static_cast<size_t>(ch));
        return false;
    }
    const auto* base = static_cast<const uint8_t*>(b[0]->BlockAddress(0));
    const uint32_t size = static_cast<uint32_t>(b[0]->BlockSize(0));
    sHithStatRecord r;
    memcpy(&r, base, sizeof r);
    const uint32_t thumbBytes = kThumbStride * kThumbMaxRows * std::max<uint32_t>(r.channels, 1) * 2;
    // Each area by its offset in the buffer, as long as the header says.
    struct {
        uint32_t offset, length, need;
    } const areas[3] = {{r.blockOffset, r.blockSize, thumbBytes},
                        {r.gridOffset, r.gridSize, kLocalHistBytes},
                        {r.tableOffset, r.tableSize, kGlobalHistBytes}};
    const uint8_t* at[3] = {};
    for (int i = 0; i < 3; ++i) {
        const auto& a = areas[i];
        // The offsets and lengths come from the buffer and are checked before use. Testing
        // a.offset > size first matters: size - a.offset is unsigned, and offset 1200 in a buffer
        // of 1000 would wrap to a huge remainder and pass. The multiple of 4 suits the 32-bit
        // global histogram, and the lower bound keeps a block off the header.
        if (a.length < a.need || a.offset % 4 || a.offset < sizeof r || a.offset > size || size - a.offset < a.need)
            continue;
        at[i] = base + a.offset;
    }
    if (!at[0] || !at[1] || !at[2]) {
        CLogger::Print("%s: ch=%zu statistics blocks outside their buffer\n", Name(), static_cast<size_t>(ch));
        return false;
    }
    // Discards cached copies of the blocks so that the driver's reads come from memory; it covers
    // the needed bytes and not the whole length in the header.
    for (int i = 0; i < 3; ++i) ZIV_dcache_invalidate(at[i], areas[i].need);
    sCLRProcHITHStat& s = q->stats;
    s.imageSize = r.size, s.cellHeight = r.blockHeight, s.cellWidth = r.blockWidth;
    s.pixelWords = static_cast<uint16_t>(r.channels), s.lumaBins = r.bins;
    // One word carries both sizes, width in the upper half: 0x00200018 is 32 by 24.
    s.windowWidth = static_cast<uint16_t>(r.firstPair >> 16), s.windowHeight = static_cast<uint16_t>(r.firstPair);
    s.windowShift = 0;  // the header does not carry it
    s.globalSize = r.secondPair;
    s.thumbnail = reinterpret_cast<const uint16_t*>(at[0]);
    s.localHist = reinterpret_cast<const uint16_t*>(at[1]);
    s.globalHist = reinterpret_cast<const uint32_t*>(at[2]);
    q->meta = static_cast<const sMetaData*>(b[1]->BlockAddress(0));
    return true;
}

void CLTMRidez::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b, unsigned long extraLength,
                                void* extra) {
    const unsigned long ch = InputChannelGet(input);
    sRequest q{};
    // The order counts: ch is bounded before it indexes mSlot, and Read fills q before Run uses
    // it.
    if (ch < kChannels && input % kInputs == kInRequest && mSlot[ch].active && OutputPipe(OutputIndexGet(ch, 0, 0)) &&
        Read(ch, count, b, extraLength, extra, &q))
        Run(q);
    // The one place that releases the request's buffers, reached whether the request was run,
    // refused or ignored. Run must therefore not release them itself.
    ReleaseAll(count, b);
}

void CLTMRidez::Run(const sRequest& q) {
    const unsigned long ch = q.ch;
    const unsigned long hith = q.meta->ltmHithChannel;
    // ch is the channel that gets the result, hith the one named by the frame record as the source
    // of the statistics; both need a driver.
    if (!HasLTM(hith) || !mSlot[hith].driver || !mSlot[ch].driver) return;
    const uint32_t counter = q.meta->frameNumber & 0xFFFFFF;
    const bool history = q.kind == kKindHistory;
    if (GroupOf(ch) < kGroups && mSync.groups) {
        // Within a group frames may not go backwards: after frame 120, frame 118 is dropped unless
        // it asks for history, and a history request does not lower lastFrame.
        if (counter >= mSlot[ch].lastFrame) mSlot[ch].lastFrame = counter;
        else if (!history) return;
    }
    ProcessFDInput(*q.meta);
    unsigned long n = 0, chans[kChannels], pools[kChannels], outs[kChannels];
    GetSyncedChannels(ch, &n, chans, pools, outs);
    CBuffer* rec[kChannels] = {};
    for (unsigned long i = 0; i < n; ++i)
        if (CBufferPool* p = Pool(pools[i])) rec[i] = p->Get(0);
    // Checked before out is formed, because the driver writes a whole sLTMMetaDataBuffer into the
    // block. Buffers already taken for the other channels go back on this path too.
    if (!rec[0] || !rec[0]->BlockCount() || rec[0]->BlockSize(0) < sizeof(sLTMMetaDataBuffer)) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "Unable to get LTM buffer for ch=%zu!", static_cast<size_t>(ch));
        for (CBuffer* r : rec)
            if (r) r->Release(false, false);
        return;
    }
    CispTracePoint(ktrace::kBLtm);
    auto* out = static_cast<sLTMMetaDataBuffer*>(rec[0]->BlockAddress(0));
    const sLtmFrameMeta fm = FrameMetaOf(*q.meta);
    bool send = true;
    if (history && q.meta->ltmComputeNow) {
        mSlot[ch].driver->Process(&q.stats, &fm, out);
    } else if (history) {
        // History is taken from the source channel's driver, and only within the same group; two
        // channels without a group compare equal and pass as well.
        if (GroupOf(hith) == GroupOf(ch) && mSlot[hith].driver->RetrieveHistory(out) == 0) {
            // The stored result is stamped with the number of the frame that asked for it, so the
            // receiver can match the two.
            memcpy(out->bytes + ltmbuf::kFrameNumber, &q.meta->frameNumber, 4);
        } else {
            send = false;
            if (DbgLevel() >= kDbgLevelWarning)
                CLogger::Error("WRN: ", kSource, __LINE__, "No history found from ch=%d", static_cast<int>(hith));
        }
    } else {
        mSlot[ch].driver->Process(&q.stats, &fm, out);
    }
    if (send) {
        // Payload size and write-back come before Send, since the receiver may read the buffer as
        // soon as it is posted.
        rec[0]->PayloadSet(sizeof(sLTMMetaDataBuffer));
        rec[0]->WriteBack();
        // suspended outlives ChannelStarted, which sets active alone, so frames can arrive here
        // with it set. Such a frame is computed but held back, unless a mode command is waiting
        // for its result.
        if (!mSlot[ch].suspended || mSlot[ch].modePending) Send(q, rec[0], out);
    }
    // Placed after Send, so a caller held by a deferred mode command goes on once the frame has
    // been dealt with; it is answered even if no result was sent.
    ModeComplete(ch);
    for (CBuffer* r : rec)
        if (r) r->Release(false, false);
    CispTracePoint(ktrace::kELtm);
}

void CLTMRidez::Send(const sRequest& q, CBuffer* rec, const sLTMMetaDataBuffer* data) {
    const unsigned long ch = q.ch;
    CPipe* pipe = OutputPipe(OutputIndexGet(ch, 0, 0));
    ruzMsg m;
    CBuffer* one[1] = {rec};
    if (!pipe || !m.SetBuffers(0, 1, one, 0, nullptr)) return;
    // Posts without waiting, so a full pipe does not stall the filter's other channels. mSent
    // counts successful posts alone.
    if (pipe->Post(&m, 0) == 0) {
        ++mSent[ch];
        return;
    }
    auto fields = [](const sLTMMetaDataBuffer* d, uint8_t* hithCh, uint32_t* frame) {
        *hithCh = d->bytes[ltmbuf::kChannel];
        memcpy(frame, d->bytes + ltmbuf::kFrameNumber, 4);
    };
    uint8_t hc;
    uint32_t frame;
    // An ordinary result that finds no room is logged and given up; what is already queued stays
    // in place.
    if (q.kind != kKindHistory) {
        fields(data, &hc, &frame);
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "Failed to send LTM buffer ch=%zu hithCh=%d ltmFrame=%d pLTMOut=%p",
                    static_cast<size_t>(ch), hc, static_cast<int>(frame), static_cast<const void*>(data));
        return;
    }
    // A history result never waits: the oldest result gives way.
    ruzMsg old;
    if (pipe->Pend(&old, 0) == 0 && old.Kind() == eRuzMsgBuffers) {
        // Bounds the walk below by the message's buffer array, whatever count it reports.
        const uint64_t k = std::min<uint64_t>(old.BufferCount(), CMsgQueue::kBuffers);
        CBuffer* first = k ? old.Buffers()[0] : nullptr;
        // The size is checked because the log line reads the channel and frame number out of the
        // old result.
        if (first && first->BlockCount() && first->BlockSize(0) >= sizeof(sLTMMetaDataBuffer)) {
            const auto* d = static_cast<const sLTMMetaDataBuffer*>(first->BlockAddress(0));
            fields(d, &hc, &frame);
            if (DbgLevel() >= kDbgLevelError)
                RUZ_ERR(kSource, "Drop LTM buffer ch=%zu hithCh=%d ltmFrame=%d pLTMOut=%p", static_cast<size_t>(ch), hc,
                        static_cast<int>(frame), static_cast<const void*>(d));
        }
        // Taking the message off the pipe leaves its buffers to this code, and they would not
        // return to their pool without the release.
        for (uint64_t i = 0; i < k; ++i)
            if (CBuffer* x = old.Buffers()[i]) x->Release(false, false);
    }
    // Tried once more and no further: if the place has been taken again, the result is dropped
    // without a line.
    if (pipe->Post(&m, 0) == 0) ++mSent[ch];
}

// ---- the driver's record of a frame ----

// The total gain down and the exposure ratios come from the parameter
// maths when the record's gain block carries an exposure; the capture
// does not fill it yet, and a frame without one keeps ratio = hard gain
// with nothing taken down. Its gains are the sensor's and the white
// balance's.
sLtmFrameMeta FrameMetaOf(const sMetaData& m) {
    sLtmFrameMeta f{};
    f.frameNumber = m.frameNumber;
    f.timeStamp = m.timeStamp;
    f.channel = m.channel;
    f.frameRate = m.frameRateQ8;
    f.temporalFilterEnable = 1;
    f.zoneGrid = {0, 0, m.width, m.height};
    f.colourGrid = {0, 0, m.width, m.height};
    f.awbTileRegion = {0, 0, m.width, m.height};
    f.softGain = 1.0f, f.ltmGain = 1.0f;
    // 256 stands for a gain of 1, and an unset 0 is read the same way, so 512 gives 2.0 and 0
    // gives 1.0. The four sensor gains below treat 0 alike but stay integers.
    f.hardGain = (m.analogGain ? m.analogGain : 256) / 256.0f;
    f.forwardExposureFactor = -1.0f;
    f.integrationUs = m.exposureUs;
    f.sensorGainA = m.analogGain ? m.analogGain : 256;
    f.sensorGainB = m.digitalGain ? m.digitalGain : 256;
    f.sensorGainC = m.sensorDigitalGain ? m.sensorDigitalGain : 256;
    f.sensorGainD = m.ispGain ? m.ispGain : 256;
    f.totalGainDown = 1.0f;
    // Set ahead of the block below, which replaces it when an exposure is present; otherwise the
    // ratio stays equal to the hard gain.
    f.exposureRatio = f.hardGain;
    if (AlgoMisc* misc = AlgoMisc::mpInstance; misc && m.gainStages.applied.time != 0) {
        f.totalGainDown = misc->CalcTotalGainDown(&m);
        f.exposureRatio = misc->CalcExposureRatio(&m);
        f.forwardExposureRatio = misc->CalcForwardExposureRatio(&m);
    }
    f.lux = m.lux;
    f.colourGainA = static_cast<uint16_t>(m.awbGains[0] >> 4);
    f.colourGainB = static_cast<uint16_t>(m.awbGains[3] >> 4);
    f.exposureWeight = 1.0f;
    // An identity matrix in units of 4096, the other entries being 0 from f{}. A spatial
    // correction in the record overwrites all of it further down.
    f.ccm[0] = f.ccm[4] = f.ccm[8] = 4096;
    f.ccmStrength = 256;
    f.redReference = f.blueReference = 1.0f;
    // The white balance's tiles span the frame, sized for it each frame.
    f.tileRegionUpdated = 1;
    if (const sMetaData::sSpatialCcm& s = m.spatialCcm; s.on) {
        f.spatialCcm = 1;
        f.ledFlash = s.ledFlash;
        f.ambientRed = s.ambient[0], f.ambientBlue = s.ambient[1];
        f.flashRed = s.flash[0], f.flashBlue = s.flash[1];
        f.redReference = s.reference[0], f.blueReference = s.reference[1];
        memcpy(f.ccm, s.matrix, sizeof f.ccm);
    }
    return f;
}

}  // namespace ltm
