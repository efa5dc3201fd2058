# expect_in_order(TEXT piece...): each piece must occur in TEXT after the
# one before it (plain substrings, not patterns).
function(expect_in_order text)
  set(rest "${text}")
  foreach(piece IN LISTS ARGN)
    string(FIND "${rest}" "${piece}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "missing or out of order: ${piece}\n--- output ---\n${text}")
    endif()
    string(SUBSTRING "${rest}" ${at} -1 rest)
  endforeach()
endfunction()
