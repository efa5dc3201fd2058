/*
 * Answers questions about one sensor's tuning: exposure tables, HDR shadow values, the black-level
 * curve and many small settings. Construction lays down Wide's exposure tables; SetChannel later
 * picks defaults by channel kind where no tuned values are marked. A custom black-level curve
 * arrives value by value through PropertyWrite and, once enabled, takes precedence in
 * BLCOffsetAdjustmentGet. The block getters hand out pointers to constant tables common to all
 * objects, while the AF statistics configuration is a single writable object, so a change made
 * through one sensor is seen by the rest.
 */
#include "camera/foundation/device/tuning_params.h"

#include <string.h>

#include <array>
#include <bit>
#include <initializer_list>

#include "camera/foundation/device/block_drivers.h"  // sBTRect
#include "camera/foundation/device/camera_utils.h"
#include "camera/foundation/device/image_sensor.h"  // sMetaDataGains
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "tuning_params.cpp";
constexpr float kSifrDefaults[4] = {1.0667f, 0.2667f, 0.6667f, 0.6f};
constexpr float kSifrTele = 0.9333f, kSifrFront = 1.0667f, kSifrSuperWide = 0.8f;
constexpr uint32_t kChipWithOwnTables = 4;
constexpr uint32_t kUnityGain = 256, kMaxGainCap = 4096;
constexpr uint32_t kZeroBias = 512, kZeroBiasWide = 0x1FE00;
constexpr uint16_t kCtfGainLimit = 384;

// The default parameter tables: tuning data of the base, one block each.
enum eBlock : uint32_t {
    eLuxCalc,
    eLscModulation,
    eLscLux,
    eAwb,
    eSnf,
    eSnfOther,
    eRnf,
    eSnfRadial,
    eDpcZoro,
    eDpcTelso,
    eDpcLux,
    eDpcLux2,
    eDpcKnob,
    eDpcKnob2,
    eDemosaic,
    eDemosaicOther,
    eYSharp,
    eYSharpOther,
    eCs,
    eCnr,
    eLuxAdaptation,
    eTnr,
    eOisLsc,
    eOisLsc2,
    eHrd,
    eHrd2,
    eRvf,
    eCtf,
    eLscPoly,
    ePurpleFringe,
    ePeakTracking,
    eBlocks
};
const sTuningBlock kBlocks[eBlocks] = {};
const sTuningBlock* block(eBlock b) { return &kBlocks[b]; }

// The base's AF statistics tuning: every sum and count on, the horizontal
// and Bayer-Y band-pass filters on, the luma weights 0.21, 0.72, 0.07, no
// clip below 0xFF9C, a linear look-up table, and gain ranges doubling from
// 1x whose band-pass passes (8192, -4096) at 2^k thresholds. The focus
// search: a tensor threshold of 1000, word 5, default position 42, and
// lens entries of 80 um steps at gain 1 on a straight lens model (at
// 2.5 um a lens step: positions 0, 32 ... 224, 255), scan steps of 40, 20
// and 10 um (16, 8 and 4 lens steps).
constexpr void PutF32(uint8_t* b, float v) {
    // bit_cast into an array works during constant evaluation, where memcpy does not; the bytes
    // come out in the machine's own order.
    const auto a = std::bit_cast<std::array<uint8_t, 4>>(v);
    for (unsigned i = 0; i < 4; ++i) b[i] = a[i];
}
constexpr sAfStatsConfig MakeAfStatsDefault() {
    sAfStatsConfig c = {};
    c.sumModes = 0x0F00000F;
    c.filterEnables = 0x30F0;
    // The three weights add up to 16384, which stands for 1.0: 3483 / 16384 is 0.2126, 11718 /
    // 16384 is 0.7152 and 1183 / 16384 is 0.0722.
    c.bayer2Y[0] = 3483, c.bayer2Y[1] = 11718, c.bayer2Y[2] = 1183;
    c.horzClip = c.camYClip = c.bayerYClip = 0xFF9C;
    for (uint32_t i = 0; i < sAfStatsConfig::kLut; ++i) c.lut[i] = i * 16;
    // The taps sum to zero, so a flat stretch of the image yields nothing.
    c.horzCoeff[0] = -4096, c.horzCoeff[1] = 8192, c.horzCoeff[2] = -4096;
    c.horzThreshold = 16;
    for (uint32_t k = 0; k < sAfStatsConfig::kRanges; ++k) {
        sAfStatsGainRange& r = c.ranges[k];
        // The ranges adjoin without gap or overlap: 0 to 511, 512 to 1023, 1024 to 2047 and so on
        // in 8.8, with the last one open up to 0xFFFFFFFF.
        r.minGain = k ? 256u << k : 0, r.maxGain = k + 1 < sAfStatsConfig::kRanges ? (512u << k) - 1 : 0xFFFFFFFFu;
        r.horz[0] = 8192, r.horz[1] = -4096;
        r.vert[0] = 1, r.vert[1] = 2, r.vert[2] = 1;
        r.threshold = 1u << k;
        r.lens.stepMicrons = 80;
        PutF32(r.lens.gain, 1.0f), PutF32(r.lens.knee, 0.0f), PutF32(r.lens.slope, 1.0f);
    }
    c.tensorThreshold = 1000.0f, c.tensorWord = 5, c.tensorDefaultPosition = 42;
    c.ranges[0].scanSteps[0] = 40, c.ranges[0].scanSteps[1] = 20, c.ranges[0].scanSteps[2] = 10;
    c.vCoeffB[0] = 1, c.vCoeffB[1] = 2, c.vCoeffB[2] = 1;
    return c;
}
constexpr sAfStatsConfig kAfStatsDefault = MakeAfStatsDefault();
// The working copy that GetAfStatsConfig hands out for changes; kAfStatsDefault keeps the starting
// values.
sAfStatsConfig gAfStatsConfig = kAfStatsDefault;

// The HDR shadow defaults of the four kinds. The model's intercept keeps
// its probability under the threshold for a scene without shadows and a
// scene value of 0 (the frame gives none): with 0.5 it fired on every frame.
constexpr sHDRShadowTuning kHdrWide = {1, 1, 1, 1, 0, 24, 0.02f, {-1.0f, 4.0f, 0.2f}, 1.25f, 0.6f, 0.35f, 0.15f, 0};
constexpr sHDRShadowTuning kHdrTele = {1, 1, 1, 1, 0, 24, 0.03f, {-1.0f, 4.0f, 0.2f}, 1.20f, 0.6f, 0.35f, 0.15f, 0};
constexpr sHDRShadowTuning kHdrFront = {1, 1, 0, 1, 0, 20, 0.02f, {0.4f, 0.4f, 0.2f}, 1.10f, 0.5f, 0.30f, 0.20f, 0};
constexpr sHDRShadowTuning kHdrSuperWide = {1, 1, 1, 0, 0, 28, 0.02f, {0.6f, 0.2f, 0.2f}, 1.30f, 0.7f, 0.40f, 0.10f, 0};

// Project ids of the sensors that support slow sync.
constexpr uint32_t kSlowSyncProjects[] = {0x19, 0x17, 0x23, 0x2C, 0x31, 0x39, 0x58, 0x4A};

// Copies descriptors, not the pairs they point to. A null slot leaves the destination alone, so a
// partial set relies on one laid down earlier.
void apply(const tuning_defaults::sAESet& set, sAETableDescr* typed, sAETableDescr* entries) {
    for (unsigned i = 0; i < 6; ++i)
        if (set.typed[i]) typed[i] = *set.typed[i];
    for (unsigned i = 0; i < 5; ++i)
        if (set.entries[i]) entries[i] = *set.entries[i];
}

// Lets callers pass null for an answer they do not want. T is deduced from both arguments, so a
// plain literal going to a narrow output needs T named at the call; otherwise the literal makes T
// an int and the two deductions clash.
template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}

}  // namespace

CSensorTuningParam::CSensorTuningParam(const char* name, CObject* parent)
    : CObject(name, parent),
      mAETablesTuned(0),
      mHdrShadow{},
      mInfo{0, 0, 1, 0, 0},
      mCurveCount(0),
      mWriteIndex(0),
      mReadIndex(0),
      mGains(nullptr),
      mOffsets(nullptr),
      mCustomCurve(0),
      mImageSensor(nullptr),
      mChannelKind(kKindNone),
      mAEDefaultsLoaded(kKindNone),
      mTyped{},
      mEntries{},
      mWord(255),
      mSifr{kSifrDefaults[0], kSifrDefaults[1], kSifrDefaults[2], kSifrDefaults[3]} {
    // Wide's tables are in place from the start, but mAEDefaultsLoaded stays kKindNone, so
    // SetChannel may still swap in another kind's.
    apply(tuning_defaults::kWide, mTyped, mEntries);
}

CSensorTuningParam::~CSensorTuningParam() { FreeCurve(); }

CSensorTuningParam* CSensorTuningParam::Create(const char* name, CObject* parent) {
    return new CSensorTuningParam(name, parent);
}

// Nulling the pointers keeps the destructor from freeing the same memory again after CurveCountSet
// has called this. mCurveCount is left as it was, so a caller that goes on using the object must
// set it.
void CSensorTuningParam::FreeCurve() {
    _ruzFree(mGains);
    _ruzFree(mOffsets);
    mGains = nullptr;
    mOffsets = nullptr;
}

// ---- AE tables ----

void CSensorTuningParam::LoadAETablesDefaultWide() {
    apply(tuning_defaults::kWide, mTyped, mEntries);
    mAEDefaultsLoaded = kKindWide;
}

void CSensorTuningParam::LoadAETablesDefaultTele() {
    // No Wide pass comes first here: the typed slots other than type 2, and the slot for entries 4
    // and 5, keep what they held, which is Wide's straight after construction.
    apply(tuning_defaults::kTele, mTyped, mEntries);
    mAEDefaultsLoaded = kKindTele;
    mSifr[0] = kSifrTele;
}

void CSensorTuningParam::LoadAETablesDefaultFFC() {
    // Wide goes first to fill the slots kFront leaves null. It also sets mAEDefaultsLoaded to
    // kKindWide, so the front kind has to be recorded after it.
    LoadAETablesDefaultWide();
    apply(tuning_defaults::kFront, mTyped, mEntries);
    mAEDefaultsLoaded = kKindFront;
    mSifr[0] = kSifrFront;
}

void CSensorTuningParam::LoadAETablesDefaultSuperWide() {
    LoadAETablesDefaultWide();
    apply(tuning_defaults::kSuperWide, mTyped, mEntries);
    mAEDefaultsLoaded = kKindSuperWide;
    mSifr[0] = kSifrSuperWide;
}

// A nonzero type picks a typed table, a zero type picks by entry. A refused request gets null
// lists with counts of 0, so callers must check the counts before reading pairs.
sAETableDescr CSensorTuningParam::AETables(uint8_t type, eCAETableType entry) {
    sAETableDescr empty = {};
    empty.type = type;
    empty.word = 255;
    if (type != 0) {
        if (entry != kCAETableCustomAE) {
            CLogger::Print("CSensorTun:%s:%d: ERROR: 0x%x tableType=%d, expected CAE_TABLE_CUSTOM_AE=%d\n", kSource,
                           __LINE__, IDGet(), static_cast<int>(entry), static_cast<int>(kCAETableCustomAE));
            return empty;
        }
        if (type == 1) {
            CLogger::Print(
                "CSensorTun:%s:%d: SHOULD NOT HAPPEN: 0x%x: tableType(%d)==CAE_TABLE_CUSTOM_AE && "
                "TableEntry(%d)==CISPCMD_AE_SET_TABLE_USER_SUPPLY\n",
                kSource, __LINE__, IDGet(), static_cast<int>(entry), type);
            return empty;
        }
        for (unsigned i = 0; i < 6; ++i)
            if (tuning_defaults::kTypedOrder[i] == type) return mTyped[i];
        CLogger::Print("CSensorTun:%s:%d: WARNING: Unsupported tableType=%d => use CISPCMD_AE_SET_TABLE_REGULAR\n",
                       kSource, __LINE__, type);
        // An unknown type falls back to slot 2 rather than failing, so the returned descriptor's
        // type can differ from the one requested.
        return mTyped[2];
    }
    switch (entry) {
        case 0: return mEntries[0];
        case 1: return mEntries[1];
        case 4:
        case 5: return mEntries[2];
        case 6: return mEntries[3];
        case 10: {
            // Works on a copy, so the stored slot keeps its own first list while callers get the
            // fixed pair; the remaining fields still come from the slot.
            sAETableDescr d = mEntries[4];
            d.first = tuning_defaults::kEntry10Fixed;
            d.firstCount = 2;
            return d;
        }
        case 14: CLogger::Print("%s:%d CAE_TABLE_240_60Hz is deprecated in >=Lisko\n", kSource, __LINE__); return empty;
        default: return empty;
    }
}

// ---- channel binding ----

void CSensorTuningParam::SetChannel(uint8_t kind) {
    mChannelKind = kind;
    const uint32_t id = IDGet();
    if (!mAETablesTuned) {
        CLogger::Print("AE Table Tuning for sensor 0x%0x is not marked as tuned, tuned for ch=%u\n", id, kind);
        // Once a kind has been recorded, a later call with another kind keeps the first tables.
        // The Wide branch records nothing, so a Tele, front or super-wide call after it can still
        // load its own.
        if (mAEDefaultsLoaded == kKindNone) {
            if (kind == kKindTele) {
                CLogger::Print("AE Table Tuning for sensor 0x%0x not set, loading Tele's as default\n", id);
                LoadAETablesDefaultTele();
            } else if (kind == kKindFront) {
                CLogger::Print("AE Table Tuning for sensor 0x%0x not set, loading FFC's as default\n", id);
                LoadAETablesDefaultFFC();
            } else if (kind == kKindSuperWide) {
                CLogger::Print("AE Table Tuning for sensor 0x%0x not set, loading SuperWide's as default\n", id);
                LoadAETablesDefaultSuperWide();
            } else {
                CLogger::Print("AE Table Tuning for sensor 0x%0x not set, using already loaded Wide's as default\n",
                               id);
            }
        }
    }
    if (!mHdrShadow.filled) {
        CLogger::Print("HDR shadow Tuning for sensor 0x%0x is not marked as tuned\n", id);
        LoadHdrShadowDefault(kind);
        printHDRShadowTuning();
    } else if (mHdrShadow.sensorTuning != id) {
        CLogger::Print("HDR shadow tuning is not specific for this sensor 0x%x, using tuning from 0x%x", id,
                       mHdrShadow.sensorTuning);
        printHDRShadowTuning();
    }
}

void CSensorTuningParam::LoadHdrShadowDefault(uint8_t kind) {
    const uint32_t id = IDGet();
    const char* which = "Wide's";
    // Wide's values serve any kind not matched below. The comma operator joins both assignments
    // under each test, so name and values change together.
    mHdrShadow = kHdrWide;
    if (kind == kKindTele) which = "Tele's", mHdrShadow = kHdrTele;
    if (kind == kKindFront) which = "FFC's", mHdrShadow = kHdrFront;
    if (kind == kKindSuperWide) which = "SuperWide's", mHdrShadow = kHdrSuperWide;
    // Marks the defaults with this sensor's own id, so SetChannel does not report them as borrowed
    // from another sensor.
    mHdrShadow.sensorTuning = id;
    CLogger::Print("HDR shadow tuning for sensor 0x%0x not set, loading %s as default", id, which);
}

void CSensorTuningParam::getHDRShadowTuning(sHDRShadowTuning* out) const {
    if (out) memcpy(out, &mHdrShadow, sizeof mHdrShadow);
}

void CSensorTuningParam::printHDRShadowTuning() const {
    const uint32_t id = IDGet();
    const sHDRShadowTuning& h = mHdrShadow;
    CLogger::Print("HDR tuning (0x%x): filled=%d sensorTuning=0x%x\n", id, h.filled, h.sensorTuning);
    CLogger::Print("HDR tuning (0x%x): histo: use=%d: sum[0:%u]>%.3f\n", id, h.histoUse, h.histoSum,
                   static_cast<double>(h.histoThreshold));
    CLogger::Print("HDR tuning (0x%x): model: use=%d: [%.3f, %.3f, %.3f], *%.2f > %.3f\n", id, h.modelUse,
                   static_cast<double>(h.model[0]), static_cast<double>(h.model[1]), static_cast<double>(h.model[2]),
                   static_cast<double>(h.modelScale), static_cast<double>(h.modelThreshold));
    CLogger::Print("HDR tuning (0x%x): contrast: use=%d: inside>%.3f outside>%.3f\n", id, h.contrastUse,
                   static_cast<double>(h.contrastInside), static_cast<double>(h.contrastOutside));
}

// ---- the black-level curve ----

void CSensorTuningParam::CurveCountSet(uint32_t value) {
    // The count and the indices are 16-bit: a larger curve cannot be held.
    if (value > kMaxCurvePoints) {
        CLogger::Print("ERR: %s: black-level curve of %u points refused (at most %u)\n", Name(), value,
                       kMaxCurvePoints);
        return;
    }
    if (value == 0) {
        // The buffers stay allocated; with the count at 0, the next nonzero count exceeds it and
        // replaces them.
        mCurveCount = mWriteIndex = mReadIndex = 0;
        return;
    }
    // Compares with the present count, not the capacity: after 10 and then 5, a request for 8
    // allocates anew. A smaller count reuses the buffers, so they hold at least mCurveCount
    // points, and old values stay until overwritten.
    if (value > mCurveCount) {
        FreeCurve();
        mGains = static_cast<uint16_t*>(_ruzMalloc(value * sizeof *mGains));
        mOffsets = static_cast<int16_t*>(_ruzMalloc(value * sizeof *mOffsets));
    }
    // If either allocation fails the count becomes 0, which blocks later value writes and keeps
    // the curve from being enabled.
    mCurveCount = mGains && mOffsets ? static_cast<uint16_t>(value) : 0;
    mWriteIndex = 0;
}

void CSensorTuningParam::PropertyWrite(uint32_t property, uint32_t value) {
    if (property == kPropertyEnable) {
        // Upload order is count, values, enable. The flag depends on the count alone, so the
        // caller must have sent all 2n values first.
        mCustomCurve = value != 0 && mCurveCount != 0;
        return;
    }
    // The curve is frozen while in use; writing 0 to the enable property opens it for change
    // again.
    if (mCustomCurve) return;
    if (property == kPropertyCount) return CurveCountSet(value);
    if (property != kPropertyValue || !mGains || !mOffsets || mWriteIndex >= 2u * mCurveCount) return;
    // Values alternate gain and offset: after a count of 2, the writes 256, 10, 512 and 0xFFFB
    // store gains 256 and 512 with offsets 10 and -5. Writes past 2n are ignored.
    if (mWriteIndex % 2 == 0) mGains[mWriteIndex / 2] = static_cast<uint16_t>(value);
    else mOffsets[mWriteIndex / 2] = static_cast<int16_t>(value);
    ++mWriteIndex;
}

uint32_t CSensorTuningParam::PropertyRead(uint32_t property) {
    if (property == kPropertyEnable) return mCustomCurve;
    if (property == kPropertyCount) {
        // Asking for the count rewinds the readout, so a reader starts with it and then fetches 2n
        // values.
        mReadIndex = 0;
        return mCurveCount;
    }
    if (property != kPropertyValue || !mGains || !mOffsets || mReadIndex >= 2u * mCurveCount) return 0;
    const uint16_t at = mReadIndex++;
    // The offset is sign-extended to 32 bits: -5 reads as 0xFFFFFFFB. Reads past the end give 0,
    // which looks like a real value, so the reader must go by the count.
    return at % 2 == 0 ? mGains[at / 2] : static_cast<uint32_t>(static_cast<int32_t>(mOffsets[at / 2]));
}

// An enabled upload replaces the caller's curve entirely. Gains must rise from point to point for
// the segment search to work; outside the curve the end offsets are held, not extrapolated.
int32_t CSensorTuningParam::BLCOffsetAdjustmentGet(const sMetaDataGains* metadata,
                                                   const sBLCTuningCurvePoint* curve) const {
    const bool uploaded = mCustomCurve && mCurveCount != 0 && mGains && mOffsets;
    const uint16_t* gains = uploaded ? mGains : curve ? curve->gain : nullptr;
    const int16_t* offsets = uploaded ? mOffsets : curve ? curve->offset : nullptr;
    uint32_t n = uploaded ? mCurveCount : curve ? curve->count : 0;
    if (!uploaded && n > sBLCTuningCurvePoint::kPoints) n = sBLCTuningCurvePoint::kPoints;
    if (!gains || n == 0 || !metadata) return 0;
    // Brings the gain to 8.8, in 64 bits so the product cannot overflow: 3000 over a factor of
    // 1000 gives 768, or 3x. A factor of 0 gives 0 and so the first point's offset.
    const uint64_t g = metadata->gainFactor ? static_cast<uint64_t>(metadata->gain) * 256 / metadata->gainFactor : 0;
    if (g <= gains[0]) return offsets[0];
    if (g >= gains[n - 1]) return offsets[n - 1];
    uint32_t k = 1;
    while (k < n - 1 && g > gains[k]) ++k;
    const int64_t below = static_cast<int64_t>(g) - gains[k - 1],
                  above = static_cast<int64_t>(gains[k]) - static_cast<int64_t>(g);
    const int64_t dBelow = below < 0 ? -below : below, dAbove = above < 0 ? -above : above;
    if (dBelow + dAbove == 0) return 0;
    // Each offset is weighted by the distance to the opposite point. With points (512, 10) and
    // (1024, 30) and g at 640, the distances are 128 and 384: (10 x 384 + 30 x 128) / 512 = 15.
    // The division truncates toward zero.
    return static_cast<int32_t>((offsets[k - 1] * dAbove + offsets[k] * dBelow) / (dBelow + dAbove));
}

// ---- the rest of the answers ----

uint32_t CSensorTuningParam::MaxDG(uint32_t* out) {
    put(out, kUnityGain);
    return 0;
}

uint32_t CSensorTuningParam::MaxGainCap(int, uint32_t* out) {
    put(out, kMaxGainCap);
    return 0;
}

const sTuningBlock* CSensorTuningParam::LuxCalcParams() { return block(eLuxCalc); }
const sTuningBlock* CSensorTuningParam::LSCModulationTable() { return block(eLscModulation); }
const sTuningBlock* CSensorTuningParam::LSCLuxModulationTable() { return block(eLscLux); }
const sToneCurveLuxTables* CSensorTuningParam::ToneCurveLuxAdapationTable() {
    static const sToneCurveLuxTables kTables = {};
    return &kTables;
}
const sToneCurveLuxBiases* CSensorTuningParam::ToneCurveLuxAdaptationTableBias() {
    static const sToneCurveLuxBiases kBiases = {};
    return &kBiases;
}
const sTuningBlock* CSensorTuningParam::AWBParameters() { return block(eAwb); }
const sTuningBlock* CSensorTuningParam::SNFSettings() {
    // Chip id 4 has its own block here, as it has for demosaicing and Y sharpening; other ids
    // share the second one.
    return block(ChipIDGet() == kChipWithOwnTables ? eSnf : eSnfOther);
}
const sTuningBlock* CSensorTuningParam::RNFSettings() { return block(eRnf); }
const sTuningBlock* CSensorTuningParam::SNFRadialGains() { return block(eSnfRadial); }
const sTuningBlock* CSensorTuningParam::DPCZoroSettings() { return block(eDpcZoro); }
const sTuningBlock* CSensorTuningParam::DPCTelsoSettings() { return block(eDpcTelso); }
const sTuningBlock* CSensorTuningParam::DPCLux2KnobTable(bool second) { return block(second ? eDpcLux2 : eDpcLux); }
const sTuningBlock* CSensorTuningParam::DPCKnob2SettingsTable(bool second) {
    return block(second ? eDpcKnob2 : eDpcKnob);
}
const sTuningBlock* CSensorTuningParam::DemosaicParam() {
    return block(ChipIDGet() == kChipWithOwnTables ? eDemosaic : eDemosaicOther);
}
const sTuningBlock* CSensorTuningParam::YSharpeningParam() {
    return block(ChipIDGet() == kChipWithOwnTables ? eYSharp : eYSharpOther);
}
const sTuningBlock* CSensorTuningParam::CSParam() { return block(eCs); }
const sTuningBlock* CSensorTuningParam::CNRParam() { return block(eCnr); }
const sTuningBlock* CSensorTuningParam::LuxAdaptationTable(uint32_t scale) {
    // Null for a scale of 0, so the caller must test the result.
    return scale ? block(eLuxAdaptation) : nullptr;
}
const sTuningBlock* CSensorTuningParam::TNRCoreParam() { return block(eTnr); }
const sTuningBlock* CSensorTuningParam::oisLSCSetting(bool second) { return block(second ? eOisLsc2 : eOisLsc); }
const sTuningBlock* CSensorTuningParam::HRDSetting(bool second) { return block(second ? eHrd2 : eHrd); }
const sTuningBlock* CSensorTuningParam::RVFSetting() { return block(eRvf); }
const sFsclSetting* CSensorTuningParam::FSCLSetting(uint32_t, uint16_t) {
    static constexpr sFsclSetting kDefault = {};
    return &kDefault;
}
const sTuningBlock* CSensorTuningParam::CTFTuningParamGet() { return block(eCtf); }
const sTuningBlock* CSensorTuningParam::LSCPolynomialCoeffGet(uint16_t) { return block(eLscPoly); }
const sTuningBlock* CSensorTuningParam::BCFPurpleFringeCoeffGet() { return block(ePurpleFringe); }
const sTuningBlock* CSensorTuningParam::PeakTrackingSpeedTable() { return block(ePeakTracking); }

void CSensorTuningParam::ZeroBiasGet(uint32_t* bias, uint32_t* wide) {
    put(bias, kZeroBias);
    put(wide, kZeroBiasWide);
}

void CSensorTuningParam::DPCSettings(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t e, uint8_t* out) {
    const uint64_t p = static_cast<uint64_t>(a) * b * c;
    // Masking off the low 16 bits lets products up to 0x2000FFFF through: 1500 x 256 x 1000
    // (384000000) passes, 1500 x 256 x 1400 (537600000) does not. Three 16-bit factors can need 48
    // bits, hence the 64-bit product.
    const bool small = (p & ~0xFFFFull) <= 0x20000000ull && p <= 0xFFFEFFFFull;
    put<uint8_t>(out, small && b <= 256 && a <= 1535 && e <= 66667 && d >= 5 ? 1 : 2);
}

void CSensorTuningParam::CTFScaleFactorGet(bool, uint16_t g, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d) {
    // The cap has to come before the byte casts: 384 yields 48 and 36, while an uncapped 2048
    // would give 256 and wrap to 0.
    if (g > kCtfGainLimit) g = kCtfGainLimit;
    put<uint8_t>(a, static_cast<uint8_t>(g / 8));
    put<uint8_t>(c, static_cast<uint8_t>(g / 8));
    put<uint8_t>(b, static_cast<uint8_t>(3 * g / 32));
    put<uint8_t>(d, static_cast<uint8_t>(3 * g / 32));
}

void CSensorTuningParam::NFSetting(uint16_t gain, bool first, bool second, sCLRProcNFConfig* config, uint8_t* mode,
                                   uint16_t* curve) {
    if (!config) return;
    *config = {{0, 716, 716, 614, 512, 1, 716, 1024, 0, first}};
    // This case wins over second and returns with mode and curve unwritten, so a caller that reads
    // them must set them beforehand.
    if (first) {
        config->values[1] = 1536;
        config->values[2] = 512;
        config->values[6] = 1024;
        config->values[3] = 512;
        config->values[4] = 512;
        return;
    }
    if (!second) return;
    // Values 1, 2 and 6 scale with an 8.8 gain capped at 2x: 256 keeps 716, while 512 and above
    // give 1432.
    const uint32_t scale = gain < 512 ? gain : 512;
    static constexpr unsigned kScaled[3] = {1, 2, 6};
    for (unsigned i : kScaled) config->values[i] = static_cast<uint16_t>(716u * scale / 256);
    // A rounded (gain - 256) / 383: gains up to 447 give mode 0, 448 to 830 give 1, and 831 upward
    // give 2 after the clamp. Gains of 64 and less come out as -1, hence the lower clamp.
    int32_t m = ((static_cast<int32_t>(gain) - 256) * 171 + 32768) >> 16;
    put<uint8_t>(mode, static_cast<uint8_t>(m < 0 ? 0 : m > 2 ? 2 : m));
    if (!curve) return;
    // The curve's control points (8.8) at 0, 32, 48 and 64.
    static constexpr uint32_t kAt[4] = {0, 32, 48, 64};
    static constexpr uint32_t kY[4] = {1024u << 8, 768u << 8, 512u << 8, 256u << 8};
    // Linear between the control points: x = 16 gives 896 and x = 40 gives 640. seg stops at 2, so
    // any x beyond 64 continues the last slope of -16 a step until the clamp holds it at 0.
    for (uint32_t x = 0, seg = 0; x < kNfCurvePoints; ++x) {
        while (seg < 2 && x > kAt[seg + 1]) ++seg;
        // Signed copies, because the curve falls and y1 - y0 would wrap in unsigned arithmetic.
        const int64_t y0 = kY[seg], y1 = kY[seg + 1];
        const int64_t y =
            y0 + (y1 - y0) * static_cast<int64_t>(x - kAt[seg]) / static_cast<int64_t>(kAt[seg + 1] - kAt[seg]);
        const int64_t v = (y + 128) >> 8;
        curve[x] = static_cast<uint16_t>(v > 0xFFFF ? 0xFFFF : v < 0 ? 0 : v);
    }
}

void CSensorTuningParam::NFSettingPemba(bool flag, sCLRProcNFConfig* config) {
    if (!config) return;
    const uint16_t first = flag ? 0x2CD : 716;
    *config = {{first, first, 614, 614, 512, 512, 0, 0, 0, 0}};
}

void CSensorTuningParam::DynamicBLCSettingGet(uint16_t, bool* out) { put(out, false); }

void CSensorTuningParam::StatDecimationGet(uint16_t, uint16_t, uint8_t* a, uint8_t* b, bool) {
    put<uint8_t>(a, 0);
    put<uint8_t>(b, 0);
}

void CSensorTuningParam::CropOptionGet(uint16_t, bool* a, bool* b, uint16_t* p, uint16_t* q, uint16_t* r, uint16_t* s) {
    put(a, false);
    put(b, false);
    for (uint16_t* v : {p, q, r, s}) put<uint16_t>(v, 0);
}

void CSensorTuningParam::SensorCropLimitGet(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t* x, uint16_t* y) {
    // The largest 16-bit value, so no 16-bit crop size can exceed it.
    put<uint16_t>(x, 0xFFFF);
    put<uint16_t>(y, 0xFFFF);
}

void CSensorTuningParam::FusionPaddingRequirementGet(uint16_t, uint16_t, uint16_t, uint16_t, uint16_t* px,
                                                     uint16_t* py) {
    put<uint16_t>(px, 0);
    put<uint16_t>(py, 0);
}

void CSensorTuningParam::SensorCropUseCaseGet(bool* out) { put(out, false); }

sAfStatsConfig* CSensorTuningParam::GetAfStatsConfig() { return &gAfStatsConfig; }

const sAfStatsConfig& AfStatsConfigDefault() { return kAfStatsDefault; }

// A null weight stays as it is and the others are not rescaled, so changing one alone moves the
// sum away from 16384.
void CSensorTuningParam::SetAfStatsConfigBayer2YCoeff(const int16_t* r, const int16_t* g, const int16_t* b) {
    sAfStatsConfig* c = GetAfStatsConfig();
    if (!c) return;
    if (r) c->bayer2Y[0] = *r;
    if (g) c->bayer2Y[1] = *g;
    if (b) c->bayer2Y[2] = *b;
}

bool CSensorTuningParam::IsSlowSyncSupported() {
    // Without an image sensor there is no project id to look up, so the answer is no.
    if (!mImageSensor) return false;
    const uint32_t project = mImageSensor->GetProjectID();
    for (uint32_t id : kSlowSyncProjects)
        if (id == project) return true;
    return false;
}

uint32_t CSensorTuningParam::GetHighQualitySensorRawRegion(uint16_t, sBTRect* out) {
    // Clears the rectangle, so the caller does not go on to read stale coordinates.
    if (out) *out = {};
    return 0;
}
