// The HEVC video, sequence and picture parameter sets, written from the
// host's records of the initialisation command. Every field is checked
// against its syntax range, the arrays it indexes and what this writer
// supports (a VPS without HRD sets and an extension of one layer set, an
// SPS without extensions, an HRD of fixed picture rate without sub-picture
// parameters); a record
// that breaks them writes nothing and answers 0. Each unit goes back into
// its record's header_data (the PPS units one after the other).
#pragma once
#include <stdint.h>

#include "encoder/bitstream/write_bits.h"

namespace hevc_ptl {
inline constexpr uint32_t kProfileSpace = 0, kTier = 4, kProfileIdc = 8, kCompatibility = 12, kProgressive = 44,
                          kConstraintFlags = 48, kLowerBitRate = 56, kLevelIdc = 60, kSubProfilePresent = 64,
                          kSubLevelPresent = 72, kSubProfileSpace = 80, kSubTier = 112, kSubProfileIdc = 120,
                          kSubCompatibility = 152, kSubProgressive = 408, kSubInterlaced = 416, kSubNonPacked = 424,
                          kSubFrameOnly = 432, kSubConstraint = 440, kSubLowerBitRate = 504, kSubLevelIdc = 512;
}  // namespace hevc_ptl

namespace hevc_vps {
inline constexpr uint32_t kBytes = 71712;
inline constexpr uint32_t kId = 4, kBaseInternal = 8, kBaseAvailable = 9, kMaxLayers = 12, kMaxSubLayers = 16,
                          kNesting = 20, kPtl = 24, kOrderingPresent = 568, kMaxDecPicBuffering = 572,
                          kMaxNumReorder = 604, kMaxLatency = 636, kMaxLayerId = 668, kNumLayerSets = 672,
                          kLayerIdIncluded = 676, kTimingPresent = 66212, kUnitsInTick = 66216, kTimeScale = 66220,
                          kPocProportional = 66224, kTicksPocDiff = 66228, kNumHrd = 66232, kExtension = 71356,
                          kHeaderLen = 71448, kHeaderData = 71452, kHeaderCapacity = 256, kEpc = 71708;
// The extension's fields (8-bit unless stated).
inline constexpr uint32_t kSplitting = 71358, kScalabilityMask = 71360 /* 16-bit */, kDimensionIdLen = 71362,
                          kDimensionId = 71378, kNuhLayerIdPresent = 71410, kLayerIdInNuh = 71411, kViewIdLen = 71413,
                          kDirectDependency = 71414, kNumAddLayerSets = 71418, kSubLayersMaxPresent = 71423,
                          kMaxTidRefPresent = 71424, kDefaultRefLayersActive = 71425, kNumPtlMinus1 = 71426,
                          kNumAddOlss = 71427, kNumRepFormatsMinus1 = 71429, kRepFormatIdxPresent = 71430,
                          kMaxOneActiveRefLayer = 71431, kDirectDepTypeLen = 71436, kDependencyAllLayers = 71437,
                          kNonVuiExtensionLength = 71438, kVpsVuiPresent = 71439, kPicWidthVps = 71440 /* 16-bit */,
                          kPicHeightVps = 71442 /* 16-bit */, kChromaBitDepthPresent = 71444,
                          kConformanceWindowVps = 71445;
}  // namespace hevc_vps

namespace hevc_sps {
inline constexpr uint32_t kBytes = 7900;
inline constexpr uint32_t kVpsId = 4, kMaxSubLayers = 8, kNesting = 12, kPtl = 16, kSpsId = 560, kChromaFormat = 564,
                          kSeparateColourPlane = 568, kWidth = 572, kHeight = 576, kConformanceWindow = 588,
                          kConfLeft = 592, kBitDepthLuma = 608, kBitDepthChroma = 612, kLog2MaxPocLsb = 616,
                          kOrderingPresent = 620, kMaxDecPicBuffering = 624, kMaxNumReorder = 652, kMaxLatency = 680,
                          kLog2MinCb = 708, kLog2DiffCb = 712, kLog2MinTb = 716, kLog2DiffTb = 720, kDepthInter = 724,
                          kDepthIntra = 728, kScalingEnabled = 732, kScalingPresent = 733, kScalingData = 736,
                          kAmp = 7048, kSao = 7049, kPcm = 7050, kPcmBitDepthLuma = 7052, kPcmBitDepthChroma = 7056,
                          kLog2MinPcm = 7060, kLog2DiffPcm = 7064, kPcmLoopFilterDisabled = 7068, kTemporalMvp = 7204,
                          kStrongIntra = 7205, kVuiPresent = 7208, kAspectPresent = 7209, kAspectIdc = 7212,
                          kSarWidth = 7216, kSarHeight = 7220, kOverscanPresent = 7224, kVideoSignalPresent = 7225,
                          kVideoFormat = 7228, kFullRange = 7232, kColourDescription = 7236, kColourPrimaries = 7240,
                          kTransfer = 7244, kMatrix = 7248, kChromaLocPresent = 7252, kChromaLocTop = 7256,
                          kChromaLocBottom = 7260, kNeutralChroma = 7264, kFieldSeq = 7265, kFrameFieldInfo = 7266,
                          kDefaultDisplay = 7267, kDefDispLeft = 7268, kVuiTimingPresent = 7284, kVuiUnitsInTick = 7288,
                          kVuiTimeScale = 7292, kVuiPocProportional = 7296, kVuiTicksPocDiff = 7300,
                          kVuiHrdPresent = 7304, kNalHrd = 7305, kVclHrd = 7306, kSubPicHrd = 7307,
                          kFixedPicRate = 7308, kBitRateScale = 7312, kCpbSizeScale = 7316,
                          kInitialCpbDelayLength = 7320, kAuCpbDelayLength = 7324, kDpbOutputDelayLength = 7328,
                          kElementalDuration = 7332, kCpbCnt = 7336, kBitRateValue = 7340, kCpbSizeValue = 7344,
                          kCbr = 7348, kRestriction = 7349, kTilesFixed = 7350, kMvOverBoundaries = 7351,
                          kRestrictedRefLists = 7352, kMinSpatialSegmentation = 7356, kMaxBytesPerPic = 7360,
                          kMaxBitsPerMinCu = 7364, kLog2MvH = 7368, kLog2MvV = 7372, kExtension = 7376,
                          kFwCreatesHeader = 7377, kHeaderLen = 7380, kHeaderData = 7384, kHeaderCapacity = 512,
                          kEpc = 7896;
}  // namespace hevc_sps

namespace hevc_pps {
inline constexpr uint32_t kBytes = 9628;
inline constexpr uint32_t kPpsId = 4, kSpsId = 8, kDependentSlices = 12, kOutputFlag = 13, kExtraSliceBits = 16,
                          kSignHiding = 20, kCabacInitPresent = 21, kNumRefIdxL0 = 24, kNumRefIdxL1 = 28, kInitQp = 32,
                          kConstrainedIntra = 36, kTransformSkip = 37, kCuQpDelta = 38, kDiffCuQpDeltaDepth = 40,
                          kCbQpOffset = 44, kCrQpOffset = 76, kChromaQpOffsetsPresent = 108, kWeightedPred = 109,
                          kWeightedBipred = 110, kTransquantBypass = 111, kTiles = 112, kEntropySync = 113,
                          kTileColumns = 116, kTileRows = 120, kUniformSpacing = 124, kColumnWidth = 128,
                          kRowHeight = 1152, kLoopFilterAcrossTiles = 2176, kLoopFilterAcrossSlices = 2177,
                          kDeblockingControl = 2178, kDeblockingOverride = 2179, kDeblockingDisabled = 2180,
                          kBetaOffset = 2184, kTcOffset = 2188, kScalingPresent = 2192, kScalingData = 2196,
                          kListsModification = 8508, kParallelMerge = 8509, kSliceHeaderExtension = 8510,
                          kExtension = 8511, kRangeExtension = 8512, kMultilayerExtension = 8513,
                          kExtension6Bits = 8516, kLog2MaxTransformSkip = 8520, kCrossComponent = 8524,
                          kChromaQpOffsetList = 8525, kDiffCuChromaQpOffsetDepth = 8528, kChromaQpOffsetListLen = 8532,
                          kCbQpOffsetList = 8536, kCrQpOffsetList = 8560, kLog2SaoLuma = 8584, kLog2SaoChroma = 8588,
                          kFwCreatesHeader = 8592, kHeaderLen = 8596, kHeaderData = 8600, kHeaderCapacity = 1024,
                          kEpc = 9624;
}  // namespace hevc_pps

namespace hevc_rps {
inline constexpr uint32_t kBytes = 26132;
inline constexpr uint32_t kNumShortTerm = 0, kSets = 4, kSetBytes = 388, kLongTerm = 25224;
// Within one short-term set.
inline constexpr uint32_t kInterPred = 0, kDeltaIdx = 4, kDeltaSign = 8, kAbsDelta = 12, kUsedByCurr = 16,
                          kUseDelta = 32, kNumNegative = 48, kNumPositive = 52, kDeltaS0 = 56, kUsedS0 = 120,
                          kDeltaS1 = 136, kUsedS1 = 200,  // used_by_curr_pic_s1_flag[16] after delta_poc_s1_minus1
    kNumDeltaPocs = 384;
// Within the long-term record.
inline constexpr uint32_t kLtPresent = 0, kLtNum = 4, kLtPocLsb = 8, kLtUsed = 72;
}  // namespace hevc_rps

// profile_tier_level of the PTL block at `ptl`.
void HevcProfileTierLevel(WriteBits* w, const uint8_t* ptl, bool profilePresent, uint32_t maxSubLayersMinus1);
// The VPS extension (its alignment and vps_extension2_flag left to the
// VPS): the check refuses what the unit could not carry.
bool HevcVpsExtensionCheck(const uint8_t* vps);
void HevcVpsExtension(WriteBits* w, const uint8_t* vps);

// st_ref_pic_set of set s of the RPS record (the slice's own at s equal to
// num_short_term_ref_pic_sets).
void HevcShortTermRefPicSet(WriteBits* w, const uint8_t* rps, uint32_t s);
// The set a predicted set s is coded against; its flag pairs are one more
// than that set's derived NumDeltaPocs (a set that is itself predicted
// carries no picture counts of its own); null when it would lie before
// the first set.
const uint8_t* HevcPredictionReference(const uint8_t* rps, uint32_t s);

// Writes the stream's VPS, SPS and `count` PPS units (ids from `ppsIds`,
// the second and later with pps_scaling_list_data_present_flag 1) into one
// writer; false, and the units left unwritten, when a record is refused.
bool HevcWriteParameterSets(WriteBits* w, uint8_t* vps, uint8_t* sps, uint8_t* pps, const uint8_t* rps,
                            const uint32_t* ppsIds, uint32_t count);

namespace hevc_slice {
inline constexpr uint32_t kBytes = 20836;
inline constexpr uint32_t kNalUnitType = 4, kFirstSegment = 8, kNoOutputOfPriorPics = 9, kPpsId = 12, kDependent = 16,
                          kAddress = 20, kSliceType = 24, kPicOutput = 28, kColourPlane = 32, kPocLsb = 36,
                          kTemporalMvp = 280, kSaoLuma = 281, kSaoChroma = 282, kOverride = 283, kNumRefIdxL0 = 284,
                          kNumRefIdxL1 = 288, kModFlagL0 = 292, kListEntryL0 = 296, kModFlagL1 = 356,
                          kListEntryL1 = 360, kMvdL1Zero = 420, kCabacInit = 421, kCollocatedFromL0 = 422,
                          kCollocatedRefIdx = 424, kLumaDenom = 428, kDeltaChromaDenom = 430, kLumaFlagL0 = 431,
                          kLumaFlagL1 = 447, kChromaFlagL0 = 463, kChromaFlagL1 = 479, kLumaOffsetL0 = 527,
                          kLumaOffsetL1 = 543, kDeltaLumaWeightL0 = 752, kDeltaLumaWeightL1 = 768,
                          kDeltaChromaWeightL0 = 784, kDeltaChromaWeightL1 = 816, kDeltaChromaOffsetL0 = 848,
                          kDeltaChromaOffsetL1 = 912, kFiveMinusMaxMerge = 976, kQpDelta = 1056, kCbQpOffset = 1060,
                          kCrQpOffset = 1064, kCuChromaQpOffset = 1068, kDeblockingOverride = 1069,
                          kDeblockingDisabled = 1070, kBetaOffset = 1072, kTcOffset = 1076,
                          kLoopFilterAcrossSlices = 1080, kNumEntryPoints = 1084, kOffsetLen = 1088,
                          kExtensionLength = 1092, kFwCreatesHeader = 1368, kTemporalId = 2400, kHeaderData = 2404,
                          kHeaderCapacity = 1024, kExtensionData = 3428, kEntryPointMinus1 = 4452, kEntryPoint = 12644;
inline constexpr uint32_t kMaxEntryPoints = 2048, kMaxExtensionBytes = 256, kMaxListEntries = 15;
}  // namespace hevc_slice

// One HEVC slice segment header, NAL unit header and start code included,
// into the slice record's header_data: its length in bits (a multiple of
// 8); 0, and nothing written, when the record breaks its arrays or ranges.
uint32_t HevcGenerateSliceHeader(uint8_t* slice, const uint8_t* sps, const uint8_t* pps, uint8_t* rps);
