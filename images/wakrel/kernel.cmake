# Kernel configuration of the always-on image: one CPU, 4 KB pages, debug
# build, the widest driver set.
# docs/kernel.md ("Kernel configurations of the images") gives the reasons
# for the values that are choices rather than fixed by the chip and loader.
# The sanitizers' instrumented code outgrows the image's 2 MiB runtime.
set(wakrel_runtime 0x200000)
if(ZIV_SANITIZE OR ZIV_SANITIZE_UNDEFINED)
  set(wakrel_runtime 0x400000)
endif()
ziv_add_kernel(kernel_wakrel
  IMAGE wakrel
  CPUS 1
  PAGE_SIZE 4096
  DEBUG ON
  LINK_BASE 0x01000000
  RUNTIME_SIZE ${wakrel_runtime}
  ADDR_SPACE_LOG2 30
  TTBR_SELECT 3
  BOOT_PAGES 2
  MMU_TABLES 5
  HEAP_SIZE 0x100000
  INIT_STACK 8192
  IRQ_STACK 8192
  EXC_STACK 4096
  EXT_STACK 6144
  RNG_RECORDS 1
  VM_NODES 16
  UUID "0x77,0x61,0x6b,0x72,0x65,0x6c,0x2d,0x4e,0x76,0x78,0x2d,0x30,0x30,0x30,0x30,0x30"
  CLIENT_VERSION "wakrel ziv-build 1.0 (1)"
  DRIVERS uart gpio spi sensor shim smbus pklog pmgr force_wakeup rng)
