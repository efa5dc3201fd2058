# The address-sanitizer build makes only what its tests run. Many image
# tests wait there (disabled: the simulator's low windows clash with the
# sanitizer's shadow), and building their images and test programs under
# the sanitizers would cost much of the stage for nothing. So in that build:
# - a library is made only where something that is made links it, or a test
#   names its archive;
# - a program that only disabled tests name is left out of the default
#   build (any word of a test that runs naming it keeps it in);
# - a test program whose discovered tests would all be disabled is not
#   built: one disabled test named after it, with their label, stands for
#   them.
# The plain build builds and runs all of it.
if(NOT ZIV_SANITIZE)
  return()
endif()

function(add_test)
  # Each argument passed on whole: ${ARGV} would split it at its semicolons.
  set(code "")
  foreach(i RANGE ${ARGC})
    if(i LESS ARGC)
      string(APPEND code " [==[${ARGV${i}}]==]")
    endif()
  endforeach()
  cmake_language(EVAL CODE "_add_test(${code})")
  if(ARGV0 STREQUAL "NAME")
    set(name ${ARGV1})
  else()
    set(name ${ARGV0})
  endif()
  string(REPLACE "[==[" "" words "${code}")
  string(REPLACE "]==]" "" words "${words}")
  set_property(DIRECTORY APPEND PROPERTY ZIV_SCOPED_TESTS ${name})
  set_property(DIRECTORY PROPERTY "ZIV_TEST_WORDS_${name}" "${words}")
  get_property(deferred DIRECTORY PROPERTY ZIV_SCOPE_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY ZIV_SCOPE_DEFERRED TRUE)
    cmake_language(DEFER CALL _ziv_sort_tests)
  endif()
endfunction()

# At the end of a directory, when its tests' properties are set: each
# test's words go to those that run or those that wait.
function(_ziv_sort_tests)
  get_property(tests DIRECTORY PROPERTY ZIV_SCOPED_TESTS)
  foreach(name IN LISTS tests)
    get_property(words DIRECTORY PROPERTY "ZIV_TEST_WORDS_${name}")
    get_test_property(${name} DISABLED disabled)
    if(disabled)
      set_property(GLOBAL APPEND_STRING PROPERTY ZIV_WAITING_WORDS "${words}\n")
    else()
      set_property(GLOBAL APPEND_STRING PROPERTY ZIV_RUNNING_WORDS "${words}\n")
    endif()
  endforeach()
  set_property(DIRECTORY PROPERTY ZIV_SCOPED_TESTS "")
endfunction()

function(gtest_discover_tests target)
  cmake_parse_arguments(GD "" "" "PROPERTIES" ${ARGN})
  set(disabled FALSE)
  set(labels "")
  set(props ${GD_PROPERTIES})
  while(props)
    list(POP_FRONT props key value)
    if(key STREQUAL "DISABLED" AND value)
      set(disabled TRUE)
    elseif(key STREQUAL "LABELS")
      set(labels "${value}")
    endif()
  endwhile()
  if(NOT disabled)
    # Each argument passed on whole: ${ARGV} would split it at its semicolons.
    set(code "")
    foreach(i RANGE ${ARGC})
      if(i LESS ARGC)
        string(APPEND code " [==[${ARGV${i}}]==]")
      endif()
    endforeach()
    cmake_language(EVAL CODE "_gtest_discover_tests(${code})")
    return()
  endif()
  set_property(TARGET ${target} PROPERTY EXCLUDE_FROM_ALL TRUE)
  _add_test(NAME ${target}.waiting COMMAND ${target})
  set_tests_properties(${target}.waiting PROPERTIES DISABLED TRUE LABELS "${labels}")
endfunction()

# Every target defined in <dir> and below it.
function(_ziv_targets_below out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _ziv_targets_below(more ${sub})
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets a test's words name: as $<TARGET_FILE:...>, or as its first
# command word.
function(_ziv_named_targets out words)
  string(REGEX MATCHALL "\\$<TARGET_FILE:[^>]+>" files "${words}")
  set(named)
  foreach(f IN LISTS files)
    string(REGEX REPLACE "^\\$<TARGET_FILE:(.+)>$" "\\1" t "${f}")
    list(APPEND named ${t})
  endforeach()
  string(REGEX MATCHALL "(^|\n) NAME [^ \n]+ COMMAND [^ \n]+" firsts "${words}")
  foreach(f IN LISTS firsts)
    string(REGEX REPLACE ".* COMMAND " "" t "${f}")
    if(TARGET ${t})
      list(APPEND named ${t})
    endif()
  endforeach()
  set(${out} ${named} PARENT_SCOPE)
endfunction()

function(_ziv_sanitizer_scope)
  _ziv_sort_tests()  # the top directory's own, whose turn would come after this
  get_property(running GLOBAL PROPERTY ZIV_RUNNING_WORDS)
  get_property(waiting GLOBAL PROPERTY ZIV_WAITING_WORDS)
  _ziv_named_targets(needed "${running}")
  _ziv_named_targets(idle "${waiting}")
  # Every word of a running test, for programs it finds by name or path.
  string(REGEX REPLACE "[ \n;,|=/:]+" ";" tokens "${running}")
  _ziv_targets_below(targets ${CMAKE_SOURCE_DIR})
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(name ${t} OUTPUT_NAME)
    if(NOT name)
      set(name ${t})
    endif()
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      if(NOT "lib${name}.a" IN_LIST tokens)
        set_property(TARGET ${t} PROPERTY EXCLUDE_FROM_ALL TRUE)
      endif()
    elseif(type STREQUAL "EXECUTABLE" AND t IN_LIST idle AND NOT t IN_LIST needed
           AND NOT name IN_LIST tokens)
      set_property(TARGET ${t} PROPERTY EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _ziv_sanitizer_scope)
