// H.264 slice headers as the entropy coder gets them, wrapped into a NAL
// unit (NAL header, first_mb_in_slice, a data byte) behind the stream's
// parameter sets and read back by a standard parser; the records that break
// their arrays are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "encoder/bitstream/h264_headers.h"
#include "encoder/bitstream/slice_prep.h"
#include "fixture.h"
#include "trace_parser.h"

namespace {

// All three tests write into these records, so each test starts by rebuilding them. The slice
// record ends in 256 bytes for the generated header, the same figure that is passed to
// generateSliceHeaderInKF.
uint8_t gSps[h264_sps::kBytes], gPps[h264_pps::kBytes], gSlice[h264_slice::kHeaderData + 256];

// Copies four bytes in host order to a byte offset with no need for alignment. One-byte fields are
// assigned directly instead, since a four-byte write would also overwrite the three bytes after
// them.
void put32(uint8_t* r, uint32_t at, int32_t v) { std::memcpy(r + at, &v, 4); }

// Clearing first drops what an earlier test changed, such as the initial QP that
// PreparedRecordsParse sets to -4. Fields not set here stay zero, among them the default reference
// counts, which zero codes as one reference.
void parameterRecords() {
    std::memset(gSps, 0, sizeof gSps);
    std::memset(gPps, 0, sizeof gPps);
    put32(gSps, h264_sps::kProfile, 100);
    put32(gSps, h264_sps::kLevel, 40);
    put32(gSps, h264_sps::kChromaFormat, 1);
    put32(gSps, h264_sps::kLog2MaxFrameNum, 4);
    put32(gSps, h264_sps::kLog2MaxPocLsb, 4);
    put32(gSps, h264_sps::kMaxNumRefFrames, 4);
    put32(gSps, h264_sps::kWidthMbs, 79);
    put32(gSps, h264_sps::kHeightMapUnits, 44);
    put32(gSps, h264_sps::kFrameMbsOnly, 1);
    put32(gSps, h264_sps::kDirect8x8, 1);
    // These three switches decide which elements a P slice header carries: cabac_init_idc, the
    // weight table, and the deblocking fields. With one of them off, the matching checks on the
    // parsed header would find nothing.
    put32(gPps, h264_pps::kEntropyCoding, 1);
    gPps[h264_pps::kWeightedPred] = 1;
    gPps[h264_pps::kDeblockingControl] = 1;
}

// A P slice: two references against a default of one (override), a list-0
// modification, weights for reference 1, a marking operation.
void pSlice() {
    using namespace h264_slice;
    std::memset(gSlice, 0, sizeof gSlice);
    put32(gSlice, kNalRefIdc, 2);
    put32(gSlice, kNalUnitType, 1);
    put32(gSlice, kSliceType, 0);
    put32(gSlice, kFrameNum, 5);
    put32(gSlice, kPocLsb, 10);
    // The count is stored minus one, so 1 means two references. The override word is left at zero
    // here; the generator has to set it because two differs from the default of one.
    put32(gSlice, kNumRefIdxL0, 1);
    gSlice[kModFlagL0] = 1;
    // Operation 0 subtracts from the current picture number: with frame_num 5 and a stored
    // difference of 2, meaning 3, it picks picture 2. Operation 3 in the next entry ends the list.
    put32(gSlice, kModL0, 0);
    gSlice[kModL0 + 4] = 2;  // abs_diff_pic_num_minus1
    put32(gSlice, kModL0 + kModBytes, 3);
    // The luma denominator is a power of two, so weight 40 over 32 scales reference 1 by 1.25.
    // Reference 0 keeps its flag at zero and so has no weight in the header.
    gSlice[kLumaDenom] = 5;
    gSlice[kChromaDenom] = 3;
    gSlice[kLumaFlagL0 + 1] = 1;
    gSlice[kLumaWeightL0 + 1] = 40;
    // The offset is a signed byte, so -3 is stored as 0xFD and must come back from the parser as
    // -3.
    gSlice[kLumaOffsetL0 + 1] = static_cast<uint8_t>(-3);
    // Marking is coded because the NAL reference idc is not zero. Operation 1 with operand 0 drops
    // the picture one before this one, and operation 0 ends the list.
    gSlice[kAdaptiveMarking] = 1;
    put32(gSlice, kMmco, 1);
    put32(gSlice, kMmco + 4, 0);
    put32(gSlice, kMmco + kMmcoBytes, 0);
    put32(gSlice, kCabacInit, 2);
    put32(gSlice, kQpDelta, -4);
    // Zero keeps the deblocking filter on; the alpha and beta offsets are coded only when it is
    // not disabled.
    put32(gSlice, kDisableDeblocking, 0);
    put32(gSlice, kAlpha, 1);
    put32(gSlice, kBeta, -1);
}

std::string parse(const std::vector<uint8_t>& stream) { return enctest::TraceHeaders(stream, "h264"); }

// The slice header of gSlice as the controller wraps it (NAL header,
// first_mb_in_slice, the header's bits, a data byte) appended to the
// stream; the header's length in bits.
uint32_t wrap(WriteBits* w, uint32_t refIdc, uint32_t unitType, std::vector<uint8_t>& stream) {
    // The generator leaves its bits in gSlice behind kHeaderData. They do not include
    // first_mb_in_slice, which is written separately below, between the NAL header and these bits.
    Slice slice(gSlice);
    const uint32_t bits = slice.generateSliceHeaderInKF(gSps, gPps, 256);
    w->restWriteBits(true);
    w->nal_header(refIdc, unitType);
    w->write_ue(0);
    // The header rarely starts or ends on a byte boundary here, so it is copied bit by bit, most
    // significant first. Bit 10, for example, is byte 1 shifted right by 5.
    for (uint32_t i = 0; i < bits; ++i) w->putbits((gSlice[h264_slice::kHeaderData + i / 8] >> (7 - i % 8)) & 1, 1);
    w->putbits(0xA5, 8);
    const uint32_t n = w->RbspTrailingBits(nullptr);
    stream.insert(stream.end(), w->Buffer(), w->Buffer() + n);
    return bits;
}

// The value the parser shows for the first element of that name after `from`.
std::string element(const std::string& trace, const std::string& name, const std::string& from = "Slice Header") {
    // Searching from the section name skips the parameter sets, and the spaces around the name
    // demand a whole word. A missing section or element comes back as text that fails the
    // comparison and says why.
    size_t at = trace.find(from);
    if (at == std::string::npos) return "missing section";
    at = trace.find(" " + name + " ", at);
    if (at == std::string::npos) return "missing";
    const size_t eq = trace.find(" = ", at), end = trace.find('\n', eq);
    return trace.substr(eq + 3, end - eq - 3);
}

TEST(H264Slice, AWrappedHeaderParsesWithEveryFieldOfItsRecord) {
    std::vector<uint8_t> stream;
    uint32_t bits = 0, overrideWord = 0;
    fwtest::Framework f;
    f.run([&] {
        parameterRecords();
        pSlice();
        auto* w = new WriteBits(true);
        SPS sps(gSps, w);
        PPS pps(gPps, w);
        // The PPS is generated after the SPS and is given it. Both results are copied out of their
        // own records, so wrap can restart the shared writer without losing them.
        const uint32_t spsBytes = sps.seq_parameter_set_rbsp(), ppsBytes = pps.pic_parameter_set_rbsp(&sps);
        stream.assign(gSps + h264_sps::kHeaderData, gSps + h264_sps::kHeaderData + spsBytes);
        stream.insert(stream.end(), gPps + h264_pps::kHeaderData, gPps + h264_pps::kHeaderData + ppsBytes);
        bits = wrap(w, 2, 1, stream);
        std::memcpy(&overrideWord, gSlice + h264_slice::kOverride, 4);
        delete w;
    });
    ASSERT_GT(bits, 0u);
    // pSlice left this word at zero, so a 1 shows that the generator wrote its decision back into
    // the record.
    EXPECT_EQ(overrideWord, 1u);
    const std::string t = parse(stream);
    ASSERT_NE(t.find("Slice Header"), std::string::npos) << t;
    EXPECT_EQ(element(t, "first_mb_in_slice"), "0");
    EXPECT_EQ(element(t, "slice_type"), "0");
    EXPECT_EQ(element(t, "frame_num"), "5");
    EXPECT_EQ(element(t, "pic_order_cnt_lsb"), "10");
    EXPECT_EQ(element(t, "num_ref_idx_active_override_flag"), "1");
    EXPECT_EQ(element(t, "num_ref_idx_l0_active_minus1"), "1");
    EXPECT_EQ(element(t, "ref_pic_list_modification_flag_l0"), "1");
    EXPECT_EQ(element(t, "abs_diff_pic_num_minus1"), "2");
    EXPECT_EQ(element(t, "luma_log2_weight_denom"), "5");
    EXPECT_EQ(element(t, "chroma_log2_weight_denom"), "3");
    EXPECT_EQ(element(t, "luma_weight_l0_flag[0]"), "0");
    EXPECT_EQ(element(t, "luma_weight_l0_flag[1]"), "1");
    EXPECT_EQ(element(t, "luma_weight_l0[1]"), "40");
    EXPECT_EQ(element(t, "luma_offset_l0[1]"), "-3");
    EXPECT_EQ(element(t, "adaptive_ref_pic_marking_mode_flag"), "1");
    EXPECT_EQ(element(t, "memory_management_control_operation"), "1");
    EXPECT_EQ(element(t, "cabac_init_idc"), "2");
    EXPECT_EQ(element(t, "slice_qp_delta"), "-4");
    EXPECT_EQ(element(t, "slice_alpha_c0_offset_div2"), "1");
    EXPECT_EQ(element(t, "slice_beta_offset_div2"), "-1");
}

// Records prepared from the frames' decisions (IDR, P, a non-reference B,
// a B, an I, then IDRs at 30 and 60) parse with the fields they were given.
TEST(H264Slice, PreparedRecordsParse) {
    using namespace h264_slice;
    std::vector<uint8_t> stream;
    std::vector<int32_t> frameNums, idrIds, scales;
    fwtest::Framework f;
    f.run([&] {
        parameterRecords();
        // The slice QP is 26 plus this value plus the slice's delta, so a base of 22 makes every
        // expected delta four larger than with a zero initial QP.
        put32(gPps, h264_pps::kInitQp, -4);
        auto* w = new WriteBits(true);
        SPS sps(gSps, w);
        PPS pps(gPps, w);
        const uint32_t spsBytes = sps.seq_parameter_set_rbsp(), ppsBytes = pps.pic_parameter_set_rbsp(&sps);
        stream.assign(gSps + h264_sps::kHeaderData, gSps + h264_sps::kHeaderData + spsBytes);
        stream.insert(stream.end(), gPps + h264_pps::kHeaderData, gPps + h264_pps::kHeaderData + ppsBytes);
        std::memset(gSlice, 0, sizeof gSlice);
        // The parameters also carry state from one call to the next, such as the last frame_num
        // and the last IDR id, so the frames must be prepared in the order listed.
        static sSlicePrepParams c{};
        c.initialQpI = 24;
        c.initialQpP = 27;
        c.initialQpB = 29;
        // Listed in coding order: the P numbered 4 comes before the B pictures 2 and 3 that lie
        // between it and frame 0. Types are 3 for IDR, 1 for P, 2 for B and 0 for I.
        struct Frame {
            uint32_t number, type;
            uint8_t nonRef, refs0, refs1;
            uint32_t r0, r1;
        } frames[] = {{0, 3, 0, 0, 0, 0, 0}, {4, 1, 0, 1, 0, 0, 0},  {2, 2, 1, 1, 1, 0, 4}, {3, 2, 0, 1, 1, 2, 4},
                      {8, 0, 0, 0, 0, 0, 0}, {30, 3, 0, 0, 0, 0, 0}, {60, 3, 0, 0, 0, 0, 0}};
        for (const Frame& fr : frames) {
            c.frameNumber = fr.number;
            c.frameType = fr.type;
            c.nonReference = fr.nonRef;
            c.refPresent[0][0] = fr.refs0;
            c.refPresent[1][0] = fr.refs1;
            c.refFrameId[0][0] = fr.r0;
            c.refFrameId[1][0] = fr.r1;
            ASSERT_EQ(ORVO_H264_PrepareSliceHeader(&c, gSps, gPps, gSlice, 0), 0);
            frameNums.push_back(c.last_frame_num);
            idrIds.push_back(c.last_idr_pic_id);
            int16_t scale;
            std::memcpy(&scale, gSlice + 108, 2);
            scales.push_back(scale);
            // The NAL header takes its values from the prepared record. The parser uses them to
            // decide whether idr_pic_id and the marking syntax follow, so a mismatch would shift
            // every later field.
            int32_t refIdc, unitType;
            std::memcpy(&refIdc, gSlice + kNalRefIdc, 4);
            std::memcpy(&unitType, gSlice + kNalUnitType, 4);
            wrap(w, static_cast<uint32_t>(refIdc), static_cast<uint32_t>(unitType), stream);
        }
        // Three references present, and a P's own QP.
        c.frameType = 1;
        c.frameNumber = 61;
        c.nonReference = 0;
        c.prev_non_reference = 0;
        c.refPresent[0][0] = c.refPresent[0][1] = c.refPresent[0][2] = 1;
        // This P follows the IDR at 60, so it moves frame_num from 0 to 1. Its record is inspected
        // directly and never wrapped, so the stream still holds seven slices.
        ORVO_H264_PrepareSliceHeader(&c, gSps, gPps, gSlice, 0);
        int32_t active = 0, qpDelta = 0;
        std::memcpy(&active, gSlice + kNumRefIdxL0, 4);
        std::memcpy(&qpDelta, gSlice + kQpDelta, 4);
        EXPECT_EQ(active, 2);
        EXPECT_EQ(qpDelta, 27 + 4 - 26);
        c.refPresent[0][1] = c.refPresent[0][2] = 0;
        // The low-resolution stage's preparation never advances frame_num.
        c.frameType = 1;
        c.frameNumber = 61;
        ORVO_H264_PrepareSliceHeader(&c, gSps, gPps, gSlice, 1);
        frameNums.push_back(c.last_frame_num);
        EXPECT_EQ(ORVO_H264_PrepareSliceHeader(nullptr, gSps, gPps, gSlice, 0), 1);
        delete w;
    });
    // P advances, the non-reference B advances, the B after it keeps, I advances.
    EXPECT_EQ(frameNums, (std::vector<int32_t>{0, 1, 2, 2, 3, 0, 0, 1}));  // the last kept at the P's 1
    EXPECT_EQ(idrIds[0], 0);
    // Two IDR pictures in a row must carry different ids, so the id alternates: 0, 1, 0. Indexes
    // 0, 5 and 6 are the IDR frames of the list.
    EXPECT_EQ(idrIds[5], 1);
    EXPECT_EQ(idrIds[6], 0);
    // The scale is the distance to the list-0 reference over the distance between both references,
    // in 256ths: 2 / 4 * 256 = 128.
    EXPECT_EQ(scales[2], 128);  // frame 2 between 0 and 4
    const std::string t = parse(stream);
    std::vector<std::string> nums, ids, types;
    for (size_t at = 0; (at = t.find(" frame_num ", at)) != std::string::npos; ++at)
        nums.push_back(t.substr(t.find(" = ", at) + 3, t.find('\n', at) - t.find(" = ", at) - 3));
    // Only IDR slices code this element, so seven slices give three ids.
    for (size_t at = 0; (at = t.find(" idr_pic_id ", at)) != std::string::npos; ++at)
        ids.push_back(t.substr(t.find(" = ", at) + 3, t.find('\n', at) - t.find(" = ", at) - 3));
    EXPECT_EQ(nums, (std::vector<std::string>{"0", "1", "2", "2", "3", "0", "0"})) << t;
    EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "0"}));
    EXPECT_EQ(element(t, "slice_qp_delta"), "2");  // 24 - (-4) - 26 for the IDR
}

TEST(H264Slice, RecordsThatBreakTheirArraysAreRefused) {
    using namespace h264_slice;
    struct Case {
        const char* what;
        uint32_t at;
        int32_t value;
        bool byte;
    };
    const std::vector<Case> cases = {
        {"seventeen references", kNumRefIdxL0, 16, false},
        {"a modification list without its end", kModL0 + kModBytes, 0, false},
        {"a marking list without its end", kMmco + kMmcoBytes, 1, false},
        {"a slice type past the table", kSliceType, 10, false},
    };
    std::vector<uint32_t> bits;
    fwtest::Framework f;
    f.run([&] {
        parameterRecords();
        for (const Case& c : cases) {
            pSlice();
            // The whole list is filled, since one changed entry would not do for marking: the
            // zeroed entry after it would still read as the end. For these two cases the offset
            // just selects which list to fill.
            if (c.at == kModL0 + kModBytes)
                for (uint32_t i = 0; i < kListEntries; ++i) put32(gSlice, kModL0 + i * kModBytes, 0);
            else if (c.at == kMmco + kMmcoBytes)
                for (uint32_t i = 0; i < kListEntries; ++i) put32(gSlice, kMmco + i * kMmcoBytes, 1);
            else put32(gSlice, c.at, c.value);
            Slice slice(gSlice);
            // A refusal shows as a header of zero bits. pSlice rebuilds a valid record for each
            // case, so a refusal can be put down to the one thing that case broke.
            bits.push_back(slice.generateSliceHeaderInKF(gSps, gPps, 256));
        }
    });
    // Checked before the loop because it indexes both vectors together; a run that ended early
    // would leave fewer results than cases.
    ASSERT_EQ(bits.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(bits[i], 0u) << cases[i].what;
}

}  // namespace
