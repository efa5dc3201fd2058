// HEVC slice segment headers (IDR, CRA, P with weights, B with its own
// reference set), with entry points and extension bytes, behind the
// stream's parameter sets and read back by a standard parser; records that
// break their arrays are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoder/bitstream/hevc_headers.h"
#include "fixture.h"
#include "trace_parser.h"

namespace {

uint8_t gVps[hevc_vps::kBytes], gSps[hevc_sps::kBytes], gPps[hevc_pps::kBytes], gRps[hevc_rps::kBytes];
uint8_t gSlice[hevc_slice::kBytes];

void put32(uint8_t* r, uint32_t at, int32_t v) { std::memcpy(r + at, &v, 4); }

void parameterRecords() {
    std::memset(gVps, 0, sizeof gVps);
    std::memset(gSps, 0, sizeof gSps);
    std::memset(gPps, 0, sizeof gPps);
    std::memset(gRps, 0, sizeof gRps);
    for (uint8_t* r : {gVps + hevc_vps::kPtl, gSps + hevc_sps::kPtl}) {
        put32(r, hevc_ptl::kProfileIdc, 1);
        r[hevc_ptl::kCompatibility + 1] = 1;
        put32(r, hevc_ptl::kLevelIdc, 120);
    }
    gVps[hevc_vps::kBaseInternal] = gVps[hevc_vps::kBaseAvailable] = gVps[hevc_vps::kNesting] = 1;
    gSps[hevc_sps::kNesting] = 1;
    put32(gSps, hevc_sps::kChromaFormat, 1);
    put32(gSps, hevc_sps::kWidth, 1920);
    put32(gSps, hevc_sps::kHeight, 1088);
    put32(gSps, 580, 30);  // picWidthInCtbsY
    put32(gSps, 584, 17);  // picHeightInCtbsY
    put32(gSps, hevc_sps::kLog2MaxPocLsb, 4);
    put32(gSps, hevc_sps::kMaxDecPicBuffering, 4);
    put32(gSps, hevc_sps::kLog2DiffCb, 3);
    put32(gSps, hevc_sps::kLog2DiffTb, 3);
    gSps[hevc_sps::kSao] = 1;
    gSps[hevc_sps::kTemporalMvp] = 1;
    put32(gRps, hevc_rps::kNumShortTerm, 1);
    put32(gRps, hevc_rps::kSets + hevc_rps::kNumNegative, 1);
    gRps[hevc_rps::kSets + hevc_rps::kUsedS0] = 1;
    gPps[hevc_pps::kEntropySync] = 1;
    gPps[hevc_pps::kSliceHeaderExtension] = 1;
    gPps[hevc_pps::kWeightedPred] = 1;
    gPps[hevc_pps::kLoopFilterAcrossSlices] = 1;
}

void slice(uint32_t nalType, uint32_t type, uint32_t poc) {
    using namespace hevc_slice;
    std::memset(gSlice, 0, sizeof gSlice);
    put32(gSlice, kNalUnitType, static_cast<int32_t>(nalType));
    gSlice[kFirstSegment] = 1;
    put32(gSlice, kSliceType, static_cast<int32_t>(type));
    put32(gSlice, kPocLsb, static_cast<int32_t>(poc));
    gSlice[kSaoLuma] = 1;
    put32(gSlice, kFiveMinusMaxMerge, 2);
}

std::string parse(const std::vector<uint8_t>& stream) { return enctest::TraceHeaders(stream, "hevc"); }

// The VPS, SPS and PPS of the records, written and appended to `stream`.
bool parameterSets(std::vector<uint8_t>& stream) {
    auto* w = new WriteBits(true);
    const uint32_t ids[1] = {0};
    const bool ok = HevcWriteParameterSets(w, gVps, gSps, gPps, gRps, ids, 1);
    delete w;
    for (const auto& [data, lenAt] : {std::pair{gVps + hevc_vps::kHeaderData, gVps + hevc_vps::kHeaderLen},
                                      std::pair{gSps + hevc_sps::kHeaderData, gSps + hevc_sps::kHeaderLen},
                                      std::pair{gPps + hevc_pps::kHeaderData, gPps + hevc_pps::kHeaderLen}}) {
        uint32_t bits;
        std::memcpy(&bits, lenAt, 4);
        stream.insert(stream.end(), data, data + bits / 8);
    }
    return ok;
}

// The values of every element named `name`, in stream order.
std::vector<std::string> values(const std::string& trace, const std::string& name) {
    std::vector<std::string> out;
    for (size_t at = trace.find(" " + name + " "); at != std::string::npos; at = trace.find(" " + name + " ", at + 1)) {
        const size_t eq = trace.find(" = ", at), end = trace.find('\n', eq);
        out.push_back(trace.substr(eq + 3, end - eq - 3));
    }
    return out;
}

TEST(HevcSlice, FourKindsOfSliceParseWithTheirRecordsFields) {
    using namespace hevc_slice;
    std::vector<uint8_t> stream;
    std::vector<uint32_t> lengths;
    fwtest::Framework f;
    f.run([&] {
        parameterRecords();
        ASSERT_TRUE(parameterSets(stream));
        auto add = [&] {
            const uint32_t bits = HevcGenerateSliceHeader(gSlice, gSps, gPps, gRps);
            lengths.push_back(bits);
            stream.insert(stream.end(), gSlice + kHeaderData, gSlice + kHeaderData + bits / 8);
            stream.push_back(0x80);  // a data byte
        };
        slice(19, 2, 0);  // IDR: entry points and extension bytes
        put32(gSlice, kNumEntryPoints, 2);
        put32(gSlice, kOffsetLen, 15);
        put32(gSlice, kEntryPoint, 100);
        put32(gSlice, kEntryPoint + 4, 200);
        put32(gSlice, kExtensionLength, 2);
        put32(gSlice, kExtensionData, 0xAB);
        put32(gSlice, kExtensionData + 4, 0xCD);
        put32(gSlice, kQpDelta, -3);
        add();
        slice(21, 2, 8);  // CRA: the SPS's set
        gRps[25312] = 1;
        gSlice[kTemporalMvp] = 1;
        add();
        slice(1, 0, 9);  // P with a weight
        gSlice[kTemporalMvp] = 1;
        gSlice[kLumaDenom] = 6;
        gSlice[kLumaFlagL0] = 1;
        gSlice[kDeltaLumaWeightL0] = 3;
        gSlice[kLumaOffsetL0] = static_cast<uint8_t>(-2);
        add();
        slice(1, 1, 10);  // B with its own set: one picture before, one after
        gRps[25312] = 0;
        put32(gRps, 25312 + 8 + hevc_rps::kNumNegative, 1);
        put32(gRps, 25312 + 8 + hevc_rps::kNumPositive, 1);
        gRps[25312 + 8 + hevc_rps::kUsedS0] = 1;
        gRps[25312 + 8 + 200] = 1;
        gSlice[kMvdL1Zero] = 1;
        add();
    });
    ASSERT_EQ(lengths.size(), 4u);
    for (uint32_t bits : lengths) {
        EXPECT_GT(bits, 0u);
        EXPECT_EQ(bits % 8, 0u);
    }
    const std::string t = parse(stream);
    EXPECT_EQ(values(t, "slice_type"), (std::vector<std::string>{"2", "2", "1", "0"})) << t;
    EXPECT_EQ(values(t, "slice_pic_order_cnt_lsb"), (std::vector<std::string>{"8", "9", "10"}));
    EXPECT_EQ(values(t, "num_entry_point_offsets"), (std::vector<std::string>{"2", "0", "0", "0"}));
    EXPECT_EQ(values(t, "entry_point_offset_minus1[0]"), (std::vector<std::string>{"99"}));
    EXPECT_EQ(values(t, "entry_point_offset_minus1[1]"), (std::vector<std::string>{"199"}));
    EXPECT_EQ(values(t, "slice_segment_header_extension_length"), (std::vector<std::string>{"2", "0", "0", "0"}));
    EXPECT_EQ(values(t, "slice_segment_header_extension_data_byte[0]"), (std::vector<std::string>{"171"}));
    EXPECT_EQ(values(t, "slice_qp_delta"), (std::vector<std::string>{"-3", "0", "0", "0"}));
    EXPECT_EQ(values(t, "short_term_ref_pic_set_sps_flag"), (std::vector<std::string>{"1", "1", "0"}));
    EXPECT_EQ(values(t, "luma_log2_weight_denom"), (std::vector<std::string>{"6"}));
    EXPECT_EQ(values(t, "delta_luma_weight_l0[0]"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(values(t, "luma_offset_l0[0]"), (std::vector<std::string>{"-2"}));
    EXPECT_EQ(values(t, "mvd_l1_zero_flag"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(values(t, "five_minus_max_num_merge_cand"), (std::vector<std::string>{"2", "2"}));
}

// A P slice takes its collocated picture from list 0 whatever its record
// stores for collocated_from_l0_flag (a decoder infers 1 there): with two
// list-0 references it carries collocated_ref_idx.
TEST(HevcSlice, APSlicesCollocatedPictureIsInListZero) {
    using namespace hevc_slice;
    std::vector<uint8_t> stream;
    fwtest::Framework f;
    f.run([&] {
        parameterRecords();
        ASSERT_TRUE(parameterSets(stream));
        slice(1, 0, 9);
        gRps[25312] = 1;
        gSlice[kTemporalMvp] = 1;
        gSlice[kOverride] = 1;
        put32(gSlice, kNumRefIdxL0, 1);
        put32(gSlice, kNumRefIdxL1, -1);
        gSlice[kCollocatedFromL0] = 0;
        put32(gSlice, kCollocatedRefIdx, 1);
        const uint32_t bits = HevcGenerateSliceHeader(gSlice, gSps, gPps, gRps);
        ASSERT_GT(bits, 0u);
        stream.insert(stream.end(), gSlice + kHeaderData, gSlice + kHeaderData + bits / 8);
        stream.push_back(0x80);
    });
    const std::string t = parse(stream);
    EXPECT_EQ(values(t, "num_ref_idx_l0_active_minus1"), (std::vector<std::string>{"1"})) << t;
    EXPECT_EQ(values(t, "collocated_ref_idx"), (std::vector<std::string>{"1"})) << t;
}

TEST(HevcSlice, RecordsThatBreakTheirArraysAreRefused) {
    using namespace hevc_slice;
    std::vector<uint32_t> bits;
    fwtest::Framework f;
    f.run([&] {
        parameterRecords();
        for (int c = 0; c < 7; ++c) {
            slice(1, 0, 1);
            gRps[25312] = 1;
            put32(gRps, 25312 + 4, 0);
            put32(gRps, 25312 + 8 + hevc_rps::kNumNegative, 0);
            if (c == 4) {  // the slice's own set with seventeen pictures
                gRps[25312] = 0;
                put32(gRps, 25312 + 8 + hevc_rps::kNumNegative, 17);
            }
            if (c == 5) put32(gRps, 25312 + 4, 1);             // a set past the SPS's one
            if (c == 6) put32(gSps, 580, 0);                   // a picture of no coding tree blocks
            if (c == 0) put32(gSlice, kNumRefIdxL0, 15);       // sixteen references
            if (c == 1) put32(gSlice, kNumEntryPoints, 2049);  // past the offsets array
            if (c == 2) put32(gSlice, kExtensionLength, 257);  // past the extension bytes
            if (c == 3) {                                      // an entry point wider than its field
                put32(gSlice, kNumEntryPoints, 1);
                put32(gSlice, kOffsetLen, 3);
                put32(gSlice, kEntryPoint, 17);
            }
            bits.push_back(HevcGenerateSliceHeader(gSlice, gSps, gPps, gRps));
            put32(gSps, 580, 30);
        }
        slice(1, 0, 1);  // and the same record, sound, is written
        gRps[25312] = 1;
        put32(gRps, 25312 + 4, 0);
        bits.push_back(HevcGenerateSliceHeader(gSlice, gSps, gPps, gRps) > 0);
    });
    EXPECT_EQ(bits, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 1}));
}

}  // namespace

#include "encoder/bitstream/slice_prep.h"

namespace {

// The HEVC preparation: NAL types by frame type, layer and reference, the
// POC LSB and slice type, the reference-slot map, the scale clipping; the
// prepared IDR, P and B records read back behind the parameter sets.
TEST(HevcSlice, PreparedRecords) {
    using namespace hevc_slice;
    struct Case {
        const char* what;
        uint32_t type;
        uint16_t layer;
        uint8_t nonRef;
        uint32_t hierLayers, hierMode;
        bool trail;
        int32_t nal;
    } cases[] = {
        {"I as CRA", 0, 0, 0, 0, 0, false, 21},
        {"I as trail", 0, 0, 0, 0, 0, true, 1},
        {"IDR", 3, 0, 0, 0, 0, false, 20},
        {"P layer 0", 1, 0, 0, 0, 0, false, 1},
        {"P layer 2, non-ref", 1, 2, 1, 0, 0, false, 2},
        {"P layer 2, ref", 1, 2, 0, 0, 0, false, 3},
        {"P layer 1 of three with a mode", 1, 1, 0, 3, 1, false, 1},
        {"B layer 3", 2, 3, 1, 0, 0, false, 2},
    };
    for (const Case& k : cases) {
        int32_t nal = -1, lsb = -1;
        fwtest::Framework f;
        f.run([&] {
            parameterRecords();
            std::memset(gSlice, 0, sizeof gSlice);
            static sSlicePrepParams c;
            c = sSlicePrepParams{};
            c.frameNumber = 5;
            c.frameType = k.type;
            c.temporalId = k.layer;
            c.nonReference = k.nonRef;
            c.hierPLayers = k.hierLayers;
            c.hierPMode = k.hierMode;
            c.refPresent[0][0] = c.refPresent[1][0] = 1;
            ORVO_HEVC_PrepareSliceHeader(&c, gSps, gPps, gSlice, false, k.trail, 0);
            ORVO_HEVC_Update_POClsb_SliceType(&c, gSlice, 0, 256);
            std::memcpy(&nal, gSlice + kNalUnitType, 4);
            std::memcpy(&lsb, gSlice + kPocLsb, 4);
        });
        EXPECT_EQ(nal, k.nal) << k.what;
        EXPECT_EQ(lsb, k.type == 3 ? 0 : 5) << k.what;
    }
}

// Store numbers above 3 take free hardware slots: the same picture the
// same slot, with 0 and 2 in use the new ones 1 and then 3.
TEST(HevcSlice, ReferenceSlotsAndScaleClipping) {
    uint32_t map = 0, slots[4] = {};
    fwtest::Framework f;
    f.run([&] {
        parameterRecords();
        std::memset(gSlice, 0, sizeof gSlice);
        static sSlicePrepParams c;
        c = sSlicePrepParams{};
        c.frameNumber = 8;
        c.frameType = 1;
        for (int i = 0; i < 4; ++i) c.refPresent[0][i] = 1;
        const uint32_t ids[4] = {0, 7, 2, 9};
        for (int i = 0; i < 4; ++i) c.ref_id_l0[i] = ids[i];
        ORVO_HEVC_PrepareSliceHeader(&c, gSps, gPps, gSlice, false, false, 0);
        map = c.ref_id_map;
        for (int i = 0; i < 4; ++i) slots[i] = c.slot_l0[i];
        // The same unassigned picture twice.
        const uint32_t twice[4] = {7, 7, 0, 0};
        for (int i = 0; i < 4; ++i) c.ref_id_l0[i] = twice[i];
        c.refPresent[0][2] = c.refPresent[0][3] = 0;
        ORVO_HEVC_PrepareSliceHeader(&c, gSps, gPps, gSlice, false, false, 0);
        EXPECT_EQ(c.slot_l0[0], c.slot_l0[1]);
    });
    EXPECT_EQ(std::vector<uint32_t>(slots, slots + 4), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(map & 0xFF, 0u | 1u << 2 | 2u << 4 | 3u << 6);
    EXPECT_EQ(OrvoMvScale(1, 17), 4095u);
    EXPECT_EQ(OrvoMvScale(1, -17), 4096u);
    EXPECT_EQ(OrvoMvScale(2, 1), static_cast<uint32_t>(((8192 + 32) >> 6) & 0x1FFF));
}

}  // namespace

namespace {

// IDR, P, B, B as the pipe start prepares them (slice type and POC LSB
// from the frame's decision, then the record), written behind the
// parameter sets: the stream carries the coded slice types I, P, B, B
// (the record's 2, 0, 1, 1) and the POC LSBs.
TEST(HevcSlice, PreparedIdrPAndBRecordsCarryTheirCodedSliceTypes) {
    using namespace hevc_slice;
    std::vector<uint8_t> stream;
    std::vector<int32_t> recordTypes;
    fwtest::Framework f;
    f.run([&] {
        parameterRecords();
        gRps[25312] = 1;  // every slice names the SPS's set
        ASSERT_TRUE(parameterSets(stream));
        static sSlicePrepParams c;
        c = sSlicePrepParams{};
        c.refPresent[0][0] = c.refPresent[1][0] = 1;
        const uint32_t frames[4][2] = {{0, 3}, {3, 1}, {1, 2}, {2, 2}};  // frame number, type
        for (const auto& [number, type] : frames) {
            slice(0, 0, 0);
            c.frameNumber = number;
            c.frameType = type;
            ORVO_HEVC_Update_POClsb_SliceType(&c, gSlice, 0, 256);
            ORVO_HEVC_PrepareSliceHeader(&c, gSps, gPps, gSlice, false, false, 0);
            int32_t t;
            std::memcpy(&t, gSlice + kSliceType, 4);
            recordTypes.push_back(t);
            const uint32_t bits = HevcGenerateSliceHeader(gSlice, gSps, gPps, gRps);
            ASSERT_GT(bits, 0u);
            stream.insert(stream.end(), gSlice + kHeaderData, gSlice + kHeaderData + bits / 8);
            stream.push_back(0x80);
        }
    });
    EXPECT_EQ(recordTypes, (std::vector<int32_t>{2, 0, 1, 1}));
    const std::string t = parse(stream);
    EXPECT_EQ(values(t, "slice_type"), (std::vector<std::string>{"2", "1", "0", "0"})) << t;
    const std::vector<std::string> nal = values(t, "nal_unit_type");
    ASSERT_GE(nal.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(nal.end() - 4, nal.end()), (std::vector<std::string>{"20", "1", "1", "1"}));
    EXPECT_EQ(values(t, "slice_pic_order_cnt_lsb"), (std::vector<std::string>{"3", "1", "2"}));
    // Only B slices carry the list-1 syntax.
    EXPECT_EQ(values(t, "mvd_l1_zero_flag").size(), 2u);
}

}  // namespace

namespace {

// The VPS extension's bits as the parser keeps them, less the alignment
// ones in front.
std::string extensionBits(const std::string& trace) {
    std::string bits;
    for (const std::string& b : values(trace, "extension_data")) bits += b;
    const size_t first = bits.find('0');
    return first == std::string::npos || first > 7 ? bits : bits.substr(first);
}

// Two independent layers: the base layer's level in front, the second
// layer's nuh id and dimension id, no dependency, no added layer sets, the
// second layer's POC LSBs present.
TEST(HevcParameterSets, AVpsExtensionOfTwoLayersReadsAsWritten) {
    using namespace hevc_vps;
    std::string trace;
    bool ok = false;
    fwtest::Framework f;
    f.run([&] {
        parameterRecords();
        put32(gVps, kMaxLayers, 1);
        gVps[kExtension] = 1;
        gVps[kScalabilityMask] = 0x4;  // type 2 alone, its id of one bit
        gVps[kNuhLayerIdPresent] = 1;
        gVps[kLayerIdInNuh + 1] = 1;
        gVps[kDimensionId + 16] = 1;
        gVps[kPicWidthVps] = 0x80, gVps[kPicWidthVps + 1] = 0x07;    // 1920
        gVps[kPicHeightVps] = 0x40, gVps[kPicHeightVps + 1] = 0x04;  // 1088
        std::vector<uint8_t> stream;
        ok = parameterSets(stream);
        trace = parse(stream);
    });
    ASSERT_TRUE(ok);
    EXPECT_EQ(extensionBits(trace), std::string("01111000") + "0" + "0010000000000000" + "000" + "1" + "000001" + "1" +
                                        "0000" + "0" + "1" + "000" + "1" + "1" + "0000011110000000" +
                                        "0000010001000000" + "00" + "0" + "0" + "0" + "1" + "0" + "1" + "0" + "0");
}

// What the unit could not carry, or a decoder would count otherwise.
TEST(HevcParameterSets, AVpsExtensionThatCannotBeCarriedIsRefused) {
    using namespace hevc_vps;
    struct Case {
        uint32_t at, value;
    } const cases[] = {
        {kMaxLayers, 2},
        {kViewIdLen, 1},
        {kSubLayersMaxPresent, 1},
        {kDependencyAllLayers, 1},
        {kNumPtlMinus1, 2},
        {kChromaBitDepthPresent, 1},
        {kConformanceWindowVps, 1},
        {kRepFormatIdxPresent, 1},
        {kNonVuiExtensionLength, 1},
        {kVpsVuiPresent, 1},
        {kNumAddOlss, 1},
        {kNumAddLayerSets, 1},
        {kNumLayerSets, 1},
        {kDimensionIdLen, 8},
        {kDimensionId + 16, 2},
        {kLayerIdInNuh + 1, 64},
        {kDirectDependency + 2, 1},
    };
    std::vector<int> written;
    fwtest::Framework f;
    f.run([&] {
        for (const Case& c : cases) {
            parameterRecords();
            put32(gVps, kMaxLayers, 1);
            gVps[kExtension] = 1;
            gVps[kScalabilityMask] = 1;  // one type, its id of one bit
            if (c.at == kMaxLayers || c.at == kNumLayerSets) put32(gVps, c.at, static_cast<int32_t>(c.value));
            else gVps[c.at] = static_cast<uint8_t>(c.value);
            std::vector<uint8_t> stream;
            written.push_back(parameterSets(stream));
        }
        parameterRecords();  // and the same VPS, sound, is written
        put32(gVps, kMaxLayers, 1);
        gVps[kExtension] = 1;
        gVps[kScalabilityMask] = 1;
        std::vector<uint8_t> stream;
        written.push_back(parameterSets(stream));
    });
    std::vector<int> want(std::size(cases), 0);
    want.push_back(1);
    EXPECT_EQ(written, want);
}

}  // namespace
