// Lines of the secondary interrupt controller (pm_config.intc). Its driver
// masks an input while the handler runs, so a handler's work enables the
// line again once it has served it. Without a configured controller the
// kernel's own lines are used (the unit tests' board).
#pragma once
#include <stdint.h>

#include "ziv/interrupts.h"

void pm_line_attach(uint32_t line, ziv_interrupt_handler_t handler, void* context);
void pm_line_enable(uint32_t line, bool on);
