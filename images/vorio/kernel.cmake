# Kernel configuration of the peripheral I/O image: one CPU, release build,
# the ktr endpoint.
# docs/kernel.md ("Kernel configurations of the images") gives the reasons
# for the values that are choices rather than fixed by the chip and loader.
ziv_add_kernel(kernel_vorio
  IMAGE vorio
  CPUS 1
  PAGE_SIZE 4096
  DEBUG OFF
  LINK_BASE 0
  RUNTIME_SIZE 0x1AA000
  ADDR_SPACE_LOG2 30
  TTBR_SELECT 3
  BOOT_PAGES 2
  MMU_TABLES 5
  HEAP_SIZE 0x100000
  INIT_STACK 4096
  IRQ_STACK 8192
  EXC_STACK 4096
  EXT_STACK 0
  RNG_RECORDS 0
  VM_NODES 16
  UUID "0x76,0x6f,0x72,0x69,0x6f,0x2d,0x4e,0x76,0x78,0x2d,0x30,0x30,0x30,0x30,0x30,0x30"
  CLIENT_VERSION "vorio ziv-build 1.0 (1)"
  DRIVERS ktr)
