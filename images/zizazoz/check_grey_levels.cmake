# Where a grey scene settles, from dim to bright: Kaltro's channel 4
# (640 x 480, requests_grey_levels.txt) and K86x's IMX364 (platform 2,
# 1920 x 1080, requests_rgb_stream.txt streaming a second) at 6500 K and
# brightness 10, 20, 100, 500 and 5000 codes a millisecond. The exposure
# meters the whole scene (metering mode 0) against one target (200 at
# bias 0), which does not change with the scene's lux: every settled
# picture has the same level. numpy measures the five newest pictures:
# they are grey and agree within 1.5 codes of luma (settled), and each
# brightness's level lies within 8 % of brightness 10's, what the loop's
# stable range (8 codes either side of 200) leaves. Where the exposure kept
# its EV-minus factor (up to 1.41 below 2083 us) from the sensor with no
# stage to give it back, the bright scenes settled at luma 46 for 61.
set(boards "0x100E3|grey_levels|640|480|137|2300000" "2|rgb_stream|1920|1080|1|1800000")
foreach(board ${boards})
  string(REPLACE "|" ";" board "${board}")
  list(GET board 0 platform)
  list(GET board 1 requests)
  list(GET board 2 width)
  list(GET board 3 height)
  list(GET board 4 pool)
  list(GET board 5 run_us)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/requests_${requests}.txt session)
  string(REGEX REPLACE "\nwait [0-9]+\n" "\nwait 1200000\n" session "${session}")
  file(WRITE ${DUMP}/requests_${platform}.txt "${session}")
  set(reference "")
  foreach(brightness 10 20 100 500 5000)
    set(dir ${DUMP}/${platform}_${brightness})
    file(REMOVE_RECURSE ${dir})
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND ${IMAGE} --host auto --platform ${platform} --run-us ${run_us}
                            --scene ${brightness}:6500 --requests ${DUMP}/requests_${platform}.txt --dump-frames ${dir}
                    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
      message(FATAL_ERROR "platform ${platform} at brightness ${brightness} failed (${rc}):\n${out}")
    endif()
    execute_process(COMMAND /usr/bin/python3 -c "
import glob, re, sys
import numpy as np
w, h = ${width}, ${height}
names = glob.glob('${dir}/frame-*-pool${pool}.bin')
names.sort(key=lambda n: int(re.search(r'frame-(\\d+)-', n).group(1)))
if len(names) < 20:
    sys.exit('%d pictures, not a settled stream' % len(names))
ys = []
for n in names[-5:]:
    d = np.fromfile(n, np.uint8)
    if d.size < w * h * 3 // 2:
        sys.exit('%s: %d bytes, not a %d x %d NV12 picture' % (n, d.size, w, h))
    c = d[w * h:w * h * 3 // 2].reshape(h // 2, w // 2, 2).astype(np.float64)
    if abs(c[..., 0].mean() - 128) > 4 or abs(c[..., 1].mean() - 128) > 4:
        sys.exit('%s: not grey (Cb %.1f Cr %.1f)' % (n, c[..., 0].mean(), c[..., 1].mean()))
    ys.append(d[:w * h].astype(np.float64).mean())
if max(ys) - min(ys) > 1.5:
    sys.exit('not settled: luma ' + ' '.join('%.1f' % y for y in ys))
print('%.1f' % ys[-1])
" OUTPUT_VARIABLE level ERROR_VARIABLE why RESULT_VARIABLE rc)
    string(STRIP "${level}" level)
    if(NOT rc EQUAL 0 OR NOT level MATCHES "^[0-9]+\\.[0-9]$")
      message(FATAL_ERROR "platform ${platform} at brightness ${brightness}: ${why}${level}")
    endif()
    file(REMOVE_RECURSE ${dir})
    if(NOT reference)
      set(reference ${level})
    endif()
    # Tenths of a code: the level within 8 % of the reference.
    string(REPLACE "." "" l10 "${level}")
    string(REPLACE "." "" r10 "${reference}")
    math(EXPR off "(${l10} - ${r10}) * 100")
    math(EXPR allowed "${r10} * 8")
    message(STATUS "platform ${platform} at brightness ${brightness}: settled luma ${level} (brightness 10: ${reference})")
    if(off GREATER allowed OR off LESS -${allowed})
      message(FATAL_ERROR "platform ${platform}: a grey of brightness ${brightness} settles at luma ${level}, "
                          "brightness 10's at ${reference}: the target is the same")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${DUMP})
