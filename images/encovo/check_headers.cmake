# The parameter sets the firmware writes into the host's header buffer,
# read back by a standard parser (ffmpeg's trace_headers): every element
# equals the record field it comes from. A baseline SPS and PPS (client 1),
# a high-profile SPS with scaling lists that end at their third entry (the
# second stepping past a signed byte), a crop window on all four sides and
# a VUI, and a CABAC PPS with an empty picture scaling matrix (client 2);
# then three refused initialisations leave the buffer untouched: flags
# that differ, a buffer of 8 bytes, a VUI field the record does not carry.
include(${CMAKE_CURRENT_LIST_DIR}/../kernel_test/expect_in_order.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/trace_headers.cmake)
run_script()
expect_in_order("${out}"
  "host: notify CORVO_CMD_INIT_DONE client 1 plane 257 status 0x00ee0000"
  "host: wrote ${WORK}/headers-client1.264"
  "host: notify CORVO_CMD_INIT_DONE client 2 plane 259 status 0x00ee0000"
  "host: wrote ${WORK}/headers-client2.264"
  "host: notify CORVO_CMD_INIT_DONE client 3 plane 261 status 0x00ee0005"
  "host: header buffer after status 0x00ee0005: 0 bytes written"
  "host: notify CORVO_CMD_INIT_DONE client 3 plane 262 status 0x00ee0003"
  "host: header buffer after status 0x00ee0003: 0 bytes written"
  "parameter set refused: VUI field not carried by the record"
  "host: notify CORVO_CMD_INIT_DONE client 3 plane 263 status 0x00ee0005"
  "host: scenario done: ")

parse(h264 ${WORK}/headers-client1.264 one)
expect_in_order("${one}"
  "Sequence Parameter Set"
  "nal_unit_type = 7" "profile_idc = 66" "level_idc = 31" "seq_parameter_set_id = 0"
  "log2_max_frame_num_minus4 = 2" "pic_order_cnt_type = 0" "log2_max_pic_order_cnt_lsb_minus4 = 3"
  "max_num_ref_frames = 1" "pic_width_in_mbs_minus1 = 79" "pic_height_in_map_units_minus1 = 44"
  "frame_mbs_only_flag = 1" "direct_8x8_inference_flag = 1" "frame_cropping_flag = 0"
  "vui_parameters_present_flag = 0" "rbsp_stop_one_bit = 1"
  "Picture Parameter Set"
  "nal_unit_type = 8" "pic_parameter_set_id = 0" "entropy_coding_mode_flag = 0" "num_slice_groups_minus1 = 0"
  "pic_init_qp_minus26 = -3" "chroma_qp_index_offset = 2" "deblocking_filter_control_present_flag = 1"
  "transform_8x8_mode_flag = 0" "second_chroma_qp_index_offset = 2" "rbsp_stop_one_bit = 1")
if(one MATCHES "chroma_format_idc|seq_scaling_matrix_present_flag")
  message(FATAL_ERROR "a baseline SPS carries chroma and scaling fields:\n${one}")
endif()

parse(h264 ${WORK}/headers-client2.264 two)
expect_in_order("${two}"
  "profile_idc = 100" "level_idc = 40" "chroma_format_idc = 1" "bit_depth_luma_minus8 = 0"
  "seq_scaling_matrix_present_flag = 1" "seq_scaling_list_present_flag[0] = 1"
  "delta_scale[0] = 8" "delta_scale[1] = 4" "delta_scale[2] = -20" "seq_scaling_list_present_flag[1] = 1"
  "delta_scale[0] = -64" "delta_scale[1] = 64" "delta_scale[2] = -8" "seq_scaling_list_present_flag[2] = 0"
  "seq_scaling_list_present_flag[7] = 0" "pic_order_cnt_type = 2" "max_num_ref_frames = 2"
  "pic_width_in_mbs_minus1 = 119" "pic_height_in_map_units_minus1 = 67" "frame_cropping_flag = 1"
  "frame_crop_left_offset = 2" "frame_crop_right_offset = 6" "frame_crop_top_offset = 1" "frame_crop_bottom_offset = 4"
  "vui_parameters_present_flag = 1" "video_signal_type_present_flag = 1"
  "video_format = 5" "video_full_range_flag = 1" "colour_description_present_flag = 1"
  "colour_primaries = 9" "transfer_characteristics = 16" "matrix_coefficients = 6"
  "bitstream_restriction_flag = 1" "max_num_reorder_frames = 1" "max_dec_frame_buffering = 2"
  "Picture Parameter Set"
  "entropy_coding_mode_flag = 1" "num_ref_idx_l0_default_active_minus1 = 1" "weighted_bipred_idc = 2"
  "transform_8x8_mode_flag = 1" "pic_scaling_matrix_present_flag = 1" "pic_scaling_list_present_flag[7] = 0"
  "second_chroma_qp_index_offset = 0" "rbsp_stop_one_bit = 1")
if(two MATCHES "delta_scale\\[3\\]")
  message(FATAL_ERROR "the scaling list goes on past its zero entry:\n${two}")
endif()
