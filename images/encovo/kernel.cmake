# Kernel configuration of the video-encoder image: two CPUs, 16 KB pages,
# release build; the UART, the general-purpose-register control device and
# the second mailbox pair.
# docs/kernel.md ("Kernel configurations of the images") gives the reasons
# for the values that are choices rather than fixed by the chip and loader.
# The sanitizers' instrumented code outgrows the image's 2 MiB runtime.
set(encovo_runtime 0x200000)
if(ZIV_SANITIZE OR ZIV_SANITIZE_UNDEFINED)
  set(encovo_runtime 0x400000)
endif()
ziv_add_kernel(kernel_encovo
  IMAGE encovo
  CPUS 2
  PAGE_SIZE 16384
  DEBUG OFF
  LINK_BASE 0
  RUNTIME_SIZE ${encovo_runtime}
  ADDR_SPACE_LOG2 36
  TTBR_SELECT 1
  BOOT_PAGES 2
  MMU_TABLES 5
  HEAP_SIZE 0x100000
  INIT_STACK 4096
  IRQ_STACK 8192
  EXC_STACK 4096
  EXT_STACK 0
  RNG_RECORDS 0
  VM_NODES 16
  UUID "0x65,0x6e,0x63,0x6f,0x76,0x6f,0x2d,0x4e,0x76,0x78,0x2d,0x30,0x30,0x30,0x30,0x30"
  CLIENT_VERSION "encovo ziv-build 1.0 (1)"
  DRIVERS uart gpr tyxo_mailbox)
