// The initialisation dump, table-driven: each record is a list of fields
// (offset, width, signedness, element count); arrays print one line per
// element with its index.
#include "encoder/codec/debug_init.h"

#include <string.h>

#include "encoder/hevc/hevc_pipe_start.h"
#include "framework/log/logger.h"

namespace {

struct sDumpField {
    const char* name;
    uint32_t offset;
    uint8_t bytes;
    bool isSigned;
    uint16_t count;
};

constexpr sDumpField U8(const char* n, uint32_t o, uint16_t c = 1) { return {n, o, 1, false, c}; }
constexpr sDumpField U16(const char* n, uint32_t o) { return {n, o, 2, false, 1}; }
constexpr sDumpField U32(const char* n, uint32_t o, uint16_t c = 1) { return {n, o, 4, false, c}; }
constexpr sDumpField S32(const char* n, uint32_t o, uint16_t c = 1) { return {n, o, 4, true, c}; }

int value(const uint8_t* record, const sDumpField& f, uint32_t i) {
    const uint8_t* p = record + f.offset + i * f.bytes;
    if (f.bytes == 1) return *p;
    if (f.bytes == 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

template <int N>
void dump(const char* prefix, const char* separator, const uint8_t* record, const sDumpField (&fields)[N]) {
    for (const sDumpField& f : fields) {
        if (f.count == 1) {
            CLogger::Print("%s%s%s %d\n", prefix, f.name, separator, value(record, f, 0));
            continue;
        }
        for (uint32_t i = 0; i < f.count; ++i)
            CLogger::Print("%s%s[%u]%s %d\n", prefix, f.name, i, separator, value(record, f, i));
    }
}

// The video parameters in their dump order.
constexpr sDumpField kInitParams[] = {
    U32("ui32Width", 0),
    U32("ui32Height", 4),
    U32("EnableSelStatsFlags", 8),
    U8("bEnableFwOverride", 12),
    U8("bEnableMBInputCtrl", 13),
    U8("bEnableContextSwitchInTheMiddleOfAFrame", 14),
    U8("bDisableBinCountsInNALunitCheck", 15),
    U32("MaxMvsPer2Mb", 16),
    U32("MaxSubMbRectSize", 20),
    U32("BFrames", 24),
    U32("LowDelay", 32),
    U32("verbose", 11128),
    U8("bDisableIntra4x4", 11132),
    U8("bDisableIntra8x8", 11133),
    U8("bDisableIntra16x16", 11134),
    U8("bRestrictInter4x4", 11135),
    U16("search_range", 11136),
    U8("disable_skip_mode", 11138),
    U8("disable_intra_mode", 11139),
    U8("enable_IPCM_in_IntraSlice", 11140),
    U8("bSkipThrdEn", 11142),
    U8("no_bipred", 11143),
    U8("pix_pck", 11144),
    U32("mode_8x8_transform", 11148),
    U16("skip_mode", 11152),
    U16("qcoeff_cancel", 11156),
    U32("numFPCPUCand", 11164),
    U32("visible_offx", 11168),
    U32("visible_offy", 11172),
    U32("visible_width", 11176),
    U32("visible_height", 11180),
    U32("sao_enb_config", 11184),
    U32("sao_rdd_off_offset_luma", 11188),
    U32("sao_rdd_off_offset_chroma", 11192),
    U32("sao_eo_bo_offset_config", 11196),
    U32("input_bitdepth", 11200),
    U32("ltr_refidx", 11204),
    U32("long_term_ref", 11208),
    U32("max_num_ref_frames", 11212),
    U32("ui32Bitrate", 11376),
    U32("ui32IdrPeriod", 11380),
    U8("bAllowFrameReordering", 11388),
    U32("TotalNumberOfFrames", 11392),
    U32("ui32AverageNonDroppableFrameRate", 11396),
    U32("ui32ExpectedFrameRate", 11400),
    U32("ui32RCFlag", 11404),
    U8("bEnableQPMod", 11408),
    U8("bEnableQPModChroma", 11409),
    U8("bEnableLamdaMod", 11410),
    U8("bEnableQPModRefresh", 11416),
    U8("bUseCAVLCBits", 11417),
    U8("bUseFrameDrop", 11418),
    U32("eStaticAreasLowQpSel", 11424),
    U32("RealTimeClient", 11428),
    U32("SoftMinQP", 11432),
    U32("ME_FullPelLambda", 11448),
    U32("ME_SubPelLambda", 11452),
    U32("ME_LowResLambda", 11456),
    U32("MD_InterLambda", 11460),
    U32("MD_IntraLambda", 11464),
    U32("MD_IntraOffset", 11468),
    U32("usageMode", 11472),
    U32("ui32InitialQpI", 11476),
    U32("ui32InitialQpP", 11480),
    U32("ui32InitialQpB", 11484),
};

constexpr sDumpField kHevcSps[] = {
    U32("sps_video_parameter_set_id", 4),
    U32("sps_max_sub_layers_minus1", 8),
    U8("sps_temporal_id_nesting_flag", 12),
    U32("sps_seq_parameter_set_id", 560),
    U32("chroma_format_idc", 564),
    U32("separate_colour_plane_flag", 568),
    U32("pic_width_in_luma_samples", 572),
    U32("pic_height_in_luma_samples", 576),
    U32("picWidthInCtbsY", 580),
    U32("picHeightInCtbsY", 584),
    U8("ConfWindowParams.conformance_window_flag", 588),
    U32("ConfWindowParams.conf_win_left_offset", 592),
    U32("ConfWindowParams.conf_win_right_offset", 596),
    U32("ConfWindowParams.conf_win_top_offset", 600),
    U32("ConfWindowParams.conf_win_bottom_offset", 604),
    U32("bit_depth_luma_minus8", 608),
    U32("bit_depth_chroma_minus8", 612),
    U32("log2_max_pic_order_cnt_lsb_minus4", 616),
    U8("sps_sub_layer_ordering_info_present_flag", 620),
    U32("sps_max_dec_pic_buffering_minus1", 624, 7),
    U32("sps_max_num_reorder_pics", 652, 7),
    U32("sps_max_latency_increase_plus1", 680, 7),
    U32("log2_min_luma_coding_block_size_minus3", 708),
    U32("log2_diff_max_min_luma_coding_block_size", 712),
    U32("log2_min_transform_block_size_minus2", 716),
    U32("log2_diff_max_min_transform_block_size", 720),
    U32("max_transform_hierarchy_depth_inter", 724),
    U32("max_transform_hierarchy_depth_intra", 728),
    U8("scaling_list_enabled_flag", 732),
    U8("sps_scaling_list_data_present_flag", 733),
    U8("amp_enabled_flag", 7048),
    U8("sample_adaptive_offset_enabled_flag", 7049),
    U8("pcm_enabled_flag", 7050),
    U32("pcm_sample_bit_depth_luma_minus1", 7052),
    U32("pcm_sample_bit_depth_chroma_minus1", 7056),
    U32("log2_min_pcm_luma_coding_block_size_minus3", 7060),
    U32("log2_diff_max_min_pcm_luma_coding_block_size", 7064),
    U8("pcm_loop_filter_disabled_flag", 7068),
    U8("long_term_ref_pics_present_flag", 7069),
    U32("num_long_term_ref_pics_sps", 7072),
    U32("lt_ref_pic_poc_lsb_sps", 7076, 16),
    U8("used_by_curr_pic_lt_sps_flag", 7140, 16),
    U8("sps_temporal_mvp_enabled_flag", 7204),
    U8("strong_intra_smoothing_enabled_flag", 7205),
    U8("vui_parameters_present_flag", 7208),
    U8("sps_extension_flag", 7376),
    U8("bFWCreatesHeader", 7377),
    U32("header_len", 7380),
};

constexpr sDumpField kHevcVui[] = {
    U8("aspect_ratio_info_present_flag", 7209),
    U32("aspect_ratio_idc", 7212),
    U32("sar_width", 7216),
    U32("sar_height", 7220),
    U8("overscan_info_present_flag", 7224),
    U8("video_signal_type_present_flag", 7225),
    U32("video_format", 7228),
    U32("video_full_range_flag", 7232),
    U8("colour_description_present_flag", 7236),
    U32("colour_primaries", 7240),
    U32("transfer_characteristics", 7244),
    U32("matrix_coeffs", 7248),
    U8("chroma_loc_info_present_flag", 7252),
    U32("chroma_sample_loc_type_top_field", 7256),
    U32("chroma_sample_loc_type_bottom_field", 7260),
    U8("neutral_chroma_indication_flag", 7264),
    U8("field_seq_flag", 7265),
    U8("frame_field_info_present_flag", 7266),
    U8("default_display_window_flag", 7267),
    U32("default_display_window.def_disp_win_left_offset", 7268),
    U32("default_display_window.def_disp_win_right_offset", 7272),
    U32("default_display_window.def_disp_win_top_offset", 7276),
    U32("default_display_window.def_disp_win_bottom_offset", 7280),
    U8("vui_timing_info_present_flag", 7284),
    U32("vui_num_units_in_tick", 7288),
    U32("vui_time_scale", 7292),
    U8("vui_poc_proportional_to_timing_flag", 7296),
    U32("vui_num_ticks_poc_diff_one_minus1", 7300),
    U8("vui_hrd_parameters_present_flag", 7304),
    U8("nal_hrd_parameters_present_flag", 7305),
    U8("vcl_hrd_parameters_present_flag", 7306),
    U8("sub_pic_hrd_params_present_flag", 7307),
    U8("fixed_pic_rate_general_flag", 7308),
    U32("bit_rate_scale", 7312),
    U32("cpb_size_scale", 7316),
    U32("initial_cpb_removal_delay_length_minus1", 7320),
    U32("au_cpb_removal_delay_length_minus1", 7324),
    U32("dpb_output_delay_length_minus1", 7328),
    U32("elemental_duration_in_tc_minus1", 7332),
    U32("cpb_cnt_minus1", 7336),
    U32("bit_rate_value_minus1", 7340),
    U32("cpb_size_value_minus1", 7344),
    U8("cbr_flag", 7348),
    U8("bitstream_restriction_flag", 7349),
    U8("tiles_fixed_structure_flag", 7350),
    U8("motion_vectors_over_pic_boundaries_flag", 7351),
    U8("restricted_ref_pic_lists_flag", 7352),
    U32("min_spatial_segmentation_idc", 7356),
    U32("max_bytes_per_pic_denom", 7360),
    U32("max_bits_per_min_cu_denom", 7364),
    U32("log2_max_mv_length_horizontal", 7368),
    U32("log2_max_mv_length_vertical", 7372),
};

constexpr sDumpField kHevcPps[] = {
    U32("pps_pic_parameter_set_id", 4),
    U32("pps_seq_parameter_set_id", 8),
    U8("dependent_slice_segments_enabled_flag", 12),
    U8("output_flag_present_flag", 13),
    U32("num_extra_slice_header_bits", 16),
    U8("sign_data_hiding_enabled_flag", 20),
    U8("cabac_init_present_flag", 21),
    U32("num_ref_idx_l0_default_active_minus1", 24),
    U32("num_ref_idx_l1_default_active_minus1", 28),
    S32("init_qp_minus26", 32),
    U8("constrained_intra_pred_flag", 36),
    U8("transform_skip_enabled_flag", 37),
    U8("cu_qp_delta_enabled_flag", 38),
    U32("diff_cu_qp_delta_depth", 40),
    S32("pps_cb_qp_offset", 44, 8),
    S32("pps_cr_qp_offset", 76, 8),
    U8("pps_slice_chroma_qp_offsets_present_flag", 108),
    U8("weighted_pred_flag", 109),
    U8("weighted_bipred_flag", 110),
    U8("transquant_bypass_enabled_flag", 111),
    U8("tiles_enabled_flag", 112),
    U8("entropy_coding_sync_enabled_flag", 113),
    U32("num_tile_columns_minus1", 116),
    U32("num_tile_rows_minus1", 120),
    U8("uniform_spacing_flag", 124),
    U8("loop_filter_across_tiles_enabled_flag", 2176),
    U8("pps_loop_filter_across_slices_enabled_flag", 2177),
    U8("deblocking_filter_control_present_flag", 2178),
    U8("deblocking_filter_override_enabled_flag", 2179),
    U8("pps_deblocking_filter_disabled_flag", 2180),
    S32("pps_beta_offset_div2", 2184),
    S32("pps_tc_offset_div2", 2188),
    U8("pps_scaling_list_data_present_flag", 2192),
    U8("lists_modification_present_flag", 8508),
    U8("log2_parallel_merge_level_minus2", 8509),
    U8("slice_segment_header_extension_present_flag", 8510),
    U8("pps_extension_flag", 8511),
    U8("pps_range_extension_flag", 8512),
    U8("pps_multilayer_extension_flag", 8513),
    U32("pps_extension_6bits", 8516),
    U32("log2_max_transform_skip_block_size_minus2", 8520),
    U8("bFWCreatesHeader", 8592),
    U32("header_len", 8596),
};

constexpr sDumpField kAvcSps[] = {
    U32("profile_idc", 4),
    U32("constraint_set0_flag", 8),
    U32("constraint_set1_flag", 12),
    U32("constraint_set2_flag", 16),
    U32("constraint_set3_flag", 20),
    U32("constraint_set4_flag", 24),
    U32("constraint_set5_flag", 28),
    U32("level_idc", 32),
    U32("seq_parameter_set_id", 36),
    U32("chroma_format_idc", 40),
    U32("separate_colour_plane_flag", 44),
    U32("bit_depth_luma_minus8", 48),
    U32("bit_depth_chroma_minus8", 52),
    U8("qpprime_y_zero_transform_bypass_flag", 57),
    U8("seq_scaling_matrix_present_flag", 64),
    U8("seq_scaling_list_present_flag", 65, 12),
    U32("log2_max_frame_num_minus4", 1052),
    U32("pic_order_cnt_type", 1056),
    U32("log2_max_pic_order_cnt_lsb_minus4", 1060),
    U32("delta_pic_order_always_zero_flag", 1064),
    U32("max_num_ref_frames", 1068),
    U8("gaps_in_frame_num_value_allowed_flag", 1072),
    U32("pic_width_in_mbs_minus1", 1076),
    U32("pic_height_in_map_units_minus1", 1080),
    U32("frame_mbs_only_flag", 1084),
    U32("direct_8x8_inference_flag", 1088),
    U8("vui_parameters_present_flag", 1092),
    U8("aspect_ratio_info_present_flag", 1093),
    U8("overscan_info_present_flag", 1094),
    U8("video_signal_type_present_flag", 1095),
    U32("video_format", 1096),
    U32("video_full_range_flag", 1100),
    U8("colour_description_present_flag", 1104),
    U32("colour_primaries", 1108),
    U32("transfer_characteristics", 1112),
    U32("matrix_coefficients", 1116),
    U8("chroma_loc_info_present_flag", 1120),
    U32("chroma_sample_loc_type_top_field", 1124),
    U32("chroma_sample_loc_type_bottom_field", 1128),
    U8("timing_info_present_flag", 1132),
    U8("nal_hrd_parameters_present_flag", 1133),
    U8("vcl_hrd_parameters_present_flag", 1134),
    U8("pic_struct_present_flag", 1135),
    U8("bitstream_restriction_flag", 1136),
    U32("motion_vectors_over_pic_boundaries_flag", 1140),
    U32("max_bytes_per_pic_denom", 1144),
    U32("max_bits_per_mb_denom", 1148),
    U32("log2_max_mv_length_horizontal", 1152),
    U32("log2_max_mv_length_vertical", 1156),
    U32("max_num_reorder_frames", 1160),
    U32("max_dec_frame_buffering", 1164),
    U8("CropParams.frame_cropping_flag", 1168),
    U32("CropParams.frame_crop_left_offset", 1172),
    U32("CropParams.frame_crop_right_offset", 1176),
    U32("CropParams.frame_crop_top_offset", 1180),
    U32("CropParams.frame_crop_bottom_offset", 1184),
    U8("bFWCreatesHeader", 1188),
};

constexpr sDumpField kAvcPps[] = {
    U32("pic_parameter_set_id", 4),
    U32("seq_parameter_set_id", 8),
    U32("entropy_coding_mode_flag", 12),
    U8("bottom_field_pic_order_in_frame_present_flag", 16),
    U32("num_slice_groups_minus1", 20),
    U32("slice_group_map_type", 24),
    U32("num_ref_idx_l0_default_active_minus1", 28),
    U32("num_ref_idx_l1_default_active_minus1", 32),
    U8("weighted_pred_flag", 36),
    U32("weighted_bipred_idc", 40),
    S32("pic_init_qp_minus26", 44),
    S32("pic_init_qs_minus26", 48),
    S32("chroma_qp_index_offset", 52),
    U8("deblocking_filter_control_present_flag", 84),
    U8("constrained_intra_pred_flag", 85),
    U8("redundant_pic_cnt_present_flag", 86),
    U8("transform_8x8_mode_flag", 87),
    U8("pic_scaling_matrix_present_flag", 88),
    S32("second_chroma_qp_index_offset", 92),
    U8("bFWCreatesHeader", 124),
    U32("header_len", 128),
};

constexpr uint32_t kAvcSpsHeaderLen = 1192;

}  // namespace

void OrvoDebugInitHevc(uint32_t verbose, const uint8_t* videoParams, const uint8_t* sps, const uint8_t* pps) {
    if (!videoParams) {
        CLogger::Print("NULL video context!!!\n");
        return;
    }
    if (verbose & kOrvoVerboseInitParams) {
        CLogger::Print("----ORVO_VERBOSE_INIT_PARAMS----\n");
        dump("", ":", videoParams, kInitParams);
    }
    if ((verbose & kOrvoVerboseSpsPps) && sps && pps) {
        CLogger::Print("----ORVO_VERBOSE_SPS_PPS----\n");
        CLogger::Print("----SPS----\n");
        dump("SPSparams.", "", sps, kHevcSps);
        CLogger::Print("----VUI----\n");
        dump("SPSparams.VUI.", "", sps, kHevcVui);
        CLogger::Print("----PPS----\n");
        dump("PPSParams.", "", pps, kHevcPps);
    }
}

void OrvoDebugInitAvc(uint32_t verbose, const uint8_t* sps, const uint8_t* pps) {
    if (!(verbose & kOrvoVerboseSpsPps) || !sps || !pps) return;
    CLogger::Print("----ORVO_VERBOSE_SPS_PPS----\n");
    uint32_t headerLen;
    memcpy(&headerLen, sps + kAvcSpsHeaderLen, 4);
    CLogger::Print("SPS header length:%d\n", static_cast<int>(headerLen));
    dump("SPSparams.", "", sps, kAvcSps);
    dump("PPSParams.", "", pps, kAvcPps);
}

void OrvoDebugStatsHevc(const uint8_t* hdr) {
    using namespace hevc_encode_cmd;
    static constexpr sDumpField kStats[] = {
        U32("ui16_I_MbCnt", 0),           U32("ui16_Inter_MbCnt", 4),       U32("ui16_Skipped_MbCnt", 12),
        U32("ui32_BestInterSumSatd", 20), U32("ui32_BestIntraSumSatd", 24), U32("ui32_InterNonSkippedSumSatd", 28),
        U32("ui32_InterSumSatd", 32),     U32("ui32_IntraSumSatd", 36),     U32("ui32_QpyInter", 56),
        U32("ui32_QpyIntra", 60),
    };
    for (const sDumpField& f : kStats) CLogger::Print("%s is %d\n", f.name, value(hdr, f, 0));
    uint32_t k = 0;
    for (; k < kMaxSliceRecords; ++k) {  // a full table ends at its last record
        int32_t bytes;
        memcpy(&bytes, hdr + kSliceRecords + kSliceRecordBytes * k, 4);
        if (bytes == 0) break;
        CLogger::Print("SlicesSize[%d] is %d\n", static_cast<int>(k), bytes);
    }
    CLogger::Print("slices_per_frame is %d\n", static_cast<int>(k));
}
