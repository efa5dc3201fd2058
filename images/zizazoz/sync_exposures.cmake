# Shared by the synchronised pair's checks: the exposure x gain product
# (us, at unit gain) of each of channel `ch`'s frames the host's sync-word
# lines name in `text`, in order.
function(sync_exposure_products text ch out_var)
  string(REPLACE ";" "," text "${text}")
  string(REGEX MATCHALL "sync word: ch ${ch} frame [0-9]+: [^\n]*exposure [0-9]+ us gains 0x[0-9a-f]+ 0x[0-9a-f]+ 0x[0-9a-f]+"
         frames "${text}")
  set(products "")
  foreach(f IN LISTS frames)
    string(REGEX MATCH "exposure ([0-9]+) us gains (0x[0-9a-f]+) (0x[0-9a-f]+) (0x[0-9a-f]+)" m "${f}")
    math(EXPR a "${CMAKE_MATCH_2}")
    math(EXPR d "${CMAKE_MATCH_3}")
    math(EXPR i "${CMAKE_MATCH_4}")
    math(EXPR v "${CMAKE_MATCH_1} * ${a} * ${d} / 256 * ${i} / 256")
    list(APPEND products ${v})
  endforeach()
  set(${out_var} ${products} PARENT_SCOPE)
endfunction()
