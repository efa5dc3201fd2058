/*
 * Answers which type and name a property id has, and translates statuses to and from the small
 * categories of host replies. Ids fall into three ranges: 0-132 index a table directly, 133-135
 * are gamut-conversion locations, and 136-145 are idle detectors, stored as pairs of an enable
 * switch and a threshold. The type lookup aborts on an id outside these ranges, while the name
 * lookup returns a placeholder, so log and abort messages can name an id that was just rejected.
 * The tables are constant, so the functions share no changing state.
 */
#include "display/framebuffer/props/runtime_property.h"

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// One plain property. Its id is its position in kPlain, so inserting or moving an entry renumbers
// the ones after it, and with them the ids the host has to send.
struct Entry {
    const char* name;
    RuntimePropertyType type;
};

// Ids 0-132; the gamut-conversion locations and idle detectors follow.
constexpr Entry kPlain[] = {
    {"BlendOutputCSCMethod", kUInt32},
    {"CMDegammaMethod", kUInt32},
    {"requestPixelBacklightModulation", kBoolean},
    {"forcePixelBacklightModulation", kUInt32},
    {"overrideLPFControls", kBoolean},
    {"LPFControlValue", kUInt32},
    {"LPFControl2Value", kUInt32},
    {"overrideDPBMaxSlopes", kBoolean},
    {"DPBLPFMaxSlopeValue", kUInt32},
    {"DPBMaxSlopeValue", kUInt32},
    {"overrideBacklight", kBoolean},
    {"backlightValue", kUInt32},
    {"enableGammaCorrection", kBoolean},
    {"brightnessCorrection", kIOFixed},
    {"brightnessCorrectionB", kIOFixed},
    {"GLBBrightnessLevel", kIOFixed},
    {"GLBBrightnessLevelMA", kIOFixed},
    {"GLBBrightnessLevelIDAC", kUInt32},
    {"GLBContrastEnhancerStrength", kIOFixed},
    {"GLBBrightnessCompensationEnable", kBoolean},
    {"GLBTemperatureCompensationEnable", kBoolean},
    {"enableDither", kBoolean},
    {"enableDarkEnhancer", kBoolean},
    {"enableNeskColorManager", kBoolean},
    {"enableWhitePointCorrection", kBoolean},
    {"enable2DUniformityCorrection", kBoolean},
    {"enable2DTemperatureCorrection", kBoolean},
    {"enableDefaultTemperatureCorrection", kBoolean},
    {"uniformity2D", kBoolean},
    {"enableAmbientLightSensorStatistics", kBoolean},
    {"enableSubPixelLayoutCompensation", kBoolean},
    {"enablePartialUpdate", kBoolean},
    {"enableLatLeakComp", kBoolean},
    {"enableHighGrayOD", kBoolean},
    {"AmbientBrightness", kIOFixed},
    {"enableStats", kBoolean},
    {"maxAverageBpp", kIOFixed},
    {"maxPeakBpp", kIOFixed},
    {"clockRatio", kIOFixed},
    {"DebugUInt32", kUInt32},
    {"VRRDivisor", kIOFixed},
    {"VRRVersion", kUInt32},
    {"darkBoot", kBoolean},
    {"GLBWideGamutPassthrough", kBoolean},
    {"enableFiltersNoRewriteMode", kBoolean},
    {"enablePLCMode", kBoolean},
    {"enableABGMode", kBoolean},
    {"enableDBMMode", kBoolean},
    {"enableBICMode", kBoolean},
    {"enableBICUpdates", kBoolean},
    {"enableSBIM", kBoolean},
    {"allocateDefaultFramebuffer", kBoolean},
    {"debugHardPowerEvent", kBoolean},
    {"ESDThresholdMS", kUInt32},
    {"EnableKernelTests", kBoolean},
    {"DisableDisplayOptimize", kUInt32},
    {"EnableEven60FPSFrames", kBoolean},
    {"PanicOnHungSwap", kBoolean},
    {"FakeTconESDEvent", kBoolean},
    {"RuntimeProperty::registerTraceEnable", kBoolean},
    {"RuntimeProperty::frameInfoTraceEnable", kBoolean},
    {"QoSDebug", kUInt32},
    {"enablePowerGateDCS", kBoolean},
    {"enableVideoCaching", kBoolean},
    {"dummySystemWantsCaching", kBoolean},
    {"disableSystemCachingInput", kBoolean},
    {"enableMockALSSCapture", kBoolean},
    {"OmkvFixedRR", kUInt32},
    {"PCCEnableLogs", kBoolean},
    {"OmkvEnableLogs", kBoolean},
    {"OmkvEnableCDFD", kBoolean},
    {"OmkvEnablePRC", kBoolean},
    {"OmkvEnableCA", kBoolean},
    {"BLNitsCap", kUInt32},
    {"OmkvEnableEvents", kBoolean},
    {"OmkvEventsMask", kUInt32},
    {"NormalModeEnable", kBoolean},
    {"OmkvEnableDefaultGray", kBoolean},
    {"OmkvDefaultGrayValue", kUInt32},
    {"GLBStatsTapPoint", kUInt32},
    {"FrameInfoForRepeats", kBoolean},
    {"OmkvResetCA", kBoolean},
    {"ChargeValuesPublish", kBoolean},
    {"ChargeValuesReset", kBoolean},
    {"OmkvPanicOnChargeOOB", kBoolean},
    {"OmkvPanicOnChargeParity", kBoolean},
    {"OmkvPanicOnStuckPolarity", kBoolean},
    {"OmkvLimitRefreshRate", kBoolean},
    {"SkipRegion", kUInt32},
    {"ExportCRCAtVBI", kBoolean},
    {"IdleCachingMethod", kUInt32},
    {"PCCDravelEnable", kBoolean},
    {"PCCSarnicEnable", kBoolean},
    {"PCCEnable", kBoolean},
    {"PCC2DEnable", kBoolean},
    {"BypassPCC2DLed", kBoolean},
    {"PCC2DLedAccelOut", kUInt32},
    {"PCC2DLedAccelLog", kUInt32},
    {"DisablePCC2DBrc", kBoolean},
    {"DisableTempComp", kBoolean},
    {"ModeBlm", kUInt32},
    {"GLBTestBacklightDimValue", kIOFixed},
    {"BLMVLEDManual", kUInt32},
    {"BLMAHOutputFreq", kUInt32},
    {"BLMAHMode", kUInt32},
    {"BLMPLimitCfg", kUInt32},
    {"enableLAC", kBoolean},
    {"enableBLMSloper", kBoolean},
    {"M3DiagsTimeout", kUInt32},
    {"OmkvPDCEnable", kBoolean},
    {"OmkvPDCEnablePM", kBoolean},
    {"PDCGlobalTemp", kUInt32},
    {"PDCSettleCount", kUInt32},
    {"PDCSaveLongFrames", kBoolean},
    {"PDCSaveRepeatUnstablePCC", kBoolean},
    {"PDCEntryTime", kIOFixed},
    {"PDCExitTime", kIOFixed},
    {"PDCAlwaysOnNits", kIOFixed},
    {"PDCContentSwitchCount", kUInt32},
    {"pccLumaGammaFactor", kIOFixed},
    {"PDCCutoffLux", kIOFixed},
    {"PDCExitCount", kUInt32},
    {"overdriveCompCutoff", kIOFixed},
    {"AOTEnable", kBoolean},
    {"VSHHistVal", kUInt32},
    {"CECorrectionFactor", kIOFixed},
    {"SPUCEnable", kBoolean},
    {"BLMAHOutputLogEnable", kBoolean},
    {"BLMAHStatsLogEnable", kBoolean},
    {"BLMStandbyEnable", kBoolean},
    {"VUCEnable", kBoolean},
    {"limit_max_physical_brightness", kIOFixed},
    {"KQWTLoadAll", kBoolean},
};
// Stops the build when an entry is added or dropped without moving the ranges behind it: ids 0 to
// 132 need exactly 133 entries. Two swapped entries would still pass.
static_assert(sizeof kPlain / sizeof kPlain[0] == RuntimeProperties::kFirstGamutConversionLocation);

// Indexed by id minus 133, so id 134 is gamutConversionPipe0.
constexpr const char* kGamutLocations[] = {"gamutConversionPostBlend", "gamutConversionPipe0", "gamutConversionPipe1"};
// The row is the detector index and the column the property type, 0 for the enable switch and 1
// for the threshold. Five rows of two cover the ten ids 136-145, so a new detector needs a row
// here and a higher kLastIdleDetector.
constexpr const char* kIdleDetectorNames[][2] = {
    {"SystemIdlenessEnabled", "SystemIdlenessThreshold"},
    {"VRRIdleEnabled", "VRRIdleThreshold"},
    {"VRRBurnInEnabled", "VRRBurnInThreshold"},
    {"VRRBurnInCooldownEnabled", "VRRBurnInCooldownThreshold"},
    {"PowerGateVypIdleEnabled", "PowerGateVypIdleThreshold"},
};

// The name table's own entries for ids with no name of their own.
const char* table_name(RuntimeProperty id) {
    if (id < RuntimeProperties::kFirstGamutConversionLocation) return kPlain[id].name;
    // Id 146 is the first past the end and has a placeholder of its own; 147 to 255 fall through
    // to UNKNOWN.
    if (id == RuntimeProperties::COUNT) return "RuntimeProperty::COUNT";
    return "RuntimeProperty::UNKNOWN";
}

// Both ends belong to the range: 136 and 145 are detector ids, 135 and 146 are not.
bool is_idle_detector(RuntimeProperty id) {
    return id >= RuntimeProperties::kFirstIdleDetector && id <= RuntimeProperties::kLastIdleDetector;
}

struct Category {
    uint32_t status;
    uint32_t category;
};
// Each status and each category appears once, so a listed status survives the round trip:
// 0x80000006 gives 5, and 5 gives 0x80000006. If a value were repeated, the first row would win.
constexpr Category kCategories[] = {
    {0x8000000Au, 1},  {0x8000000Bu, 2},  {0x80010001u, 3},  {0x80000001u, 4},  {0x80000006u, 5},  {0x80000104u, 6},
    {0x80000101u, 7},  {0x80000007u, 8},  {0x80000100u, 9},  {0x80000005u, 10}, {0x80000102u, 11}, {0x8000000Fu, 12},
    {0x80000103u, 13}, {0x8000000Cu, 14}, {0x80000002u, 15}, {0x80000105u, 16}, {0x80000106u, 17}, {0x80000015u, 18},
};

}  // namespace

RuntimePropertyType getRuntimePropertyType(RuntimeProperty id) {
    // The low bit is enough because the range starts at an even id: 138 is a boolean switch, 139 a
    // u32 threshold. If the range started at an odd id, the types would swap while the names,
    // which subtract the start first, would not.
    if (is_idle_detector(id)) return (id & 1) ? kUInt32 : kBoolean;
    if (id >= RuntimeProperties::kFirstGamutConversionLocation && id <= RuntimeProperties::kLastGamutConversionLocation)
        return kUInt32;
    if (id < RuntimeProperties::kFirstGamutConversionLocation) return kPlain[id].type;
    // Reached for ids 146 to 255. Code holding an unchecked id has to ask isRuntimeProperty first,
    // as warnOnType does.
    ZIV_abort("%s: unknown property %s\n", "getRuntimePropertyType", table_name(id));
}

const char* getRuntimePropertyName(RuntimeProperty id) {
    // For id 139 the offset is 3, so the row is 3 >> 1 = 1 and the column 3 & 1 = 1, which is
    // VRRIdleThreshold. Testing the range here also keeps the two helpers from aborting.
    if (is_idle_detector(id))
        return kIdleDetectorNames[getIdleDetectorFromRTP(id)][getIdleDetectorRTPTypeForIdleDetectorRTP(id)];
    if (id >= RuntimeProperties::kFirstGamutConversionLocation && id <= RuntimeProperties::kLastGamutConversionLocation)
        return kGamutLocations[id - RuntimeProperties::kFirstGamutConversionLocation];
    return table_name(id);
}

IdleDetectorIndex getIdleDetectorFromRTP(RuntimeProperty id) {
    // Building this message can't recurse, since getRuntimePropertyName calls this function for
    // detector ids alone.
    if (!is_idle_detector(id))
        ZIV_abort("%s: property %s is not an idle detector\n", "getIdleDetectorFromRTP", getRuntimePropertyName(id));
    // Two ids share a detector: 136 and 137 give 0, 144 and 145 give 4.
    return (id - RuntimeProperties::kFirstIdleDetector) >> 1;
}

IdleDetectorRTPType getIdleDetectorRTPTypeForIdleDetectorRTP(RuntimeProperty id) {
    if (!is_idle_detector(id))
        ZIV_abort("%s: property %s is not an idle detector\n", "getIdleDetectorRTPTypeForIdleDetectorRTP",
                  getRuntimePropertyName(id));
    // The offset's low bit doubles as the column of kIdleDetectorNames.
    return (id - RuntimeProperties::kFirstIdleDetector) & 1;
}

// A status without a row gives the same 0 as success, so a new failure that the host must notice
// needs a row in kCategories.
uint32_t statusCategory(uint32_t status) {
    for (const Category& c : kCategories)
        if (c.status == status) return c.category;
    return 0;
}

uint32_t statusFromCategory(uint32_t category) {
    for (const Category& c : kCategories)
        if (c.category == category) return c.status;
    // Category 0 has no row either, so it comes back as status 0, as does a category above 18.
    return 0;
}

}  // namespace GLB
