# Kernel configuration of the graphics image, built three times alike: one
# CPU, 16 KB pages, release build, only the high translation region (a 39-bit
# region; the low one is left for graphics contexts), no optional drivers.
# docs/kernel.md ("Kernel configurations of the images") gives the reasons
# for the values that are choices rather than fixed by the chip and loader.
# The UUID differs in one byte, the build's letter ("grafel_<b>-Nvx-000").
foreach(build a b c)
  string(HEX "${build}" letter)
  ziv_add_kernel(kernel_grafel_${build}
    IMAGE grafel_${build}
    CPUS 1
    PAGE_SIZE 16384
    DEBUG OFF
    LINK_BASE 0
    RUNTIME_SIZE 0x200000
    ADDR_SPACE_LOG2 39
    TTBR_SELECT 2
    BOOT_PAGES 2
    MMU_TABLES 5
    HEAP_SIZE 0x100000
    INIT_STACK 16384
    IRQ_STACK 8192
    EXC_STACK 4096
    EXT_STACK 0
    RNG_RECORDS 0
    VM_NODES 16
    UUID "0x67,0x72,0x61,0x66,0x65,0x6c,0x5f,0x${letter},0x2d,0x4e,0x76,0x78,0x2d,0x30,0x30,0x30"
    CLIENT_VERSION "grafel_${build} ziv-build 1.0 (1)"
    DRIVERS)
endforeach()
