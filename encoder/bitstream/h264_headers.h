// The H.264 sequence and picture parameter sets, written from the two
// records the host sends in the initialisation command. The records are
// the host's bytes (offsets below); the writers read them, check what they
// read against its syntax range and what this writer supports, and store
// the unit (start code included) and its length in bits back into the
// record. A record they refuse, or a unit longer than its header_data,
// writes nothing and answers 0.
#pragma once
#include <stdint.h>

#include "encoder/bitstream/write_bits.h"

namespace h264_sps {
inline constexpr uint32_t kBytes = 1708;
inline constexpr uint32_t kProfile = 4, kConstraint0 = 8, kLevel = 32, kSpsId = 36, kChromaFormat = 40,
                          kSeparateColourPlane = 44, kBitDepthLuma = 48, kBitDepthChroma = 52, kQpPrimeBypass = 57,
                          kScalingMatrixPresent = 64, kScalingListPresent = 65, kDefault4x4 = 77, kDefault8x8 = 83,
                          kList4x4 = 90, kList8x8 = 282, kLog2MaxFrameNum = 1052, kPocType = 1056,
                          kLog2MaxPocLsb = 1060, kDeltaPocAlwaysZero = 1064, kMaxNumRefFrames = 1068, kGaps = 1072,
                          kWidthMbs = 1076, kHeightMapUnits = 1080, kFrameMbsOnly = 1084, kDirect8x8 = 1088,
                          kVuiPresent = 1092, kAspectRatioPresent = 1093, kOverscanPresent = 1094,
                          kVideoSignalPresent = 1095, kVideoFormat = 1096, kFullRange = 1100,
                          kColourDescriptionPresent = 1104, kColourPrimaries = 1108, kTransfer = 1112, kMatrix = 1116,
                          kChromaLocPresent = 1120, kChromaLocTop = 1124, kChromaLocBottom = 1128,
                          kTimingPresent = 1132, kNalHrdPresent = 1133, kVclHrdPresent = 1134, kPicStructPresent = 1135,
                          kRestriction = 1136, kMvOverBoundaries = 1140, kMaxBytesPerPic = 1144, kMaxBitsPerMb = 1148,
                          kLog2MvH = 1152, kLog2MvV = 1156, kMaxReorder = 1160, kMaxDecBuffering = 1164,
                          kCropping = 1168, kCropLeft = 1172, kCropRight = 1176, kCropTop = 1180, kCropBottom = 1184,
                          kFwCreatesHeader = 1188, kHeaderLen = 1192, kHeaderData = 1196, kHeaderCapacity = 512;
}  // namespace h264_sps

namespace h264_pps {
inline constexpr uint32_t kBytes = 388;
inline constexpr uint32_t kPpsId = 4, kSpsId = 8, kEntropyCoding = 12, kBottomFieldPoc = 16, kSliceGroups = 20,
                          kSliceGroupMapType = 24, kNumRefIdxL0 = 28, kNumRefIdxL1 = 32, kWeightedPred = 36,
                          kWeightedBipred = 40, kInitQp = 44, kInitQs = 48, kChromaQpOffset = 52,
                          kDeblockingControl = 84, kConstrainedIntra = 85, kRedundantPicCnt = 86, kTransform8x8 = 87,
                          kScalingMatrixPresent = 88, kSecondChromaQpOffset = 92, kFwCreatesHeader = 124,
                          kHeaderLen = 128, kHeaderData = 132, kHeaderCapacity = 256;
}  // namespace h264_pps

class SPS {
public:
    SPS(uint8_t* record, WriteBits* writer) : mRecord(record), mWriter(writer) {}
    // The unit's length in bytes; 0 when refused.
    uint32_t seq_parameter_set_rbsp();
    uint32_t ChromaFormatIdc() const;
    uint32_t BitDepthLumaMinus8() const;

private:
    bool Check() const;
    void vui_parameters();
    uint8_t* mRecord;
    WriteBits* mWriter;
};

class PPS {
public:
    PPS(uint8_t* record, WriteBits* writer) : mRecord(record), mWriter(writer) {}
    uint32_t pic_parameter_set_rbsp(const SPS* sps);

private:
    bool Check(const SPS* sps) const;
    uint8_t* mRecord;
    WriteBits* mWriter;
};

// One scaling list: se(-8) for the default, else the deltas up to the
// first zero entry; the stored list becomes what a decoder derives.
void WriteScalingList(WriteBits* w, uint16_t* list, uint32_t size, bool useDefault);

namespace h264_slice {
inline constexpr uint32_t kNalRefIdc = 4, kNalUnitType = 8, kFirstMb = 12, kSliceType = 16, kPpsId = 20,
                          kColourPlane = 24, kFrameNum = 28, kFieldPic = 32, kBottomField = 33, kIdr = 34,
                          kIdrPicId = 36, kPocLsb = 40, kDeltaPocBottom = 44, kDeltaPoc = 48, kRedundantPicCnt = 56,
                          kDirectSpatial = 60, kOverride = 64, kNumRefIdxL0 = 68, kNumRefIdxL1 = 72, kCabacInit = 76,
                          kQpDelta = 80, kSpForSwitch = 84, kQsDelta = 88, kDisableDeblocking = 92, kAlpha = 96,
                          kBeta = 100, kNoOutputOfPriorPics = 124, kLongTermReference = 125, kAdaptiveMarking = 126,
                          kMmco = 128, kMmcoBytes = 20, kModFlagL0 = 468, kModFlagL1 = 469, kModL0 = 472, kModL1 = 676,
                          kModBytes = 12, kLumaDenom = 880, kChromaDenom = 881, kLumaFlagL0 = 882, kLumaFlagL1 = 898,
                          kChromaFlagL0 = 914, kChromaFlagL1 = 930, kLumaWeightL0 = 946, kLumaWeightL1 = 962,
                          kLumaOffsetL0 = 978, kLumaOffsetL1 = 994, kChromaWeightL0 = 1010, kChromaWeightL1 = 1042,
                          kChromaOffsetL0 = 1074, kChromaOffsetL1 = 1106, kFwCreatesHeader = 1400, kHeaderLen = 1404,
                          kHeaderData = 1408;
inline constexpr uint32_t kListEntries = 17, kWeightEntries = 16;
}  // namespace h264_slice

// The slice-header bits of one frame, from its slice record and the
// stream's two parameter records. The reference counts, the modification
// and marking lists are checked against their arrays and their end marks:
// a record that breaks them writes nothing and answers 0.
class Slice {
public:
    explicit Slice(uint8_t* record) : mRecord(record) {}
    // The header without NAL header and first_mb_in_slice, for the entropy
    // coder: its length in bits (the bytes, zero-padded, in header_data, at
    // most `capacity`); 0 when refused.
    uint32_t generateSliceHeaderInKF(const uint8_t* sps, const uint8_t* pps, uint32_t capacity);
    // The syntax itself; the widths written, or 0 when refused.
    uint32_t slice_header(WriteBits* w, const uint8_t* sps, const uint8_t* pps, bool skipFirstMb);

private:
    bool Check(const uint8_t* sps, const uint8_t* pps) const;
    void ref_pic_list_modification(WriteBits* w);
    void pred_weight_table(WriteBits* w);
    void dec_ref_pic_marking(WriteBits* w);
    uint8_t* mRecord;
    uint16_t ChromaArrayType = 0;
};
