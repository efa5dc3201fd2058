/*
 * Turns host commands and frame requests into calls on the curve driver and the HDR ratio search.
 * A facade packs its arguments into an sArgs record, Post sends it, Handle carries it out and
 * copies the answer back into the same record. A frame enters at BufferProcessor, which checks its
 * buffers before Request takes an output record, feeds the driver, posts through Complete and ends
 * with Hdr. mExpected, mRun and bUpdateSuspended link the two paths: they decide whether a frame
 * is computed and whether its curve is posted.
 */
#include "camera/algorithms/tone/tone_curve_filter.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/log/logger.h"

namespace tonecurve {
namespace {

// The argument record of this filter's own opcodes. Tables travel in the
// record, so the caller's copy is never read from the task.
struct sArgs {
    uint8_t immediate, refused, spare[2];
    uint32_t param, value;
    int32_t result;
    // These flags keep a null pointer apart from a table or bias of zeros, since the record
    // carries both by value.
    uint8_t hasTable, hasBias, spare2[2];
    // In eToneCurveParam order, which is also the argument order of SetCurveParam and
    // GetCurveParam.
    int16_t p[kParams];
    uint8_t spare3[2];
    sToneCurveLuxAdapationTable table;
    uint8_t spare4[2];
    sToneCurveLuxAdapationTableBias bias;
};
static_assert(sizeof(sArgs) <= filters3a::kRecordArgBytes);

constexpr uint32_t kNoticeKind = 2;

// True when block 0 holds a whole T at byte `at`. The offset is compared with the size first so
// that the unsigned subtraction cannot wrap: with 40 bytes, offset 44 fails at once, and offset 40
// leaves 0 bytes, too few for a word.
template <typename T>
bool Fits(const CBuffer* b, uint32_t at = 0) {
    return b && b->BlockCount() && b->BlockSize(0) >= at && b->BlockSize(0) - at >= sizeof(T);
}

// Copies the bytes because a host offset need not be aligned for a uint32_t.
uint32_t Word(const uint8_t* p, uint32_t at) {
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
}

}  // namespace

// The request as the task reads it: each buffer only where it is big
// enough, each host section only where it lies inside its record.
struct CToneCurve::sHost {
    uint8_t* tone = nullptr;  // the host tone-curve section
    uint8_t* hist = nullptr;  // the host histogram section
    uint16_t version = 0;
};
// Only the trailer is a copy. The other pointers lead into the request's buffers and hold until
// BufferProcessor releases them.
struct CToneCurve::sRequest {
    sToneCurveRequest t;
    const sRGBHistStats* stats;
    const sMetaData* meta;
    sHost host;
};

CToneCurve::CToneCurve(const char* name, CObject* parent, int priority)
    : CAFilterBase(name, parent, priority, kInputs, kOutputs, kPools) {
    char n[64];
    snprintf(n, sizeof n, "%sDev", name);
    mDrv = new CToneCurveDrv(n, this);
    snprintf(n, sizeof n, "%sHDRRatioDrv", name);
    mRatio = new CAEHdrExposureRatio(n, this);
    bUpdateSuspended = true;
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
    Reset(true);
    CispTracePoint(ktrace::kTonecurveCreated);
}

// The task's handlers use both helpers, so Stop comes before the deletes.
CToneCurve::~CToneCurve() {
    Stop();
    TearDown();
    delete mRatio;
    delete mDrv;
}

void CToneCurve::Info() const {
    CAFilterBase::Info();
    CLogger::Print("  driver = %p [%s]\n", static_cast<const void*>(mDrv), mDrv->Name());
}

int CToneCurve::DbgLevelSet(int level) {
    mDrv->DbgLevelSet(level);
    return CAFilterBase::DbgLevelSet(level);
}

// mFirst makes the next request's sequence the expected one, and mRun lets unforced requests be
// computed again. mHistOut and mParamsByCommand keep their values across a restart.
void CToneCurve::Started() {
    mDrv->Initialize(0);
    mRatio->Initialize();
    mFirst = true, mPrevReset = false, mRun = true;
    CAFilterBase::Started();
}

// ---- commands ----

int CToneCurve::Post(uint32_t op, void* args, unsigned long bytes) {
    auto* a = static_cast<sArgs*>(args);
    a->immediate = 1;
    if (filters3a::PostRecord(*this, op, a, bytes) != 0 || a->refused) return -1;
    return a->result;
}

int CToneCurve::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    if (op == filters3a::kOpProcessFreq) {
        const int rc = CAFilterBase::Handle(op, length, record);
        // A frequency of 0 that the base accepted is raised to 1.
        if (rc == 0 && mProcessFreq == 0) mProcessFreq = 1;
        return rc;
    }
    sArgs a{};
    // The copy is bounded by both sizes, so a shorter record leaves the remaining fields zero.
    memcpy(&a, record, std::min<unsigned long>(length, sizeof a));
    a.result = 0;
    switch (op) {
        case filters3a::kOpReset: mDrv->Reset(); break;
        case filters3a::kOpSuspend: bUpdateSuspended = true; break;
        // The driver goes back to its initial parameters before posting is allowed again;
        // mExpected is left alone.
        case filters3a::kOpResume: mDrv->Initialize(0), bUpdateSuspended = false; break;
        case filters3a::kOpPropertyWrite: mRatio->PropertyWrite(a.param, a.value); break;
        case filters3a::kOpPropertyRead: mRatio->PropertyRead(a.param, &a.value); break;
        case kOpCurveParamSet:
            // From here on Force leaves the commanded parameters in place for raw frames, instead
            // of loading the host's or the defaults.
            mParamsByCommand = true;
            mDrv->SetCurveParam(a.p[0], a.p[1], a.p[2], a.p[3], a.p[4]);
            break;
        case kOpCurveParamGet: mDrv->GetCurveParam(&a.p[0], &a.p[1], &a.p[2], &a.p[3], &a.p[4]); break;
        case kOpManualControl: mDrv->SetManualControl(a.value != 0); break;
        case kOpLuxScaleSet: mDrv->SetLuxAdaptationTableLuxScale(a.value); break;
        case kOpLuxScaleGet: mDrv->GetLuxAdaptationTableLuxScale(&a.value); break;
        case kOpHistogramOutput: mHistOut = a.value != 0; break;
        default: HandleTable(op, &a); break;
    }
    memcpy(record, &a, std::min<unsigned long>(length, sizeof a));
    return a.result;
}

void CToneCurve::HandleTable(unsigned long op, void* args) {
    sArgs& a = *static_cast<sArgs*>(args);
    if (op == kOpLuxTableSet)
        a.result = mDrv->SetLuxAdaptationTable(a.param, a.hasTable ? &a.table : nullptr, a.hasBias ? &a.bias : nullptr);
    else a.result = mDrv->GetLuxAdaptationTable(a.param, &a.table, &a.bias);
}

// The common facades carry their id and value where the base's record
// has them; this filter's record keeps the same places.
static_assert(offsetof(sArgs, param) == offsetof(filters3a::sSFRecord, id) &&
              offsetof(sArgs, value) == offsetof(filters3a::sSFRecord, value));

int CToneCurve::CurveParamSet(int16_t a, int16_t b, int16_t c, int16_t d, int16_t e) {
    sArgs r{};
    const int16_t p[kParams] = {a, b, c, d, e};
    memcpy(r.p, p, sizeof p);
    return Post(kOpCurveParamSet, &r, sizeof r);
}

int CToneCurve::CurveParamGet(int16_t* a, int16_t* b, int16_t* c, int16_t* d, int16_t* e) {
    sArgs r{};
    if (Post(kOpCurveParamGet, &r, sizeof r) != 0) return -1;
    int16_t* out[kParams] = {a, b, c, d, e};
    for (uint32_t i = 0; i < kParams; ++i)
        if (out[i]) *out[i] = r.p[i];
    return 0;
}

int CToneCurve::ManualControlSet(bool on) {
    sArgs r{};
    r.value = on;
    return Post(kOpManualControl, &r, sizeof r);
}

int CToneCurve::LuxAdaptationTableSet(uint32_t param, const sToneCurveLuxAdapationTable* table,
                                      const sToneCurveLuxAdapationTableBias* bias) {
    sArgs r{};
    r.param = param;
    if (table) r.table = *table, r.hasTable = 1;
    if (bias) r.bias = *bias, r.hasBias = 1;
    return Post(kOpLuxTableSet, &r, sizeof r);
}

int CToneCurve::LuxAdaptationTableGet(uint32_t param, sToneCurveLuxAdapationTable* table,
                                      sToneCurveLuxAdapationTableBias* bias) {
    sArgs r{};
    r.param = param;
    if (Post(kOpLuxTableGet, &r, sizeof r) != 0) return -1;
    if (table) *table = r.table;
    if (bias) *bias = r.bias;
    return 0;
}

int CToneCurve::LuxScaleSet(uint32_t scale) {
    sArgs r{};
    r.value = scale;
    return Post(kOpLuxScaleSet, &r, sizeof r);
}

int CToneCurve::LuxScaleGet(uint32_t* scale) {
    sArgs r{};
    if (Post(kOpLuxScaleGet, &r, sizeof r) != 0) return -1;
    if (scale) *scale = r.value;
    return 0;
}

int CToneCurve::HistogramOutputEnable(bool on) {
    sArgs r{};
    r.value = on;
    return Post(kOpHistogramOutput, &r, sizeof r);
}

// ---- requests ----

namespace {

// A section of the host record at the offset its word gives, when it lies
// wholly inside the record.
uint8_t* Section(CBuffer* b, uint32_t wordAt, uint32_t bytes) {
    // Also covers a request without a host record, as Fits answers false for a null buffer.
    if (!Fits<uint32_t>(b, wordAt)) return nullptr;
    auto* p = static_cast<uint8_t*>(b->BlockAddress(0));
    const uint32_t at = Word(p, wordAt);
    const uint32_t size = b->BlockSize(0);
    // Offset 0 means the section is absent. In a 5000-byte record a 4100-byte histogram fits at
    // 800, where 4200 bytes remain, but not at 901, where 4099 do.
    return at && at <= size && size - at >= bytes ? p + at : nullptr;
}

}  // namespace

void CToneCurve::BufferProcessor(unsigned long, unsigned long count, CBuffer** b, unsigned long extraLength,
                                 void* extra) {
    if (!b) return;
    sRequest q{};
    // The count is tested before b[0] and b[2] are read. The host record b[1] is optional and
    // takes no part in the test.
    const bool whole =
        extra && extraLength >= sizeof q.t && count >= 3 && Fits<sRGBHistStats>(b[0]) && Fits<sMetaData>(b[2]);
    if (whole) {
        memcpy(&q.t, extra, sizeof q.t);
        q.stats = static_cast<const sRGBHistStats*>(b[0]->BlockAddress(0));
        q.meta = static_cast<const sMetaData*>(b[2]->BlockAddress(0));
        q.host.tone = Section(b[1], kHostToneAt, sizeof(sCIspMetaDataSharedToneCurve));
        q.host.hist = Section(b[1], kHostHistAt, sizeof(sCIspHistMetaData));
        if (Fits<uint16_t>(b[1])) memcpy(&q.host.version, b[1]->BlockAddress(0), 2);
        Request(q);
    } else if (count) {
        CLogger::Print("%s: request of %lu buffers and %lu trailer bytes refused\n", Name(), count, extraLength);
    }
    // Releases the buffers of refused requests as well as served ones; entries may be null.
    for (unsigned long i = 0; i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

CBuffer* CToneCurve::TakeRecord() {
    CBufferPool* pool = OutputPipe(kOutGamma) ? Pool(0) : nullptr;
    CBuffer* out = pool ? pool->Get(0) : nullptr;
    if (!out) return nullptr;
    if (!out->BlockCount() || out->BlockSize(0) < kRecordBytes) {
        CLogger::Print("%s: tone-curve records smaller than a record\n", Name());
        out->Release(false, false);
        return nullptr;
    }
    // Clears what an earlier use of the pooled buffer left, such as its histogram, which Complete
    // fills only when histogram output is on.
    memset(out->BlockAddress(0), 0, kRecordBytes);
    // The payload is the 514 curve bytes, although the host section and histogram follow in the
    // same block.
    out->PayloadSet(kCurveBytes);
    return out;
}

// Without a record the request goes straight to the HDR step: the driver
// neither counts its histogram nor steps its curve for a result no one
// gets.
void CToneCurve::Request(const sRequest& q) {
    CBuffer* out = TakeRecord();
    if (!out) {
        Hdr(q, nullptr, false);
        CispTracePoint(ktrace::kETonecurve);
        return;
    }
    auto* rec = static_cast<sToneCurveRecord*>(out->BlockAddress(0));
    if (q.host.tone) {
        // The mark goes to bytes 12 to 15 of the section, the gap between slope1 and whiteWeight.
        const uint32_t mark = bUpdateSuspended || q.t.hostSuspendMark != 0;
        memcpy(q.host.tone + kHostSuspendAt, &mark, sizeof mark);
    }
    CispTracePoint(ktrace::kBTonecurve);
    // Keeps the low eight bits of the frame number: frame 300 is tagged 44.
    rec->frameTag = static_cast<uint16_t>(q.meta->frameNumber & 0xFF);
    // DriverLife must come before the test below: it may set mExpected, and it builds the
    // histogram that Process works from.
    DriverLife(q);
    const bool forced = Force(q);
    const bool due = q.t.sequence == mExpected && (mRun || forced) && !q.t.histogramOnly;
    bool computed = false;
    if (due && mDrv->Process(q.t.lux, q.t.driverArg)) {
        computed = true;
        sToneCurveMetaData m;
        mDrv->GetMetaData(&m);
        memcpy(rec->curve, m.curve, sizeof m.curve);
    }
    Complete(q, rec, computed, forced, out);
    Hdr(q, rec, computed);
    CispTracePoint(ktrace::kETonecurve);
    // Gives up this function's hold only now, because Hdr still reads the curve from the record.
    out->Release(false, false);
}

void CToneCurve::DriverLife(const sRequest& q) {
    // A request value of 1 initializes on each frame that carries it, and the first 0 after a
    // nonzero value does so once more: 1, 1, 0, 0 initializes three times. mPrevReset has to be
    // read before it is updated.
    if (q.t.resetRequest == 1 || (q.t.resetRequest == 0 && mPrevReset)) mDrv->Initialize(0);
    mPrevReset = q.t.resetRequest != 0;
    mDrv->BuildHistogram(q.stats, q.t.histSource, q.t.histogramOnly != 0);
    if (mFirst) mExpected = q.t.sequence, mFirst = false;
}

// A raw reprocessing is computed once, with the host's parameters when its
// record is new enough to carry them, else the defaults.
bool CToneCurve::Force(const sRequest& q) {
    // Ordinary frames are forced only by the trailer's two flags.
    if (q.t.frameKind != kRawKindA && q.t.frameKind != kRawKindB) return q.t.forceA || q.t.forceB;
    mRun = false;
    if (!mParamsByCommand) {
        int16_t p[kParams];
        memcpy(p, kRawDefaults, sizeof p);
        if (q.host.tone && q.host.version >= kHostVersionWithParams) {
            // Byte offsets of blackLevel, whiteWeight, linearityWhite, maxAdjustment and
            // linearityBlack in the host section; they must follow that struct's layout.
            constexpr uint32_t kAt[kParams] = {2, 16, 18, 20, 22};
            for (uint32_t i = 0; i < kParams; ++i) memcpy(&p[i], q.host.tone + kAt[i], 2);
        }
        mDrv->SetCurveParam(p[0], p[1], p[2], p[3], p[4]);
    }
    mDrv->SetManualControl(true);
    return true;
}

void CToneCurve::Complete(const sRequest& q, sToneCurveRecord* rec, bool computed, bool forced, CBuffer* out) {
    rec->hostValid = 0;
    if (!bUpdateSuspended) {
        mDrv->GetHostMetaData(&rec->host);
        rec->hostValid = 1;
    }
    if (mHistOut) {
        mDrv->MakeRGBYHistogram(q.stats, &rec->hist);
        if (q.host.hist) memcpy(q.host.hist, &rec->hist, sizeof rec->hist);
    } else if (q.host.hist) {
        // Clears just the first byte of the header word and leaves the old bins in place.
        q.host.hist[0] = 0;
    }
    bool posted = false;
    if (computed && !bUpdateSuspended) {
        // The result carries the number expected next: computing sequence 7 posts 8. Both counters
        // are 16 bits wide, so they wrap together. While updates are suspended the number stays
        // put.
        ++mExpected;
        mLast = {mExpected, {}, 1, 1, 1, {}, q.meta->frameNumber};
        CBuffer* entries[1] = {out};
        ruzMsg msg;
        posted = msg.SetBuffers(0, 1, entries, sizeof mLast, &mLast) && Deliver(kOutGamma, &msg, 0) == 0;
        mPosted += posted;
        // After a forced curve, unforced requests are no longer computed until Started sets mRun
        // again.
        if (forced) mRun = false;
    }
    // When no curve went out and bits 12 to 15 of the request word are 2 (0x2000, say), the last
    // result is repeated with this frame's number and no buffer.
    if (!posted && ((q.meta->requestWord >> 12) & 0xF) == kNoticeKind) {
        sToneCurveResult notice = mLast;
        notice.frameNumber = q.meta->frameNumber;
        CBuffer* entries[1] = {nullptr};
        ruzMsg msg;
        if (msg.SetBuffers(0, 1, entries, sizeof notice, &notice)) Deliver(kOutGamma, &msg, 0);
    }
}

// Without a record of this request the search runs on the filter's own
// copy of the curve.
void CToneCurve::Hdr(const sRequest& q, sToneCurveRecord* rec, bool filled) {
    if (mRatio->Mode() != 0 || !OutputPipe(kOutHdr)) return;
    if (!rec) rec = &mScratch, filled = false;
    sToneCurveMetaData m;
    // A filled record may already have been delivered, so its curve is only read. Otherwise the
    // driver's current curve is used and also stored in the record.
    if (filled) {
        memcpy(m.curve, rec->curve, sizeof m.curve);
    } else {
        mDrv->GetMetaData(&m);
        memcpy(rec->curve, m.curve, sizeof m.curve);
    }
    mRatio->BuildEndHist(q.stats, &m);
    sAEHDRExposureOutputMeta result{};
    mRatio->Process(q.meta, &result);
    // Posts only a changed ratio that is not held.
    if (result.changed != 1 || result.held != 0) return;
    CBuffer* entries[1] = {nullptr};
    ruzMsg msg;
    if (msg.SetBuffers(0, 1, entries, sizeof result, &result)) Deliver(kOutHdr, &msg, 0);
}

}  // namespace tonecurve
