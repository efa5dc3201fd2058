# Kaltro (0x100E3) with --sensor 1=IMX503 and its default module image
# (tools/camera/imx503_nvm.py's, -DNVM): what a host driver reads of the
# module's defects. Mode 0 (the full array, from row 0, no crop) counts
# thirteen pixels (0x517) and lists them (0x518) as records {u16 column,
# u16 row, u32 0x00FF0000, u16 0x00FF} in row, then column order: the
# image's category 0 column of four at column 100 from row 200, category
# 1's pixel at (1, 50) whose partner lies off the array, the pairs of
# categories 2 (500, 600)-(504, 604) and 3 (700, 800)-(706, 800), single
# pixels at (900, 1000), (1100, 1200), (1300, 2100) named twice and
# (1500, 2500). The simulated part paints the same places stuck high into
# its frames.
execute_process(COMMAND ${IMAGE} --host auto --run-us 700000 --platform 0x100E3 --sensor 1=IMX503
                        --family-nvm ${NVM} --requests ${CMAKE_CURRENT_LIST_DIR}/requests_imx503_defects.txt
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR out MATCHES "WRONG" OR out MATCHES "Exception")
  message(FATAL_ERROR "the IMX503 session failed (${rc}):\n${out}")
endif()
if(NOT out MATCHES "command 0x517 status 0x0\n[^\n]*host:   \\+8: 00000001 00000000 0000000d( [^\n]*)?\n")
  message(FATAL_ERROR "mode 0 does not count the module image's thirteen defect pixels:\n${out}")
endif()
file(WRITE ${WORK}/imx503_defects.log "${out}")
execute_process(COMMAND /usr/bin/python3 -c "
import re, struct, sys
text = open(sys.argv[1]).read()
at = text.index('command 0x518 status 0x0')
words = []
for line in text[at:].splitlines()[1:]:
    m = re.search(r'host:   \\+\\d+: (.*)', line)
    if not m:
        break
    words += [int(w, 16) for w in m.group(1).split()]
body = b''.join(struct.pack('<I', w) for w in words)[8:]
sites = [(100, 200 + i) for i in range(4)] + [(1, 50), (500, 600), (504, 604), (700, 800), (706, 800),
         (900, 1000), (1100, 1200), (1300, 2100), (1500, 2500)]
want = sorted(sites, key=lambda s: (s[1], s[0]))
got = [struct.unpack_from('<HHIH', body, 10 * i) for i in range(len(want))]
bad = [(w, g) for w, g in zip(want, got) if g != (w[0], w[1], 0xFF0000, 0xFF)]
print('defect records: %d checked, %d wrong %s' % (len(want), len(bad), bad))
" ${WORK}/imx503_defects.log OUTPUT_VARIABLE check ERROR_VARIABLE check RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT check MATCHES "defect records: 13 checked, 0 wrong")
  message(FATAL_ERROR "mode 0's defect records are not the module image's sites:\n${check}")
endif()
