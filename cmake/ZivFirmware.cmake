# Firmware code runs inside a host process. Its archives are rewritten so that
# the firmware's malloc family, new/delete, C++ run-time hooks and `main` bind
# to the kernel's own, its writable globals land in the image's data segment
# (.data) and zero-fill area (.bss), where start-up and the loader manage
# them, and its static constructors land in the image's `__init_funcs`, which
# start-up runs on the core at every boot (never the host's start-up). Host
# code (sim/, tests, tools) is never rewritten.

set(ZIV_FIRMWARE_SYMS ${CMAKE_CURRENT_LIST_DIR}/firmware.syms)
set(ZIV_IMAGE_LD_IN ${CMAKE_CURRENT_LIST_DIR}/image.ld.in)
set(ZIV_CHECK_NO_CTORS ${CMAKE_CURRENT_LIST_DIR}/check_no_constructors.cmake)

# The execution hook: a compiler pass of our own (tools/gcc_exec_hook) counts
# a per-host-thread budget down inline at function entries and loop
# back-edges, which the simulated core turns into virtual time that passes
# while code computes (docs/simulated-soc.md). The plugin is built with the
# host compiler before any code that uses it; its source's hash is on every
# command line, so a changed pass never reuses a cached object.
set(ZIV_EXEC_HOOK_SOURCE ${CMAKE_SOURCE_DIR}/tools/gcc_exec_hook/exec_hook.cc)
set(ZIV_EXEC_HOOK_PLUGIN ${CMAKE_BINARY_DIR}/tools/gcc_exec_hook/ziv_exec_hook.so)
# The compiler the pass is built with and for: the build's own, or the plain
# one a wrapping compiler (the fuzzing engine's) runs.
set(ZIV_PLUGIN_CXX ${CMAKE_CXX_COMPILER} CACHE STRING "The compiler the execution hook's pass is built for")
execute_process(COMMAND ${ZIV_PLUGIN_CXX} -print-file-name=plugin
  OUTPUT_VARIABLE ZIV_GCC_PLUGIN_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT EXISTS ${ZIV_GCC_PLUGIN_DIR}/include/gcc-plugin.h)
  message(FATAL_ERROR "the execution hook needs gcc's plugin headers (Debian: gcc-12-plugin-dev)")
endif()
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZIV_EXEC_HOOK_SOURCE})
file(SHA1 ${ZIV_EXEC_HOOK_SOURCE} ZIV_EXEC_HOOK_REV)
set(ZIV_EXEC_HOOK_BUILD_FLAGS -shared -fPIC -fno-rtti -O2 -Wall -Wextra -Wno-unused-parameter)
if(ZIV_WERROR)
  list(APPEND ZIV_EXEC_HOOK_BUILD_FLAGS -Werror)
endif()
add_custom_command(OUTPUT ${ZIV_EXEC_HOOK_PLUGIN}
  COMMAND ${ZIV_PLUGIN_CXX} ${ZIV_EXEC_HOOK_BUILD_FLAGS} -I${ZIV_GCC_PLUGIN_DIR}/include
          ${ZIV_EXEC_HOOK_SOURCE} -o ${ZIV_EXEC_HOOK_PLUGIN}
  DEPENDS ${ZIV_EXEC_HOOK_SOURCE}
  COMMENT "Building the execution hook's compiler pass")
add_custom_target(ziv_exec_hook_plugin DEPENDS ${ZIV_EXEC_HOOK_PLUGIN})

# Every build counts the same code: the pass costs the code before the
# sanitizers instrument it, so the sanitizer builds keep the plain build's
# pace.
set(ZIV_EXECUTION_HOOK_FLAGS -fplugin=${ZIV_EXEC_HOOK_PLUGIN} -fplugin-arg-ziv_exec_hook-rev=${ZIV_EXEC_HOOK_REV})
set(ZIV_EXECUTION_HOOK_OFF -fplugin-arg-ziv_exec_hook-off)

# ziv_execution_hook(<target>): compiles the target's own sources with the
# hook, for code outside the firmware archives that runs as firmware (test
# bodies that compute).
function(ziv_execution_hook target)
  target_compile_options(${target} PRIVATE ${ZIV_EXECUTION_HOOK_FLAGS})
  add_dependencies(${target} ziv_exec_hook_plugin)
endfunction()

# The kernel's switch path (exception vectors, the scheduler's choice and
# time slice, the trace kit's transitions) runs with interrupts masked and
# needs no delivery points: it is compiled without the hook, and the port
# charges each exception a fixed cost instead (docs/simulated-soc.md).
set(ZIV_UNHOOKED_SOURCES
  ${CMAKE_SOURCE_DIR}/kernel/irq/vectors.cpp
  ${CMAKE_SOURCE_DIR}/kernel/sched/scheduler.cpp
  ${CMAKE_SOURCE_DIR}/kernel/sched/timeslice.cpp
  ${CMAKE_SOURCE_DIR}/kernel/trace/tracekit.cpp
)

function(ziv_unhook_switch_path target sources)
  foreach(src ${sources})
    if(src IN_LIST ZIV_UNHOOKED_SOURCES)
      set_source_files_properties(${src} TARGET_DIRECTORY ${target}
        PROPERTIES COMPILE_OPTIONS ${ZIV_EXECUTION_HOOK_OFF})
    endif()
  endforeach()
endfunction()

# How firmware sources compile, whatever target holds them.
function(ziv_firmware_compile target sources)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti -fno-data-sections)
  ziv_execution_hook(${target})
  ziv_unhook_switch_path(${target} "${sources}")
  if(ZIV_SANITIZE)
    # Start-up clears and the loader restores the image's globals as whole
    # ranges; redzones between them would read as overflows.
    target_compile_options(${target} PRIVATE --param=asan-globals=0)
  endif()
  if(ZIV_COVERAGE)
    # The counters' records are listed in a section of their own, which
    # the host side registers (sim/core/coverage.cpp), not by constructors:
    # the archive's check for constructors holds in this build too. The
    # cores run on host threads at once, so counts add atomically.
    target_compile_options(${target} PRIVATE --coverage -fprofile-update=atomic
                           -fprofile-info-section=ziv_gcov_info)
  endif()
endfunction()

# ziv_firmware_library(<name> SOURCES ... [LINK ...])
# Creates <name> (the rewritten archive) from <name>_objs.
function(ziv_firmware_library name)
  cmake_parse_arguments(FW "" "" "SOURCES;LINK;INCLUDE" ${ARGN})
  add_library(${name}_raw STATIC ${FW_SOURCES})
  target_link_libraries(${name}_raw PUBLIC ${FW_LINK})
  target_include_directories(${name}_raw PUBLIC ${FW_INCLUDE})
  ziv_firmware_compile(${name}_raw "${FW_SOURCES}")
  if(FW_SOURCES)
    set_property(GLOBAL APPEND PROPERTY ZIV_FIRMWARE_LIBRARIES ${name}_raw)
    set_property(TARGET ${name}_raw PROPERTY ZIV_SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/lib${name}_fw.a)
  set(check)
  if(NOT ZIV_SANITIZE AND NOT ZIV_TSAN)  # the sanitizers add constructors of their own
    set(check COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DARCHIVE=${out} -P ${ZIV_CHECK_NO_CTORS})
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_OBJCOPY} --redefine-syms=${ZIV_FIRMWARE_SYMS}
            --rename-section .data=ziv_data
            --rename-section .data.rel=ziv_data
            --rename-section .data.rel.local=ziv_data
            --rename-section .bss=ziv_zerofill
            --rename-section .init_array=__init_funcs
            $<TARGET_FILE:${name}_raw> ${out}
    ${check}
    DEPENDS ${name}_raw ${ZIV_FIRMWARE_SYMS}
    COMMENT "Binding firmware archive ${name}")
  add_custom_target(${name}_bind DEPENDS ${out})
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${out})
  add_dependencies(${name} ${name}_bind)
  get_target_property(incs ${name}_raw INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(libs ${name}_raw INTERFACE_LINK_LIBRARIES)
  if(incs)
    set_property(TARGET ${name} PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${incs})
  endif()
  if(libs)
    set_property(TARGET ${name} PROPERTY INTERFACE_LINK_LIBRARIES ${libs})
  endif()
endfunction()

# Optional drivers: each names the kernel sources it adds to a copy. Every
# other kernel source is common to all images.
set(ZIV_KERNEL_DRIVERS uart gpio spi spi_bus spmi sensor shim smbus pklog pmgr force_wakeup rng ktr gpr tyxo_mailbox)
set(ZIV_DRIVER_SOURCES_uart "/uart/[^/]+$")
set(ZIV_DRIVER_SOURCES_gpio "/gpio/[^/]+$")
# spi: the always-on controller set-up; spi_bus: the transfer driver.
set(ZIV_DRIVER_SOURCES_spi "/spi/dev_spi_minimal_common\\.cpp$")
set(ZIV_DRIVER_SOURCES_spi_bus "/spi/dev_spi(_transfer)?\\.cpp$")
set(ZIV_DRIVER_SOURCES_spmi "/spmi/[^/]+$")
set(ZIV_DRIVER_SOURCES_sensor "/sensor/[^/]+$")
set(ZIV_DRIVER_SOURCES_shim "/shim/[^/]+$")
set(ZIV_DRIVER_SOURCES_smbus "/smbus/[^/]+$")
set(ZIV_DRIVER_SOURCES_pklog "/pklog/[^/]+$")
set(ZIV_DRIVER_SOURCES_pmgr "/power/dev_pmgr\\.cpp$")
set(ZIV_DRIVER_SOURCES_force_wakeup "/dev/(dev_force_wakeup|force_wakeup_report)\\.cpp$")
set(ZIV_DRIVER_SOURCES_rng "/rng/dev_prng\\.cpp$")
set(ZIV_DRIVER_SOURCES_ktr "/ktr/[^/]+$")
set(ZIV_DRIVER_SOURCES_gpr "/dev/dev_gpr_control\\.cpp$")
set(ZIV_DRIVER_SOURCES_tyxo_mailbox "/mbox/tyxo_mailboxes\\.cpp$")

# Sources several drivers share: a copy keeps them when it carries any of
# those drivers. The SPI configuration computation serves both SPI drivers.
set(ZIV_SHARED_DRIVER_SOURCES spi_common)
set(ZIV_SHARED_SOURCES_spi_common "/spi/dev_spi_common\\.cpp$")
set(ZIV_SHARED_BY_spi_common spi spi_bus)

# ziv_kernel_sources_with(<out> <driver>...): the kernel sources of a copy
# that carries only the given optional drivers.
function(ziv_kernel_sources_with out)
  set(sources ${ZIV_KERNEL_SOURCES})
  foreach(driver IN LISTS ARGN)
    if(NOT driver IN_LIST ZIV_KERNEL_DRIVERS)
      message(FATAL_ERROR "unknown kernel driver '${driver}' (known: ${ZIV_KERNEL_DRIVERS})")
    endif()
  endforeach()
  foreach(driver IN LISTS ZIV_KERNEL_DRIVERS)
    if(NOT driver IN_LIST ARGN)
      list(FILTER sources EXCLUDE REGEX "${ZIV_DRIVER_SOURCES_${driver}}")
    endif()
  endforeach()
  foreach(shared IN LISTS ZIV_SHARED_DRIVER_SOURCES)
    set(carried FALSE)
    foreach(driver IN LISTS ZIV_SHARED_BY_${shared})
      if(driver IN_LIST ARGN)
        set(carried TRUE)
      endif()
    endforeach()
    if(NOT carried)
      list(FILTER sources EXCLUDE REGEX "${ZIV_SHARED_SOURCES_${shared}}")
    endif()
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# ziv_add_kernel(<name> IMAGE <image> CPUS n PAGE_SIZE 4096|16384 DEBUG ON|OFF
#                LINK_BASE hex RUNTIME_SIZE hex HEAP_SIZE n ...
#                [DRIVERS <driver>...])
# One configured kernel copy: the rewritten kernel archive <name>, its
# configuration header, and the image linker script in <name>_LDSCRIPT.
# DRIVERS lists the optional drivers the image carries (none when the
# keyword stands alone); without it the copy carries all of them, the
# always-on set.
function(ziv_add_kernel name)
  set(one IMAGE CPUS PAGE_SIZE DEBUG LINK_BASE RUNTIME_SIZE ADDR_SPACE_LOG2
          TTBR_SELECT BOOT_PAGES MMU_TABLES HEAP_SIZE INIT_STACK IRQ_STACK
          EXC_STACK EXT_STACK RNG_RECORDS VM_NODES MC_MAPPINGS UUID CLIENT_VERSION)
  cmake_parse_arguments(ZK "" "${one}" "DRIVERS" ${ARGN})
  if(NOT DEFINED ZK_DRIVERS AND NOT "DRIVERS" IN_LIST ZK_KEYWORDS_MISSING_VALUES)
    set(ZK_DRIVERS ${ZIV_KERNEL_DRIVERS})
  endif()
  ziv_kernel_sources_with(sources ${ZK_DRIVERS})
  if(NOT ZK_MC_MAPPINGS)
    set(ZK_MC_MAPPINGS 64)  # memory-cookie table entries
  endif()
  if(ZK_PAGE_SIZE EQUAL 16384)
    set(ZK_PAGE_SHIFT 14)
  else()
    set(ZK_PAGE_SHIFT 12)
  endif()
  if(ZIV_COVERAGE)
    # The counters are zero-fill in the image: four times the room, and the
    # last-level tables that map the rest.
    math(EXPR extra "${ZK_RUNTIME_SIZE} * 3")
    math(EXPR ZK_RUNTIME_SIZE "${ZK_RUNTIME_SIZE} * 4" OUTPUT_FORMAT HEXADECIMAL)
    if(ZK_MMU_TABLES)
      math(EXPR per_table "${ZK_PAGE_SIZE} * ${ZK_PAGE_SIZE} / 8")
      math(EXPR ZK_MMU_TABLES "${ZK_MMU_TABLES} + (${extra} + ${per_table} - 1) / ${per_table} + 1")
    endif()
  endif()
  if(ZK_DEBUG)
    set(ZK_DEBUG 1)
  else()
    set(ZK_DEBUG 0)
  endif()
  set(cfgdir ${CMAKE_BINARY_DIR}/kernels/${name}/include)
  configure_file(${ZIV_KERNEL_DIR}/config/ziv_config.h.in ${cfgdir}/ziv/config.h @ONLY)
  set(ZI_PAGE ${ZK_PAGE_SIZE})
  set(ZI_RUNTIME_SIZE ${ZK_RUNTIME_SIZE})
  set(ZI_LINK_BASE ${ZK_LINK_BASE})
  string(REPLACE "," ";" uuid_list "${ZK_UUID}")
  set(ZI_UUID_BYTES "")
  foreach(b ${uuid_list})
    string(APPEND ZI_UUID_BYTES "BYTE(${b}) ")
  endforeach()
  set(ld ${CMAKE_BINARY_DIR}/kernels/${name}/image.ld)
  configure_file(${ZIV_IMAGE_LD_IN} ${ld} @ONLY)

  add_library(${name}_config INTERFACE)
  target_include_directories(${name}_config INTERFACE ${cfgdir} ${ZIV_KERNEL_DIR}/include ${ZIV_KERNEL_DIR})
  target_link_options(${name}_config INTERFACE -Wl,-T,${ld})
  # The sources come from the shared kernel objects (below), once every
  # copy is known.
  ziv_firmware_library(${name} LINK ${name}_config ziv_port_sim)
  set_property(GLOBAL APPEND PROPERTY ZIV_KERNEL_COPIES ${name})
  set_property(GLOBAL PROPERTY ZIV_KERNEL_SOURCES_${name} ${sources})
  _ziv_record_config(${name} ${cfgdir}/ziv/config.h)
endfunction()

# Shared kernel objects. A kernel source is compiled once per distinct set
# of the configuration values its text reads (itself and every project
# header it includes, followed transitively), not once per copy: a copy's
# archive is made of the objects whose configuration matches its own. An
# object shared by several copies is compiled against one of their
# configurations, which gives the same preprocessed text, so the same code
# and the same execution-hook counts, as each copy's own compile would.
set(ZIV_CONFIG_SCAN_DIRS ${ZIV_KERNEL_DIR}/include ${ZIV_KERNEL_DIR} ${CMAKE_SOURCE_DIR})
# Definitions a library's compile sets that sources read as configuration
# (the framework's build number); no kernel copy defines them.
set(ZIV_BUILD_DEFINES RUZ_BUILD)
list(JOIN ZIV_BUILD_DEFINES "|" ZIV_BUILD_DEFINES_REGEX)

# The configuration macros a file names and the project headers it includes
# (resolved as the compiler would: beside the file, then the include path;
# what resolves nowhere is a system header, or the generated configuration).
function(_ziv_scan_file file)
  get_property(done GLOBAL PROPERTY ZIV_SCAN_DONE_${file} SET)
  if(done)
    return()
  endif()
  file(READ ${file} text)
  string(REGEX MATCHALL "ZIV_CONFIG_[A-Z0-9_]+|${ZIV_BUILD_DEFINES_REGEX}" macros "${text}")
  string(REGEX MATCHALL "#[ \t]*include[ \t]*[\"<][^\">]+[\">]" includes "${text}")
  get_filename_component(here ${file} DIRECTORY)
  set(headers)
  foreach(inc IN LISTS includes)
    string(REGEX REPLACE "^#[ \t]*include[ \t]*(.)([^\">]+).$" "\\1;\\2" parts "${inc}")
    list(GET parts 0 kind)
    list(GET parts 1 header)
    set(dirs ${ZIV_CONFIG_SCAN_DIRS})
    if(kind STREQUAL "\"")
      list(PREPEND dirs ${here})
    endif()
    set(found FALSE)
    foreach(dir IN LISTS dirs)
      if(EXISTS ${dir}/${header} AND NOT IS_DIRECTORY ${dir}/${header})
        get_filename_component(path ${dir}/${header} REALPATH)
        list(APPEND headers ${path})
        set(found TRUE)
        break()
      endif()
    endforeach()
    # A project header the scan cannot follow may read anything: the file
    # then counts as reading something every copy holds differently.
    if(NOT found AND kind STREQUAL "\"" AND NOT header STREQUAL "ziv/config.h")
      list(APPEND macros ZIV_UNFOLLOWED)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES macros)
  list(REMOVE_DUPLICATES headers)
  set_property(GLOBAL PROPERTY ZIV_SCAN_MACROS_${file} ${macros})
  set_property(GLOBAL PROPERTY ZIV_SCAN_HEADERS_${file} ${headers})
  set_property(GLOBAL PROPERTY ZIV_SCAN_DONE_${file} TRUE)
endfunction()

# ziv_config_reads(<out> <source>): the configuration macros <source>'s
# preprocessed text can depend on.
function(ziv_config_reads out source)
  get_filename_component(source ${source} REALPATH)
  set(queue ${source})
  set(seen ${source})
  set(macros)
  while(queue)
    list(POP_FRONT queue file)
    _ziv_scan_file(${file})
    get_property(m GLOBAL PROPERTY ZIV_SCAN_MACROS_${file})
    get_property(h GLOBAL PROPERTY ZIV_SCAN_HEADERS_${file})
    list(APPEND macros ${m})
    foreach(header IN LISTS h)
      if(NOT header IN_LIST seen)
        list(APPEND seen ${header})
        list(APPEND queue ${header})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES macros)
  set(${out} ${macros} PARENT_SCOPE)
endfunction()

# Keeps the values of a copy's configuration macros, as its generated
# header defines them.
function(_ziv_record_config copy header)
  file(STRINGS ${header} lines REGEX "^#define ZIV_CONFIG_")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^#define (ZIV_CONFIG_[A-Z0-9_]+) (.*)$" m "${line}")
    set_property(GLOBAL PROPERTY ZIV_CFG_${copy}_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()
  set_property(GLOBAL PROPERTY ZIV_CFG_${copy}_ZIV_UNFOLLOWED ${copy})
endfunction()

# ziv_config_key(<out> <source> <copy>): what <source>'s compile reads of
# <copy>'s configuration (the values of the macros it reads, closed over
# the macros their definitions name, such as the page size its shift).
function(ziv_config_key out source copy)
  get_filename_component(source ${source} REALPATH)
  get_property(cached GLOBAL PROPERTY ZIV_SCAN_CLOSED_${source} SET)
  if(NOT cached)
    ziv_config_reads(reads ${source})
    set(closed)
    while(reads)
      list(POP_FRONT reads macro)
      if(NOT macro IN_LIST closed)
        list(APPEND closed ${macro})
        get_property(definition GLOBAL PROPERTY ZIV_CFG_${copy}_${macro})
        string(REGEX MATCHALL "ZIV_CONFIG_[A-Z0-9_]+" more "${definition}")
        list(APPEND reads ${more})
      endif()
    endwhile()
    list(SORT closed)
    set_property(GLOBAL PROPERTY ZIV_SCAN_CLOSED_${source} ${closed})
  endif()
  get_property(closed GLOBAL PROPERTY ZIV_SCAN_CLOSED_${source})
  set(key "")
  foreach(macro IN LISTS closed)
    get_property(value GLOBAL PROPERTY ZIV_CFG_${copy}_${macro})
    string(APPEND key "${macro}=${value}\n")
  endforeach()
  string(MD5 key "${key}")
  set(${out} ${key} PARENT_SCOPE)
endfunction()

# Run once every image's directory is processed: compiles each kernel
# source once per distinct configuration among the copies that carry it and
# hands every copy's archive its objects.
function(ziv_kernel_objects)
  get_property(copies GLOBAL PROPERTY ZIV_KERNEL_COPIES)
  if(NOT copies)
    return()
  endif()
  set(groups)
  set(all_sources)
  foreach(copy IN LISTS copies)
    get_property(s GLOBAL PROPERTY ZIV_KERNEL_SOURCES_${copy})
    list(APPEND all_sources ${s})
  endforeach()
  list(REMOVE_DUPLICATES all_sources)
  foreach(src IN LISTS all_sources)
    # The copies carrying the source, grouped by the values it reads.
    set(keys)
    foreach(copy IN LISTS copies)
      get_property(s GLOBAL PROPERTY ZIV_KERNEL_SOURCES_${copy})
      if(NOT src IN_LIST s)
        continue()
      endif()
      ziv_config_key(k ${src} ${copy})
      if(NOT k IN_LIST keys)
        list(APPEND keys ${k})
        set(users_${k})
      endif()
      list(APPEND users_${k} ${copy})
    endforeach()
    # Sources with the same values read for the same copies share a target.
    foreach(k IN LISTS keys)
      string(MD5 g "${k};${users_${k}}")
      string(SUBSTRING ${g} 0 12 g)
      if(NOT g IN_LIST groups)
        list(APPEND groups ${g})
        set(group_users_${g} ${users_${k}})
        set(group_sources_${g})
      endif()
      list(APPEND group_sources_${g} ${src})
    endforeach()
  endforeach()
  foreach(g IN LISTS groups)
    set(lib ziv_kernel_objects_${g})
    list(GET group_users_${g} 0 rep)
    add_library(${lib} OBJECT ${group_sources_${g}})
    target_link_libraries(${lib} PRIVATE ${rep}_config ziv_port_sim)
    ziv_firmware_compile(${lib} "${group_sources_${g}}")
    foreach(copy IN LISTS group_users_${g})
      target_sources(${copy}_raw PRIVATE $<TARGET_OBJECTS:${lib}>)
    endforeach()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ziv_kernel_objects)

# Firmware sources that several firmware libraries compile against
# different kernel copies (an image's library and its subsystem's library
# for host tests, say): where the libraries' own settings agree and the
# source reads the same configuration values in each copy, it compiles
# once, into an object library whose objects every such archive takes, by
# the same reasoning as the shared kernel objects above. A source with
# settings of its own, or a library reading more than one configuration,
# keeps its own compile.
set(ZIV_SHARED_SETTINGS INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FEATURES
    LINK_LIBRARIES CXX_STANDARD CXX_STANDARD_REQUIRED CXX_EXTENSIONS POSITION_INDEPENDENT_CODE
    CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN INTERPROCEDURAL_OPTIMIZATION)
set(ZIV_OWN_SOURCE_SETTINGS COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES GENERATED)

# The one kernel copy whose configuration <lib> compiles against, or "".
function(_ziv_library_kernel out lib)
  get_property(copies GLOBAL PROPERTY ZIV_KERNEL_COPIES)
  get_target_property(links ${lib} LINK_LIBRARIES)
  set(found)
  foreach(copy IN LISTS copies)
    if("${copy}_config" IN_LIST links)
      list(APPEND found ${copy})
    endif()
  endforeach()
  list(LENGTH found n)
  if(NOT n EQUAL 1)
    set(found "")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# <lib>'s compile settings, its kernel copy's configuration left out.
function(_ziv_library_settings out lib kernel)
  set(settings "")
  foreach(p IN LISTS ZIV_SHARED_SETTINGS)
    get_target_property(v ${lib} ${p})
    if(p STREQUAL "COMPILE_DEFINITIONS")
      list(FILTER v EXCLUDE REGEX "^(${ZIV_BUILD_DEFINES_REGEX})=")
    elseif(p STREQUAL "LINK_LIBRARIES")
      # Only targets bring compile settings; a plain library is the link's.
      set(targets)
      foreach(item IN LISTS v)
        if(item STREQUAL "${kernel}_config")
          list(APPEND targets @kernel@)
        elseif(TARGET ${item} OR item MATCHES "^\\$<")
          list(APPEND targets ${item})
        endif()
      endforeach()
      set(v "${targets}")
    elseif(p STREQUAL "INCLUDE_DIRECTORIES")
      set(dirs)
      foreach(item IN LISTS v)
        if(NOT item MATCHES "^\\$<")
          get_filename_component(item ${item} REALPATH)
        endif()
        list(APPEND dirs ${item})
      endforeach()
      set(v "${dirs}")
    endif()
    string(APPEND settings "${p}=${v}\n")
  endforeach()
  set(${out} "${settings}" PARENT_SCOPE)
endfunction()

# <lib>'s C++ sources that may be shared, as absolute paths.
function(_ziv_library_shareable out lib)
  get_target_property(dir ${lib} ZIV_SOURCE_DIR)
  get_target_property(sources ${lib} SOURCES)
  set(shareable)
  foreach(src IN LISTS sources)
    if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc)$")
      continue()
    endif()
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${dir})
    set(own FALSE)
    foreach(p IN LISTS ZIV_OWN_SOURCE_SETTINGS)
      get_source_file_property(v ${path} DIRECTORY ${dir} ${p})
      if(v)
        set(own TRUE)
      endif()
    endforeach()
    # Generated sources stay with the target whose directory makes them.
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} generated)
    if(NOT own AND NOT generated AND EXISTS ${path})
      list(APPEND shareable ${path})
    endif()
  endforeach()
  set(${out} ${shareable} PARENT_SCOPE)
endfunction()

# Shared by the firmware's and the host's object sharing: from the keys a
# caller gathered (src_<key>, users_<key>), the groups of sources that the same
# two or more targets compile alike (groups, group_users_<g>, group_sources_<g>).
macro(_ziv_object_groups)
  set(groups)
  foreach(key IN LISTS keys)
    list(REMOVE_DUPLICATES users_${key})
    list(LENGTH users_${key} n)
    if(n LESS 2)
      continue()
    endif()
    string(MD5 g "${users_${key}}")
    string(SUBSTRING ${g} 0 12 g)
    if(NOT g IN_LIST groups)
      list(APPEND groups ${g})
      set(group_users_${g} ${users_${key}})
      set(group_sources_${g})
    endif()
    list(APPEND group_sources_${g} ${src_${key}})
  endforeach()
endmacro()

# Each user of object library <obj> links its objects in place of compiling
# <sources> itself (<drop> takes them out), after what the user waits for.
function(_ziv_object_group_users obj drop sources)
  foreach(user IN LISTS ARGN)
    get_target_property(deps ${user} MANUALLY_ADDED_DEPENDENCIES)
    if(deps)
      add_dependencies(${obj} ${deps})
    endif()
    cmake_language(CALL ${drop} ${user} "${sources}")
    target_sources(${user} PRIVATE $<TARGET_OBJECTS:${obj}>)
  endforeach()
endfunction()

# Takes <sources> out of <lib>'s own compile.
function(_ziv_library_drop lib sources)
  get_target_property(dir ${lib} ZIV_SOURCE_DIR)
  get_target_property(current ${lib} SOURCES)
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
  set_property(TARGET ${lib} PROPERTY SOURCES ${kept})
endfunction()

# The values of the build definitions <src> reads, as <lib> sets them.
function(_ziv_build_defines_read out lib src)
  get_filename_component(src ${src} REALPATH)
  get_property(reads GLOBAL PROPERTY ZIV_SCAN_CLOSED_${src})
  get_target_property(definitions ${lib} COMPILE_DEFINITIONS)
  set(values "")
  foreach(define IN LISTS ZIV_BUILD_DEFINES)
    if(define IN_LIST reads OR "ZIV_UNFOLLOWED" IN_LIST reads)
      set(value "")
      foreach(d IN LISTS definitions)
        if(d MATCHES "^${define}=(.*)$")
          set(value "${CMAKE_MATCH_1}")
        endif()
      endforeach()
      string(APPEND values "${define}=${value}\n")
    endif()
  endforeach()
  set(${out} "${values}" PARENT_SCOPE)
endfunction()

function(ziv_firmware_shared_objects)
  get_property(libs GLOBAL PROPERTY ZIV_FIRMWARE_LIBRARIES)
  set(keys)
  foreach(lib IN LISTS libs)
    _ziv_library_kernel(kernel ${lib})
    if(NOT kernel)
      continue()
    endif()
    _ziv_library_settings(settings ${lib} ${kernel})
    _ziv_library_shareable(sources ${lib})
    foreach(src IN LISTS sources)
      ziv_config_key(k ${src} ${kernel})
      _ziv_build_defines_read(defines ${lib} ${src})
      string(MD5 key "${settings}${src}\n${k}\n${defines}")
      if(NOT key IN_LIST keys)
        list(APPEND keys ${key})
        set(src_${key} ${src})
        set(users_${key})
      endif()
      list(APPEND users_${key} ${lib})
    endforeach()
  endforeach()
  # Sources with the same users share one object library.
  _ziv_object_groups()
  foreach(g IN LISTS groups)
    set(obj ziv_firmware_objects_${g})
    list(GET group_users_${g} 0 rep)
    add_library(${obj} OBJECT ${group_sources_${g}})
    foreach(p IN LISTS ZIV_SHARED_SETTINGS)
      get_property(set TARGET ${rep} PROPERTY ${p} SET)
      get_property(v TARGET ${rep} PROPERTY ${p})
      if(set)
        set_property(TARGET ${obj} PROPERTY ${p} "${v}")
      else()
        set_property(TARGET ${obj} PROPERTY ${p})
      endif()
    endforeach()
    _ziv_object_group_users(${obj} _ziv_library_drop "${group_sources_${g}}" ${group_users_${g}})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL ziv_firmware_shared_objects)

# ziv_add_image(<exe> KERNEL <kernel> SOURCES ... [HOST_SOURCES ...])
# An image executable: firmware sources (rewritten), its kernel copy, and the
# host-side runner that boots it under the simulated SoC.
function(ziv_add_image exe)
  cmake_parse_arguments(ZI "" "KERNEL" "SOURCES;HOST_SOURCES;HOST_LINK" ${ARGN})
  ziv_firmware_library(${exe}_fw SOURCES ${ZI_SOURCES} LINK ${ZI_KERNEL}_config)
  add_executable(${exe} ${ZI_HOST_SOURCES})
  target_link_libraries(${exe} PRIVATE
    "$<LINK_GROUP:RESCAN,${exe}_fw,${ZI_KERNEL}>" ${ZI_KERNEL}_config ${ZI_HOST_LINK})
  set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()
