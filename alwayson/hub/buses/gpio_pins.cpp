/*
 * Each helper splits a pin id into controller and pin number, calls that controller's method and
 * returns its status unchanged.
 */
#include "alwayson/hub/buses/gpio_pins.h"

ziv_status_t Qel_gpio_configure(uint16_t pin, uint32_t config, const ziv_gpio_intr_args* interrupt) {
    // Id 0x8005 is pin 5 of the main processor's controller, 0x0005 pin 5 of the always-on one;
    // bits 12 to 14 play no part.
    _ziv_device* d = Qel_gpio_controller(pin);
    return ZIV_DEVICE_METHOD(d, ZIV_GPIO_CONFIGURE, ziv_gpio_configure_t)(d, Qel_gpio_number(pin), config, interrupt);
}

ziv_status_t Qel_gpio_write(uint16_t pin, uint32_t value) {
    _ziv_device* d = Qel_gpio_controller(pin);
    return ZIV_DEVICE_METHOD(d, ZIV_GPIO_WRITE, ziv_gpio_write_t)(d, Qel_gpio_number(pin), value);
}

ziv_status_t Qel_gpio_read(uint16_t pin, uint8_t* level) {
    _ziv_device* d = Qel_gpio_controller(pin);
    return ZIV_DEVICE_METHOD(d, ZIV_GPIO_READ, ziv_gpio_read_t)(d, Qel_gpio_number(pin), level);
}

ziv_status_t Qel_gpio_interrupt_mode(uint16_t pin, uint32_t on) {
    _ziv_device* d = Qel_gpio_controller(pin);
    return ZIV_DEVICE_METHOD(d, ZIV_GPIO_INTERRUPT_MODE, ziv_gpio_interrupt_mode_t)(d, Qel_gpio_number(pin), on);
}
