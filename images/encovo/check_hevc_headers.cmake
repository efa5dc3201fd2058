# The HEVC parameter sets the firmware writes into the host's header
# buffer, read back by a standard parser: every element equals the record
# field it comes from. A VPS with timing and an extension, an SPS with
# five short-term sets (the second predicted from the first, the third of
# pictures after the current one, the fourth and fifth each predicted from
# the one before), a VUI and an HRD of the supported subset, three PPS units carrying the
# command's ids (the second and third with the controller's
# quantisation matrices as their scaling lists); then refusals that leave
# the buffer untouched: flags that differ, a buffer of 8 bytes, sub-picture
# HRD parameters the record does not carry, ten PPS ids, a VPS extension
# with view ids the record does not carry or with a second layer set.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/trace_headers.cmake)
run_script()
expect_in_order("${out}"
  "host: notify CORVO_CMD_INIT_DONE client 1 plane 257 status 0x00ee0000"
  "host: wrote ${WORK}/headers-client1.hevc"
  "host: notify CORVO_CMD_INIT_DONE client 2 plane 259 status 0x00ee0005"
  "host: header buffer after status 0x00ee0005: 0 bytes written"
  "host: notify CORVO_CMD_INIT_DONE client 2 plane 260 status 0x00ee0003"
  "host: header buffer after status 0x00ee0003: 0 bytes written"
  "ORVO WARNING: sub_pic_cpb_params_present_flag not supported!!"
  "refused: sub_pic_hrd_params_present_flag"
  "host: header buffer after status 0x00ee0005: 0 bytes written"
  "refused: numPps 10"
  "host: header buffer after status 0x00ee0005: 0 bytes written"
  "refused: VPS extension view_id_len"
  "host: header buffer after status 0x00ee0005: 0 bytes written"
  "refused: VPS extension layer sets 2"
  "host: header buffer after status 0x00ee0005: 0 bytes written"
  "host: scenario done: ")
parse(hevc ${WORK}/headers-client1.hevc t)
# The VPS extension, which the parser keeps as bits: alignment ones, then
# for one layer: splitting 0, the mask with type 1 alone, its id length
# minus 1 (2, 3 bits), nuh layer ids present, view id length 0 (4 bits),
# the three sub-layer and reference flags 0 0 1, ue 1 profile entries,
# ue 0 formats, one format of 1920x1088 without chroma or window values,
# one active reference layer, poc lsb not aligned, ue 2 dependency type
# length, not for all layers, ue 0 extension length, no VPS VUI, and the
# second extension flag 0.
string(REGEX MATCH "vps_extension_flag = 1\n.*nal_unit_type = 33" ext "${t}")
string(REGEX MATCHALL "extension_data = [01]" bits "${ext}")
string(REPLACE "extension_data = " "" bits "${bits}")
string(REPLACE ";" "" bits "${bits}")
set(want "0" "0100000000000000" "010" "1" "0000" "001" "010" "1" "0000011110000000" "0000010001000000" "00" "1" "0"
         "011" "0" "1" "0" "0")
string(REPLACE ";" "" want "${want}")
if(NOT bits MATCHES "^1*${want}$")
  message(FATAL_ERROR "VPS extension bits ${bits}, not alignment ones and ${want}")
endif()
expect_in_order("${t}"
  "nal_unit_type = 32" "vps_video_parameter_set_id = 0" "vps_base_layer_internal_flag = 1"
  "vps_temporal_id_nesting_flag = 1" "vps_reserved_0xffff_16bits = 65535" "general_profile_idc = 1"
  "general_profile_compatibility_flag[1] = 1" "general_progressive_source_flag = 1" "general_level_idc = 120"
  "vps_max_dec_pic_buffering_minus1[0] = 4" "vps_max_num_reorder_pics[0] = 2" "vps_timing_info_present_flag = 1"
  "vps_num_units_in_tick = 1001" "vps_time_scale = 60000" "vps_num_hrd_parameters = 0" "vps_extension_flag = 1"
  "nal_unit_type = 33" "sps_temporal_id_nesting_flag = 1" "general_level_idc = 120" "chroma_format_idc = 1"
  "pic_width_in_luma_samples = 1920" "pic_height_in_luma_samples = 1088" "conf_win_bottom_offset = 4"
  "log2_max_pic_order_cnt_lsb_minus4 = 4" "sps_max_dec_pic_buffering_minus1[0] = 4"
  "log2_diff_max_min_luma_coding_block_size = 3" "max_transform_hierarchy_depth_inter = 1" "amp_enabled_flag = 1"
  "sample_adaptive_offset_enabled_flag = 1" "num_short_term_ref_pic_sets = 5" "num_negative_pics = 1"
  "delta_poc_s0_minus1[0] = 0" "used_by_curr_pic_s0_flag[0] = 1" "inter_ref_pic_set_prediction_flag = 1"
  "abs_delta_rps_minus1 = 0" "used_by_curr_pic_flag[0] = 1" "used_by_curr_pic_flag[1] = 1"
  "num_positive_pics = 2" "delta_poc_s1_minus1[0] = 0" "used_by_curr_pic_s1_flag[0] = 0" "delta_poc_s1_minus1[1] = 1"
  "used_by_curr_pic_s1_flag[1] = 1"
  "inter_ref_pic_set_prediction_flag = 1" "delta_rps_sign = 0" "used_by_curr_pic_flag[2] = 1"
  "inter_ref_pic_set_prediction_flag = 1" "delta_rps_sign = 1" "used_by_curr_pic_flag[3] = 1"
  "sps_temporal_mvp_enabled_flag = 1" "strong_intra_smoothing_enabled_flag = 1" "vui_parameters_present_flag = 1"
  "video_format = 5" "colour_primaries = 9" "vui_num_units_in_tick = 1001" "vui_time_scale = 60000"
  "vui_hrd_parameters_present_flag = 1" "nal_hrd_parameters_present_flag = 1" "vcl_hrd_parameters_present_flag = 0"
  "sub_pic_hrd_params_present_flag = 0" "bit_rate_scale = 2" "cpb_size_scale = 3"
  "initial_cpb_removal_delay_length_minus1 = 23" "au_cpb_removal_delay_length_minus1 = 15"
  "dpb_output_delay_length_minus1 = 4" "fixed_pic_rate_general_flag[0] = 1" "cpb_cnt_minus1[0] = 0"
  "bit_rate_value_minus1[0] = 9999" "cpb_size_value_minus1[0] = 19999" "cbr_flag[0] = 1"
  "sps_extension_present_flag = 0"
  "nal_unit_type = 34" "pps_pic_parameter_set_id = 0" "init_qp_minus26 = -4" "cu_qp_delta_enabled_flag = 1"
  "diff_cu_qp_delta_depth = 1" "pps_cb_qp_offset = -2" "entropy_coding_sync_enabled_flag = 1"
  "pps_beta_offset_div2 = 2" "pps_scaling_list_data_present_flag = 0"
  "nal_unit_type = 34" "pps_pic_parameter_set_id = 5" "pps_scaling_list_data_present_flag = 1"
  "scaling_list_pred_mode_flag[0][0] = 1" "scaling_list_delta_coeff[0][0][0] = 8" "scaling_list_delta_coeff[0][0][6] = 3"
  "scaling_list_delta_coeff[0][0][7] = -2" "scaling_list_delta_coeff[0][0][15] = 41" "scaling_list_delta_coeff[0][3][15] = 29"
  "scaling_list_delta_coeff[1][0][1] = 0" "scaling_list_delta_coeff[1][0][63] = 41" "scaling_list_delta_coeff[1][5][63] = 30"
  "scaling_list_dc_coef_minus8[0][0] = 8" "scaling_list_delta_coeff[2][0][0] = 0" "scaling_list_pred_mode_flag[3][3] = 1"
  "scaling_list_dc_coef_minus8[1][3] = 8" "scaling_list_delta_coeff[3][3][63] = 30"
  "nal_unit_type = 34" "pps_pic_parameter_set_id = 9" "pps_scaling_list_data_present_flag = 1" "rbsp_stop_one_bit = 1")
# Every coefficient of the 8x8 intra (matrix 0) and inter (matrix 3)
# lists of the second PPS, as zigzag differences of the controller's
# matrices.
string(FIND "${t}" "pps_pic_parameter_set_id = 5" second)
string(SUBSTRING "${t}" ${second} -1 t)
foreach(pair "0;8;0;0;0;0;0;0;0;0;0;1;-1;1;-1;1;1;-1;1;0;-1;1;3;-2;1;1;-1;-1;2;3;-2;0;2;0;-2;0;2;1;0;2;3;-3;-2;0;4;2;4;0;-4;-2;7;7;5;-5;-7;15;11;0;-11;24;9;-9;33;0;41" "3;8;0;0;0;0;0;0;0;0;0;1;0;0;0;0;1;0;0;0;0;0;2;0;0;0;0;0;0;4;0;0;0;0;0;0;0;1;0;0;0;0;0;0;3;0;0;0;0;0;5;0;0;0;0;9;0;0;0;18;0;0;24;0;30")
  list(POP_FRONT pair matrix)
  set(want)
  set(i 0)
  foreach(v IN LISTS pair)
    list(APPEND want "scaling_list_delta_coeff[1][${matrix}][${i}] = ${v}\n")
    math(EXPR i "${i} + 1")
  endforeach()
  expect_in_order("${t}" ${want})
endforeach()
