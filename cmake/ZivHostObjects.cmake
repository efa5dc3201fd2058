# Host sources that several programs or libraries compile alike (a host
# model in a dozen display tests, the motion code's plain pieces in each of
# its tests and tools) compile once: at the end of configuration each
# source of every host target is keyed by the target's own compile settings
# (include path, options, definitions, the targets it links, the language
# settings); a source two targets or more key alike goes into an object
# library, with the first one's settings, whose objects each of them links.
# Where the keys agree, so do the compile commands (checked for the whole
# tree when this was built: every source's set of compile commands is the
# same, output paths aside). The firmware's own libraries are shared by
# their configuration in cmake/ZivFirmware.cmake and are left to it. A
# source with settings of its own, and every source of a target that
# generates some of its sources, keeps its own compile: a generated header
# its compile waits for would not be waited for from another target.
set(ZIV_HOST_SHARED_SETTINGS INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FEATURES
    COMPILE_FLAGS LINK_LIBRARIES CXX_STANDARD CXX_STANDARD_REQUIRED CXX_EXTENSIONS POSITION_INDEPENDENT_CODE
    CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN INTERPROCEDURAL_OPTIMIZATION PRECOMPILE_HEADERS
    PRECOMPILE_HEADERS_REUSE_FROM UNITY_BUILD)
set(ZIV_HOST_OWN_SOURCE_SETTINGS COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES
    OBJECT_DEPENDS HEADER_FILE_ONLY GENERATED)

function(_ziv_host_targets_below out dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _ziv_host_targets_below(more ${sub})
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# <target>'s sources that may be shared, as absolute paths; none where the
# target generates any of its sources.
function(_ziv_host_shareable out target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(shareable)
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} in_build)
    get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
    if(in_build OR generated OR NOT EXISTS ${path})
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    if(NOT path MATCHES "\\.(cpp|cc)$")
      continue()
    endif()
    set(own FALSE)
    foreach(p IN LISTS ZIV_HOST_OWN_SOURCE_SETTINGS)
      get_source_file_property(v ${path} TARGET_DIRECTORY ${target} ${p})
      if(v)
        set(own TRUE)
      endif()
    endforeach()
    if(NOT own)
      list(APPEND shareable ${path})
    endif()
  endforeach()
  set(${out} ${shareable} PARENT_SCOPE)
endfunction()

function(_ziv_host_drop target sources)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(current ${target} SOURCES)
  set(kept)
  foreach(src IN LISTS current)
    if(NOT src MATCHES "^\\$<")
      get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
      if(path IN_LIST sources)
        continue()
      endif()
    endif()
    list(APPEND kept ${src})
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()

function(ziv_host_shared_objects)
  get_property(firmware GLOBAL PROPERTY ZIV_FIRMWARE_LIBRARIES)
  _ziv_host_targets_below(targets ${CMAKE_SOURCE_DIR})
  set(keys)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    if(imported OR t IN_LIST firmware OR NOT (type STREQUAL "EXECUTABLE" OR type STREQUAL "STATIC_LIBRARY"))
      continue()
    endif()
    set(settings "")
    foreach(p IN LISTS ZIV_HOST_SHARED_SETTINGS)
      get_property(set TARGET ${t} PROPERTY ${p} SET)
      get_property(v TARGET ${t} PROPERTY ${p})
      string(APPEND settings "${p}=${set}:${v}\n")
    endforeach()
    _ziv_host_shareable(sources ${t})
    foreach(src IN LISTS sources)
      string(MD5 key "${settings}${src}")
      if(NOT DEFINED users_${key})
        list(APPEND keys ${key})
        set(src_${key} ${src})
      endif()
      list(APPEND users_${key} ${t})
    endforeach()
  endforeach()
  # Sources with the same users share one object library.
  _ziv_object_groups()
  foreach(g IN LISTS groups)
    set(obj ziv_host_objects_${g})
    list(GET group_users_${g} 0 rep)
    # Made only for the programs that take its objects.
    add_library(${obj} OBJECT EXCLUDE_FROM_ALL ${group_sources_${g}})
    foreach(p IN LISTS ZIV_HOST_SHARED_SETTINGS)
      get_property(set TARGET ${rep} PROPERTY ${p} SET)
      get_property(v TARGET ${rep} PROPERTY ${p})
      get_property(own TARGET ${obj} PROPERTY ${p} SET)
      if(set)
        set_property(TARGET ${obj} PROPERTY ${p} "${v}")
      elseif(own)
        set_property(TARGET ${obj} PROPERTY ${p})
      endif()
    endforeach()
    _ziv_object_group_users(${obj} _ziv_host_drop "${group_sources_${g}}" ${group_users_${g}})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ziv_host_shared_objects)
