// The HEVC pipe's registers as its programming writes them: the pipe's
// control words, the DMA channels (one layout for every channel of a
// kind, at its base), the stages' picture and slice words, the motion
// search's engines, and the values written into them that mean something
// by themselves. Offsets are of the encoder's register window.
#pragma once
#include <stdint.h>

namespace hevc_reg {

// A bit field of a register word.
struct Field {
    const char* name;
    uint32_t shift, width;
    constexpr uint32_t Mask() const { return (width >= 32 ? ~0u : (1u << width) - 1u) << shift; }
    constexpr uint32_t Put(uint32_t v) const { return (v << shift) & Mask(); }
    constexpr uint32_t Get(uint32_t word) const { return (word & Mask()) >> shift; }
};

// A register, or `count` alike ones `stride` bytes apart (At(i)).
struct Reg {
    const char* name;
    uint32_t offset, count = 1, stride = 4;
    constexpr uint32_t At(uint32_t i) const { return offset + stride * i; }
};

// --- The pipe's control block -------------------------------------------
inline constexpr Reg kPictureFormat{"pipe.picture_format", 0x1110000};
namespace picture_format {
inline constexpr Field kEnable{"pipe.picture_format.enable", 0, 1}, kDeepLuma{"pipe.picture_format.deep_luma", 1, 1},
    kDeepChroma{"pipe.picture_format.deep_chroma", 2, 1}, kWidePicture{"pipe.picture_format.wide_picture", 4, 1},
    kHevc{"pipe.picture_format.hevc", 6, 1}, kSliceType{"pipe.picture_format.slice_type", 8, 2},
    kChromaFormat{"pipe.picture_format.chroma_format", 10, 2}, kSearchCode{"pipe.picture_format.search_code", 12, 3};
}
// The picture in 16x16 blocks: 13-bit sizes, 11-bit in the narrow words.
inline constexpr Reg kPictureSize{"pipe.picture_size", 0x1110004},
    kPictureSizeNarrow{"pipe.picture_size_narrow", 0x1110008};
namespace picture_size {
inline constexpr Field kWidthMbs{"pipe.picture_size.width_mbs", 0, 13},
    kHeightMbs{"pipe.picture_size.height_mbs", 16, 13}, kNarrowWidthMbs{"pipe.picture_size_narrow.width_mbs", 0, 11},
    kNarrowHeightMbs{"pipe.picture_size_narrow.height_mbs", 16, 11};
}
inline constexpr Reg kRefDescriptor{"pipe.ref_descriptor", 0x111000C, 4};
inline constexpr Reg kHwVersion{"pipe.hw_version", 0x1110100};
inline constexpr Reg kSearchFirstRow{"pipe.search_first_row", 0x1110108}, kSearchRows{"pipe.search_rows", 0x111010C};
inline constexpr Reg kRunFirstRow{"pipe.run_first_row", 0x1110114}, kRunRowCount{"pipe.run_rows", 0x1110118};
namespace run_rows {
// Rows count 16-line blocks; a run covers whole 32-line rows.
inline constexpr Field kFirst{"pipe.run_first_row.first", 0, 12}, kSearchFirst{"pipe.search_first_row.first", 0, 10},
    kRows{"pipe.run_rows.rows", 0, 13}, kNarrowRows{"pipe.search_rows.rows", 0, 11};
inline constexpr uint32_t kWholeCtuRows = 0x1FFE, kNarrowWholeCtuRows = 0x7FE;
}  // namespace run_rows
inline constexpr Reg kPipeKick{"pipe.kick", 0x111011C}, kContextWord{"pipe.context_word", 0x1110120};
namespace context_word {
inline constexpr Field kGo{"pipe.context_word.go", 0, 1}, kSecond{"pipe.context_word.second", 1, 1},
    kContext{"pipe.context_word.context", 2, 1}, kStageRun{"pipe.context_word.stage_run", 3, 1};
}
namespace pipe_kick {
inline constexpr Field kGo{"pipe.kick.go", 0, 1}, kContext{"pipe.kick.context", 1, 1};
}
inline constexpr Reg kFastSimContext{"pipe.fast_sim_context", 0x1110128};
inline constexpr Field kFastSimContextBit{"pipe.fast_sim_context.context", 1, 1};
inline constexpr Reg kRefSlotsKey{"pipe.ref_slots_key", 0x1110134};
inline constexpr uint32_t kRefSlotsKeyHevc = 0xCEDD3FCE;
inline constexpr Reg kPipeOptions{"pipe.options", 0x1110138};
namespace pipe_options {
inline constexpr Field kReconstruct{"pipe.options.reconstruct", 1, 1}, kHevcDone{"pipe.options.hevc_done", 5, 1};
}
inline constexpr Reg kPipeReset{"pipe.reset", 0x1110150};

// --- The DMA channels ---------------------------------------------------
// Control words: bit 31 on, the rest the channel's burst and format.
inline constexpr uint32_t kChannelEnable = 0x80030001, kChannelOn = 0x80000001;

// A picture channel (the source and the search's source): words from its base.
namespace picture_channel {
inline constexpr uint32_t kControl = 0x00, kFifoPlace = 0x04, kFifoDepth = 0x08, kFormat = 0x0C, kAddress = 0x10,
                          kStride = 0x14, kPackedFormat = 0x18, kUnpackedAddress = 0x1C, kStart = 0x20,
                          kPackedWord0 = 0x24, kPackedWord1 = 0x28, kLowResOption = 0x50;
// The search source's picture size of a packed source.
inline constexpr uint32_t kPackedWidth = kPackedWord0, kPackedHeight = kPackedWord1;
inline constexpr Field kStartX{"channel.start.x", 0, 16}, kStartY{"channel.start.y", 16, 16},
    kPackedLine{"channel.packed_word.line", 0, 17}, kFormatPacked{"channel.format.packed", 16, 1},
    kFormatPixel{"channel.format.pixel", 8, 8}, kFormatAltSource{"channel.format.alt_source", 17, 8},
    kControlPacked{"channel.control.packed", 1, 1}, kControlChroma{"channel.control.chroma", 0, 1};
inline constexpr Field kLowResLuma{"channel.low_res_option.luma", 0, 2};
inline constexpr uint32_t kLumaControl = 0x80034005, kChromaControl = 0x80034004;
}  // namespace picture_channel
// The format word of a reference or packed channel (and its chroma flag).
inline constexpr uint32_t kLumaFormatWord = 0x72005, kChromaFormatWord = 0x72004;

// A reference picture channel (luma or chroma of a slot).
namespace ref_channel {
inline constexpr uint32_t kControl = 0x00, kAddressMsb = 0x04, kPitch = 0x08, kFormat = 0x0C, kAddressLsb = 0x10;
inline constexpr uint32_t kLumaControlBits = 0x4037F00, kChromaControlBits = 0x37F00, kChromaControlP = 0x80037F04;
inline constexpr uint32_t kLowResControlBits = 0x4030000;
}  // namespace ref_channel

// A buffer channel (everything else): address and size from its base,
// and two words a context (+4 for context 1).
namespace buffer_channel {
inline constexpr uint32_t kControl = 0x00, kFifoPlace = 0x04, kFifoDepth = 0x08, kAddress = 0x0C, kSize = 0x10,
                          kContextWordA = 0x14, kUnit = 0x18, kContextWordB = 0x1C, kWord20 = 0x20, kResume = 0x24,
                          kPosition = 0x28;
// The neighbour channels' restart: a row's bytes and where the run starts.
inline constexpr uint32_t kRowBytes = 0x14, kRowOffset = 0x18;
inline constexpr uint32_t kIdleSize = 0x40;  // what a channel off is given
}  // namespace buffer_channel
inline constexpr uint32_t kChannelStep = 0x40;        // between alike channels
inline constexpr uint32_t kResultChannelStep = 0x80;  // between a slot's result pairs

// Reading channels.
inline constexpr Reg kSourceLuma{"channel.source_luma", 0x1120000}, kSourceChroma{"channel.source_chroma", 0x1120080},
    kSearchSource{"channel.search_source", 0x1120100}, kRefLuma{"channel.ref_luma", 0x1120180, 4, kChannelStep},
    kRefChroma{"channel.ref_chroma", 0x11203C0, 4, kChannelStep},
    kRefLowRes{"channel.ref_low_res", 0x11205C0, 4, kChannelStep},
    kResultIn{"channel.result_in", 0x11206C0, 8, kChannelStep},
    kEntropyIn{"channel.entropy_in", 0x11209C0, 2, kChannelStep}, kColoIn{"channel.colo_in", 0x1120A40},
    kNbrInfoIn{"channel.nbr_info_in", 0x1120A80}, kNbrPixelsIn{"channel.nbr_pixels_in", 0x1120AC0},
    kOverride{"channel.override", 0x1120B00};
// Writing channels.
inline constexpr Reg kLowResCopy{"channel.low_res_copy", 0x1130000},
    kResultOut{"channel.result_out", 0x1130040, 8, kChannelStep}, kReconLuma{"channel.recon_luma", 0x1130240},
    kReconChroma{"channel.recon_chroma", 0x1130300}, kColoOut{"channel.colo_out", 0x1130380},
    kEntropyOut{"channel.entropy_out", 0x11304C0, 2, kChannelStep}, kNbrInfoOut{"channel.nbr_info_out", 0x1130600},
    kNbrPixelsOut{"channel.nbr_pixels_out", 0x1130640}, kStats{"channel.stats", 0x1130700};

// The reconstruction channels: their own word layout.
namespace recon_channel {
inline constexpr uint32_t kControl = 0x00, kFifoPlace = 0x04, kFifoDepth = 0x08, kAddressMsb = 0x0C, kPitch = 0x10,
                          kFormat = 0x14, kFifoSpill = 0x18, kAddressLsb = 0x1C;
inline constexpr uint32_t kLumaControl = 0x80030061, kChromaControl = 0x80030060, kLumaOff = 0x30060, kChromaOff = 0x60,
                          kFormatBase = 0x70001;
inline constexpr Field kFormatLowRes{"recon.format.low_res", 2, 8}, kControlOn{"recon.control.on", 0, 1};
}  // namespace recon_channel

// --- The stages ---------------------------------------------------------
inline constexpr uint32_t kEngineStep = 0x10000;  // the second motion-search engine's blocks
// Motion search (the first engine; the second at +kEngineStep).
inline constexpr Reg kMeEngineGo{"me.engine_go", 0x11E0100, 3, 0x4000}, kMePictureSize{"me.picture_size", 0x11E0004},
    kMePictureSizeInPipe{"me.picture_size_in_pipe", 0x11E0008}, kMeRefDescriptor{"me.ref_descriptor", 0x11E000C, 4},
    kMeRefWord{"me.ref_word", 0x11E4118, 4}, kMeFirstRow{"me.first_row", 0x11E0108}, kMeRows{"me.rows", 0x11E010C};
inline constexpr Reg kMeEngineArm[] = {
    {"me.engine_arm.0", 0x11E0104}, {"me.engine_arm.1", 0x11E4110}, {"me.engine_arm.2", 0x11E8110}};
inline constexpr uint32_t kMeEngineArmed = 1, kMeEngineRun = 3;
// Low-resolution search and source stage.
inline constexpr Reg kLowResGo{"low_res.go", 0x1150100}, kLowResFirstRow{"low_res.first_row", 0x1150104},
    kLowResRows{"low_res.rows", 0x1150108}, kLowResPictureSize{"low_res.picture_size", 0x115010C},
    kLowResRefSlot{"low_res.ref_slot", 0x1150114, 4}, kLowResWeight{"low_res.weight", 0x1150124, 4},
    kLowResReset{"low_res.reset", 0x1150174};
inline constexpr uint32_t kLowResGoRun = 3, kLowResRefOn = 0xC0000000;
// Intra and merge stage.
inline constexpr Reg kIntraFirstRow{"intra.first_row", 0x1190108}, kIntraRows{"intra.rows", 0x119010C},
    kIntraGo{"intra.go", 0x1190100}, kIntraColoOn{"intra.colo_on", 0x119025C}, kIntraQpRefs{"intra.qp_refs", 0x1190268},
    kIntraClear{"intra.clear", 0x119026C}, kIntraLowResOption{"intra.low_res_option", 0x11902A0},
    kMeLambdaTable{"intra.me_lambda", 0x11902B4, 64}, kIntraInverseWeight{"intra.inverse_weight", 0x11905D4, 4, 0x100},
    kIntraLambdaSwitch{"intra.lambda_switch", 0x11905E4, 4, 0x100};
inline constexpr uint32_t kIntraGoRun = 3;
namespace intra_qp_refs {
inline constexpr Field kL0{"intra.qp_refs.l0", 4, 4}, kL1{"intra.qp_refs.l1", 8, 4}, kQp{"intra.qp_refs.qp", 20, 6};
}
// The picture page and the slice words.
inline constexpr Reg kPicturePage{"page.word", 0x1310000, 128};
// Its words: those the context's image keeps (mode to PPS, the slice
// word, the tail) and those written only.
inline constexpr uint32_t kPageWordMode = 0, kPageWordSize = 1, kPageWordBitDepth = 2, kPageWordSps = 3,
                          kPageWordPps = 4, kPageWordChromaQpList = 5, kPageChromaQpListWords = 6, kPageWordSlice = 11,
                          kPageWordRefs = 12, kPageWordWeights = 13, kPageWordQp = 14, kPageWordRefDescriptor = 15,
                          kPageWordTail = 19, kPageTailWords = 35, kPageWordSlotWeights = 54;
namespace page_mode {
inline constexpr Field kColoUsed{"page.mode.colo_used", 1, 1}, kIdrPeriod{"page.mode.idr_period", 2, 1},
    kOn{"page.mode.on", 4, 1}, kSearchCode{"page.mode.search_code", 12, 3};
}
namespace page_bit_depth {
inline constexpr Field kLuma{"page.bit_depth.luma", 0, 4}, kChroma{"page.bit_depth.chroma", 4, 4};
}
namespace page_chroma_qp {
inline constexpr Field kCb{"page.chroma_qp.cb", 0, 5}, kCr{"page.chroma_qp.cr", 8, 5};
}
namespace page_slice {
inline constexpr Field kDependent{"page.slice_header.dependent", 0, 1},
    kSliceType{"page.slice_header.slice_type", 1, 2}, kTemporalMvp{"page.slice_header.temporal_mvp", 3, 1},
    kSaoLuma{"page.slice_header.sao_luma", 4, 1}, kSaoChroma{"page.slice_header.sao_chroma", 5, 1},
    kMvdL1Zero{"page.slice_header.mvd_l1_zero", 6, 1}, kSignHiding{"page.slice_header.sign_hiding", 7, 1},
    kCabacInit{"page.slice_header.cabac_init", 8, 1}, kColocatedFromL0{"page.slice_header.collocated_from_l0", 9, 1},
    kFiveMinusMaxMerge{"page.slice_header.five_minus_max_merge", 10, 3},
    kCuChromaQpOffset{"page.slice_header.cu_chroma_qp_offset", 13, 1};
}
namespace page_refs {
inline constexpr Field kL0{"page.refs.l0", 0, 4}, kL1{"page.refs.l1", 4, 4},
    kColocatedRef{"page.refs.colocated", 16, 4};
}
namespace page_qp {
inline constexpr Field kQp{"page.qp.qp", 0, 6};
}
namespace page_weights {
inline constexpr Field kWeighted{"page.weights.weighted", 0, 1}, kBipred{"page.weights.bipred", 1, 1},
    kLumaDenom{"page.weights.luma_denom", 8, 3}, kChromaDenomDelta{"page.weights.chroma_denom_delta", 12, 4};
}
// A slot's three weight words (luma, Cb, Cr): weight and offset.
namespace slot_weight {
inline constexpr uint32_t kLuma = 0, kCb = 1, kCr = 2, kWords = 3;
inline constexpr Field kWeight{"page.slot_weights.weight", 0, 8}, kOffset{"page.slot_weights.offset", 16, 10};
}  // namespace slot_weight
// A reference descriptor: on, list, index within it.
namespace ref_descriptor {
inline constexpr Field kList{"ref_descriptor.list", 0, 1}, kIndex{"ref_descriptor.index", 16, 4},
    kTaken{"ref_descriptor.taken", 30, 2}, kGlobalX{"ref_descriptor.global_x", 20, 5},
    kGlobalY{"ref_descriptor.global_y", 25, 4};
inline constexpr uint32_t kOn = 0x80000000u, kKeptLowRes = 0x1FF00000u, kKeptOnRetake = 0x3FF0FFFE;
}  // namespace ref_descriptor
// The reconstruction stage's reference descriptors (a stage run of its own):
// list 0's by slot, list 1's in the second word.
inline constexpr Reg kRcrRefDescriptor{"rcr.ref_descriptor", 0x133003C, 4};
inline constexpr Reg kRcrInverseScale{"rcr.inverse_scale", 0x1330208, 4};
inline constexpr Reg kRcrFastSimA{"rcr.fast_sim_a", 0x133054C}, kRcrFastSimB{"rcr.fast_sim_b", 0x1330550};
inline constexpr Reg kRcrLambdaOn{"rcr.lambda_on", 0x1330948}, kMdLambdaSse{"rcr.md_lambda_sse", 0x133095C, 64},
    kMdLambdaSad{"rcr.md_lambda_sad", 0x1330A5C, 64};
inline constexpr uint32_t kLambdaQps = 64;
inline constexpr Field kMdLambdaSseValue{"rcr.md_lambda_sse.value", 0, 20},
    kMeLambdaValue{"intra.me_lambda.value", 0, 14};
inline constexpr Reg kOverrideFastSim{"stage.override_fast_sim", 0x1170284};
inline constexpr uint32_t kOverrideFastSimOff = 2;
inline constexpr Reg kEntropyGo{"entropy.go", 0x1350200};
inline constexpr uint32_t kEntropyGoRun = 3;
// The micro-CPUs' fast-simulation starts.
inline constexpr Reg kMcpuFastStart[] = {{"mcpu.mb_input_start", 0x1410008}, {"mcpu.motion_est_start", 0x1430008},
                                         {"mcpu.md5_start", 0x14F0008},      {"mcpu.rcr5_start", 0x1510008},
                                         {"mcpu.bef5_start", 0x1530008},     {"mcpu.seb5_start", 0x1550008}};

// --- FIFO placements: the start of a channel's FIFO and its depth -------
constexpr uint32_t FifoWord(uint32_t start, uint32_t entries) { return start << 16 | entries; }
struct ChannelFifo {
    uint32_t channel, place, depth, spill;
};
inline constexpr ChannelFifo kChannelFifos[] = {
    {kSourceLuma.offset, 0xC0, 0xC0, 0},
    {kSourceChroma.offset, 0xC00140, 0xC000C0, 0},
    {kColoIn.offset, 0x3A00010, 0x2B40003, 0},
    {kNbrInfoIn.offset, 0x3B00010, 0x2B70006, 0},
    {kNbrPixelsIn.offset, 0x3C00010, 0x2BD0008, 0},
    {kOverride.offset, 0x3D00010, 0x2C50003, 0},
    {kLowResCopy.offset, 8, 0x2D00006, 0},
    {kColoOut.offset, 0xE80008, 0x2F60003, 0},
    {kNbrInfoOut.offset, 0x1800008, 0x31D0006, 0},
    {kNbrPixelsOut.offset, 0x1880010, 0x3230008, 0},
    {kStats.offset, 0x1A80008, 0x3330003, 0},
};
inline constexpr ChannelFifo kReconFifos[] = {{kReconLuma.offset, 0x1000000, 0x480030, 0x780008},
                                              {kReconChroma.offset, 0x1000000, 0x800060, 0xE00008}};
inline constexpr ChannelFifo kEntropyFifos[] = {{kEntropyOut.At(0), 0x1300010, 0x3090004, 0},
                                                {kEntropyOut.At(1), 0x1400010, 0x30D0004, 0}};
inline constexpr ChannelFifo kSearchSourceFifo{kSearchSource.offset, 0x20000C0, 0x18000C0, 0};
// The result channels' FIFOs follow one another from these starts.
inline constexpr uint32_t kResultInFifo = 0x2C0, kResultInQueue = 0x27C, kResultOutQueue = 0x2D6;
inline constexpr uint32_t kLowResRefFifo[4] = {0x240000F, 0x24F000F, 0x25E000F, 0x26D000F};

// --- By name: each word a reading of this map may name ------------------
struct NamedWord {
    const char* name;
    uint32_t offset;
};
inline constexpr NamedWord kNamedWords[] = {
    {kPictureFormat.name, kPictureFormat.offset},
    {kPictureSize.name, kPictureSize.offset},
    {kRunFirstRow.name, kRunFirstRow.offset},
    {kRunRowCount.name, kRunRowCount.offset},
    {"channel.source_luma.address", kSourceLuma.offset + picture_channel::kAddress},
    {"channel.source_luma.stride", kSourceLuma.offset + picture_channel::kStride},
    {"channel.source_luma.start", kSourceLuma.offset + picture_channel::kStart},
    {"channel.source_luma.format", kSourceLuma.offset + picture_channel::kFormat},
    {"channel.source_chroma.address", kSourceChroma.offset + picture_channel::kAddress},
    {"channel.source_chroma.stride", kSourceChroma.offset + picture_channel::kStride},
    {"channel.source_chroma.start", kSourceChroma.offset + picture_channel::kStart},
    {"channel.search_source.address", kSearchSource.offset + picture_channel::kAddress},
    {"channel.search_source.stride", kSearchSource.offset + picture_channel::kStride},
    {"channel.search_source.start", kSearchSource.offset + picture_channel::kStart},
    {kLowResPictureSize.name, kLowResPictureSize.offset},
    {"channel.ref_luma.control", kRefLuma.offset + ref_channel::kControl},
    {"channel.ref_luma.address_msb", kRefLuma.offset + ref_channel::kAddressMsb},
    {"channel.recon_luma.control", kReconLuma.offset + recon_channel::kControl},
    {"channel.recon_luma.address_msb", kReconLuma.offset + recon_channel::kAddressMsb},
    {"channel.recon_luma.pitch", kReconLuma.offset + recon_channel::kPitch},
    {"channel.recon_chroma.address_msb", kReconChroma.offset + recon_channel::kAddressMsb},
    {"channel.recon_chroma.pitch", kReconChroma.offset + recon_channel::kPitch},
    {"channel.entropy_out.0.address", kEntropyOut.At(0) + buffer_channel::kAddress},
    {"channel.entropy_out.0.size", kEntropyOut.At(0) + buffer_channel::kSize},
    {"channel.entropy_out.1.address", kEntropyOut.At(1) + buffer_channel::kAddress},
    {"channel.entropy_out.1.size", kEntropyOut.At(1) + buffer_channel::kSize},
    {"page.slice_header", kPicturePage.At(kPageWordSlice)},
    {"page.qp", kPicturePage.At(kPageWordQp)},
};
inline constexpr Field kNamedFields[] = {
    picture_format::kChromaFormat,
    picture_format::kDeepLuma,
    picture_format::kDeepChroma,
    picture_size::kWidthMbs,
    picture_size::kHeightMbs,
    run_rows::kFirst,
    run_rows::kRows,
    picture_channel::kStartX,
    picture_channel::kStartY,
    picture_channel::kFormatPixel,
    recon_channel::kControlOn,
    page_slice::kSliceType,
    page_slice::kCabacInit,
    page_qp::kQp,
};

}  // namespace hevc_reg
