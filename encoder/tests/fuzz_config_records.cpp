// The encoder's configuration and parameter records under the fuzzing
// engine: a real HEVC client on the flow rig is configured and initialised
// with a 1920x1080 stream (two short-term sets, rate control at 1 Mbit/s
// and 30 frames a second, the parameter sets written by the firmware) over
// which the input writes its fields. An input is a list of (offset u32 LE
// into the initialisation payload, size u8: 1, 2 or else 4, value u32 LE);
// a size with bit 7 set names instead, by the offset, one of the fields the
// target holds to a range (at its own width), so the engine need not hit
// their offsets among 128 KiB of reserved words.
// The rig boots once; each input configures the client afresh and stops it
// after its initialisation, so the next input finds a new controller.
// The initialisation is answered once; one refused reaches no register of
// the encoder (the configuration's resets excepted, which come before); a
// field out of the range its syntax or the encoder allows is refused; the
// parameter sets written stay inside the header buffer the host lent (its
// address and size as the input leaves them). In the suite's replay the
// parameter sets of an accepted input are read back by ffmpeg, which must
// find no error in them.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <iterator>
#include <string>

#include "flow_rig.h"
#include "fuzz_liveness.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace enctest;

constexpr uint32_t kClient = 1, kHeaderBytes = 4096, kGuardBytes = 256;
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kFieldBytes = 9, kMostFields = 64;
constexpr uint64_t kInputBudgetUs = 400000;
constexpr int kMostSettles = 100;  // 200 ms

// The initialisation payload as the host lays it out (offsets from the
// byte after the command header), kept apart from the firmware's own
// reading so that a misread field shows as a mismatch.
namespace rec {
inline constexpr uint32_t kHeaderBufAddr = 11120, kHeaderBufSize = 11124, kPpsIds = 11296, kNumPps = 11332;
inline constexpr uint32_t kHevcVps = 12968, kHevcSps = 84680, kHevcPps = 92580, kHevcRps = 102208;
inline constexpr uint32_t kHevcSpsFwHeader = 7377, kHevcPpsFwHeader = 8592;  // in their records
namespace vps {
inline constexpr uint32_t kBaseInternal = 8, kBaseAvailable = 9, kNesting = 20, kTimingPresent = 66212,
                          kUnitsInTick = 66216, kTimeScale = 66220;
}
namespace sps {
inline constexpr uint32_t kVpsId = 4, kMaxSubLayers = 8, kNesting = 12, kSpsId = 560, kChromaFormat = 564, kWidth = 572,
                          kHeight = 576, kWidthInCtbs = 580, kHeightInCtbs = 584, kBitDepthLuma = 608,
                          kBitDepthChroma = 612, kLog2MaxPocLsb = 616, kMaxDecPicBuffering = 624, kMaxNumReorder = 652,
                          kLog2MinCb = 708, kLog2DiffCb = 712, kLog2MinTb = 716, kLog2DiffTb = 720, kDepthInter = 724,
                          kDepthIntra = 728, kVuiPresent = 7208, kVuiTimingPresent = 7284, kVuiUnitsInTick = 7288,
                          kVuiTimeScale = 7292;
}
namespace pps {
inline constexpr uint32_t kExtraSliceBits = 16, kNumRefIdxL0 = 24, kNumRefIdxL1 = 28, kInitQp = 32, kCuQpDelta = 38,
                          kDiffCuQpDeltaDepth = 40, kCbQpOffset = 44, kCrQpOffset = 76, kTiles = 112,
                          kTileColumns = 116, kTileRows = 120, kUniformSpacing = 124, kColumnWidths = 128,
                          kRowHeights = 1152, kDeblockingControl = 2178, kDeblockingDisabled = 2180, kBetaOffset = 2184,
                          kTcOffset = 2188;
}
namespace rps {
inline constexpr uint32_t kNumShortTerm = 0;
}
}  // namespace rec

// The good stream every input starts from.
void goodStream(uint8_t* vp) {
    using namespace rec;
    orvoPut32(vp, 0, 1920);  // the host's picture
    orvoPut32(vp, 4, 1080);
    orvoPut32(vp, kHevcSps + sps::kWidth, 1920);
    orvoPut32(vp, kHevcSps + sps::kHeight, 1080);
    orvoPut32(vp, kHevcSps + sps::kWidthInCtbs, 60);  // in coding tree blocks of 32
    orvoPut32(vp, kHevcSps + sps::kHeightInCtbs, 34);
    orvoPut32(vp, kHevcSps + sps::kLog2DiffCb, 2);  // coding blocks of 8 to 32
    orvoPut32(vp, kHevcSps + sps::kLog2DiffTb, 3);  // transform blocks of 4 to 32
    orvoPut32(vp, kHevcSps + sps::kDepthInter, 1);
    orvoPut32(vp, kHevcSps + sps::kDepthIntra, 1);
    for (uint32_t i = 0; i < 5; ++i) orvoPut32(vp, 592 + 4 * i, 1u << 20);  // the outputs' sizes
    orvoPut32(vp, kHevcSps + sps::kLog2MaxPocLsb, 4);
    orvoPut32(vp, kHevcRps + rps::kNumShortTerm, 2);
    orvoPut32(vp, kHevcPps + pps::kInitQp, static_cast<uint32_t>(-4));
    orvoPut32(vp, 11376, 1000000);  // bit rate
    orvoPut32(vp, 11400, 30);       // expected frame rate
    vp[kHevcSps + kHevcSpsFwHeader] = 1;
    vp[kHevcPps + kHevcPpsFwHeader] = 1;
    vp[kHevcVps + vps::kBaseInternal] = 1;  // a single-layer stream
    vp[kHevcVps + vps::kBaseAvailable] = 1;
    vp[kHevcVps + vps::kNesting] = 1;  // one temporal layer
    vp[kHevcSps + sps::kNesting] = 1;
    orvoPut32(vp, kNumPps, 1);
    orvoPut32(vp, kHeaderBufAddr, static_cast<uint32_t>(kCodedHeaders));
    orvoPut32(vp, kHeaderBufSize, kHeaderBytes);
}

constexpr uint32_t kQpMod = 11408, kQpModRefresh = 11416, kFlatArea = 11419, kStaticAreas = 11424, kRcFlag = 11404;

// The fields the ranges below hold, and the header buffer's, at their
// widths, each with the flags that make the firmware read it (set with
// it), so one entry reaches a check. Seeds name them by index: new ones
// go at the end.
constexpr uint32_t kV = rec::kHevcVps, kS = rec::kHevcSps, kP = rec::kHevcPps, kNone = ~0u;
struct Named {
    uint32_t at, width, gate = kNone, gate2 = kNone;
};
constexpr Named kNamed[] = {
    {rec::kHeaderBufAddr, 4},
    {rec::kHeaderBufSize, 4},
    {rec::kNumPps, 4},
    {rec::kPpsIds, 4},
    {rec::kPpsIds + 4, 4},
    {0, 4},
    {4, 4},
    {kRcFlag, 4},
    {kQpMod, 1},
    {kQpModRefresh, 1},
    {kFlatArea, 1},
    {kStaticAreas, 4},
    {kV + rec::vps::kTimingPresent, 1},
    {kV + rec::vps::kUnitsInTick, 4, kV + rec::vps::kTimingPresent},
    {kV + rec::vps::kTimeScale, 4, kV + rec::vps::kTimingPresent},
    {kS + rec::sps::kVpsId, 4},
    {kS + rec::sps::kMaxSubLayers, 4},
    {kS + rec::sps::kSpsId, 4},
    {kS + rec::sps::kChromaFormat, 4},
    {kS + rec::sps::kWidth, 4},
    {kS + rec::sps::kHeight, 4},
    {kS + rec::sps::kBitDepthLuma, 4},
    {kS + rec::sps::kBitDepthChroma, 4},
    {kS + rec::sps::kLog2MaxPocLsb, 4},
    {kS + rec::sps::kMaxDecPicBuffering, 4},
    {kS + rec::sps::kMaxNumReorder, 4},
    {kS + rec::sps::kLog2MinCb, 4},
    {kS + rec::sps::kLog2DiffCb, 4},
    {kS + rec::sps::kLog2MinTb, 4},
    {kS + rec::sps::kLog2DiffTb, 4},
    {kS + rec::sps::kDepthInter, 4},
    {kS + rec::sps::kDepthIntra, 4},
    {kS + rec::sps::kVuiPresent, 1},
    {kS + rec::sps::kVuiTimingPresent, 1, kS + rec::sps::kVuiPresent},
    {kS + rec::sps::kVuiUnitsInTick, 4, kS + rec::sps::kVuiPresent, kS + rec::sps::kVuiTimingPresent},
    {kS + rec::sps::kVuiTimeScale, 4, kS + rec::sps::kVuiPresent, kS + rec::sps::kVuiTimingPresent},
    {kS + rec::kHevcSpsFwHeader, 1},
    {kP + rec::pps::kExtraSliceBits, 4},
    {kP + rec::pps::kNumRefIdxL0, 4},
    {kP + rec::pps::kNumRefIdxL1, 4},
    {kP + rec::pps::kInitQp, 4},
    {kP + rec::pps::kCuQpDelta, 1},
    {kP + rec::pps::kDiffCuQpDeltaDepth, 4, kP + rec::pps::kCuQpDelta},
    {kP + rec::pps::kCbQpOffset, 4},
    {kP + rec::pps::kCrQpOffset, 4},
    {kP + rec::pps::kTiles, 1},
    {kP + rec::pps::kTileColumns, 4, kP + rec::pps::kTiles},
    {kP + rec::pps::kTileRows, 4, kP + rec::pps::kTiles},
    {kP + rec::pps::kUniformSpacing, 1, kP + rec::pps::kTiles},
    {kP + rec::pps::kColumnWidths, 4, kP + rec::pps::kTiles},
    {kP + rec::pps::kRowHeights, 4, kP + rec::pps::kTiles},
    {kP + rec::pps::kDeblockingControl, 1},
    {kP + rec::pps::kDeblockingDisabled, 1, kP + rec::pps::kDeblockingControl},
    {kP + rec::pps::kBetaOffset, 4, kP + rec::pps::kDeblockingControl},
    {kP + rec::pps::kTcOffset, 4, kP + rec::pps::kDeblockingControl},
    {kP + rec::kHevcPpsFwHeader, 1},
    {rec::kHevcRps + rec::rps::kNumShortTerm, 4},
};

void applyFields(uint8_t* vp, const uint8_t* data, size_t size) {
    const uint32_t payload = orvo_cmd::kHevcInitBytes - orvo_cmd::kPayload;
    for (size_t at = 0, n = 0; at + kFieldBytes <= size && n < kMostFields; at += kFieldBytes, ++n) {
        uint32_t width = data[at + 4] == 1 ? 1 : data[at + 4] == 2 ? 2 : 4;
        uint32_t offset = orvoGet32(data + at, 0) % (payload - width + 1);
        if (data[at + 4] & 0x80) {
            const Named& f = kNamed[orvoGet32(data + at, 0) % std::size(kNamed)];
            offset = f.at;
            width = f.width;
            for (uint32_t gate : {f.gate, f.gate2})
                if (gate != kNone) vp[gate] = 1;
        }
        const uint32_t value = orvoGet32(data + at + 5, 0);
        for (uint32_t b = 0; b < width; ++b) vp[offset + b] = static_cast<uint8_t>(value >> (8 * b));
    }
}

// The ranges a record's fields must keep: the parameter sets' syntax (an
// 8-bit stream of one sub-layer, as the good stream is) where the firmware
// writes them, and the encoder's own limits on the video parameters. Each
// rule names its field and says whether the payload breaks it.
struct Range {
    const char* field;
    bool (*broken)(const uint8_t* vp);
};

int32_t sps(const uint8_t* vp, uint32_t at) { return static_cast<int32_t>(orvoGet32(vp, rec::kHevcSps + at)); }
int32_t pps(const uint8_t* vp, uint32_t at) { return static_cast<int32_t>(orvoGet32(vp, rec::kHevcPps + at)); }
uint32_t spsU(const uint8_t* vp, uint32_t at) { return orvoGet32(vp, rec::kHevcSps + at); }
uint32_t ppsU(const uint8_t* vp, uint32_t at) { return orvoGet32(vp, rec::kHevcPps + at); }
bool outside(int32_t v, int32_t lo, int32_t hi) { return v < lo || v > hi; }
uint32_t ctbLog2(const uint8_t* vp) { return spsU(vp, rec::sps::kLog2MinCb) + 3 + spsU(vp, rec::sps::kLog2DiffCb); }
uint32_t ctbs(uint32_t samples, uint32_t log2) { return log2 < 32 ? (samples + (1u << log2) - 1) >> log2 : 1; }

constexpr Range kSyntaxRanges[] = {
    {"sps_video_parameter_set_id", [](const uint8_t* vp) { return spsU(vp, rec::sps::kVpsId) > 15; }},
    {"sps_seq_parameter_set_id", [](const uint8_t* vp) { return spsU(vp, rec::sps::kSpsId) > 15; }},
    {"chroma_format_idc", [](const uint8_t* vp) { return spsU(vp, rec::sps::kChromaFormat) > 3; }},
    {"bit_depth_luma_minus8", [](const uint8_t* vp) { return spsU(vp, rec::sps::kBitDepthLuma) > 8; }},
    {"bit_depth_chroma_minus8", [](const uint8_t* vp) { return spsU(vp, rec::sps::kBitDepthChroma) > 8; }},
    {"log2_max_pic_order_cnt_lsb_minus4", [](const uint8_t* vp) { return spsU(vp, rec::sps::kLog2MaxPocLsb) > 12; }},
    {"sps_max_dec_pic_buffering_minus1",
     [](const uint8_t* vp) {
         return spsU(vp, rec::sps::kMaxSubLayers) == 0 && spsU(vp, rec::sps::kMaxDecPicBuffering) > 15;
     }},
    {"sps_max_num_reorder_pics",
     [](const uint8_t* vp) {
         return spsU(vp, rec::sps::kMaxSubLayers) == 0 &&
                spsU(vp, rec::sps::kMaxNumReorder) > spsU(vp, rec::sps::kMaxDecPicBuffering);
     }},
    {"the coding tree block of 16 to 64", [](const uint8_t* vp) { return ctbLog2(vp) < 4 || ctbLog2(vp) > 6; }},
    {"log2_min_luma_transform_block_size_minus2",
     [](const uint8_t* vp) { return spsU(vp, rec::sps::kLog2MinTb) + 2 >= spsU(vp, rec::sps::kLog2MinCb) + 3; }},
    {"log2_diff_max_min_luma_transform_block_size",
     [](const uint8_t* vp) {
         const uint64_t maxTb = uint64_t{spsU(vp, rec::sps::kLog2MinTb)} + 2 + spsU(vp, rec::sps::kLog2DiffTb);
         return maxTb > std::min<uint64_t>(ctbLog2(vp), 5);
     }},
    {"max_transform_hierarchy_depth_inter",
     [](const uint8_t* vp) {
         return uint64_t{spsU(vp, rec::sps::kDepthInter)} + spsU(vp, rec::sps::kLog2MinTb) + 2 > ctbLog2(vp);
     }},
    {"max_transform_hierarchy_depth_intra",
     [](const uint8_t* vp) {
         return uint64_t{spsU(vp, rec::sps::kDepthIntra)} + spsU(vp, rec::sps::kLog2MinTb) + 2 > ctbLog2(vp);
     }},
    {"num_short_term_ref_pic_sets",
     [](const uint8_t* vp) { return orvoGet32(vp, rec::kHevcRps + rec::rps::kNumShortTerm) > 64; }},
    {"pps_pic_parameter_set_id",  // each unit's id is the stream's list's
     [](const uint8_t* vp) {
         const uint32_t count = std::min<uint32_t>(orvoGet32(vp, rec::kNumPps), 9);
         for (uint32_t i = 0; i < count; ++i)
             if (orvoGet32(vp, rec::kPpsIds + 4 * i) > 63) return true;
         return false;
     }},
    {"vui_num_units_in_tick and vui_time_scale",
     [](const uint8_t* vp) {
         return vp[rec::kHevcSps + rec::sps::kVuiPresent] && vp[rec::kHevcSps + rec::sps::kVuiTimingPresent] &&
                (!spsU(vp, rec::sps::kVuiUnitsInTick) || !spsU(vp, rec::sps::kVuiTimeScale));
     }},
    {"vps_num_units_in_tick and vps_time_scale",
     [](const uint8_t* vp) {
         const uint32_t v = rec::kHevcVps;
         return vp[v + rec::vps::kTimingPresent] &&
                (!orvoGet32(vp, v + rec::vps::kUnitsInTick) || !orvoGet32(vp, v + rec::vps::kTimeScale));
     }},
    {"num_extra_slice_header_bits", [](const uint8_t* vp) { return ppsU(vp, rec::pps::kExtraSliceBits) > 7; }},
    {"num_ref_idx_l0_default_active_minus1", [](const uint8_t* vp) { return ppsU(vp, rec::pps::kNumRefIdxL0) > 14; }},
    {"num_ref_idx_l1_default_active_minus1", [](const uint8_t* vp) { return ppsU(vp, rec::pps::kNumRefIdxL1) > 14; }},
    {"init_qp_minus26",
     [](const uint8_t* vp) {
         return outside(pps(vp, rec::pps::kInitQp), -26 - 6 * sps(vp, rec::sps::kBitDepthLuma), 25);
     }},
    {"diff_cu_qp_delta_depth",
     [](const uint8_t* vp) {
         return vp[rec::kHevcPps + rec::pps::kCuQpDelta] &&
                ppsU(vp, rec::pps::kDiffCuQpDeltaDepth) > spsU(vp, rec::sps::kLog2DiffCb);
     }},
    {"pps_cb_qp_offset", [](const uint8_t* vp) { return outside(pps(vp, rec::pps::kCbQpOffset), -12, 12); }},
    {"pps_cr_qp_offset", [](const uint8_t* vp) { return outside(pps(vp, rec::pps::kCrQpOffset), -12, 12); }},
    {"num_tile_columns_minus1",
     [](const uint8_t* vp) {
         return vp[rec::kHevcPps + rec::pps::kTiles] &&
                ppsU(vp, rec::pps::kTileColumns) >= ctbs(spsU(vp, rec::sps::kWidth), ctbLog2(vp));
     }},
    {"num_tile_rows_minus1",
     [](const uint8_t* vp) {
         return vp[rec::kHevcPps + rec::pps::kTiles] &&
                ppsU(vp, rec::pps::kTileRows) >= ctbs(spsU(vp, rec::sps::kHeight), ctbLog2(vp));
     }},
    {"pps_beta_offset_div2",
     [](const uint8_t* vp) {
         return vp[rec::kHevcPps + rec::pps::kDeblockingControl] &&
                !vp[rec::kHevcPps + rec::pps::kDeblockingDisabled] && outside(pps(vp, rec::pps::kBetaOffset), -6, 6);
     }},
    {"pps_tc_offset_div2",
     [](const uint8_t* vp) {
         return vp[rec::kHevcPps + rec::pps::kDeblockingControl] &&
                !vp[rec::kHevcPps + rec::pps::kDeblockingDisabled] && outside(pps(vp, rec::pps::kTcOffset), -6, 6);
     }},
};

constexpr Range kEncoderRanges[] = {
    {"numPps", [](const uint8_t* vp) { return outside(static_cast<int32_t>(orvoGet32(vp, rec::kNumPps)), 1, 8); }},
    {"bFlatAreaLowQpEn",
     [](const uint8_t* vp) {
         return vp[kFlatArea] && (orvoGet32(vp, kRcFlag) != 1 || !vp[kQpMod] || vp[kQpModRefresh]);
     }},
    {"eStaticAreasLowQpSel",
     [](const uint8_t* vp) {
         if (!orvoGet32(vp, kStaticAreas)) return false;
         const uint64_t w = (spsU(vp, rec::sps::kWidth) + 15) / 16, h = (spsU(vp, rec::sps::kHeight) + 15) / 16;
         return !vp[kQpMod] || w > 256 || w * h > 34560;
     }},
};

// The first rule the payload breaks, or null.
const char* brokenRange(const uint8_t* vp) {
    const bool firmwareHeaders = vp[rec::kHevcSps + rec::kHevcSpsFwHeader] && vp[rec::kHevcPps + rec::kHevcPpsFwHeader];
    if (firmwareHeaders)
        for (const Range& r : kSyntaxRanges)
            if (r.broken(vp)) return r.field;
    for (const Range& r : kEncoderRanges)
        if (r.broken(vp)) return r.field;
    return nullptr;
}

#ifdef ENCOVO_FUZZ_FFMPEG
// The replay's read-back: the units written, through ffmpeg's header
// parser; its error lines are the finding.
void readBack(const uint8_t* units, size_t bytes) {
    char path[] = "/tmp/encovo-records-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    const bool written = write(fd, units, bytes) == static_cast<ssize_t>(bytes);
    close(fd);
    std::string errors;
    if (written) {
        // Parameter sets alone give no picture and no size to the output,
        // whose complaints are not the units'.
        const std::string cmd = std::string("ffmpeg -nostdin -hide_banner -v error -f hevc -i ") + path +
                                " -c:v copy -copyinkf -bsf:v trace_headers -f hevc -y /dev/null 2>&1 | grep -v"
                                " -e 'missing picture' -e 'dimensions not set' -e 'Could not write header'"
                                " -e 'Error initializing output stream'";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char line[256];
            while (fgets(line, sizeof line, p))
                if (std::string(line).find_first_not_of(" \t\n") != std::string::npos) errors += line;
            pclose(p);
        }
    }
    unlink(path);
    if (!errors.empty()) ziv_fuzz::fail("ffmpeg reads the parameter sets with errors: " + errors);
}
#endif

// One input: a fresh client, its initialisation, its stop.
void playOne(FlowRig& rig, Flow& f, const uint8_t* data, size_t size, FuzzLiveness& live) {
    live.input(data, size);
    f.host->forget();
    rig.board.regs().clear_log();
    fwtest::gPrinted.clear();
    uint8_t* m = f.command(CORVO_CMD_CONFIG, kClient, kOrvoCodecHevc, orvo_cmd::kConfigBytes);
    m[orvo_cmd::kFastSim] = 1;
    f.post(orvo_cmd::kConfigBytes);
    auto* area = reinterpret_cast<uint8_t*>(kCodedHeaders);
    memset(area, kGuard, kHeaderBytes + kGuardBytes);
    m = f.command(CORVO_CMD_HEVC_INIT, kClient, kOrvoCodecHevc, orvo_cmd::kHevcInitBytes);
    uint8_t* vp = m + orvo_cmd::kPayload;
    goodStream(vp);
    applyFields(vp, data, size);
    const char* broken = brokenRange(vp);
    // What the host lent, as the payload now says.
    const uint64_t lentAt = orvoGet32(vp, rec::kHeaderBufAddr);
    const uint64_t lentEnd = lentAt + orvoGet32(vp, rec::kHeaderBufSize);
    const size_t writesBefore = rig.board.regs().log().size();
    const size_t notesBefore = f.notes().size();
    f.post(orvo_cmd::kHevcInitBytes);
    uint32_t answers = 0, status = 0;
    // The initialisation runs when the dispatcher reaches it; the stop is
    // waited for, so the next input's configuration makes a new client.
    for (int i = 0; i < kMostSettles && !answers; ++i) {
        for (const Note& n : f.notes(notesBefore))
            if (n.id == CORVO_CMD_INIT_DONE) ++answers, status = n.status;
        if (!answers) f.settle();
    }
    const uint32_t stopPlane = f.plane;
    f.simple(CORVO_CMD_STOP, kClient, 24);
    bool stopped = false;
    for (int i = 0; i < kMostSettles && !stopped; ++i) {
        for (const Note& n : f.notes(notesBefore)) stopped |= n.id == CORVO_CMD_STOP_DONE && n.plane == stopPlane;
        if (!stopped) f.settle();
    }
    if (!stopped) return live.lost("the client's stop was never answered");
    if (answers == 0) return live.lost("the initialisation was never answered");
    if (answers != 1) return ziv_fuzz::fail("the initialisation answered " + std::to_string(answers) + " times");
    if (status == NOTIFY_STATUS_OK && broken)
        return ziv_fuzz::fail(std::string("accepted with ") + broken + " out of its range");
    if (status != NOTIFY_STATUS_OK) {
        size_t writes = 0;
        const auto& log = rig.board.regs().log();
        for (size_t i = writesBefore; i < log.size(); ++i) writes += log[i].write;
        if (writes) return ziv_fuzz::fail("a refused initialisation wrote " + std::to_string(writes) + " registers");
    }
    for (uint64_t at = kCodedHeaders; at < kCodedHeaders + kHeaderBytes + kGuardBytes; ++at)
        if ((at < lentAt || at >= lentEnd) && area[at - kCodedHeaders] != kGuard)
            return ziv_fuzz::fail("parameter sets written outside the header buffer the host lent");
#ifdef ENCOVO_FUZZ_FFMPEG
    if (status == NOTIFY_STATUS_OK && lentAt == kCodedHeaders && lentEnd <= kCodedHeaders + kHeaderBytes) {
        size_t used = static_cast<size_t>(lentEnd - lentAt);
        while (used && area[used - 1] == kGuard) --used;
        if (used) readBack(area, used);
    }
#endif
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    FlowRig rig;
    bool ended = false;
    rig.run(
        [&](Flow& f) {
            const uint8_t* data;
            size_t size;
            FuzzLiveness live;
            while (!live.stuck && inputs.next(data, size)) {
                playOne(rig, f, data, size, live);
                live.fresh = false;
            }
            ended = true;
        },
        kInputBudgetUs * (ziv_fuzz::kEngineInputsPerProcess + 1));
    if (rig.r.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + rig.r.f.h.halt_message());
    if (!ended) ziv_fuzz::fail("an input outlasted its simulated time");
}
