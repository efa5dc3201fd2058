# The display pipe's blocks (display_blocks_sources), one directory per
# block; base/ holds what every block shares.
set(display_blocks_sources)
foreach(source
    base/up_block.cpp base/compensator_listener.cpp genpipe/gen_pipe.cpp genpipe/gen_pipe_filters.cpp genpipe/gen_pipe_colour.cpp genpipe/gen_pipe_bandwidth.cpp blend/blend.cpp vftg/vftg.cpp config/config.cpp
    wpc/wpc.cpp wpc/uniformity_calibration.cpp wpc/wpc_curves.cpp wpc/wpc_compensators.cpp tunables/tunables_sequences.cpp tunables/tunables_block.cpp pcc2d/pcc2d.cpp pcc2d/pcc2d_main.cpp
    pdc/pdc.cpp pdc/pdc_tables.cpp brc/brc.cpp brc/brc_data.cpp
    blm/blm_base.cpp blm/blm.cpp blm/blm_calibration.cpp blm/blm_sloper.cpp blm/blm_ah.cpp blm/lacs.cpp
    ltm/ltm.cpp led/led.cpp led/led_data.cpp
    prc/huffman_decoder.cpp prc/prc.cpp prc/prc_host_data.cpp stats/stats.cpp cdfd/cdfd.cpp alss/alss.cpp dsc/pps_handler.cpp dsc/pps_tables.cpp dsc/pps_output.cpp cm/colour_manager.cpp cm/colour_accuracy.cpp dither/dither.cpp outcsc/output_csc.cpp dbm/dbm.cpp pcc/pcc_base.cpp)
  list(APPEND display_blocks_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
