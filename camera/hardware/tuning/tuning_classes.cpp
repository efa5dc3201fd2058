// The tuning classes' creation and their scalar answers.
#include <math.h>

#include "camera/foundation/records/frame_meta.h"
#include "camera/foundation/device/system_configurator.h"
#include "camera/hardware/sensors/imx603/image_sensor_imx603.h"
#include "camera/hardware/sensors/imx613/image_sensor_imx613.h"
#include "camera/hardware/tuning/sensor_tuning.h"
#include "camera/hardware/tuning/tuning_tables.h"

using namespace tuning;

namespace {
// Gain caps in units where 4096 is 1x, so 5x is 5 * 4096 = 20480 and 9x is 36864. The 8.8 gains of
// the black-level curve below count 256 as 1x, so the two scales must not be mixed.
constexpr uint32_t kGain1x = 4096, kGain5x = 20480, kGain4x = 16384, kGain6x = 24576, kGain9x = 36864;
// Factors in units where 256 is one: 362 / 256 is about 1.414, the square root of two, which is
// half a stop.
constexpr uint32_t kEVPlus = 362, kEVUnity = 256;
// The slope is the same on every platform. The offset has a second value, which
// MSEstimatorDefaultOffsetGet picks when the class's ALT condition holds.
constexpr float kMSSlope = 2.72f, kMSOffset = -4.2f, kMSOffsetAlt = -4.8f;
// Fills the last two arguments of Shadow wherever the flag in front of them is false. A
// constructor that sets that flag passes real numbers there, such as 4 and 10 for the IMX414.
constexpr float kOff = 1024.0f;  // an unused contrast threshold

// The black-level tuning curve of the IMX248 (gains 8.8, offsets).
constexpr sBLCTuningCurvePoint kImx248BlackCurve = {3, {256, 2048, 4096}, {0, 2, 6}};

// Shared body of the Create functions. The object comes from plain new and is returned as a raw
// pointer that nothing here keeps or deletes. T must derive from CSensorTuningParam and accept the
// name and parent, or the expansion does not compile.
template <typename T>
CSensorTuningParam* make(const char* name, CObject* parent) {
    return new T(name, parent);
}

// Puts the question to the IMX603 driver singleton on each call, so the answer follows the driver
// that exists at that moment. Without one it is false, and MaxGainCap then grants 5x to
// configuration 0 alone.
bool sifrConfig(int c) {
    if (CImageSensorIMX603* s = CImageSensorIMX603::instance) return s->IsSifrOnGet(static_cast<uint64_t>(c)) != 0;
    return false;
}
// The same question for the IMX613. It needs its own function because each sensor class has its
// own singleton.
bool sifr613(int c) {
    if (CImageSensorIMX613* s = CImageSensorIMX613::instance) return s->IsSifrOnGet(static_cast<uint64_t>(c)) != 0;
    return false;
}

// Types 1, 3 and 4 get 362 (about 1.41x) and any other value, including unknown ones, gets the
// neutral 256, so callers can multiply by the result without checking the type.
uint32_t evMinus(uint32_t t) { return t == 1 || t == 3 || t == 4 ? kEVPlus : kEVUnity; }

// One pair of limits for all the sensors that use it, 256 to 1024, a ratio of four. The 0 returned
// converts unchanged to the int32_t of the ExposureLimit methods.
uint32_t exposureLimit(int32_t* low, int32_t* high) {
    Put<int32_t>(low, 256);
    Put<int32_t>(high, 1024);
    return 0;
}

// Shared by the EnableStaticCLUT methods, so adding a platform here switches it on for all of them
// except the IMX353, which tests a shorter list of its own.
bool clutPlatforms() { return PlatformIn({144, 145, 149, 150, 156, 157}); }

// The master/slave estimator's defaults; alt: the platform's offset.
uint32_t msConfig(MasterSlaveAFEstimatorConfigParams* p, bool alt) {
    // A null record also returns 1, so the result does not tell the caller whether anything was
    // written.
    if (!p) return 1;
    *p = {};
    // The record has just been cleared as a whole, so a field that is not assigned from here on
    // reads as zero and nothing of the caller's earlier content survives.
    p->enable[0] = p->enable[1] = 1;
    // Fills a ramp in steps of 0.25, from 0 in entry 0 to 3.75 in entry 15.
    for (unsigned i = 0; i < 16; ++i) p->params[i] = 0.25f * static_cast<float>(i);
    // Entries 2 and 3 replace the ramp's 0.5 and 0.75, so these two assignments have to stay after
    // the loop.
    p->params[2] = alt ? 1.2f : 1.0f;
    p->params[3] = alt ? 0.9f : 0.8f;
    p->word = 0x1F;
    p->slope = kMSSlope;
    p->offset = kMSOffset;
    return 1;
}

// The alternative condition of the IMX343. The platform is read on each call, not stored at
// construction.
bool family343Alt() { return Platform() == 162; }
// The IMX503 also takes the alternative on platform 164, which is why it does not share the
// IMX343's test.
bool imx503Alt() { return PlatformIn({162, 164}); }
}  // namespace

// ---- creation

#define ZIZ_TUNING_FACTORY(NAME) \
    CSensorTuningParam* NAME::Create(const char* name, CObject* parent) { return make<NAME>(name, parent); }
// Each expansion only constructs the named class. All per-sensor state is set in the constructors
// below, so a new sensor needs both a line here and a constructor.
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX248)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX303)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX314)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX364)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX343)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX353)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX356)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX372)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX405)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX414)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX503)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX505)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX514)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX590)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX603)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX613)
ZIZ_TUNING_FACTORY(CSensorTuningParamIMX614)
ZIZ_TUNING_FACTORY(CSensorTuningParamVD56G0)
#undef ZIZ_TUNING_FACTORY

CSensorTuningParamIMX248::CSensorTuningParamIMX248(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    // Set in the body, after the base constructor has run, so this id is the one that remains. A
    // constructor that does not assign mHdrShadow leaves it as the base class made it.
    mInfo.sensorId = 0x248;
}
CSensorTuningParamIMX303::CSensorTuningParamIMX303(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x303;
}
CSensorTuningParamIMX314::CSensorTuningParamIMX314(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x314;
}
CSensorTuningParamIMX364::CSensorTuningParamIMX364(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x364;
}
CSensorTuningParamIMX343::CSensorTuningParamIMX343(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x343;
}
CSensorTuningParamIMX353::CSensorTuningParamIMX353(const char* n, CObject* p) : CSensorTuningParamIMX343(n, p) {
    // The IMX343 constructor has already stored 0x343, and this replaces it. Inherited getters
    // that look up their table by IDGet() depend on the most derived class writing last.
    mInfo.sensorId = 0x353;
}
CSensorTuningParamIMX356::CSensorTuningParamIMX356(const char* n, CObject* p) : CSensorTuningParamIMX353(n, p) {
    // Third write of the id in this chain: 0x343, then 0x353, then 0x356. The tuned-table id and
    // the Shadow id below have to name the same sensor.
    mInfo.sensorId = 0x356;
    LoadAETablesDefaultTele();
    mAETablesTuned = 0x356;
    AEDefaultsMark(1);
    // Shadow takes two optional groups, each led by a flag. Here the first flag is true and the
    // five numbers after it count, while the second is false and its two thresholds are kOff.
    mHdrShadow = Shadow(0x356, true, 25, 0.1f, true, -1.9379f, 56.7f, 3.9737f, 3.0f, 0.61f, false, kOff, kOff);
}
CSensorTuningParamIMX372::CSensorTuningParamIMX372(const char* n, CObject* p) : CSensorTuningParamIMX353(n, p) {
    mInfo.sensorId = 0x372;
    LoadAETablesDefaultSuperWide();
    // The id of the tuned tables is this class's own, although the tables loaded just before are a
    // shared default set.
    mAETablesTuned = 0x372;
    mHdrShadow = Shadow(0x372, true, 20, 0.15f, true, -3.1657f, 76.236f, 5.3091f, 3.0f, 0.25f, false, kOff, kOff);
}
CSensorTuningParamIMX405::CSensorTuningParamIMX405(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x405;
    // Fills the typed entries 0 to 2 from the sensor's own tables. The loop index is the slot, and
    // kTypedOrder translates it into the type that OwnAETable is asked for, so slot and type need
    // not be equal.
    for (uint32_t i = 0; i < 3; ++i) AETypedSet(i, OwnAETable(tuning_defaults::kTypedOrder[i], 0));
    mHdrShadow = Shadow(0x405, true, 20, 0.15f, true, -2.95f, 55.0f, 11.0f, 3.0f, 0.3f, false, kOff, kOff);
}
CSensorTuningParamIMX414::CSensorTuningParamIMX414(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x414;
    LoadAETablesDefaultFFC();
    // Runs after the shared defaults are loaded, so that the sensor's own six typed tables are
    // what remains. Loading the defaults later could replace them.
    for (uint32_t i = 0; i < 6; ++i) AETypedSet(i, OwnAETable(tuning_defaults::kTypedOrder[i], 0));
    // Entries 0 and 1 are set from the same request, so both start out with the same table.
    AEEntrySet(0, OwnAETable(0, 255));
    AEEntrySet(1, OwnAETable(0, 255));
    mAETablesTuned = 0x414;
    AEDefaultsMark(2);
    // The opposite choice to the IMX405: the first group is off and zeroed, and the second is on
    // with thresholds 4 and 10.
    mHdrShadow = Shadow(0x414, true, 15, 0.09f, false, 0, 0, 0, 0, 0, true, 4.0f, 10.0f);
}
CSensorTuningParamIMX503::CSensorTuningParamIMX503(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x503;
    mAETablesTuned = 0x503;
    AEDefaultsMark(0);
    mHdrShadow = Shadow(0x503, true, 20, 0.15f, true, -2.9705f, 65.263f, 9.5504f, 3.0f, 0.4f, false, kOff, kOff);
}
CSensorTuningParamIMX505::CSensorTuningParamIMX505(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x505;
    mAETablesTuned = 0x505;
    AEDefaultsMark(4);
    // Entries 0 to 4 all start from the same request for the sensor's own table. No shared default
    // set is loaded in this constructor.
    for (uint32_t i = 0; i < 5; ++i) AEEntrySet(i, OwnAETable(0, 255));
    mHdrShadow = Shadow(0x505, true, 55, 0.1f, true, -2.7653f, 6.9874f, 5.7381f, 3.0f, 0.34f, false, kOff, kOff);
}
CSensorTuningParamIMX514::CSensorTuningParamIMX514(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x514;
    LoadAETablesDefaultFFC();
    mAETablesTuned = 0x514;
    // Uses the second group, with 5 and 8. The first group is off, yet its last number is 1 here
    // where the IMX414 passes 0.
    mHdrShadow = Shadow(0x514, true, 20, 0.15f, false, 0, 0, 0, 0, 1.0f, true, 5.0f, 8.0f);
}
CSensorTuningParamIMX590::CSensorTuningParamIMX590(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x590;
}
CSensorTuningParamIMX603::CSensorTuningParamIMX603(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x603;
    mHdrShadow = Shadow(0x603, true, 20, 0.15f, true, -2.9168f, 40.095f, 13.279f, 3.0f, 0.52f, false, kOff, kOff);
}
CSensorTuningParamIMX613::CSensorTuningParamIMX613(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    const CSystemConfigurator* sc = CSystemConfigurator::instance;
    const CImageSensorIMX613* s = CImageSensorIMX613::instance;
    // The id is read from the driver only when the configurator exists, is not in unit-test mode
    // and the driver exists; otherwise it is 0x613. The driver therefore has to be created before
    // this object for its own id to be used.
    mInfo.sensorId = sc && !sc->IsUnitTestMode() && s ? static_cast<uint32_t>(s->IDGet()) : 0x613;
    // Follows the id chosen above, as does the Shadow call below, so all three agree even when the
    // driver reports something other than 0x613.
    mAETablesTuned = mInfo.sensorId;
    AEDefaultsMark(1);
    for (uint32_t i = 0; i < 6; ++i) AETypedSet(i, OwnAETable(tuning_defaults::kTypedOrder[i], 0));
    mHdrShadow =
        Shadow(mInfo.sensorId, true, 20, 0.15f, true, -2.5861f, 62.58f, 7.5096f, 3.0f, 0.45f, false, kOff, kOff);
}
CSensorTuningParamIMX614::CSensorTuningParamIMX614(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0x614;
    LoadAETablesDefaultFFC();
    // Replaces typed entries 0 to 2 after the default load; the order of the two steps matters as
    // it does for the IMX414.
    for (uint32_t i = 0; i < 3; ++i) AETypedSet(i, OwnAETable(tuning_defaults::kTypedOrder[i], 0));
    mAETablesTuned = 0x614;
    AEDefaultsMark(2);
}
CSensorTuningParamVD56G0::CSensorTuningParamVD56G0(const char* n, CObject* p) : CSensorTuningParam(n, p) {
    mInfo.sensorId = 0xD56;
}

// ---- gain caps

uint32_t CSensorTuningParamIMX248::MaxGainCap(int c, uint32_t* cap) {
    // Configurations 0, 1 and 7 may go to 4x and all others stay at 1x, also negative or unknown
    // ones. The result goes out through cap; the return value is 0 in every MaxGainCap here.
    Put(cap, c == 0 || c == 1 || c == 7 ? kGain4x : kGain1x);
    return 0;
}
uint32_t CSensorTuningParamIMX303::MaxGainCap(int c, uint32_t* cap) {
    Put(cap, c == 0 || c == 1 || c == 7 ? kGain5x : kGain1x);
    return 0;
}
uint32_t CSensorTuningParamIMX343::MaxGainCap(int c, uint32_t* cap) {
    Put(cap, c == 0 || c == 1 || c == 7 ? kGain5x : kGain1x);
    return 0;
}
uint32_t CSensorTuningParamIMX353::MaxGainCap(int c, uint32_t* cap) {
    // Narrower than the IMX343 rule it overrides: configuration 7 drops to 1x and the cap for 0
    // and 1 is 4x instead of 5x.
    Put(cap, c == 0 || c == 1 ? kGain4x : kGain1x);
    return 0;
}
uint32_t CSensorTuningParamIMX314::MaxGainCap(int, uint32_t* cap) {
    // One cap for every configuration, so the argument is not looked at.
    Put(cap, kGain6x);
    return 0;
}
uint32_t CSensorTuningParamIMX414::MaxGainCap(int, uint32_t* cap) {
    Put(cap, kGain6x);
    return 0;
}
uint32_t CSensorTuningParamIMX514::MaxGainCap(int, uint32_t* cap) {
    Put(cap, kGain6x);
    return 0;
}
uint32_t CSensorTuningParamIMX614::MaxGainCap(int, uint32_t* cap) {
    Put(cap, kGain6x);
    return 0;
}
uint32_t CSensorTuningParamIMX364::MaxGainCap(int, uint32_t* cap) {
    Put(cap, kGain9x);
    return 0;
}
uint32_t CSensorTuningParamIMX405::MaxGainCap(int c, uint32_t* cap) {
    // Indexed by configuration: 0 to 3 and 8 get 5x, 4 to 7 get 1x.
    static constexpr uint32_t kCaps[9] = {kGain5x, kGain5x, kGain5x, kGain5x, kGain1x,
                                          kGain1x, kGain1x, kGain1x, kGain5x};
    // The index is signed, so both ends are checked before the table is read. Configuration 8
    // gives 5x, while 9 and -1 give 1x.
    Put(cap, c >= 0 && c < 9 ? kCaps[c] : kGain1x);
    return 0;
}
uint32_t CSensorTuningParamIMX503::MaxGainCap(int c, uint32_t* cap) {
    // The sign is tested before the cast, so a negative configuration gets 1x. Apart from 0, the
    // list equals the ones in this class's CropOptionGet and AFFrameSkippingOverrideSupported and
    // should change together with them.
    Put(cap, c >= 0 && In(static_cast<uint32_t>(c), {0, 1, 5, 12, 13, 15, 17, 18, 19}) ? kGain5x : kGain1x);
    return 0;
}
uint32_t CSensorTuningParamIMX505::MaxGainCap(int c, uint32_t* cap) {
    // The two 1x entries, 3 and 6, are the configurations for which StatDecimationGet of this
    // class turns decimation on.
    static constexpr uint32_t kCaps[8] = {kGain5x, kGain5x, kGain5x, kGain1x, kGain5x, kGain5x, kGain1x, kGain5x};
    Put(cap, c >= 0 && c < 8 ? kCaps[c] : kGain1x);
    return 0;
}
uint32_t CSensorTuningParamIMX603::MaxGainCap(int c, uint32_t* cap) {
    // Configuration 0 is settled without asking the driver, so it keeps 5x even when no driver is
    // attached.
    Put(cap, c == 0 || sifrConfig(c) ? kGain5x : kGain1x);
    return 0;
}
uint32_t CSensorTuningParamIMX613::MaxGainCap(int c, uint32_t* cap) {
    Put(cap, c == 0 || sifr613(c) ? kGain5x : kGain1x);
    return 0;
}
uint32_t CSensorTuningParamVD56G0::MaxGainCap(int, uint32_t* cap) {
    Put(cap, 256u);
    return 0;
}

// ---- exposure limits, EV minus, static CLUT

int32_t CSensorTuningParamIMX248::ExposureLimit(int32_t* l, int32_t* h) { return exposureLimit(l, h); }
int32_t CSensorTuningParamIMX303::ExposureLimit(int32_t* l, int32_t* h) { return exposureLimit(l, h); }
int32_t CSensorTuningParamIMX343::ExposureLimit(int32_t* l, int32_t* h) { return exposureLimit(l, h); }
int32_t CSensorTuningParamIMX405::ExposureLimit(int32_t* l, int32_t* h) { return exposureLimit(l, h); }
int32_t CSensorTuningParamIMX503::ExposureLimit(int32_t* l, int32_t* h) { return exposureLimit(l, h); }
int32_t CSensorTuningParamIMX505::ExposureLimit(int32_t* l, int32_t* h) { return exposureLimit(l, h); }
int32_t CSensorTuningParamIMX603::ExposureLimit(int32_t* l, int32_t* h) { return exposureLimit(l, h); }
int32_t CSensorTuningParamIMX613::ExposureLimit(int32_t* l, int32_t* h) { return exposureLimit(l, h); }

uint32_t CSensorTuningParamIMX303::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX314::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX343::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX364::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX405::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX414::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX503::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX505::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX514::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX603::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX613::EVMinusGet(uint32_t t) { return evMinus(t); }
uint32_t CSensorTuningParamIMX614::EVMinusGet(uint32_t t) { return evMinus(t); }

uint32_t CSensorTuningParamIMX303::EnableStaticCLUT() { return clutPlatforms(); }
uint32_t CSensorTuningParamIMX314::EnableStaticCLUT() { return clutPlatforms(); }
uint32_t CSensorTuningParamIMX343::EnableStaticCLUT() { return clutPlatforms(); }
uint32_t CSensorTuningParamIMX364::EnableStaticCLUT() { return clutPlatforms(); }
uint32_t CSensorTuningParamIMX405::EnableStaticCLUT() { return clutPlatforms(); }
uint32_t CSensorTuningParamIMX414::EnableStaticCLUT() { return clutPlatforms(); }
uint32_t CSensorTuningParamIMX503::EnableStaticCLUT() { return clutPlatforms(); }
uint32_t CSensorTuningParamIMX505::EnableStaticCLUT() { return clutPlatforms(); }
// Overrides the IMX343's list of six platforms with two of them, so 149, 150, 156 and 157 answer
// false for this class.
uint32_t CSensorTuningParamIMX353::EnableStaticCLUT() { return PlatformIn({144, 145}); }

// ---- master/slave focus estimator

#define ZIZ_MS_ESTIMATOR(NAME, ALT)                        \
    uint32_t NAME::MSEstimatorDefaultSlopeGet(float* s) {  \
        Put(s, kMSSlope);                                  \
        return 1;                                          \
    }                                                      \
    uint32_t NAME::MSEstimatorDefaultOffsetGet(float* o) { \
        Put(o, (ALT) ? kMSOffsetAlt : kMSOffset);          \
        return 1;                                          \
    }                                                      \
    uint32_t NAME::MSEstimatorConfigGet(MasterSlaveAFEstimatorConfigParams* p) { return msConfig(p, ALT); }
// The second argument is pasted into the method bodies as an expression, so a platform test runs
// on each call. On platform 162 the IMX343 answers -4.8 as default offset, and its configuration
// has 1.2 and 0.9 in entries 2 and 3.
ZIZ_MS_ESTIMATOR(CSensorTuningParamIMX303, false)
ZIZ_MS_ESTIMATOR(CSensorTuningParamIMX343, family343Alt())
ZIZ_MS_ESTIMATOR(CSensorTuningParamIMX503, imx503Alt())
ZIZ_MS_ESTIMATOR(CSensorTuningParamIMX603, false)
ZIZ_MS_ESTIMATOR(CSensorTuningParamIMX613, false)
#undef ZIZ_MS_ESTIMATOR

// ---- knobs, defect pixels, black level

void CSensorTuningParamIMX353::SNFKnobAdjust(const sMetaData* m, bool force, uint8_t& knob) {
    // In this and every other early return the caller's knob keeps its value, so it must hold a
    // usable one beforehand.
    if (!m) return;
    // Special captures are decided by their kind alone: 2, 3, 7 and 8 get 128, others are left as
    // they were. Neither the gain nor force is considered for them.
    if (m->specialCapture[0] || m->specialCapture[1]) {
        if (In(m->captureKind, {2, 3, 7, 8})) knob = 128;
        return;
    }
    // force replaces only the metadata's own request flag; it has no effect on the special
    // captures handled above.
    if (!m->snfAdjust && !force) return;
    // The first factor is widened so that the whole product is computed in 64 bits. In 32 bits a
    // high total gain could wrap and look like a low one.
    const uint64_t p = static_cast<uint64_t>(m->analogGain) * m->digitalGain * m->ispGain;
    // Drops the low 16 bits and saturates at 0xFFFF. The limit 0xFFFF0000 is exactly where the
    // shifted value reaches 0xFFFF, so there is no jump.
    const uint64_t g = p >= 0xFFFF0000ull ? 0xFFFF : p >> 16;
    // Flat at 140 up to 8192 and at 180 from 16384, with a straight line between. At 12288 it
    // gives (40 * 12288 + 819200) / 8192 = 160, and at both ends the line meets the flat parts.
    if (g <= 8192) knob = 140;
    else if (g >= 16384) knob = 180;
    else knob = static_cast<uint8_t>((40 * g + 819200) / 8192);
}

void CSensorTuningParamIMX364::DPCSettings(uint16_t a, uint16_t b, uint16_t c, uint16_t d, uint32_t t, uint8_t* mode) {
    const uint32_t p = static_cast<uint32_t>(a) * b * c;  // 32 bits, as the rule compares it
    const bool small = static_cast<int32_t>(p) < 0x20010000 && p < 0xFFFF0000u;
    // Mode 1 needs every condition at once, and a single failure gives 2. With a = 1024, b = 256,
    // c = 256 and t = 33333 the product is 0x04000000, so d = 5 yields 1 and d = 4 yields 2.
    Put<uint8_t>(mode, small && b <= 256 && a <= 1535 && t <= 66667 && d > 4 ? 1 : 2);
}

int32_t CSensorTuningParamIMX248::BLCOffsetAdjustmentGet(const sMetaDataGains* m) {
    // Hands the sensor's own three-point curve to the base class overload that does the work. The
    // points are gains of 1x, 8x and 16x in 8.8, with offsets 0, 2 and 6.
    return CSensorTuningParam::BLCOffsetAdjustmentGet(m, &kImx248BlackCurve);
}

// ---- noise reduction and sharpening

void CSensorTuningParamIMX248::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    // With either flag set, or without a record, nothing is changed. Each NrSet call names a first
    // and a last entry and a value; entries that are not named, such as 14 and 15, keep what the
    // caller put there.
    if (!t || a || b) return;
    NrSet(t, 3, 4, 144), NrSet(t, 5, 7, 174), NrSet(t, 8, 8, 86), NrSet(t, 9, 9, 96), NrSet(t, 10, 10, 112);
    NrSet(t, 11, 11, 128), NrSet(t, 12, 12, 154), NrSet(t, 13, 13, 174), NrSet(t, 16, 16, 187);
}
void CSensorTuningParamIMX356::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    if (t && !a && !b) NrSet(t, 16, 16, 148);
}
void CSensorTuningParamIMX364::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    if (!t || a || b) return;
    NrSet(t, 2, 2, 82), NrSet(t, 3, 3, 112), NrSet(t, 4, 7, 144), NrSet(t, 8, 8, 80), NrSet(t, 9, 9, 56);
    NrSet(t, 10, 11, 64), NrSet(t, 12, 13, 96);
}
void CSensorTuningParamIMX372::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t x, uint32_t y,
                                                  float) {
    if (!t || a || b) return;
    NrSet(t, 3, 7, 176), NrSet(t, 11, 13, 144), NrSet(t, 16, 16, 133), NrSet(t, 18, 18, 160);
    // Must follow the line above, because it replaces entry 16, taking it from 133 to 130, when
    // both x and y are zero. Entry 19 is set in that case only.
    if (x == 0 && y == 0) NrSet(t, 16, 16, 130), NrSet(t, 19, 19, 112);
}
void CSensorTuningParamIMX405::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    if (!t || a || b) return;
    NrSet(t, 2, 2, 116), NrSet(t, 3, 4, 144), NrSet(t, 5, 7, 176), NrSet(t, 9, 9, 116), NrSet(t, 10, 11, 128);
    NrSet(t, 12, 13, 144), NrSet(t, 16, 16, 130);
}
void CSensorTuningParamIMX414::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    if (!t || a || b) return;
    NrSet(t, 0, 0, 132), NrSet(t, 2, 2, 116), NrSet(t, 3, 7, 144), NrSet(t, 8, 9, 108), NrSet(t, 10, 10, 112);
    NrSet(t, 11, 13, 176), NrSet(t, 16, 16, 134);
}
void CSensorTuningParamIMX503::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    if (!t || a || b) return;
    // Entry 8 lies between the two ranges and keeps the caller's value.
    NrSet(t, 3, 7, 144), NrSet(t, 9, 13, 144), NrSet(t, 16, 16, 118);
}
void CSensorTuningParamIMX505::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    if (!t || a || b) return;
    NrSet(t, 3, 7, 176), NrSet(t, 10, 13, 144), NrSet(t, 16, 16, 132), NrSet(t, 18, 18, 176), NrSet(t, 19, 19, 116);
}
void CSensorTuningParamIMX514::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    if (!t || a || b) return;
    NrSet(t, 3, 7, 176), NrSet(t, 9, 9, 112), NrSet(t, 10, 10, 144), NrSet(t, 11, 13, 176), NrSet(t, 16, 16, 111);
}
void CSensorTuningParamIMX603::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    if (t && !a && !b) NrSet(t, 16, 16, 153);
}
void CSensorTuningParamIMX613::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    if (t && !a && !b) NrSet(t, 16, 16, 148);
}
void CSensorTuningParamIMX614::IspNrSharpeningGet(sIspNrSharpeningTuning* t, bool a, bool b, uint32_t, uint32_t,
                                                  float) {
    if (!t || a || b) return;
    NrSet(t, 3, 7, 176), NrSet(t, 9, 13, 144), NrSet(t, 16, 16, 138), NrSet(t, 18, 18, 200);
}

// ---- chromatic-aberration calibration

namespace {
// Builds eight-element calibration arrays from the sensor id. Any array pointer may be null and is
// then skipped, but one that is given must have room for eight elements. The result is 1 in all
// cases.
uint32_t carData(uint32_t id, double* a, double* b, uint8_t* idx, float* eps, float e) {
    for (unsigned i = 0; i < 8; ++i) {
        // For id 0x505, which is 1285, a[0] is 1285 / 4096, about 0.3137, and a[7] is 0.007 more.
        // Over the same loop b falls from 0 to -0.0035 and idx runs 0, 2, up to 14.
        if (a) a[i] = static_cast<double>(id) / 4096.0 + 0.001 * i;
        if (b) b[i] = -0.0005 * i;
        if (idx) idx[i] = static_cast<uint8_t>(2 * i);
    }
    Put(eps, e);
    return 1;
}
}  // namespace

uint32_t CSensorTuningParamIMX372::GetCARCalibData(double* a, double* b, uint8_t* i, float* e) {
    return carData(0x372, a, b, i, e, 0.001f);
}
uint32_t CSensorTuningParamIMX505::GetCARCalibData(double* a, double* b, uint8_t* i, float* e) {
    // The tolerance passed here is 0.0009, where the IMX372 and IMX614 pass 0.001.
    return carData(0x505, a, b, i, e, 0.0009f);
}
uint32_t CSensorTuningParamIMX614::GetCARCalibData(double* a, double* b, uint8_t* i, float* e) {
    return carData(0x614, a, b, i, e, 0.001f);
}
