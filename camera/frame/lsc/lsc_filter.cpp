/*
 * Turns shading calibration and per-frame metadata into gain tables for a downstream pipe.
 * Callers' requests are packed into records that Handle carries out; a full-image configuration
 * must precede cropped parameters, which in turn enable frame processing. For a frame, ProcessLSC
 * settles strength and colour temperature, rebuilds or keeps the two profiles in mWork, lets the
 * adaptive engine change them, and posts a pool record with tables and state. That state is
 * carried in mState from frame to frame. CLSC2 supplies the generator and engine, and compares
 * statistics thumbnails with the engine's maps to feed later adaptive passes.
 */
#include "camera/frame/lsc/lsc_filter.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "camera/foundation/device/ktrace_event_ids.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/backchannel/trace_point.h"
#include "camera/foundation/records/stats_header.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"
#include "ziv/cache.h"
#include "ziv/thread.h"

namespace lscf {
namespace {

constexpr const char* kSource = "filters/Algorithm/LensShading/CLSC";
// Frames of these two capture kinds leave the thumbnail ratios, means and masks as they were.
constexpr uint32_t kRawKindA = 5, kRawKindB = 6;
// A cell's red, green and blue: the fewest 16-bit values a cell can hold.
constexpr uint32_t kLeastThumbStride = 3;
// 8.8 fixed point: one, a half for rounding, and one as the float scales.
constexpr int64_t kQ8One = 256, kQ8Half = 128;
constexpr double kQ8Scale = 256.0;
constexpr float kQ8ScaleF = 256.0f;
// Debug bit 4: the brightness line of every frame.
constexpr uint32_t kDebugBrightness = 0x10;

// The argument record of this filter's opcodes. Its id and value words lie
// where the base's property facades put theirs.
struct sArgs {
    uint8_t immediate, refused;
    uint16_t spare0;
    uint32_t a, b;
    int32_t result;
    uint32_t c, d;
    // Holds either a copied structure or callers' pointers widened to 64 bits. What such a pointer
    // refers to must stay valid until the record has been handled.
    uint8_t blob[128];
};
static_assert(sizeof(sArgs) <= filters3a::kRecordArgBytes);
static_assert(offsetof(sArgs, a) == offsetof(filters3a::sSFRecord, id) &&
              offsetof(sArgs, b) == offsetof(filters3a::sSFRecord, value));

// The raw metadata record of a reprocessed frame: what the filter reads.
struct sRawBlob {
    const uint8_t* p = nullptr;
    uint32_t size = 0;
    template <typename T>
    bool Get(uint64_t at, T* out) const {
        // The offset is 64 bits wide so that a 32-bit section offset plus a constant cannot wrap,
        // and the subtraction runs only once `at` is known to lie inside. With 100 bytes, a 4-byte
        // read at 98 fails because 2 are left. The copy also allows unaligned offsets.
        if (!p || at > size || size - at < sizeof(T)) return false;
        memcpy(out, p + at, sizeof(T));
        return true;
    }
    template <typename T>
    T Or(uint64_t at, T fallback) const {
        T v;
        return Get(at, &v) ? v : fallback;
    }
};

// A null buffer or one without a block gives an empty blob, on which each Get fails and each Or
// yields its fallback.
sRawBlob BlobOf(CBuffer* b) {
    sRawBlob r;
    if (b && b->BlockCount() && b->BlockAddress(0))
        r.p = static_cast<const uint8_t*>(b->BlockAddress(0)), r.size = b->BlockSize(0);
    return r;
}

// Tells whether the first block can hold a whole result; the callers ask this before casting the
// block to one.
bool ResultOf(CBuffer* b) { return b && b->BlockCount() && b->BlockSize(0) >= sizeof(sLensShadingMeta); }

// The crop rectangle a set of cropped parameters stands for.
void CropRectOf(const lsc::sLSParamsCropped& p, uint32_t out[4]) {
    out[0] = p.cropRegionX, out[1] = p.cropRegionY, out[2] = p.cropWidth, out[3] = p.cropHeight;
}

}  // namespace

// ---- construction and life ----

CLSC::CLSC(const char* name, CObject* parent, int priority, unsigned long channel)
    : CAFilterBase(name, parent, priority, kInputs, kOutputs, kPools), mChannel(channel) {
    // Zeroed storage that the destructor frees: the last accepted full-image configuration, the
    // generator's working record, and one plane of normalisation values that is copied into each
    // posted record.
    mConfig = static_cast<lsc::sCIspCmdCorvaneChLSCConfigure*>(_ruzCalloc(1, sizeof *mConfig));
    mWork = static_cast<lsc::sLensShadingMeta*>(_ruzCalloc(1, sizeof *mWork));
    mNormScratch = static_cast<uint16_t*>(_ruzCalloc(lsc::kGridPoints, sizeof(uint16_t)));
}

CLSC::~CLSC() {
    _ruzFree(mNormScratch);
    _ruzFree(mWork);
    _ruzFree(mConfig);
}

void CLSC::Info() const {
    CAFilterBase::Info();
    CLogger::Print("  settingCounter %d\n", static_cast<int>(mCounter));
}

// The engine may still be null here, in which case the adaptive part stays zero. Initialization
// therefore has to run after the derived class has made its engine for the state to reflect it.
sLscState CLSC::FreshState() {
    sLscState s{};
    s.alsActive = mAls && mAls->IsEnabled();
    s.cct = kStartCct;
    s.modulationEnabled = mModEnabled, s.modulationSuspended = mModSuspended;
    s.brightnessIndex = kMaxIndex, s.strength = kFullStrength, s.luxFactor = kFullStrength;
    if (mAls) mAls->getALS2state(&s.als2);
    return s;
}

void CLSC::Initialization() {
    mForce = true;
    mMode = 0, mModeIs1 = false, mCroppedReceived = false;
    mManual = kFullStrength, mManualActive = false;
    mModEnabled = true, mModSuspended = false;
    mFlashHold = 0;
    // First and last brightness index, then first and last weight; an accepted modulation table
    // replaces all four.
    mEnds[0] = kMaxIndex, mEnds[1] = 0, mEnds[2] = mEnds[3] = kFullStrength;
    mDebug = 0, mCounter = 0;
    mConfigPresent = false;
    mSplitting = mSplittingChanged = mNormChanged = false, mNormSelect = 0;
    // Comes last because FreshState copies the modulation switches set above.
    mState = FreshState();
}

// The carried state starts over, but the splitting and normalisation choices made by command
// survive. mForce makes the next frame rebuild its profiles even if its strength equals the fresh
// one.
void CLSC::Started() {
    mForce = true;
    mState = FreshState();
    mState.splitting = mSplitting, mState.normSelect = mNormSelect;
    CAFilterBase::Started();
}

// ---- commands ----

int CLSC::Post(uint32_t op, void* args, unsigned long bytes, bool immediate) {
    // A post that is not waited for can report just its own failure, so it answers 0 without the
    // handler's result. Getters must pass `immediate`, since they read the answer from the record
    // afterwards.
    auto* a = static_cast<sArgs*>(args);
    a->immediate = immediate;
    if (filters3a::PostRecord(*this, op, a, bytes) != 0 || a->refused) return -1;
    return immediate ? a->result : 0;
}

namespace {
// Fills a, b, c and d in order and leaves the rest zero. The extra 0 at the end keeps the array
// from being empty and is not copied: Words(7, 9) sets a = 7 and b = 9.
template <typename... W>
sArgs Words(W... w) {
    sArgs r{};
    const uint32_t v[] = {static_cast<uint32_t>(w)..., 0};
    uint32_t* slots[] = {&r.a, &r.b, &r.c, &r.d};
    for (size_t i = 0; i + 1 < sizeof v / sizeof v[0] && i < 4; ++i) *slots[i] = v[i];
    return r;
}
}  // namespace

int CLSC::PropertyRead(unsigned id, unsigned* value) {
    sArgs r = Words(id, value ? *value : 0);
    if (Post(filters3a::kOpPropertyRead, &r, sizeof r, true) != 0) return -1;
    if (value) *value = r.b;
    return 0;
}

// Just the address travels, so the call waits; the handler copies the configuration before it
// returns.
int CLSC::LSParamsFullImageSet(const lsc::sCIspCmdCorvaneChLSCConfigure* config) {
    sArgs r{};
    const uint64_t p = reinterpret_cast<uintptr_t>(config);
    memcpy(r.blob, &p, 8);
    return Post(kOpFullImage, &r, sizeof r, true);
}

// The parameters are copied into the record, so the caller may reuse its own even when it does not
// wait.
int CLSC::LSParamsCroppedImageSet(const lsc::sLSParamsCropped* params, bool immediate) {
    if (!params) return -1;
    sArgs r{};
    memcpy(r.blob, params, sizeof *params);
    return Post(kOpCropped, &r, sizeof r, immediate);
}

int CLSC::LensShadingEnableSet(bool on, bool immediate) {
    sArgs r = Words(on);
    return Post(kOpEnable, &r, sizeof r, immediate);
}

int CLSC::LensShadingEnableGet(bool* on) {
    sArgs r{};
    if (Post(kOpEnableGet, &r, sizeof r, true) != 0) return -1;
    if (on) *on = r.a != 0;
    return 0;
}

int CLSC::LensShadingModeSet(uint32_t mode, bool immediate) {
    sArgs r = Words(mode);
    return Post(kOpMode, &r, sizeof r, immediate);
}

int CLSC::ALSEnableSet(bool on, uint32_t method, bool immediate) {
    sArgs r = Words(on, method);
    return Post(kOpAlsEnable, &r, sizeof r, immediate);
}

int CLSC::ALSEnableGet(bool* on) {
    sArgs r{};
    if (Post(kOpAlsEnableGet, &r, sizeof r, true) != 0) return -1;
    if (on) *on = r.a != 0;
    return 0;
}

// A null list is accepted for a count of 0 alone. The limit is tested before the copy, which would
// otherwise run past the blob's intended table.
int CLSC::ALSCCTTableSet(uint8_t count, const uint32_t* ccts, bool immediate) {
    if (count > lsc::kReferenceCCTs || (count && !ccts)) return -1;
    sArgs r = Words(count);
    if (count) memcpy(r.blob, ccts, count * 4u);
    return Post(kOpCctTable, &r, sizeof r, immediate);
}

int CLSC::ALSCOperationModeSet(uint32_t mode, bool immediate) {
    sArgs r = Words(mode);
    return Post(kOpAlsOperationMode, &r, sizeof r, immediate);
}

// The copy is cut to kCoefficients but the count is sent as given, so that HandleEngine can refuse
// an oversized one instead of storing a shortened table.
int CLSC::ALSPolynomialTableSet(uint8_t index, uint8_t count, uint32_t value, const int64_t* coeffs, bool immediate) {
    sArgs r = Words(index, count, value);
    if (coeffs) memcpy(r.blob, coeffs, std::min<uint32_t>(count, lsc::kCoefficients) * 8u);
    return Post(kOpPolySet, &r, sizeof r, immediate);
}

// The handler returns the count in b, the value in c and the coefficients in the blob. The count
// is limited again before it sizes the copy into the caller's array.
int CLSC::ALSPolynomialTableGet(uint8_t index, uint8_t* count, uint32_t* value, int64_t* coeffs) {
    sArgs r = Words(index);
    if (Post(kOpPolyGet, &r, sizeof r, true) != 0) return -1;
    const uint8_t n = static_cast<uint8_t>(std::min<uint32_t>(r.b, lsc::kCoefficients));
    if (count) *count = n;
    if (value) *value = r.c;
    if (coeffs) memcpy(coeffs, r.blob, n * 8u);
    return 0;
}

int CLSC::ALSManualCCTSet(uint32_t manual, uint32_t cct, bool immediate) {
    sArgs r = Words(manual, cct);
    return Post(kOpManualCct, &r, sizeof r, immediate);
}
int CLSC::ALSCCTFilterSet(uint32_t filter, bool immediate) {
    sArgs r = Words(filter);
    return Post(kOpCctFilter, &r, sizeof r, immediate);
}
int CLSC::ALSCCTThresholdSet(uint32_t threshold, bool immediate) {
    sArgs r = Words(threshold);
    return Post(kOpCctThreshold, &r, sizeof r, immediate);
}
int CLSC::ALSCCTConvSpeedSet(uint32_t speed, uint32_t scale, bool immediate) {
    sArgs r = Words(speed, scale);
    return Post(kOpCctSpeed, &r, sizeof r, immediate);
}
int CLSC::ALSTestPatternSet(uint32_t pattern, bool immediate) {
    sArgs r = Words(pattern);
    return Post(kOpTestPattern, &r, sizeof r, immediate);
}
int CLSC::ALSCCTLimitSet(uint32_t low, uint32_t high, bool immediate) {
    sArgs r = Words(low, high);
    return Post(kOpCctLimits, &r, sizeof r, immediate);
}
int CLSC::ALSSuspend(bool immediate) {
    sArgs r = Words(1);
    return Post(kOpAlsSuspend, &r, sizeof r, immediate);
}

// The framework copies the record into its own slot, so the caller's
// record is free again once the post returns, waited for or not.
int CLSC::ALSResume(bool immediate) {
    // Uses ALSSuspend's opcode with the word 0. It goes to Command directly, so a failed post is
    // reported but not the handler's result.
    sArgs r = Words(0);
    r.immediate = immediate;
    return Command(static_cast<int32_t>(kOpAlsSuspend), &r, sizeof r, 0) == 0 ? 0 : -1;
}

// The two flags tell which tables were given. The lux table keeps its place behind the first one
// even when that is absent, because HandleTables reads it at that fixed offset. The call waits
// whatever the last argument says.
int CLSC::LensShadingModulationTableSet(const sLSCModulationTable* table, const sLSCLuxModulationTable* lux, bool) {
    sArgs r = Words(table != nullptr, lux != nullptr);
    static_assert(sizeof(sLSCModulationTable) + sizeof(sLSCLuxModulationTable) <= sizeof r.blob);
    if (table) memcpy(r.blob, table, sizeof *table);
    if (lux) memcpy(r.blob + sizeof(sLSCModulationTable), lux, sizeof *lux);
    return Post(kOpModulationTables, &r, sizeof r, true);
}

// Sends three buffer addresses, and ConfigLSC does not release the buffers. A caller that does not
// wait must keep them alive until the record is handled.
int CLSC::ConfigRawReprocessLSC(CBuffer* meta, CBuffer* rawMeta, CBuffer* result, bool immediate) {
    sArgs r{};
    const uint64_t p[3] = {reinterpret_cast<uintptr_t>(meta), reinterpret_cast<uintptr_t>(rawMeta),
                           reinterpret_cast<uintptr_t>(result)};
    memcpy(r.blob, p, sizeof p);
    return Post(kOpRawReprocess, &r, sizeof r, immediate);
}

int CLSC::LSCModulationEnableSet(bool on, bool immediate) {
    sArgs r = Words(on);
    return Post(kOpModulationEnable, &r, sizeof r, immediate);
}
int CLSC::PrioritySet(uint8_t priority) {
    sArgs r = Words(priority);
    return Post(kOpPriority, &r, sizeof r, true);
}
int CLSC::LSCModulationSuspendSet(bool suspend, bool immediate) {
    sArgs r = Words(suspend);
    return Post(kOpModulationSuspend, &r, sizeof r, immediate);
}
int CLSC::ALSFastmodeEnable(bool on, bool immediate) {
    sArgs r = Words(on);
    return Post(kOpFastMode, &r, sizeof r, immediate);
}
int CLSC::FlashLSCEnable(bool on, bool immediate) {
    sArgs r = Words(on);
    return Post(kOpFlashLsc, &r, sizeof r, immediate);
}

int CLSC::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    // Works on a zeroed local copy, so a short record reads as zeros beyond its length. The copy
    // back at the end is what delivers the answers of the getters.
    sArgs a{};
    memcpy(&a, record, std::min<unsigned long>(length, sizeof a));
    a.result = 0;
    switch (op) {
        case filters3a::kOpReset: break;
        case filters3a::kOpSuspend: bUpdateSuspended = true; break;
        case filters3a::kOpResume: bUpdateSuspended = false; break;
        case filters3a::kOpPropertyWrite: Property(true, a.a, &a.b); break;
        case filters3a::kOpPropertyRead: Property(false, a.a, &a.b); break;
        case kOpFullImage: {
            uint64_t p;
            memcpy(&p, a.blob, 8);
            const auto* h = reinterpret_cast<const lsc::sCIspCmdCorvaneChLSCConfigure*>(static_cast<uintptr_t>(p));
            // The mode flag is the generator's `normalise` argument. A refusal leaves mConfig and
            // mConfigPresent as they were, because the copy below runs after the generator has
            // accepted the configuration.
            if (!h || !mConfig || !mGen || mGen->SetLSParamFullImage(h, mModeIs1) < 0) {
                CLogger::Print("%s: full-image configuration refused\n", Name());
                a.result = -1;
                break;
            }
            memcpy(mConfig, h, sizeof *mConfig);
            mConfigPresent = true;
            // The adaptive shading works on the profile's grid, which the
            // second descriptor lays, for the camera the header names.
            const lsc::sLSChannelDescriptor& d = mConfig->channel[1];
            uint32_t camera;
            memcpy(&camera, mConfig->header + lsc::kHeaderChannelAt, sizeof camera);
            mAls->SetParamsFullImage(mConfig->calibWidth, mConfig->calibHeight);
            mAls->SetCameraChannel(camera, mConfig->calibWidth, mConfig->calibHeight, d.pitchX, d.pitchY, d.countX,
                                   d.countY);
            break;
        }
        case kOpCropped:
            memcpy(&mCropped, a.blob, sizeof mCropped);
            // The parameters are kept for later frames and mode changes; this flag also opens
            // BufferProcessor and ConfigLSC to frames.
            mCroppedReceived = true;
            GenerateLS4CroppedImage(mCropped);
            break;
        case kOpEnable: mEnabled = a.a != 0; break;
        case kOpEnableGet: a.a = mEnabled; break;
        case kOpMode:
            // Just mode 1 normalises, yet any change of number rebuilds the full image and then
            // the crop. mMode is stored last because the comparison needs the old value.
            mModeIs1 = a.a == 1;
            if (a.a != mMode && mConfigPresent) {
                mGen->SetLSParamFullImage(mConfig, mModeIs1);
                if (mCroppedReceived) GenerateLS4CroppedImage(mCropped);
            }
            mMode = a.a;
            break;
        case kOpModeGet: a.a = mMode; break;
        case kOpModulationTables: a.result = HandleTables(reinterpret_cast<const uint8_t*>(&a)); break;
        case kOpRawReprocess: {
            uint64_t p[3];
            memcpy(p, a.blob, sizeof p);
            ConfigLSC(reinterpret_cast<CBuffer*>(static_cast<uintptr_t>(p[0])),
                      reinterpret_cast<CBuffer*>(static_cast<uintptr_t>(p[1])),
                      reinterpret_cast<CBuffer*>(static_cast<uintptr_t>(p[2])));
            break;
        }
        case kOpModulationEnable: mModEnabled = a.a != 0; break;
        case kOpPriority: {
            // The scale is reversed and halved: 20 gives 53 and 100 gives 13. Requests 4 to 123
            // land between 61 and 2, the range that logs nothing.
            const uint8_t k = static_cast<uint8_t>(63 - (a.a & 0xFF) / 2);
            if (k < 2 || k > 61) CLogger::Print("ERROR: Requested thread priority %d\n", k);
            ZIV_thread_set_attribute(nullptr, ZIV_THREAD_ATTR_BASE_PRIORITY, k);
            break;
        }
        case kOpModulationSuspend: mModSuspended = a.a != 0; break;
        // The flag stays up until the next processed frame, where ProcessLSC moves the value into
        // the state and RegenerateProfiles clears it.
        case kOpSplitting: mSplitting = a.a != 0, mSplittingChanged = true; break;
        case kOpNormSelect: mNormSelect = a.a, mNormChanged = true; break;
        case kOpFlashLsc: mGen->FlashLSCEnable(a.a != 0); break;
        default: HandleEngine(op, reinterpret_cast<uint8_t*>(&a)); break;
    }
    memcpy(record, &a, std::min<unsigned long>(length, sizeof a));
    return a.result;
}

// The adaptive engine's own opcodes; its refusals come back as -1.
void CLSC::HandleEngine(unsigned long op, uint8_t* args) {
    // `args` is Handle's local record, so what is written to `a` here goes back to the caller with
    // Handle's final copy.
    sArgs& a = *reinterpret_cast<sArgs*>(args);
    switch (op) {
        case kOpAlsEnable: mAls->SetEnable(a.a != 0, a.b); break;
        case kOpAlsEnableGet: {
            bool on = false;
            mAls->GetEnable(&on);
            a.a = on;
            break;
        }
        case kOpCctTable: {
            uint32_t t[lsc::kReferenceCCTs];
            memcpy(t, a.blob, sizeof t);
            a.result = a.a > lsc::kReferenceCCTs ? -1 : mAls->SetCCTTableForALS(static_cast<uint8_t>(a.a), t);
            break;
        }
        case kOpAlsOperationMode: mAls->SetALSCOperationMode(a.a); break;
        case kOpPolySet: {
            int64_t c[lsc::kCoefficients];
            memcpy(c, a.blob, sizeof c);
            // The limits are tested on the full 32-bit words, before the casts: an index of 256
            // would otherwise turn into 0 and overwrite that table.
            a.result = a.a > 3 || a.b > lsc::kCoefficients
                           ? -1
                           : mAls->SetALSPolynomialTable(static_cast<uint8_t>(a.a), static_cast<uint8_t>(a.b), a.c, c);
            break;
        }
        case kOpPolyGet: {
            // A refused index answers with a count of 0 and zeroed coefficients, not with
            // leftovers of the request.
            uint8_t n = 0;
            int64_t c[lsc::kCoefficients] = {};
            a.result = a.a > 3 ? -1 : mAls->GetALSPolynomialTable(static_cast<uint8_t>(a.a), &n, &a.c, c);
            a.b = n;
            memcpy(a.blob, c, sizeof c);
            break;
        }
        case kOpManualCct: mAls->SetALSManualCCT(a.a, a.b); break;
        case kOpCctFilter: mAls->SetCCTFilter(a.a); break;
        case kOpCctThreshold: mAls->SetCCTDeltaThres(a.a); break;
        case kOpCctSpeed: mAls->SetCCTConvSpeed(a.a, a.b); break;
        case kOpTestPattern:
            // Values other than 0 and 1 leave the setting alone and still count as success.
            if (a.a == 1) mAls->EnableHalfALSC(true);
            if (a.a == 0) mAls->EnableHalfALSC(false);
            break;
        case kOpCctLimits: mAls->SetCCTLimits(a.a, a.b); break;
        case kOpAlsSuspend: mAls->SuspendALSUpdates(a.a != 0); break;
        case kOpFastMode: mAls->ALSFastmodeEnable(a.a != 0); break;
        default: a.result = -1; break;
    }
}

// Tables of 1 to 3 points (the lux table 0 to 3) with their brightness
// indices descending; anything else is refused and the previous kept.
int CLSC::HandleTables(const uint8_t* args) {
    const sArgs& a = *reinterpret_cast<const sArgs*>(args);
    sLSCModulationTable t;
    sLSCLuxModulationTable l;
    memcpy(&t, a.blob, sizeof t);
    memcpy(&l, a.blob + sizeof t, sizeof l);
    // A table that was not sent passes. The upper limit keeps `count - 1` a valid index here and
    // in the lookups that run for each frame.
    const bool tableOk = !a.a || (t.count >= 1 && t.count <= 3);
    const bool luxOk = !a.b || l.count <= 3;
    // Both tables are judged before either is stored, so a bad one cannot leave half of the pair
    // updated.
    if (!tableOk || !luxOk) {
        CLogger::Print("%s: modulation table of %u (lux %u) points refused\n", Name(), a.a ? t.count : 0,
                       a.b ? l.count : 0);
        return -1;
    }
    if (a.a) {
        mTable = t, mHasTable = true;
        mEnds[0] = t.index[0], mEnds[1] = t.index[t.count - 1];
        mEnds[2] = t.weight[0], mEnds[3] = t.weight[t.count - 1];
    }
    // A lux table of 0 points is a valid way to lift the lux limit, since LuxLimitedStrength then
    // returns the strength untouched.
    if (a.b) mLuxTable = l, mHasLuxTable = true;
    return 0;
}

void CLSC::Property(bool write, uint32_t id, uint32_t* v) {
    switch (id) {
        case kPropManual:
            if (!write) return void(*v = mManual);
            // A value above kFullStrength turns the manual strength off, though it can still be
            // read back.
            mManual = *v, mManualActive = *v <= kFullStrength;
            return;
        case kPropEnds:
            // Two 16-bit halves with the first end on top: 300 and 20 read as 300 * 65536 + 20 =
            // 19660820. The weights below are packed alike.
            if (!write) return void(*v = mEnds[0] << 16 | (mEnds[1] & 0xFFFF));
            mEnds[0] = *v >> 16, mEnds[1] = *v & 0xFFFF;
            return;
        case kPropEndWeights:
            if (!write) return void(*v = mEnds[2] << 16 | (mEnds[3] & 0xFFFF));
            mEnds[2] = *v >> 16, mEnds[3] = *v & 0xFFFF;
            return;
        case kPropDebug:
            if (!write) return void(*v = mDebug);
            mDebug = *v;
            return;
        case kPropSplitting:
            if (!write) return void(*v = mSplitting);
            mSplitting = *v != 0, mSplittingChanged = true;
            return;
        case kPropNormSelect:
            if (!write) return void(*v = mNormSelect);
            mNormSelect = *v, mNormChanged = true;
            return;
        default: return;
    }
}

// ---- per frame ----

uint32_t CLSC::ComputeModulationWeight(uint32_t x) const {
    // Without a usable table the shading stays at full strength, so a missing tuning does not
    // weaken it.
    if (!mHasTable || mTable.count == 0 || mTable.count > 3) return kFullStrength;
    const uint32_t n = mTable.count;
    const uint32_t* idx = mTable.index;
    const uint32_t* w = mTable.weight;
    // Relies on descending indices: the first entry is the largest, and anything at or beyond
    // either end takes that end's weight.
    if (x >= idx[0]) return w[0];
    if (x <= idx[n - 1]) return w[n - 1];
    for (uint32_t k = 1; k < n; ++k) {
        if (idx[k] > x) continue;
        // Each weight is multiplied by the distance to the other entry. Indices 200 and 100 with
        // weights 256 and 128 give x = 175 the value (256 * 75 + 128 * 25) / 100 = 224. The next
        // line avoids dividing by zero when both indices equal x.
        const int64_t dk = llabs(static_cast<int64_t>(x) - idx[k]), dk1 = llabs(static_cast<int64_t>(x) - idx[k - 1]);
        if (dk + dk1 == 0) return w[k];
        return static_cast<uint32_t>((static_cast<int64_t>(w[k - 1]) * dk + static_cast<int64_t>(w[k]) * dk1) /
                                     (dk1 + dk));
    }
    return kFullStrength;
}

sLsConfigMeta CLSC::ConfigOf(const sMetaData& m) {
    sLsConfigMeta c{};
    // Gains are 8.8 fixed point, so a missing one (0) becomes 256, that is 1.0, and cannot zero
    // the product in ProcessLSC.
    c.gain1 = m.analogGain ? m.analogGain : 256;
    c.gain2 = m.ispGain ? m.ispGain : 256;
    c.gain3 = m.digitalGain ? m.digitalGain : 256;
    c.lux = m.lux > 0 ? static_cast<uint16_t>(std::min(m.lux, 65535.0f)) : 0;
    // The frame's record carries no brightness value: the lux (16 per lux
    // unit, as the log prints it) takes its place.
    c.brightness = static_cast<uint32_t>(std::min<float>(m.lux > 0 ? m.lux : 0, 1e6f));
    c.cctPermission = 1;
    c.flash = m.aeFrameType == 6 ? 1 : 0;
    c.crop[0] = m.crop[0], c.crop[1] = m.crop[1], c.crop[2] = m.crop[2], c.crop[3] = m.crop[3];
    return c;
}

// Takes the frame's metadata in b[0], optionally the previous result in b[1], and an optional
// 8-byte trailer. The buffers are released whether or not the frame was processed, so nothing may
// keep a pointer into them.
void CLSC::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b, unsigned long extraLength,
                           void* extra) {
    if (input == kInCapture && mEnabled && mCroppedReceived && count >= 1 && b[0] && b[0]->BlockCount() &&
        b[0]->BlockSize(0) >= sizeof(sMetaData)) {
        const sLsConfigMeta c = ConfigOf(*static_cast<const sMetaData*>(b[0]->BlockAddress(0)));
        const sLensShadingMeta* prev =
            count >= 2 && ResultOf(b[1]) ? static_cast<const sLensShadingMeta*>(b[1]->BlockAddress(0)) : nullptr;
        // A trailer word of 0 makes ModulationOf start smoothing from this frame's own brightness.
        // A missing trailer is passed as null, so that it is not mistaken for that 0.
        uint64_t word = 0;
        if (extra && extraLength >= 8) memcpy(&word, extra, 8);
        ProcessLSC(c, prev, extra && extraLength >= 8 ? &word : nullptr, false);
    }
    for (unsigned long i = 0; b && i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

// Returns a record with room for a whole result, or null. A record that is too small is released
// here, so the caller has nothing to give back.
CBuffer* CLSC::TakeRecord() {
    CBufferPool* p = Pool(0);
    CBuffer* b = p ? p->Get(0) : nullptr;
    if (b && !ResultOf(b)) {
        CLogger::Print("%s: LSCPool records smaller than a result\n", Name());
        b->Release(false, false);
        return nullptr;
    }
    return b;
}

// Sends a message with one null buffer when no record could be had, so the receiver still gets a
// message for the request.
void CLSC::PostEmpty() {
    CPipe* out = OutputPipe(0);
    ruzMsg m;
    CBuffer* none[1] = {nullptr};
    if (out && m.SetBuffers(0, 1, none, 0, nullptr)) out->Post(&m, kPostMs);
}

// Takes over the caller's hold on the record and drops it whether or not the post succeeds; the
// record must not be touched afterwards. The payload size and the cache write-back come before the
// post, so the contents are in memory when the receiver looks.
void CLSC::PostRecord(CBuffer* b) {
    b->PayloadSet(b->BlockSize(0));
    b->WriteBack();
    CPipe* out = OutputPipe(0);
    ruzMsg m;
    CBuffer* one[1] = {b};
    if (out && m.SetBuffers(0, 1, one, 0, nullptr) && out->Post(&m, kPostMs) != 0 && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(kSource, "%s: LSC pipe %s full\n", Name(), out->Name());
    b->Release(false, false);
}

namespace {

// The generator's record into the pool's: tables (as far as they fit),
// profiles, and configurations pointing at the pool record's own tables.
bool CopyOut(const lsc::sLensShadingMeta& w, sLensShadingMeta* r) {
    bool fit = true;
    for (int i = 0; i < 2; ++i) {
        // The stride counts the bytes of one half row, hence the factor 2: a stride of 128 and 13
        // rows take 3328 bytes.
        const uint64_t bytes = static_cast<uint64_t>(w.config[i].strideBytes) * 2 * w.config[i].countY;
        fit = fit && bytes <= kTableBytes;
        memcpy(r->table[i], w.table[i], kTableBytes);
    }
    r->baseProfile = w.profile[0], r->adjustedProfile = w.profile[1];
    // The struct copy above brought along plane pointers into the working record. They must be
    // turned to this record's own planes, as must the table pointers below, or a receiver would
    // read data that the next frame changes.
    lsc::CLensShading::Repoint(&r->baseProfile);
    lsc::CLensShading::Repoint(&r->adjustedProfile);
    r->baseConfig = w.config[0], r->adjustedConfig = w.config[1];
    r->baseConfig.table = r->table[0], r->adjustedConfig.table = r->table[1];
    return fit;
}

}  // namespace

void CLSC::ApplyAdaptive(bool raw, sLensShadingMeta* r, uint32_t cct, bool changed) {
    lsc::sLensShadingProfile* adj = &mWork->profile[1];
    lsc::sLensShadingProfile* base = &mWork->profile[0];
    CispTracePoint(ktrace::kBAls);
    // The kAls2Method method is applied on each call, while the other one waits for a changed
    // colour temperature. ProcessLSC reports a change for a raw frame whose adaptive shading is
    // active.
    if (changed || mAls->Method() == lsc::kAls2Method) {
        if (raw) {
            const int16_t p = mState.als2.profiles[0];
            if (mState.als2.method == lsc::kAls2Method) {
                // A raw frame has no thumbnail of its own, so it names the profile held in the
                // state and passes null maps. An ordinary frame passes -1 and the ratios and masks
                // that Thumbnail left.
                mAls->ApplyALS2(0, 0, p, adj, nullptr, nullptr, nullptr, nullptr, true, mModeIs1);
                mAls->ApplyALS2BaseProfile(p, base, true, false, mCropped.halfGrid != 0);
            } else {
                mAls->UpdateALS(cct, adj);
            }
        } else if (mAls->Method() == lsc::kAls2Method) {
            mAls->ApplyALS2(r->als2Gain[0], r->als2Gain[1], -1, adj, mRedRatio, mBlueRatio, mRedMask, mBlueMask, false,
                            mModeIs1);
            mAls->ApplyALS2BaseProfile(-1, base, false, false, mCropped.halfGrid != 0);
        } else {
            mAls->UpdateALS(cct, adj);
        }
    }
    CispTracePoint(ktrace::kEAls);
}

// The lux table's factor at `lux`: its first or last factor outside its
// range, else the line between the two entries around it.
float CLSC::LuxTableFactor(float lux) const {
    // Needs at least one entry, which LuxLimitedStrength checks. Unlike the brightness table, this
    // one is read as ascending: entries 100 and 300 with factors 1.0 and 2.0 give 1.5 at lux 200.
    const uint32_t n = mLuxTable.count;
    if (n == 1 || lux <= mLuxTable.lux[0]) return mLuxTable.factor[0];
    if (lux >= mLuxTable.lux[n - 1]) return mLuxTable.factor[n - 1];
    for (uint32_t i = 0; i + 1 < n; ++i) {
        if (mLuxTable.lux[i + 1] < lux) continue;
        const float span = mLuxTable.lux[i + 1] - mLuxTable.lux[i];
        // Two entries at the same lux have no span to divide by; the earlier factor is taken.
        const float t = span > 0 ? (lux - mLuxTable.lux[i]) / span : 0.0f;
        return mLuxTable.factor[i] + t * (mLuxTable.factor[i + 1] - mLuxTable.factor[i]);
    }
    return mLuxTable.factor[n - 1];
}

// The lux factor follows the table's by 60% a frame (8.8) and caps the
// strength.
uint32_t CLSC::LuxLimitedStrength(uint32_t strength, float lux) {
    if (!mHasLuxTable || mLuxTable.count < 1) return strength;
    constexpr double kKept = 0.4, kTaken = 0.6, kMaxFactor = 4.0e9;
    // Starting at 256 with a table factor of 0.5, the sum is 102.4 + 76.8 + 0.5, stored as 179;
    // the next frame gives 148. A strength of 200 is thus cut to 179 and then 148.
    const double factor = mState.luxFactor * kKept + LuxTableFactor(lux) * kQ8Scale * kTaken + 0.5;
    // The bounds keep the value within 32 bits, as converting a negative or too large double to an
    // unsigned integer is undefined.
    mState.luxFactor = factor > 0 ? static_cast<uint32_t>(std::min(factor, kMaxFactor)) : 0;
    return std::min(strength, mState.luxFactor);
}

// The brightness index moves from the last one towards `target` by the
// table's smoothing (8.8); within 5 of the target it lands on it.
uint32_t CLSC::SmoothedBrightnessIndex(uint32_t last, uint32_t target) const {
    constexpr int64_t kSnapDistance = 5;
    const int64_t smoothing = mHasTable ? mTable.smoothing : kFullStrength;
    // From 100 towards 200 with a smoothing of 64: (100 * 192 + 200 * 64 + 128) >> 8 = 125.
    const int64_t smoothed = (int64_t{last} * (kQ8One - smoothing) + int64_t{target} * smoothing + kQ8Half) >> 8;
    // Without this the shift could stall short of the target: from 199 towards 200 with a
    // smoothing of 64 the line above yields 199 again.
    if (llabs(smoothed - int64_t{target}) < kSnapDistance) return target;
    return static_cast<uint32_t>(std::max<int64_t>(smoothed, 0));
}

// What shades this frame: whether the adaptive shading runs, the
// brightness index and the modulation strength (8.8). A manual strength
// or a modulation that is off takes the frame's index as it is; a raw
// frame, a suspended modulation or a flash just past keep the last ones.
CLSC::sModulation CLSC::ModulationOf(const sLsConfigMeta& c, const uint64_t* trailer, bool raw, float totalGain) {
    const uint32_t frameIndex = std::min<uint32_t>(c.brightness, kMaxIndex);
    // Splitting switches the modulation off whatever the other settings say. Otherwise the
    // command's switch or the one carried in the state is enough to turn it on.
    const bool modulated = mState.splitting ? false : mModEnabled ? true : mState.modulationEnabled != 0;
    // The manual strength outranks all other cases, raw frames included. Like the unmodulated
    // case, it also turns the adaptive shading off for the frame.
    if (mManualActive) return {0, frameIndex, mManual};
    if (!modulated) return {0, frameIndex, kFullStrength};
    const bool freeze = mModSuspended || mState.modulationSuspended || mFlashHold;
    const uint32_t lastIndex = trailer && *trailer == 0 ? frameIndex : mState.brightnessIndex;
    // Returning here also leaves the lux factor where it was, because LuxLimitedStrength updates
    // it on each call.
    if (raw || freeze) return {mState.alsActive, lastIndex, mState.strength};
    // Below a total gain of 16 the frame is bright: the index goes to its end.
    constexpr float kBrightGain = 16.0f;
    const uint32_t target = totalGain < kBrightGain ? kMaxIndex : frameIndex;
    const uint32_t index = SmoothedBrightnessIndex(lastIndex, target);
    // The weight is looked up at the smoothed index, not the frame's own, so the strength follows
    // a brightness jump gradually.
    return {mState.alsActive, index, LuxLimitedStrength(ComputeModulationWeight(index), c.lux)};
}

void CLSC::PrintBrightness(const sLsConfigMeta& c, float totalGain, const sModulation& m) const {
    const int gainQ8 = static_cast<int>(totalGain * kQ8ScaleF);
    // A total gain of 0 prints 0 instead of dividing by it. ProcessLSC calls this before
    // StateTake, so `p` is still the previous frame's index.
    const int brightness = totalGain > 0 ? static_cast<int>(c.brightness / 16.0f / totalGain * kQ8ScaleF) : 0;
    CLogger::Print("brightness: %8d - %8d(%08x) tg %8d(%08x) p = %8d  c = %8d  i = %8d  m = %8d\n",
                   static_cast<int>(c.brightness), brightness, brightness, gainQ8, gainQ8,
                   static_cast<int>(mState.brightnessIndex),
                   static_cast<int>(std::min<uint32_t>(c.brightness, kMaxIndex)), static_cast<int>(m.brightnessIndex),
                   static_cast<int>(m.strength));
}

// The two profiles made anew for the strength (a 10% headroom while the
// adaptive shading runs) over the frame's crop, so they follow a zoom; the
// adjusted one normalized; the normalization's type. A frame without a crop
// (an empty one) keeps the last: a profile over no area would spread one
// grid node's gain over the picture.
uint32_t CLSC::RegenerateProfiles(const sLsConfigMeta& c, const sModulation& m) {
    constexpr float kAdaptiveScale = 1.1f, kPlainScale = 1.0f;
    // Cleared here, after ProcessLSC has used them to decide on this rebuild; each request
    // therefore causes one.
    mForce = mSplittingChanged = mNormChanged = false;
    if (c.crop[2] && c.crop[3]) {
        mCropped.cropRegionX = c.crop[0], mCropped.cropRegionY = c.crop[1];
        mCropped.cropWidth = c.crop[2], mCropped.cropHeight = c.crop[3];
    }
    const float scale = m.alsActive ? kAdaptiveScale : kPlainScale;
    mGen->GenerateLSParamFESCroppedImage(mConfig, &mCropped, mModeIs1);
    // The base profile is made at full strength and without the mode's normalisation, while the
    // adjusted one below takes the frame's strength. That strength is capped first because the
    // parameter is 16 bits wide and a larger value would wrap.
    mGen->GenerateLSProfile(mConfig, &mCropped, false, scale, kFullStrength, false, &mWork->profile[0]);
    mGen->GenerateLSProfile(mConfig, &mCropped, mModeIs1, scale,
                            static_cast<uint16_t>(std::min<uint32_t>(m.strength, 0xFFFF)), true, &mWork->profile[1]);
    lsc::eLSCNormalizationType type{};
    mGen->NormalizeAdjustedProfile(&mWork->profile[1], mState.splitting,
                                   static_cast<lsc::eLSNormSelect>(mState.normSelect), mModeIs1, mNormScratch, &type);
    return type;
}

// The profiles kept: the generator's, and the previous record's
// normalization.
uint32_t CLSC::KeepProfiles(const sLensShadingMeta* previous) {
    mGen->GetBaseProfile(&mWork->profile[0]);
    mGen->GetAdjustedProfile(&mWork->profile[1]);
    if (!previous) return 0;
    // ProcessLSC copies the scratch plane into each record, so a kept normalisation has to be
    // brought back into it. The smaller of the two sizes bounds both the read and the write.
    memcpy(mNormScratch, previous->norm, std::min(sizeof previous->norm, lsc::kGridPoints * sizeof(uint16_t)));
    return previous->normType;
}

// Must run after ProcessLSC has compared the new strength with the state's, since it overwrites
// the old one. A raw frame keeps the adaptive state that ConfigLSC chose instead of the engine's
// live one.
void CLSC::StateTake(const sModulation& m, uint32_t cct, bool raw) {
    mState.alsActive = m.alsActive, mState.cct = cct, mState.brightnessIndex = m.brightnessIndex;
    mState.strength = m.strength, mState.reserved = 0;
    mState.modulationEnabled = mModEnabled, mState.modulationSuspended = mModSuspended;
    if (!raw) mAls->getALS2state(&mState.als2);
}

// Shades one frame and posts one record, or an empty message if the pool has none. The order
// matters: the modulation is chosen from the old state, the profiles are settled, the state is
// updated and recorded, and then the adaptive pass and the tables follow.
void CLSC::ProcessLSC(const sLsConfigMeta& c, const sLensShadingMeta* previous, const uint64_t* trailer, bool raw) {
    CBuffer* buf = TakeRecord();
    if (!buf) return PostEmpty();
    auto* r = static_cast<sLensShadingMeta*>(buf->BlockAddress(0));
    // Pending choices enter the state first, because ModulationOf and RegenerateProfiles read them
    // from there.
    if (mSplittingChanged) mState.splitting = mSplitting;
    if (mNormChanged) mState.normSelect = mNormSelect;
    // Each 8.8 gain is divided by 256 before multiplying: 512, 256 and 256 make 2.0.
    const float totalGain = static_cast<float>(c.gain1 / kQ8Scale * (c.gain3 / kQ8Scale) * (c.gain2 / kQ8Scale));
    // A flash frame starts the hold at kFlashHold and each later frame counts it down. While it is
    // above 0, ModulationOf keeps the last brightness index and strength.
    if (c.flash == 1) mFlashHold = kFlashHold;
    else if (mFlashHold) --mFlashHold;
    const sModulation m = ModulationOf(c, trailer, raw, totalGain);
    if (mDebug & kDebugBrightness) PrintBrightness(c, totalGain, m);
    // The colour temperature: the adaptive shading's estimate on a frame.
    uint32_t cct = mState.cct;
    bool cctChanged = false;
    if (m.alsActive && !raw) {
        const lsc::sLsConfigMeta meta{c.lux, static_cast<int16_t>(c.cctPermission)};
        cctChanged = mAls->UpdateT(&meta, &cct) != 0;
    } else if (m.alsActive && raw) {
        // A raw frame's temperature comes from the state it was given, not from an estimate.
        // Reporting it as changed makes ApplyAdaptive use it.
        cctChanged = true;
    }
    // Compares the grid shifts in force with those the previous record was made for; without a
    // previous record there is nothing to compare.
    const bool gridChanged = previous && (previous->baseProfile.hShift != mCropped.hShift ||
                                          previous->baseProfile.vShift != mCropped.vShift);
    const bool regenerate =
        m.strength != mState.strength || gridChanged || mForce || raw || mSplittingChanged || mNormChanged;
    const uint32_t normType = regenerate ? RegenerateProfiles(c, m) : KeepProfiles(previous);
    StateTake(m, cct, raw);
    r->state = mState;
    // The generator is handed the profiles before the adaptive pass works on them, and
    // KeepProfiles fetches them from the generator on a later frame. Swapping these steps would
    // change what that frame starts from.
    mGen->SetBaseProfile(&mWork->profile[0]);
    mGen->SetAdjustedProfile(&mWork->profile[1]);
    ApplyAdaptive(raw, r, cct, cctChanged);
    mGen->GetLSConfigsFromProfiles(mWork);
    // CopyOut has to stay the left operand: it fills the record, and behind the debug-level test
    // it would be skipped at lower levels.
    if (!CopyOut(*mWork, r) && DbgLevel() >= kDbgLevelError)
        RUZ_ERR(kSource, "%s: gain table past its record\n", Name());
    memcpy(r->norm, mNormScratch, sizeof r->norm);
    r->normType = normType;
    r->settingCounter = ++mCounter;
    r->gridChanged = gridChanged;
    CropRectOf(mCropped, r->crop);
    PostRecord(buf);
}

// Builds and posts a complete record as soon as new cropped parameters arrive, without waiting for
// a frame. It takes strength and colour temperature from the last state.
void CLSC::GenerateLS4CroppedImage(const lsc::sLSParamsCropped& params) {
    if (!mConfigPresent) {
        CLogger::Print("%s: cropped parameters before the full-image configuration\n", Name());
        return;
    }
    CBuffer* buf = TakeRecord();
    if (!buf) return PostEmpty();
    auto* r = static_cast<sLensShadingMeta*>(buf->BlockAddress(0));
    CispTracePoint(ktrace::kBLSProfile);
    const bool A = mAls->IsEnabled();
    mGen->GenerateLSParamFESCroppedImage(mConfig, &params, mModeIs1);
    // The same 10% headroom as in RegenerateProfiles, here decided by the engine's switch because
    // no frame has been evaluated.
    const float scale = A ? 1.1f : 1.0f;
    mGen->GenerateLSProfile(mConfig, &params, false, scale, kFullStrength, false, &mWork->profile[0]);
    mGen->GenerateLSProfile(mConfig, &params, mModeIs1, scale,
                            static_cast<uint16_t>(std::min<uint32_t>(mState.strength, 0xFFFF)), true,
                            &mWork->profile[1]);
    // Tells the engine the new crop and the grid of the fresh adjusted profile before it is asked
    // below to change that profile.
    mAls->SetParamsCroppedImage(&params, &mWork->profile[1]);
    mAls->SetALSManualCCT(A, mState.cct);
    lsc::eLSCNormalizationType t{};
    // Uses the commanded choices directly, as a pending one may not have reached the state yet;
    // they are stored in it below, before the state is recorded.
    mGen->NormalizeAdjustedProfile(&mWork->profile[1], mSplitting, static_cast<lsc::eLSNormSelect>(mNormSelect),
                                   mModeIs1, mNormScratch, &t);
    mGen->SetBaseProfile(&mWork->profile[0]);
    mGen->SetAdjustedProfile(&mWork->profile[1]);
    if (mAls->Method() == lsc::kAls2Method) {
        mAls->ApplyALS2(r->als2Gain[0], r->als2Gain[1], -1, &mWork->profile[1], mRedRatio, mBlueRatio, mRedMask,
                        mBlueMask, false, mModeIs1);
        mAls->ApplyALS2BaseProfile(-1, &mWork->profile[0], false, false, params.halfGrid != 0);
    } else {
        mAls->UpdateALS(mState.cct, &mWork->profile[1]);
    }
    mGen->GetLSConfigsFromProfiles(mWork);
    CispTracePoint(ktrace::kELSProfile);
    mState.alsActive = A, mState.splitting = mSplitting, mState.normSelect = mNormSelect;
    r->state = mState;
    CopyOut(*mWork, r);
    memcpy(r->norm, mNormScratch, sizeof r->norm);
    r->normType = t;
    r->settingCounter = ++mCounter;
    r->gridChanged = 1;
    CropRectOf(params, r->crop);
    PostRecord(buf);
}

// Raw reprocessing: the state from the result given, else from the raw
// frame's lens-shading section, else the defaults; every offset read is
// bounded by its buffer.
void CLSC::ConfigLSC(CBuffer* meta, CBuffer* rawMeta, CBuffer* result) {
    // Needs the shading switched on and cropped parameters received, since the crop's shifts and
    // reference size come from those.
    if (!mEnabled || !mCroppedReceived) return;
    const sLensShadingMeta* res =
        ResultOf(result) ? static_cast<const sLensShadingMeta*>(result->BlockAddress(0)) : nullptr;
    const sRawBlob raw = BlobOf(rawMeta);
    const uint16_t version = raw.Or<uint16_t>(0, 0);
    // Offsets of three sections within the raw record; 0, also the fallback for an unreadable
    // word, counts as absent.
    const uint32_t lscAt = raw.Or<uint32_t>(36, 0), expAt = raw.Or<uint32_t>(28, 0), inAt = raw.Or<uint32_t>(20, 0);
    bool fromRaw = false;
    if (res) {
        mState = res->state;
    } else if (raw.p && lscAt) {
        fromRaw = true;
        sLscState s{};
        if (version < 19) {
            // Records below version 19 are not asked for their modulation words; they count as
            // fully bright and full strength.
            s.modulationEnabled = 1, s.brightnessIndex = kMaxIndex, s.strength = s.luxFactor = kFullStrength;
        } else {
            s.modulationEnabled = raw.Or<uint32_t>(lscAt + 76ull, 1);
            s.brightnessIndex = raw.Or<uint16_t>(lscAt + 80ull, kMaxIndex);
            s.strength = s.luxFactor = raw.Or<uint32_t>(lscAt + 84ull, kFullStrength);
        }
        s.modulationSuspended = version >= 22 ? raw.Or<uint32_t>(lscAt + 88ull, 0) : 0;
        s.alsActive = raw.Or<uint32_t>(lscAt + 60ull, 0);
        s.cct = raw.Or<uint32_t>(lscAt + 64ull, kStartCct);
        if (version >= 780) {
            // A read past the end leaves the zeros that `s` was initialised with. The frames are
            // read directly behind the profiles.
            raw.Get(lscAt + 208ull, &s.als2.profiles);
            raw.Get(lscAt + 208ull + sizeof s.als2.profiles, &s.als2.frames);
            s.als2.method = raw.Or<uint32_t>(lscAt + 272ull, 1);
        } else {
            s.als2.method = 1;
            memset(&s.als2, 0xFF, 32);
        }
        s.splitting = version >= 793 && raw.Or<uint8_t>(lscAt + 178ull, 0) != 0;
        s.normSelect = version >= 806 ? raw.Or<uint32_t>(lscAt + 344ull, 0) : 0;
        mState = s;
        // The engine is switched to the raw frame's method, so that the adaptive pass of this
        // frame matches the state just read.
        mAls->SetEnable(s.alsActive != 0, s.als2.method);
    } else {
        sLscState s{};
        // With neither source, alsActive stays 0, so the frame is shaded without the adaptive
        // part.
        s.cct = kStartCct, s.modulationEnabled = 1, s.brightnessIndex = kMaxIndex;
        s.strength = s.luxFactor = kFullStrength;
        s.als2.method = mAls->Method();
        mState = s;
    }
    // Defaults for a frame without usable data: gains of 256, which is 1.0, and an empty crop,
    // which makes RegenerateProfiles keep the last one.
    sLsConfigMeta c{256, 256, 256, 1000, 180, 1, 0, 0, {0, 0, 0, 0}};
    if (fromRaw && expAt && inAt) {
        c.gain1 = raw.Or<uint16_t>(expAt + 4ull, 256);
        c.gain2 = static_cast<uint16_t>(raw.Or<uint32_t>(expAt + 5252ull, 256));
        c.gain3 = raw.Or<uint16_t>(expAt + 8ull, 256);
        c.brightness = version < 22 ? 180 : raw.Or<uint32_t>(expAt + 1696ull, 180);
        c.cctPermission = raw.Or<uint16_t>(lscAt + 4ull, 1);
        c.spare = raw.Or<uint8_t>(inAt + 72ull, 0);
        c.flash = raw.Or<uint8_t>(expAt + 12ull, 0);
        // Four 16-bit values in a row, at 404, 406, 408 and 410 from the section's start.
        // Unreadable ones become 0, and a zero width or height again keeps the last crop.
        for (int i = 0; i < 4; ++i) c.crop[i] = raw.Or<uint16_t>(inAt + 404ull + 2 * i, 0);
        c.lux = static_cast<uint16_t>(raw.Or<uint32_t>(expAt + 36ull, 1000));
    } else if (meta && meta->BlockCount() && meta->BlockSize(0) >= sizeof(sMetaData)) {
        c = ConfigOf(*static_cast<const sMetaData*>(meta->BlockAddress(0)));
    }
    // The raw flag forces a rebuild and bypasses the smoothing, so the result depends on the state
    // chosen above and not on earlier frames' brightness.
    ProcessLSC(c, res, nullptr, true);
}

// ---- the second generation ----

CLSC2::CLSC2(const char* name, CObject* parent, int priority, unsigned long channel)
    : CLSC(name, parent, priority, channel) {
    // The generator and engine must exist before Initialization, which reads the engine's state,
    // and before Spawn, as the handlers use both without a null test in most places.
    mGen = new lsc::CLensShadingZoro(channel);
    mAls = new lsc::CAdaptiveLS2();
    Initialization();
    Spawn(kStackWords, 0, nullptr, true);
    Setup();
}

CLSC2::~CLSC2() {
    // The filter is stopped and torn down before the two objects its handlers use are deleted. The
    // base destructor then frees the buffers.
    Stop();
    TearDown();
    delete mGen;
    delete mAls;
    mGen = nullptr, mAls = nullptr;
}

// Sends the address and the byte count and waits, so the array must last just for the call.
int CLSC2::ALS2ProfileSet(const uint8_t* profiles, unsigned long bytes) {
    sArgs r = Words(bytes);
    const uint64_t p = reinterpret_cast<uintptr_t>(profiles);
    memcpy(r.blob, &p, 8);
    return Post(kOpAls2Profiles, &r, sizeof r, true);
}

// Takes its one opcode itself and passes the others to the base. A null profile pointer is
// answered with -1 without troubling the engine.
int CLSC2::Handle(unsigned long op, unsigned long length, uint8_t* record) {
    if (op != kOpAls2Profiles) return CLSC::Handle(op, length, record);
    sArgs a{};
    memcpy(&a, record, std::min<unsigned long>(length, sizeof a));
    uint64_t p;
    memcpy(&p, a.blob, 8);
    const auto* profiles = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(p));
    a.result = profiles ? mAls->ProfileSet(profiles, a.a) : -1;
    CLogger::Print("CLSC2::CmdALS2ProfileSet() pProfiles = %p\n", static_cast<const void*>(profiles));
    memcpy(record, &a, std::min<unsigned long>(length, sizeof a));
    return a.result;
}

// The statistics input goes to Thumbnail and its buffers are released here; the other inputs are
// left to the base, which releases them itself.
void CLSC2::BufferProcessor(unsigned long input, unsigned long count, CBuffer** b, unsigned long extraLength,
                            void* extra) {
    if (input != kInStats) return CLSC::BufferProcessor(input, count, b, extraLength, extra);
    Thumbnail(count, b);
    for (unsigned long i = 0; b && i < count; ++i)
        if (b[i]) b[i]->Release(false, false);
}

namespace {

// A statistics header word, inside the record.
template <typename T>
bool HeaderWord(const uint8_t* rec, uint32_t size, uint32_t at, T* out) {
    if (at > size || size - at < sizeof(T)) return false;
    memcpy(out, rec + at, sizeof(T));
    return true;
}

}  // namespace

// The thumbnail's cells against the engine's inverse maps: the ratios, their
// means over the plausible cells and the masks of the cells near them.
void CLSC2::Thumbnail(unsigned long count, CBuffer** b) {
    // Expects statistics in b[0], the frame's metadata in b[1], and optionally in b[2] a record
    // that carries its own statistics. The metadata is required, as its capture kind, lux and gain
    // are used below.
    if (count < 2 || !b[1] || !b[1]->BlockCount() || b[1]->BlockSize(0) < sizeof(sMetaData)) return;
    const uint8_t* rec = nullptr;
    uint32_t size = 0;
    // The 68 bytes cover the 4-byte offset read at 64. An offset of 0 or one past the block means
    // no statistics there, and b[0] is used instead.
    if (count >= 3 && b[2] && b[2]->BlockCount() && b[2]->BlockSize(0) >= 68) {
        uint32_t at;
        memcpy(&at, static_cast<const uint8_t*>(b[2]->BlockAddress(0)) + 64, 4);
        if (at && at < b[2]->BlockSize(0))
            rec = static_cast<const uint8_t*>(b[2]->BlockAddress(0)) + at, size = b[2]->BlockSize(0) - at;
    }
    const bool own = rec == nullptr;
    if (own && b[0] && b[0]->BlockCount())
        rec = static_cast<const uint8_t*>(b[0]->BlockAddress(0)), size = b[0]->BlockSize(0);
    uint32_t thumbAt = 0, thumbBytes = 0, sizeWord = 0, scaleX = 0, scaleY = 0, stride = 0, histAt = 0, histBytes = 0;
    uint16_t cellW = 0, cellH = 0;
    uint8_t shiftX = 0, shiftY = 0;
    // Each enabled thumbnail gives a cell one 16-bit value: their count is
    // the cell's stride.
    if (!rec || !HeaderWord(rec, size, stathdr::kThumbnailOffset, &thumbAt) ||
        !HeaderWord(rec, size, stathdr::kThumbnailBytes, &thumbBytes) ||
        !HeaderWord(rec, size, stathdr::kThumbnailCount, &stride) ||
        !HeaderWord(rec, size, stathdr::kLocalHistOffset, &histAt) ||
        !HeaderWord(rec, size, stathdr::kLocalHistBytes, &histBytes) ||
        !HeaderWord(rec, size, stathdr::kThumbnailSize, &sizeWord) ||
        !HeaderWord(rec, size, stathdr::kThumbnailDownX, &cellW) ||
        !HeaderWord(rec, size, stathdr::kThumbnailDownY, &cellH) ||
        !HeaderWord(rec, size, stathdr::kDecimationX, &shiftX) ||
        !HeaderWord(rec, size, stathdr::kDecimationY, &shiftY) ||
        !HeaderWord(rec, size, stathdr::kPreScaleX, &scaleX) || !HeaderWord(rec, size, stathdr::kPreScaleY, &scaleY))
        return;
    // Testing by subtraction avoids a sum of offset and length that could wrap in 32 bits.
    if (thumbAt > size || thumbBytes > size - thumbAt) {
        CLogger::Print("%s: thumbnail outside its statistics\n", Name());
        return;
    }
    if (own) {
        // Drops cached copies so that the cells are read from memory. This happens before the
        // engine is consulted, so the data is fresh even when the ratios are not computed.
        ZIV_dcache_invalidate(rec + thumbAt, thumbBytes);
        if (histAt <= size && histBytes <= size - histAt) ZIV_dcache_invalidate(rec + histAt, histBytes);
    }
    if (!mAls->IsEnabled() || mAls->Method() != lsc::kAls2Method) return;
    // One word holds both sizes, width on top: 0x00400030 is 64 by 48 cells.
    mThumbWidth = static_cast<uint16_t>(sizeWord >> 16), mThumbHeight = static_cast<uint16_t>(sizeWord);
    const auto* meta = static_cast<const sMetaData*>(b[1]->BlockAddress(0));
    if (meta->captureKind == kRawKindA || meta->captureKind == kRawKindB) return;
    // While a search is under way, the function stops here and the ratios and masks keep their
    // values.
    if (!mAls->prepareThumbnailGainMaps(mThumbWidth, mThumbHeight, cellW, cellH, shiftX, shiftY, scaleX, scaleY) ||
        mAls->searchState != lsc::CAdaptiveLS2::kSearchIdle)
        return;
    if (stride < kLeastThumbStride) {
        CLogger::Print("%s: thumbnail of %u values a cell refused\n", Name(), stride);
        return;
    }
    // Bytes to cells: 18432 bytes with 3 values of 2 bytes each make 3072 cells. The stride test
    // above has already excluded a division by zero.
    const uint32_t n = static_cast<uint16_t>(thumbBytes / stride / 2);
    if (n > lsc::kAls2ThumbCells) {
        CLogger::Print("%s: thumbnail of %u cells refused\n", Name(), n);
        return;
    }
    mAls->getInvThumbMap();
    const uint8_t* cells = rec + thumbAt;
    auto value = [&](uint32_t k) {
        uint16_t v;
        memcpy(&v, cells + 2ull * k, 2);
        return v;
    };
    double sum[2] = {}, cnt[2] = {};
    for (uint32_t i = 0; i < n; ++i) {
        // `k` is the cell's blue, with red and green just before it: a stride of 4 and i = 2 read
        // the values 8, 9 and 10. Further values in a cell are skipped.
        const uint32_t k = 2 + i * stride;
        // Green is held to at least 1 because both ratios divide by it.
        const double R = value(k - 2), G = std::max<double>(1.0, value(k - 1)), B = value(k);
        const double ir = mAls->thumbMap[0][i] / 32768.0, ib = mAls->thumbMap[1][i] / 32768.0;
        // 32768 is 1.0 in the maps, and a cell that matches its map gives 1.0: red 500, green 1000
        // and an entry of 16384 make 0.5 / 0.5. An entry of 0 yields 0, which the plausible range
        // below leaves out.
        mRedRatio[i] = static_cast<float>(ir != 0 ? R / G / ir : 0.0);
        mBlueRatio[i] = static_cast<float>(ib != 0 ? B / G / ib : 0.0);
        if (mRedRatio[i] > 0.6f && mRedRatio[i] < 1.5f) sum[0] += mRedRatio[i], ++cnt[0];
        if (mBlueRatio[i] > 0.6f && mBlueRatio[i] < 1.5f) sum[1] += mBlueRatio[i], ++cnt[1];
    }
    // The means move together and need 20 plausible cells for each colour; otherwise the previous
    // means serve for the masks.
    if (cnt[0] >= 20 && cnt[1] >= 20) {
        mMeanRed = static_cast<float>(sum[0] / cnt[0]);
        mMeanBlue = static_cast<float>(sum[1] / cnt[1]);
    }
    uint32_t ones[2] = {};
    for (uint32_t i = 0; i < n; ++i) {
        // Marks cells within 0.1 of the mean: a mean of 1.0 takes ratios strictly between 0.9 and
        // 1.1. It is a second pass because the mean is not known until all cells have been summed.
        mRedMask[i] = mRedRatio[i] > mMeanRed - 0.1f && mRedRatio[i] < mMeanRed + 0.1f;
        mBlueMask[i] = mBlueRatio[i] > mMeanBlue - 0.1f && mBlueRatio[i] < mMeanBlue + 0.1f;
        ones[0] += mRedMask[i], ones[1] += mBlueMask[i];
    }
    // A search is requested when each mask keeps at least 20 cells. The masks themselves are
    // stored either way, and the adaptive pass is given them on later frames.
    if (ones[0] >= 20 && ones[1] >= 20) {
        const lsc::sAls2FrameMeta fm{static_cast<uint32_t>(meta->lux > 0 ? meta->lux : 0), meta->analogGain};
        mAls->RequestSearch(&fm);
    }
}

}  // namespace lscf
