#include "camera/algorithms/awb/awb_filter.h"

#include <string.h>

#include <initializer_list>
#include <new>

#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/filters3a/heap_objects.h"
#include "camera/foundation/services/classifier_service.h"
#include "camera/foundation/services/motion_service.h"
#include "camera/frame/roi/roi_service.h"
#include "camera/frame/overlay/overlay_service.h"
#include "camera/frame/procwin/proc_window_service.h"
#include "camera/frame/stats/stats_message.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

using namespace awbfilter;
using filters3a::sMFRecord;

namespace awbfilter {
int FlashEvent(uint32_t flashState) {
    switch (flashState) {
        case 0:
        case 1: return kEvNormalFrame;
        case 2: return kEvPreflash1Frame;
        case 3: return kEvPreflash1Done;
        case 4: return kEvPreflash2Frame;
        case 5: return kEvPreflash2Done;
        case 6: return kEvMainFlashFrame;
        default: return -1;
    }
}

unsigned long ResultTailOffset() { return offsetof(sAWBMetaData, filter); }
}  // namespace awbfilter

namespace {

constexpr uint64_t kCodeAWB = 1;
static_assert(sizeof(sAWBMetaData) <= kRecordBytes);

// The white-balance line of the debug overlay, when it draws one: the
// core's stability, lux, colour temperature and gains (the pre-matrix
// indices and the two scales have no source here and stay 0).
void ToOverlay(uint64_t ch, const CAWBAFE& c) {
    COverlayService* o = COverlayService::instance;
    if (!o || !(o->Flags() & eDebugOverlay_flagWB) || ch >= COverlayService::kChannels) return;
    sDebugOverlay_wb wb{};
    wb.stability = c.stable;
    wb.lux = static_cast<int32_t>(c.lux);
    wb.cct = static_cast<int32_t>(c.cct);
    wb.rGain = c.gainR, wb.bGain = c.gainB;
    o->setWBData(static_cast<int>(ch), wb);
}

void ReleaseAll(unsigned long count, CBuffer** b) {
    for (unsigned long i = 0; i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

int32_t Held(uint32_t v) { return static_cast<int32_t>(v < 0xFFFF ? v : 0xFFFF); }

uint32_t UseCaseOf(int u) { return u >= 0 && static_cast<uint32_t>(u) < kUseCases ? static_cast<uint32_t>(u) : 0; }

}  // namespace

// One frame on its way through the state machine.
struct CAWBCorvane::sFrame {
    const uint8_t* stats;
    uint32_t bytes;
    sMetaData* meta;  // the frame's, which takes the hand-over mark
    CBuffer* out;
    sAWBMetaData* rec;
    sAWBResultTail* tail;
    uint8_t* shared;  // the frame's host white-balance section, or null
};

CAWBCorvane::CAWBCorvane(const char* name, CObject* parent, int priority, int useCase)
    : CAWBBase(name, parent, priority, kUseCaseCount[UseCaseOf(useCase)], kUseCaseCount[UseCaseOf(useCase)], 1, 1,
               kInputs, kOutputs, 2),
      mUseCase(UseCaseOf(useCase)) {
    if (UseCaseOf(useCase) != static_cast<uint32_t>(useCase))
        CLogger::Print("%s: use case %u unknown, use case 0 served\n", Name(), static_cast<unsigned>(useCase));
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        if (!kUseCaseChannels[mUseCase][ch]) continue;
        if (void* block = _ruzMalloc(sizeof(sCAWBRec))) mRecs[ch] = new (block) sCAWBRec();
        Make(ch);
    }
    mNode = static_cast<_sROIInfoNode*>(_ruzMalloc(sizeof(_sROIInfoNode)));
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
    Start();
    CispTracePoint(ktrace::kAwbCreated);
}

CAWBCorvane::~CAWBCorvane() {
    Stop();
    TearDown();
    for (uint32_t ch = 0; ch < kChannels; ++ch)
        if (mRecs[ch]) DropInputs(ch);
    filters3a::DestroyEach(mChannels);
    filters3a::DestroyEach(mRecs);
    _ruzFree(mNode);
}

bool CAWBCorvane::ChannelInMF(unsigned long ch) const { return ch < kChannels && mRecs[ch]; }

void CAWBCorvane::Info() const {
    CAMFBase::Info();
    for (uint32_t ch = 0; ch < kChannels; ++ch) {
        const sCAWBRec* r = mRecs[ch];
        if (!r) continue;
        CLogger::Print("  ch %u: state %u%s, posted %u (AWB2IC %u, AWB2Algo %u)\n", static_cast<unsigned>(ch),
                       static_cast<unsigned>(r->state), r->suspended ? ", suspended" : "",
                       static_cast<unsigned>(mPosted[ch]), static_cast<unsigned>(r->posted[0]),
                       static_cast<unsigned>(r->posted[1]));
        CLogger::Print("  ch %u: faces %u (largest %d) at %ux%u\n", static_cast<unsigned>(ch),
                       static_cast<unsigned>(r->faces.count), static_cast<int>(r->faces.largest),
                       static_cast<unsigned>(r->faces.width), static_cast<unsigned>(r->faces.height));
        if (mChannels[ch])
            CLogger::Print("  driver = %p [%s]\n", static_cast<void*>(mChannels[ch]), mChannels[ch]->core.Name());
    }
}

int CAWBCorvane::DbgLevelSet(int level) {
    for (CAWBChannel* c : mChannels)
        if (c) c->core.DbgLevelSet(level);
    return CAWBBase::DbgLevelSet(level);
}

CAWBChannel* CAWBCorvane::Make(uint64_t ch) {
    if (!ChannelInMF(ch)) return nullptr;
    if (mChannels[ch]) return mChannels[ch];
    void* block = _ruzMalloc(sizeof(CAWBChannel));
    if (!block) {
        CLogger::Print("%s: no room for channel %u's white-balance core\n", Name(), static_cast<unsigned>(ch));
        return nullptr;
    }
    char name[64];
    return mChannels[ch] = new (block) CAWBChannel(NameAppend(name, "Dev", static_cast<int>(ch)), this);
}

void CAWBCorvane::ChannelStarted(unsigned long ch) {
    CAWBChannel* c = Make(ch);
    if (!c) return;
    c->StreamStart();
    mRecs[ch]->suspended = 0;
    c->core.Suspend(false);
    Run(ch, kEvStart, nullptr);
}

void CAWBCorvane::ChannelStopped(unsigned long ch) {
    if (ChannelInMF(ch)) Run(ch, kEvStop, nullptr), ForgetMaster(ch);
    CAMFBase::ChannelStopped(ch);
}

// The filter's stop cleans up every channel it serves.
void CAWBCorvane::Stopped() {
    for (uint32_t ch = 0; ch < kChannels; ++ch)
        if (ChannelInMF(ch)) Run(ch, kEvStop, nullptr), ForgetMaster(ch);
    CAWBBase::Stopped();
}

// ---- commands ----

int CAWBCorvane::ResetChannel(uint64_t ch, bool full) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = 1;
    return PostMF(full ? filters3a::kOpReset : kOpCleanUp, &r, 0);
}

int CAWBCorvane::Event(uint64_t ch, eAWBEvent e) {
    sMFRecord r{};
    r.channel = ch;
    r.immediate = 1;
    r.args[0] = e;
    return PostMF(kOpEvent, &r, 1);
}

bool CAWBCorvane::Handles(unsigned long op) const {
    // The processing frequency (5) has no handler here: the base answers -1.
    return op < filters3a::kOpProcessFreq || op == kOpCleanUp || op == kOpEvent || IsOwnCommand(op);
}

int CAWBCorvane::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    auto* r = reinterpret_cast<sMFRecord*>(record);
    const uint64_t ch = r->channel;
    CAWBChannel* c = Make(ch);
    if (!c) return -1;
    switch (op) {
        // A reset (the flow's, the host's) starts the estimate again and
        // keeps what the host set: its tables and switches stay.
        case filters3a::kOpReset:
        case kOpCleanUp: c->core.MinimalReset(); break;
        case filters3a::kOpSuspend:
        case filters3a::kOpResume:
            mRecs[ch]->suspended = op == filters3a::kOpSuspend;
            c->core.Suspend(op == filters3a::kOpSuspend);
            break;
        case filters3a::kOpPropertyWrite:
        case filters3a::kOpPropertyRead: {
            uint32_t id, value;
            memcpy(&id, r->args, 4);
            memcpy(&value, r->args + 4, 4);
            if (op == filters3a::kOpPropertyWrite) {
                c->core.PropertyWrite(id, value);
            } else {
                c->core.PropertyRead(id, &value);
                memcpy(r->args + 4, &value, 4);
            }
            break;
        }
        case kOpEvent:
            if (r->args[0] > kEvBracketEnd) return r->result = -1;
            Run(ch, static_cast<eAWBEvent>(r->args[0]), nullptr);
            break;
        default:
            if (IsOwnCommand(op)) return r->result = OwnCommand(static_cast<uint32_t>(op), ch, r->args);
            return CAMFBase::Handle(op, length, record);
    }
    return r->result = 0;
}

// ---- frames ----

// Each pin's delivery replaces what that pin held; the frame runs once
// every pin bound at the channel's start has delivered, on the
// statistics of pin 0 and the metadata of the pin that completed it.
void CAWBCorvane::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b, unsigned long, void*) {
    if (!b) return;
    const unsigned long ch = InputChannelGet(input), pin = input % kInputs;
    if (!Make(ch)) return ReleaseAll(count, b);
    sCAWBRec& r = *mRecs[ch];
    sInputSet& set = r.inputs[pin];
    ReleaseAll(set.count, set.b);
    set = {};
    for (unsigned long i = 0; i < count; ++i) {
        if (i < sInputSet::kBuffers) set.b[i] = b[i], b[i] = nullptr;
        else if (b[i]) b[i]->Release(false, false);
    }
    set.count = count < sInputSet::kBuffers ? static_cast<uint32_t>(count) : sInputSet::kBuffers;
    r.arrived[pin] = 1;
    if (r.arrived[0] + r.arrived[1] < (r.awaited ? r.awaited : 1)) return;
    Collected(ch, pin);
    DropInputs(ch);
}

void CAWBCorvane::DropInputs(uint64_t ch) {
    sCAWBRec& r = *mRecs[ch];
    for (sInputSet& set : r.inputs) {
        ReleaseAll(set.count, set.b);
        set = {};
    }
    r.arrived[0] = r.arrived[1] = 0;
}

// The host metadata buffer comes third with the statistics (while the
// statistics output switch is on); its header word at 36 places the
// white-balance section, used only when the buffer holds all of it.
uint8_t* CAWBCorvane::SharedSection(const sInputSet& in) {
    constexpr uint32_t kSectionAt = 36;
    CBuffer* host = in.count >= 3 ? in.b[2] : nullptr;
    if (!host || !host->BlockCount()) return nullptr;
    auto* base = static_cast<uint8_t*>(host->BlockAddress(0));
    const uint64_t bytes = host->BlockSize(0);
    if (!base || bytes < kSectionAt + 4) return nullptr;
    uint32_t at;
    memcpy(&at, base + kSectionAt, 4);
    if (!at || at >= bytes || bytes - at < CAWBAFE::kSharedAWBBytes) return nullptr;
    return base + at;
}

void CAWBCorvane::Collected(uint64_t ch, unsigned long pin) {
    const sCAWBRec& r = *mRecs[ch];
    const sInputSet& in = r.inputs[kInStats];
    const sInputSet& last = r.inputs[pin];
    uint32_t bytes = 0;
    const uint8_t* stats = festat::StatsOfMessage(in.b, in.count, &bytes);
    CBufferPool* pool = Pool(PoolIndexGet(ch, 0, 0));
    CBuffer* metaBuf = last.count >= 2 ? last.b[1] : nullptr;
    if (!stats || !metaBuf || !metaBuf->BlockCount() || metaBuf->BlockSize(0) < sizeof(sMetaData) || !pool ||
        !OutputPipe(OutputIndexGet(ch, 0, kOutIC)))
        return;
    CBuffer* out = pool->Get(0);
    if (!out) return;
    if (out->BlockCount() && out->BlockSize(0) >= kRecordBytes) {
        auto* base = static_cast<uint8_t*>(out->BlockAddress(0));
        memset(base, 0, kRecordBytes);
        out->PayloadSet(kRecordBytes);
        auto* meta = static_cast<sMetaData*>(metaBuf->BlockAddress(0));
        sFrame f{stats,
                 bytes,
                 meta,
                 out,
                 reinterpret_cast<sAWBMetaData*>(base),
                 reinterpret_cast<sAWBResultTail*>(base + ResultTailOffset()),
                 SharedSection(in)};
        if (mRecs[ch]->state == kIdle || mRecs[ch]->state == kRunning) {
            ProcessFDInput(ch, *meta);
            SceneHint(ch, *meta);
        }
        f.tail->flash = 1;
        f.tail->frame = meta->frameNumber;
        f.tail->syncTag = meta->syncTag & 0xFFFFFFu;
        // The stream that leads its group is the one the others follow.
        f.tail->syncFlag = meta->primaryStream ? 0 : static_cast<uint8_t>(meta->syncTag >> 31);
        // The frame's bracketing entry: its first byte also asks for "AWB2Algo".
        f.tail->bracket[0] = meta->sifrRequest;
        f.tail->bracket[1] = meta->sifrMode;
        // A camera off its group's loop takes its gains matched, unless the
        // frame is one of a bracket.
        const int e = meta->aeMaster || f.tail->bracket[0] ? awbfilter::FlashEvent(meta->aeFrameType) : -1;
        if (e >= 0) Run(ch, static_cast<eAWBEvent>(e), &f);
    } else {
        CLogger::Print("%s: AWB result buffers smaller than a result\n", Name());
    }
    out->Release(false, false);
}

// The newest faces of the frame's camera, scaled to the processing
// window's output (the frame's own size where the window has none yet);
// without a node the previous faces stay.
void CAWBCorvane::ProcessFDInput(uint64_t ch, const sMetaData& meta) {
    CROIService* roi = CROIService::instance;
    if (!roi || !mNode || meta.channel >= CROIService::kChannels) return;
    constexpr uint32_t kFacesKind = 1, kWordAt = 16;
    const auto src = static_cast<uint32_t>(meta.channel);
    uint64_t lo = 0, hi = 0;
    bool extrapolate = false;
    if (roi->GetIndexByTs(kFacesKind, 0, lo, hi, extrapolate, src) != 0 ||
        roi->GetByIndex(kFacesKind, lo, mNode, src, false) != 0)
        return;
    sROIFace faces[sAWBFaceInput::kFaces];
    sWindow bodies[kNodeBodies];
    uint32_t bodyCount = 0;
    const uint32_t n = FacesOfNode(mNode->bytes, faces, bodies, &bodyCount);
    sFaceGeometry g{meta.width, meta.height, 0, 0, 0, 0, false, 0};
    if (const CProcWindowService* w = CProcWindowService::instance) {
        CProcWindowService::sSize size{};
        CProcWindowService::sRect a{}, b{};
        if (w->ProcWindowOutputSizeGet(src, 0, &size, meta.frameNumber) == 0 && size.width && size.height)
            g.width = size.width, g.height = size.height;
        if (w->ProcWindowAbsoluteCropGet(src, 0, &a, meta.frameNumber) == 0 &&
            w->ProcWindowAbsoluteCropGet(src, 1, &b, meta.frameNumber) == 0)
            g.crop0x = Held(a.x), g.crop0y = Held(a.y), g.crop1x = Held(b.x), g.crop1y = Held(b.y);
    }
    _sVector3d v{};
    const CMotionService* m = CMotionService::instance;
    const bool gravity = m && m->GetGravityByTs(0, &v, false) == 0;
    const float gv[3] = {v.x, v.y, v.z};
    sAWBFaceInput& in = mRecs[ch]->faces;
    BuildFaceInput(faces, n, g, gravity ? gv : nullptr, static_cast<uint8_t>(ch), &in, bodies, bodyCount);
    memcpy(&in.word, mNode->bytes + kWordAt, sizeof in.word);
    memcpy(&in.stamp, mNode->bytes + _sROIInfoNode::kTimestampAt, sizeof in.stamp);
}

// The channel's newest faces as the core's face record takes them.
void CAWBCorvane::FacesToCore(uint64_t ch) {
    const sAWBFaceInput& in = mRecs[ch]->faces;
    const uint32_t n = in.count < sAWBFaceInput::kFaces ? in.count : sAWBFaceInput::kFaces;
    uint32_t rects[sAWBFaceInput::kFaces][4] = {}, angles[sAWBFaceInput::kFaces] = {};
    const auto px = [](int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0u; };
    for (uint32_t k = 0; k < n; ++k) {
        const sAWBFace& a = in.faces[k];
        rects[k][0] = px(a.x), rects[k][1] = px(a.y), rects[k][2] = px(a.w), rects[k][3] = px(a.h);
        angles[k] = px(a.roll);
    }
    mChannels[ch]->core.SetFaceData(n, in.largest, rects, angles, in.width, in.height);
}

// A fresh scene classification of the frame's camera: its snow
// confidence (the ninth) of 1.0 or more is a snow hint.
void CAWBCorvane::SceneHint(uint64_t ch, const sMetaData& meta) {
    CClassifierService* cs = CClassifierService::instance;
    float lo = 0, hi = 0, snow = 0, fourth = 0;
    bool fresh = false;
    if (!cs || meta.channel >= CClassifierService::kChannels ||
        !cs->GetSceneClassConfidenceforAWB(meta.channel, &lo, &hi, &snow, &fourth, &fresh) || !fresh)
        return;
    mChannels[ch]->core.SetSceneClassificationHint(snow >= 1.0f, false, {meta.frameNumber, snow});
}

// The state machine: a stop from any state but idle returns to running.
void CAWBCorvane::Run(uint64_t ch, eAWBEvent e, sFrame* f) {
    sCAWBRec& r = *mRecs[ch];
    const eAWBState s = r.state;
    if (e == kEvStop) {
        DropInputs(ch);
        r.state = s == kIdle || s == kRunning ? kIdle : kRunning;
        return;
    }
    switch (s) {
        case kIdle:
            if (e == kEvStart) {  // FSMStart
                r.awaited = 0;
                for (unsigned long pin = 0; pin < kInputs; ++pin)
                    if (InputPipe(InputIndexGet(ch, 0, pin))) ++r.awaited;
                DropInputs(ch);
                mChannels[ch]->core.MinimalReset();
                r.state = kRunning;
            }
            return;
        case kRunning:
            if (e == kEvNormalFrame && f) Normal(ch, *f);
            if (e == kEvPreflash1Frame) {
                SaveBeforeFlash(ch);  // FSMInitForPreflash1
                r.countdown = r.runCount1;
                r.state = kPreflash1;
                if (f && PreflashStep(ch, *f)) r.state = kAfterPreflash1;
            }
            if (e == kEvBracketStart) r.state = kBracketing;
            break;
        case kBracketing:
            if (e == kEvNormalFrame && r.bracketFrames && --r.bracketFrames == 0) r.state = kRunning;
            if (e == kEvBracketEnd) r.state = kRunning;
            return;
        case kMainFlash: break;
        default:
            if (e == kEvPreflash1Done && s == kPreflash1) r.state = kAfterPreflash1;
            if (e == kEvPreflash2Done && s == kPreflash2) r.state = kAfterPreflash2;
            if ((e == kEvPreflash1Frame && s == kPreflash1) || (e == kEvPreflash2Frame && s == kPreflash2)) {
                if (f && PreflashStep(ch, *f)) r.state = s == kPreflash1 ? kAfterPreflash1 : kAfterPreflash2;
            }
            if (e == kEvPreflash2Frame && s == kAfterPreflash1) {
                r.countdown = r.runCount2;  // FSMInitForPreflash2
                r.state = kPreflash2;
                if (f && PreflashStep(ch, *f)) r.state = kAfterPreflash2;
            }
            break;
    }
    if (e == kEvMainFlashFrame && s != kMainFlash && s != kBracketing) {
        // The way back restores the state from before the flash: saved here
        // too when no pre-flash came first.
        if (s == kRunning) SaveBeforeFlash(ch);
        r.state = kMainFlash;
        if (f) MainFlash(ch, *f);
    } else if (e == kEvNormalFrame && s != kRunning && s != kIdle) {
        r.state = kRunning;
        if (f && !ReturnToNormal(ch, *f)) r.state = s;
    }
}

// With the hold upon AE stability, a frame whose exposure had settled
// while the white balance is stable keeps the gains.
bool CAWBCorvane::Process(uint64_t ch, sFrame& f, const uint32_t* flashOffLux) {
    CispTracePoint(ktrace::kBAwb);
    bool stable = false;
    if (mHoldUponAEStable[ch] && f.meta->aeStable) mChannels[ch]->core.GetStability(stable);
    FacesToCore(ch);
    CAWBChannel& c = *mChannels[ch];
    const bool made = c.Inputs(f.stats, f.bytes, f.meta, f.rec, flashOffLux);
    // The main flash's step stands apart from the group's road.
    const bool road = made && !flashOffLux;
    if (road) SyncHold(ch, *f.meta), HandOver(ch, *f.meta);
    if (made) c.Step(*f.meta, f.rec, stable, flashOffLux, f.shared);
    if (road) mFirstFrame = mHandOverPending = 0;
    if (made) {
        MatchSlaves(ch, *f.meta, f.rec);
        if (road) ShareWithGroup(ch);
        ToOverlay(ch, c.core);
    }
    CispTracePoint(ktrace::kEAwb);
    return made;
}

void CAWBCorvane::Normal(uint64_t ch, sFrame& f) {
    sCAWBRec& r = *mRecs[ch];
    if (!Process(ch, f)) return;
    f.tail->flash = 0;
    // The host reads whether the gains held on the frame: a suspended
    // channel's and a bracket's do, any other as capture expected it.
    if (f.shared) {
        constexpr uint32_t kHeldAt = 72, kAeBracketingFlags = 3;
        const uint32_t held = r.suspended || (f.meta->aeBracketing & kAeBracketingFlags) ? 1 : f.meta->awbHoldHint;
        memcpy(f.shared + kHeldAt, &held, sizeof held);
    }
    f.tail->suspended = r.suspended;
    if (!r.suspended) {
        r.last = *f.rec;
        r.savedSharedValid = f.shared != nullptr;
        if (f.shared) memcpy(r.savedShared, f.shared, sizeof r.savedShared);
    }
    Output(ch, f, f.tail->bracket[0] != 0);
}

// A pre-flash frame: done when the core is stable or its count is run.
bool CAWBCorvane::PreflashStep(uint64_t ch, sFrame& f) {
    sCAWBRec& r = *mRecs[ch];
    if (!Process(ch, f)) return false;
    if (r.countdown) --r.countdown;
    bool stable = false;
    mChannels[ch]->core.GetStability(stable);
    f.tail->flash = stable || r.countdown == 0;
    Output(ch, f, false);
    return f.tail->flash != 0;
}

// The scene's lux before the flash is that of the record saved when the
// flash sequence began.
void CAWBCorvane::MainFlash(uint64_t ch, sFrame& f) {
    const sAWBMetaData& before = mRecs[ch]->preflash;
    const uint32_t offLux[3] = {before.luxLevel, before.luxP25, before.luxP75};
    if (!Process(ch, f, offLux)) return;
    f.tail->flash = 1;
    f.tail->suspended = 0;
    Output(ch, f, true);
}

// The state from before the flash comes back; its record goes to capture
// in place of a new one.
bool CAWBCorvane::ReturnToNormal(uint64_t ch, sFrame& f) {
    sCAWBRec& r = *mRecs[ch];
    if (!r.preflashSaved) return true;
    // The flash's end (flash state 2) lets the core take back its white
    // point, histogram, gains and colour temperature from before it.
    CAWBAFERidez& core = mChannels[ch]->core;
    core.SetFlashStateForHistAWB(0, 0, 0, 0);
    core.SetInternalAWBMetaData(&r.preflashInternal);
    if (f.shared && r.savedSharedValid) memcpy(f.shared, r.savedShared, sizeof r.savedShared);
    const sAWBResultTail now = *f.tail;
    *f.rec = r.preflash;
    *f.tail = now;
    f.tail->flash = 0;
    if (!Output(ch, f, false)) return false;
    r.last = r.preflash;
    r.preflashSaved = 0;
    return true;
}

void CAWBCorvane::SaveBeforeFlash(uint64_t ch) {
    sCAWBRec& r = *mRecs[ch];
    r.preflash = r.last;
    mChannels[ch]->core.GetInternalAWBMetaData(&r.preflashInternal);
    r.preflashSaved = 1;
}

// One buffer for both consumers: each message carries its own reference
// (the pipe takes it), the filter gives back its own.
bool CAWBCorvane::Output(uint64_t ch, sFrame& f, bool toAlgo) {
    bool taken = false;
    for (unsigned long o : {kOutIC, kOutAlgo}) {
        if (o == kOutAlgo && !toAlgo) continue;
        const unsigned long at = OutputIndexGet(ch, 0, o);
        if (!OutputPipe(at)) continue;
        CBuffer* entries[1] = {f.out};
        ruzMsg msg;
        if (msg.SetBuffers(0, 1, entries, sizeof kCodeAWB, &kCodeAWB) && Deliver(at, &msg, 0) == 0) {
            ++mPosted[ch];
            ++mRecs[ch]->posted[o];
            taken = taken || o == kOutIC;
        }
    }
    return taken;
}
