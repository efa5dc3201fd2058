// GPIO pin ids: bit 15 selects the main processor's controller (else the
// always-on one), bits 0..11 the pin. Thin helpers over the kernel's GPIO
// controllers.
#pragma once
#include <stdint.h>

#include "ziv/gpio.h"

inline constexpr uint16_t kQelMainProcessorPin = 0x8000;
inline _ziv_device* Qel_gpio_controller(uint16_t pin) {
    return pin & kQelMainProcessorPin ? &ZIV_dev_gpio_1.base : &ZIV_dev_gpio_0.base;
}
inline uint32_t Qel_gpio_number(uint16_t pin) { return pin & 0xFFFu; }

ziv_status_t Qel_gpio_configure(uint16_t pin, uint32_t config, const ziv_gpio_intr_args* interrupt = nullptr);
ziv_status_t Qel_gpio_write(uint16_t pin, uint32_t value);
ziv_status_t Qel_gpio_read(uint16_t pin, uint8_t* level);
ziv_status_t Qel_gpio_interrupt_mode(uint16_t pin, uint32_t on);
