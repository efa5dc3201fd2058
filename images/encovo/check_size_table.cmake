# One row of the size table: client 4 of ${CODEC} (hevc or avc) codes
# ${FRAMES} frames of ${WIDTH}x${HEIGHT}, with ${BFRAMES} B frames between
# anchors, from the script this writes; the host model pads the planes
# and sets the conformance window or frame cropping itself, and the stream
# must decode to the source size, frame for frame equal to it
# (check_pcm_stream.cmake with ${TYPES}).
set(init "ui32Width=${WIDTH} ui32Height=${HEIGHT} source=pattern ui32IdrPeriod=8 BFrames=${BFRAMES}")
set(word "")
if(CODEC STREQUAL "avc")
  set(word " avc")
  set(H264 1)
  if(BFRAMES GREATER 0)
    string(APPEND init " sps.profile_idc=77 max_num_ref_frames=2 sps.max_num_ref_frames=2 sps.pic_order_cnt_type=0"
           " sps.log2_max_pic_order_cnt_lsb_minus4=4")
  endif()
elseif(BFRAMES GREATER 0)
  # The short-term sets of the B layout, by the picture's place after the
  # IDR (as pcm_b_frames_script.txt gives them).
  string(APPEND init
         " sps.sps_max_dec_pic_buffering_minus1.0=3 sps.sps_max_num_reorder_pics.0=2"
         " vps.vps_max_dec_pic_buffering_minus1.0=3 vps.vps_max_num_reorder_pics.0=2 max_num_ref_frames=2"
         " bFixedPRps=0 rps.num_short_term_ref_pic_sets=10 rps.set0.num_negative_pics=1"
         " rps.set0.delta_poc_s0_minus1.0=0 rps.set0.used_by_curr_pic_s0_flag.0=1 rps.set0.num_positive_pics=0"
         " rps.set9.num_negative_pics=1 rps.set9.delta_poc_s0_minus1.0=2 rps.set9.used_by_curr_pic_s0_flag.0=1"
         " rps.set9.num_positive_pics=0 rps.set6.num_negative_pics=1 rps.set6.delta_poc_s0_minus1.0=2"
         " rps.set6.used_by_curr_pic_s0_flag.0=1 rps.set6.num_positive_pics=0 rps.set3.num_negative_pics=1"
         " rps.set3.delta_poc_s0_minus1.0=2 rps.set3.used_by_curr_pic_s0_flag.0=1 rps.set3.num_positive_pics=0"
         " rps.set7.num_negative_pics=1 rps.set7.delta_poc_s0_minus1.0=0 rps.set7.used_by_curr_pic_s0_flag.0=1"
         " rps.set7.num_positive_pics=1 rps.set7.delta_poc_s1_minus1.0=1 rps.set7.used_by_curr_pic_s1_flag.0=1"
         " rps.set8.num_negative_pics=1 rps.set8.delta_poc_s0_minus1.0=1 rps.set8.used_by_curr_pic_s0_flag.0=1"
         " rps.set8.num_positive_pics=1 rps.set8.delta_poc_s1_minus1.0=0 rps.set8.used_by_curr_pic_s1_flag.0=1"
         " rps.set4.num_negative_pics=1 rps.set4.delta_poc_s0_minus1.0=0 rps.set4.used_by_curr_pic_s0_flag.0=1"
         " rps.set4.num_positive_pics=1 rps.set4.delta_poc_s1_minus1.0=1 rps.set4.used_by_curr_pic_s1_flag.0=1"
         " rps.set5.num_negative_pics=1 rps.set5.delta_poc_s0_minus1.0=1 rps.set5.used_by_curr_pic_s0_flag.0=1"
         " rps.set5.num_positive_pics=1 rps.set5.delta_poc_s1_minus1.0=0 rps.set5.used_by_curr_pic_s1_flag.0=1"
         " rps.set1.num_negative_pics=1 rps.set1.delta_poc_s0_minus1.0=0 rps.set1.used_by_curr_pic_s0_flag.0=1"
         " rps.set1.num_positive_pics=1 rps.set1.delta_poc_s1_minus1.0=1 rps.set1.used_by_curr_pic_s1_flag.0=1"
         " rps.set2.num_negative_pics=1 rps.set2.delta_poc_s0_minus1.0=1 rps.set2.used_by_curr_pic_s0_flag.0=1"
         " rps.set2.num_positive_pics=1 rps.set2.delta_poc_s1_minus1.0=0 rps.set2.used_by_curr_pic_s1_flag.0=1"
  )
endif()
# The micro-CPU programs the HEVC pipe loads differ with B frames.
set(mode 1)
if(CODEC STREQUAL "hevc" AND BFRAMES GREATER 0)
  set(mode 0)
endif()
set(text "config 4 ${CODEC}\nblocks mode=${mode}\ninit 4 ${CODEC} ${init}\n")
math(EXPR last "${FRAMES} - 1")
foreach(f RANGE ${last})
  string(APPEND text "encode 4 ${f} 5${word}\n")
endforeach()
string(APPEND text "wait\nstop 4\n")
set(SCRIPT ${WORK}.script.txt)
file(WRITE ${SCRIPT} "${text}")
set(CLIENT 4)
# Every set of these layouts names coded pictures only: none is replaced.
set(FORBID "names a picture never coded")
include(${CMAKE_CURRENT_LIST_DIR}/check_pcm_stream.cmake)
