# Kernel configuration of the display image: one CPU, debug build, the SPI,
# SPMI and SMBus bus drivers (the backlight chips' buses), the ktr recorder
# and the power-manager driver.
# docs/kernel.md ("Kernel configurations of the images") gives the reasons
# for the values that are choices rather than fixed by the chip and loader.
# The sanitizers' instrumented code outgrows the image's 3 MiB runtime.
set(glazon_runtime 0x300000)
if(ZIV_SANITIZE OR ZIV_SANITIZE_UNDEFINED)
  set(glazon_runtime 0x500000)
endif()
ziv_add_kernel(kernel_glazon
  IMAGE glazon
  CPUS 1
  PAGE_SIZE 4096
  DEBUG ON
  LINK_BASE 0
  RUNTIME_SIZE ${glazon_runtime}
  ADDR_SPACE_LOG2 30
  TTBR_SELECT 3
  BOOT_PAGES 2
  MMU_TABLES 5
  HEAP_SIZE 0x1C0000
  INIT_STACK 8192
  IRQ_STACK 8192
  EXC_STACK 4096
  EXT_STACK 0
  RNG_RECORDS 0
  VM_NODES 16
  UUID "0x67,0x6c,0x61,0x7a,0x6f,0x6e,0x2d,0x4e,0x76,0x78,0x2d,0x30,0x30,0x30,0x30,0x30"
  CLIENT_VERSION "glazon ziv-build 1.0 (1)"
  DRIVERS spi_bus spmi smbus ktr pmgr)
