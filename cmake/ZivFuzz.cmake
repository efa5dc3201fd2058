# Fuzz targets (tools/fuzz): each parser of outside input gets one. In the
# plain builds a target is a test that replays its corpus (seeds and past
# findings); in the engine build (ZIV_FUZZ_ENGINE) it is the engine's
# persistent-mode program, and `fuzz_targets` builds them all. `./run fuzz`
# runs them. The engine build instruments everything with the compiler's
# own block coverage, which tools/fuzz/coverage_hook.cpp feeds to the
# engine's map (docs/fuzzing.md says why not the engine's compiler pass).
option(ZIV_FUZZ_ENGINE "Build the fuzz targets for the fuzzing engine" OFF)
set(ZIV_FUZZ_RUNTIME /usr/lib/afl/afl-compiler-rt-64.o CACHE FILEPATH "The fuzzing engine's runtime object")
if(ZIV_FUZZ_ENGINE)
  if(NOT EXISTS ${ZIV_FUZZ_RUNTIME})
    message(FATAL_ERROR "the engine build needs the fuzzing engine's runtime (Debian: afl++)")
  endif()
  add_compile_options(-fsanitize-coverage=trace-pc)
  add_custom_target(fuzz_targets)
  set(ZIV_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz_targets.txt)
  file(WRITE ${ZIV_FUZZ_LIST} "")
endif()

# The drivers every target shares, compiled once: the replay main in the
# plain builds, the engine's main and coverage hook in the engine build.
# Object libraries, so each object is linked whether referenced or not.
if(ZIV_FUZZ_ENGINE)
  add_library(ziv_fuzz_driver OBJECT ${CMAKE_SOURCE_DIR}/tools/fuzz/engine_main.cpp
              ${CMAKE_SOURCE_DIR}/tools/fuzz/coverage_hook.cpp ${CMAKE_SOURCE_DIR}/tools/fuzz/own_process.cpp)
else()
  add_library(ziv_fuzz_driver OBJECT ${CMAKE_SOURCE_DIR}/tools/fuzz/replay_main.cpp ${CMAKE_SOURCE_DIR}/tools/fuzz/own_process.cpp)
  target_link_libraries(ziv_fuzz_driver PRIVATE GTest::gtest)
endif()
target_compile_options(ziv_fuzz_driver PRIVATE -Wno-unused-function -fno-rtti)
target_include_directories(ziv_fuzz_driver PRIVATE ${CMAKE_SOURCE_DIR})

# ziv_fuzz_target(<name> [DEVICE_WINDOW] CORPUS <dir> SOURCES <files...>
#                 LIBS <libraries...> [INCLUDES <dirs...>] [DEFINITIONS <d...>]
#                 [LINK_OPTIONS <options...>])
# <dir> holds seeds/ (small valid inputs), found/ (what the engine found,
# kept as regression cases) and, where the format has magic words or tags,
# dictionary (the engine's token list). DEVICE_WINDOW: the target's kernel
# copy identity-maps the chip's registers at 8 GB; its engine build has the
# undefined-behaviour sanitizer alone (ZIV_SANITIZE_UNDEFINED) and the
# address-sanitizer engine build leaves it out. Its replay runs under both
# sanitizers, the MMU model taking the window from the address sanitizer's
# gap (sim/core/mmu.cpp).
function(ziv_fuzz_target name)
  cmake_parse_arguments(FUZZ "DEVICE_WINDOW" "CORPUS" "SOURCES;LIBS;INCLUDES;DEFINITIONS;LINK_OPTIONS" ${ARGN})
  set(exe fuzz_${name})
  if(ZIV_FUZZ_ENGINE AND ((FUZZ_DEVICE_WINDOW AND ZIV_SANITIZE) OR (NOT FUZZ_DEVICE_WINDOW AND ZIV_SANITIZE_UNDEFINED)))
    return()
  endif()
  if(ZIV_FUZZ_ENGINE)
    add_executable(${exe} EXCLUDE_FROM_ALL $<TARGET_OBJECTS:ziv_fuzz_driver> ${FUZZ_SOURCES} ${ZIV_FUZZ_RUNTIME})
    add_dependencies(fuzz_targets ${exe})
    file(APPEND ${ZIV_FUZZ_LIST} "${name} ${CMAKE_CURRENT_BINARY_DIR}/${exe} ${FUZZ_CORPUS}\n")
  else()
    add_executable(${exe} $<TARGET_OBJECTS:ziv_fuzz_driver> ${FUZZ_SOURCES})
    target_link_libraries(${exe} PRIVATE GTest::gtest)
    add_test(NAME fuzz.${name} COMMAND ${exe} ${FUZZ_CORPUS}/seeds ${FUZZ_CORPUS}/found)
  endif()
  target_compile_definitions(${exe} PRIVATE ${FUZZ_DEFINITIONS})
  if(FUZZ_LINK_OPTIONS)
    target_link_options(${exe} PRIVATE ${FUZZ_LINK_OPTIONS})
  endif()
  target_compile_options(${exe} PRIVATE -Wno-unused-function -fno-rtti)
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${FUZZ_INCLUDES})
  target_link_libraries(${exe} PRIVATE ${FUZZ_LIBS})
endfunction()
