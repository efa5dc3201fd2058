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
                          kColourDescriptionPresent = 1104, kColourPrimaries = 1108, kTransfer = 1112,
                          kMatrix = 1116, kChromaLocPresent = 1120, kChromaLocTop = 1124, kChromaLocBottom = 1128,
                          kTimingPresent = 1132, kNalHrdPresent = 1133, kVclHrdPresent = 1134, kPicStructPresent = 1135,
                          kRestriction = 1136, kMvOverBoundaries = 1140, kMaxBytesPerPic = 1144,
                          kMaxBitsPerMb = 1148, kLog2MvH = 1152, kLog2MvV = 1156, kMaxReorder = 1160,
                          kMaxDecBuffering = 1164, kCropping = 1168, kCropLeft = 1172, kCropRight = 1176,
                          kCropTop = 1180, kCropBottom = 1184, kFwCreatesHeader = 1188, kHeaderLen = 1192,
                          kHeaderData = 1196, kHeaderCapacity = 512;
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
