# Kaltro's session with the host model's --meta: every delivered frame's
# host metadata carries algorithm control's lux-adaptive section (with
# the frame's largest distortion strength: 1 for a 640-wide source), its
# colour section with the output's colour range (full range BT.601: the
# forward matrix and the output offsets 0, 32768, 32768), the knobs with
# the CNF knob from the lux-adaptive controller's base level (128) and the
# reported crop; the sections the host asks for beyond the defaults are
# there with their fields: the keypoint grid (margins 5 and cells of 320;
# no keypoint output size is recorded yet, so no cells), channel 4's
# vision geometry for output 0's aspect with the distortion table cleared,
# the HDR bytes, the lens calibration (none kept: all 0), the white-balance
# summary, the tone statistics' word and the raw DMA's entry in the DMA
# section (one a frame: its name, format and the 640 x 480 frame); the local tone map's grid of the
# statistics geometry (a 320 x 480 region: cells of 32 x 72, the grid
# centred, the HITH window a margin of half a cell's width around it); the raw section's block states
# (the gains the balance applied, the colour matrix the identity while its
# stage is bypassed, the defect correction on; the preview kind's noise
# reduction record as the channel has it, no bracket frame overriding it) and the colour section's
# switches and temporal-filter words (none set: 0); none lies outside the
# buffer, and no command of algorithm control is left unbuilt. The host's
# distortion queries find no distortion calibration on the simulated
# module: the whole output as the valid rectangle and the default largest
# strength, each after the line that says so.
execute_process(COMMAND ${IMAGE} --host auto --platform 0x100E3 --meta OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${IMAGE} exited with ${rc}:\n${out}")
endif()
foreach(bad "WRONG" "not built yet" "does not fit")
  if(out MATCHES "${bad}")
    message(FATAL_ERROR "\"${bad}\" in the run:\n${out}")
  endif()
endforeach()
foreach(line "meta: lux [0-9]+, log scale 1, suspended 00000, kind 0, gdc 0, gdc strength 1.00"
             "meta: colour word 128, range full BT.601, offsets 0 32768 32768, hr gain 256, ltc 0, clut 0, ctf 0"
             "meta: raw gains [1-9][0-9]+ 4096 [1-9][0-9]+, matrix identity [(]4096 4096 4096[)], fpc 0, hdr 0, dpc 1"
             "meta: noise reduction kind 0: mode 0, on 0, levels 0 0 0 0 0 0 0 0 0 0"
             "meta: knobs sharpening 0, cnf 128, nf 0, lce 0"
             "meta: crop [0-9]+ x [0-9]+ at [(][0-9]+, [0-9]+[)], field of view"
             "meta: keypoints on 0, output 0 x 0, margins 5 5, cells 0 x 0 of 320 x 320, tiles 0 x 0"
             "meta: vision geometry 680 x (520|400), distortion table zero"
             "meta: hdr 0, video hdr 0"
             "meta: lens calibration valid 0, word 0, scale 0, focal 0 0"
             "meta: white balance cct [0-9]+, lux [0-9]+, flash lux 0"
             "meta: tone statistics word 0"
             "meta: tone map grid 8 x 6 cells of 32 x 72 at [(]32, 24[)], statistics from [(]24, 6[)]"
             "meta: dma entries 1, SIFDMAOut valid 1, format [0-9]+ of 1[0-6] bits, (un)?packed, 640 x 480")
  string(REGEX MATCHALL "${line}" found "${out}")
  list(LENGTH found n)
  if(n LESS 5)
    message(FATAL_ERROR "${n} frames with \"${line}\":\n${out}")
  endif()
endforeach()
foreach(line "AlgoCtrl: GetGDCConfig: Distortion static unavailable on ch 4"
             "gdc: valid rectangle 1920 x 1080 at [(]0, 0[)] of 1920 x 1080"
             "gdc: largest strength 0.60")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no \"${line}\" in the run:\n${out}")
  endif()
endforeach()
