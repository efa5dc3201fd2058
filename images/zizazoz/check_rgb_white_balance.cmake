# White balance and exposure on the single-camera boards' FrontRGB part
# (channel 0): the IMX364 on K86x (platform 2) and U6642 (0xF5), the
# IMX248 on K704 (1). Their capture streams the statistics through memory,
# so the exposure and white-balance filters take algorithm control's; they
# must get them. After a second of the part's grey ramp the engine's
# white-balance gains have left the tuning's start (R 7611, B 9183) for the
# grey's, within 3 % of G's 4096, and on the IMX364 boards the last
# picture (NV12, 1920 x 1080) is grey: numpy's mean Cb and Cr within 4
# codes of 128. K704's 1296-byte lines leave no picture written.
# The newest picture dumped in DIR (each under its frame's number) and
# numpy's measure of it: COUNT the pictures, TEXT "Y y Cb b Cr r", GREY 0
# when grey.
function(newest_grey dir width height count text grey)
  file(GLOB pictures ${dir}/frame-*-pool1.bin)
  set(newest -1)
  foreach(p ${pictures})
    string(REGEX MATCH "frame-([0-9]+)-pool1" m "${p}")
    if(CMAKE_MATCH_1 GREATER newest)
      set(newest ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(LENGTH pictures n)
  execute_process(COMMAND /usr/bin/python3 ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../tools/camera/nv12_neutral.py
                          ${dir}/frame-${newest}-pool1.bin ${width} ${height}
                  OUTPUT_VARIABLE measured RESULT_VARIABLE rc)
  string(STRIP "${measured}" measured)
  set(${count} ${n} PARENT_SCOPE)
  set(${text} "${measured}" PARENT_SCOPE)
  set(${grey} ${rc} PARENT_SCOPE)
endfunction()
foreach(run "2|rgb_stream|1920|1080" "0xF5|rgb_stream|1920|1080" "1|rgb_k704|0|0")
  string(REPLACE "|" ";" run "${run}")
  list(GET run 0 platform)
  list(GET run 1 requests)
  list(GET run 2 width)
  list(GET run 3 height)
  # The sessions' streams, a second long.
  file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_${requests}.txt session)
  string(REGEX REPLACE "\nwait [0-9]+\n" "\nwait 1000000\n" session "${session}")
  file(WRITE ${DUMP}/requests_${platform}.txt "${session}")
  file(REMOVE_RECURSE ${DUMP}/${platform})
  file(MAKE_DIRECTORY ${DUMP}/${platform})
  execute_process(COMMAND ${IMAGE} --host auto --platform ${platform} --run-us 1500000
                          --requests ${DUMP}/requests_${platform}.txt --dump-frames ${DUMP}/${platform}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
    message(FATAL_ERROR "the FrontRGB session on platform ${platform} failed (${rc}):\n${out}")
  endif()
  string(REGEX MATCHALL "engine: go [0-9]+: [^\n;]*WBG on R gain [0-9]+[^;]*, B gain [0-9]+" goes "${out}")
  list(LENGTH goes n)
  if(n LESS 20)
    message(FATAL_ERROR "platform ${platform}: ${n} engine frames with white-balance gains, not a second's:\n${out}")
  endif()
  list(GET goes -1 last)
  string(REGEX MATCH "WBG on R gain ([0-9]+)[^;]*, B gain ([0-9]+)" m "${last}")
  foreach(gain ${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
    if(gain LESS 3973 OR gain GREATER 4219)
      message(FATAL_ERROR "platform ${platform}: white balance not the grey's after a second: ${last}")
    endif()
  endforeach()
  if(width)
    newest_grey(${DUMP}/${platform} ${width} ${height} count picture grey)
    if(count LESS 20)
      message(FATAL_ERROR "platform ${platform}: ${count} pictures dumped, not a second's")
    endif()
    if(NOT grey EQUAL 0)
      message(FATAL_ERROR "platform ${platform}: the grey ramp's picture is not grey: ${picture}")
    endif()
    message(STATUS "platform ${platform}: ${picture}")
  endif()
  file(REMOVE_RECURSE ${DUMP}/${platform})
endforeach()
# The same parts looking at the grey patch under 2000 K, 6500 K and
# 10000 K (--scene 10:T, painted in the part's colour order, red first):
# the statistics see the light's colour, so the gains part the way the
# light has it (B above 1.5 R at 2000 K, R above 1.2 B at 10000 K), where
# the quads read in another phase gave R and B alike; and the back end,
# taking the sites in the order the firmware programs, paints the grey
# grey on the IMX364 boards (mean Cb and Cr within 4 of 128; one read in
# GRBG measured Cb 132, Cr 147 at 10000 K).
foreach(run "2|rgb_stream|1920|1080" "1|rgb_k704|0|0")
  string(REPLACE "|" ";" run "${run}")
  list(GET run 0 platform)
  list(GET run 1 requests)
  list(GET run 2 width)
  list(GET run 3 height)
  foreach(kelvin 2000 6500 10000)
    file(REMOVE_RECURSE ${DUMP}/${platform})
    file(MAKE_DIRECTORY ${DUMP}/${platform})
    execute_process(COMMAND ${IMAGE} --host auto --platform ${platform} --run-us 1500000 --scene 10:${kelvin}
                            --requests ${DUMP}/requests_${platform}.txt --dump-frames ${DUMP}/${platform}
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR out MATCHES "WRONG")
      message(FATAL_ERROR "the FrontRGB session on platform ${platform} at ${kelvin} K failed (${rc}):\n${out}")
    endif()
    string(REGEX MATCHALL "WBG on R gain [0-9]+[^;]*, B gain [0-9]+" goes "${out}")
    list(GET goes -1 last)
    string(REGEX MATCH "R gain ([0-9]+)[^;]*, B gain ([0-9]+)" m "${last}")
    set(r ${CMAKE_MATCH_1})
    set(b ${CMAKE_MATCH_2})
    if(kelvin EQUAL 2000)
      math(EXPR apart "${b} * 2 - ${r} * 3")  # B above 1.5 R
    elseif(kelvin EQUAL 10000)
      math(EXPR apart "${r} * 5 - ${b} * 6")  # R above 1.2 B
    else()
      set(apart 1)
    endif()
    if(apart LESS_EQUAL 0)
      message(FATAL_ERROR "platform ${platform} at ${kelvin} K: gains R ${r} and B ${b} do not follow the light")
    endif()
    # The gains are the light's own on both parts: G over R and G over B
    # of the black-body colour the board paints (Planck at 600, 540 and
    # 460 nm times the sensitivities 0.5 and 0.6, sensor_scene.h), in
    # 4096ths, within 6 % (2000 K's blue, past what the tuning's curve
    # reaches, is the farthest, 5 % high). With the part's pedestal left in
    # (the IMX364's black not read; the IMX248, which reads none, taken at
    # 0 instead of its mode's 64) they came out R 6897, B 4643 at 10000 K
    # for 10385, 5002.
    execute_process(COMMAND /usr/bin/python3 -c "
import math
def bb(nm, t):
    l = nm * 1e-9
    return 1 / l**5 / (math.exp(6.62607015e-34 * 299792458 / (l * 1.380649e-23 * t)) - 1)
t = ${kelvin}
r, b = bb(600, t) / bb(540, t) * 0.5, bb(460, t) / bb(540, t) * 0.6
for want, got in ((4096 / r, ${r}), (4096 / b, ${b})):
    print('%.0f' % want, 'ok' if abs(got / want - 1) <= 0.06 else 'off')
" OUTPUT_VARIABLE scene)
    if(NOT scene MATCHES "^[0-9]+ ok\n[0-9]+ ok")
      string(REPLACE "\n" " " scene "${scene}")
      message(FATAL_ERROR "platform ${platform} at ${kelvin} K: gains R ${r} and B ${b} are not the scene's (${scene})")
    endif()
    set(picture "")
    if(width)
      newest_grey(${DUMP}/${platform} ${width} ${height} count picture grey)
      if(NOT grey EQUAL 0)
        message(FATAL_ERROR "platform ${platform} at ${kelvin} K: the grey's picture is not grey: ${picture}")
      endif()
    endif()
    message(STATUS "platform ${platform} at ${kelvin} K: R gain ${r}, B gain ${b} ${picture}")
  endforeach()
  file(REMOVE_RECURSE ${DUMP}/${platform})
endforeach()
