// Interrupt masking (per CPU) and interrupt lines through the interrupt
// controller device.
#pragma once
#include <stdint.h>

#include "ziv/status.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t ZIV_disable_interrupts(void);
void ZIV_restore_interrupts(uint32_t state);
uint32_t ZIV_disable_all_interrupts(void);
void ZIV_enable_all_interrupts(void);
void ZIV_restore_all_interrupts(uint32_t state);
uint32_t ZIV_are_interrupts_enabled(void);
uint32_t ZIV_arch_in_thread_context(void);
void ZIV_enable_fiq(void);

typedef void (*ziv_interrupt_handler_t)(void* context);
void ZIV_interrupt_enable(uint32_t line);
void ZIV_interrupt_disable(uint32_t line);
ziv_status_t ZIV_interrupt_attach(uint32_t line, ziv_interrupt_handler_t handler, void* context);
// Masks the line and removes its handler.
ziv_status_t ZIV_interrupt_detach(uint32_t line);

#ifdef __cplusplus
}
#endif
