/*
 * Carries the link's operations to the kernel's UART, GPIO and power manager devices. Each
 * direction is started by setting a mode and installing a callback; the callback only signals the
 * event source registered for its event, and the user then calls read or write to move the bytes.
 * The handshake lines keep their state in armed_, which both line() and the interrupt handler
 * write. An event with no registered source is dropped, so registration has to come before the
 * start calls.
 */
#include "alwayson/hub/baseband/uart_transport.h"

#include "alwayson/hub/buses/gpio_pins.h"
#include "alwayson/hub/service/hub_log.h"
#include "kernel/power/dev_pmgr.h"
#include "ziv/interrupts.h"
#include "ziv/uart.h"

namespace {

constexpr uint32_t kModeOff = 0xB, kModeHighLevel = 0x4, kModeLowLevel = 0x5, kModeOutput = 0x1;
// Indexed by line()'s pull value. These bits lie clear of the mode constants, so one of each can
// be ORed: mode 4 with value 2 gives 0x1 | 0x400 = 0x401.
constexpr uint32_t kValueWords[4] = {0x0, 0x200, 0x400, 0x800};
constexpr uint32_t kDomainOn = 2, kDomainOff = 0;

}  // namespace

uint32_t UartGpioTransport::uartControl(uint32_t op, uint64_t argument, void* out) {
    return ZIV_DEVICE_CONTROL(config_.uart, op, argument, out);
}

void UartGpioTransport::signal(uint32_t event) {
    if (event < kEvents && events_[event]) ZIV_eventsource_signal(events_[event]);
}

void UartGpioTransport::registerEvent(uint32_t event, _ziv_eventsource* source) {
    // A null source turns the event off, since signal() tests the slot first.
    if (event < kEvents) events_[event] = source;
}

uint32_t UartGpioTransport::initialise() { return uartControl(ZIV_DEV_START, 0); }

// The plain paths: the UART's FIFO, its interrupts telling the user.
void UartGpioTransport::uartReceive(void* argument) {
    static_cast<UartGpioTransport*>(argument)->signal(kReceiveReady);
}
void UartGpioTransport::uartTransmit(void* argument) {
    static_cast<UartGpioTransport*>(argument)->signal(kTransmitReady);
}

uint32_t UartGpioTransport::startReceiving() {
    // The transport itself travels in uartControl's `out` parameter and comes back as the
    // callback's argument. Only the second call's status is returned.
    uartControl(ZIV_UART_OP_RECEIVE_MODE, 1);
    return uartControl(ZIV_UART_OP_RECEIVE_CALLBACK, reinterpret_cast<uintptr_t>(&uartReceive), this);
}

uint32_t UartGpioTransport::stopReceiving() {
    // The reverse of the start order: the callback goes first, so none is left installed once the
    // mode is off.
    uartControl(ZIV_UART_OP_RECEIVE_CALLBACK, 0);
    return uartControl(ZIV_UART_OP_RECEIVE_MODE, 0);
}

uint32_t UartGpioTransport::read(uint8_t* buffer, uint32_t* length, uint32_t) {
    return ZIV_DEVICE_METHOD(config_.uart, ZIV_UART_TRANSFER, ziv_uart_transfer_t)(config_.uart, ZIV_UART_XFER_RECEIVE,
                                                                                   buffer, length);
}

uint32_t UartGpioTransport::startTransmitting() {
    uartControl(ZIV_UART_OP_TRANSMIT_MODE, 1);
    return uartControl(ZIV_UART_OP_TRANSMIT_CALLBACK, reinterpret_cast<uintptr_t>(&uartTransmit), this);
}

uint32_t UartGpioTransport::stopTransmitting() {
    uartControl(ZIV_UART_OP_TRANSMIT_CALLBACK, 0);
    return uartControl(ZIV_UART_OP_TRANSMIT_MODE, 0);
}

uint32_t UartGpioTransport::write(const uint8_t* buffer, uint32_t* length) {
    // One transfer method serves both directions with a non-const buffer, hence the cast.
    return ZIV_DEVICE_METHOD(config_.uart, ZIV_UART_TRANSFER, ziv_uart_transfer_t)(
        config_.uart, ZIV_UART_XFER_TRANSMIT, const_cast<uint8_t*>(buffer), length);
}

uint32_t UartGpioTransport::setBaud(uint32_t rate) {
    return ZIV_DEVICE_METHOD(config_.uart, ZIV_UART_SET_BAUD, ziv_uart_set_baud_t)(config_.uart, rate);
}

// Word 1 is one stop bit, 2 two.
uint32_t UartGpioTransport::setLineWord(uint32_t word) { return uartControl(ZIV_UART_OP_STOP_BITS, word == 2 ? 2 : 1); }

void UartGpioTransport::lineInterrupt(void* argument) {
    auto* transport = static_cast<UartGpioTransport*>(argument);
    transport->armed_[0] = 0;  // a level interrupt is masked as it fires
    transport->signal(kLine0);
}

void UartGpioTransport::line(uint32_t index, uint32_t mode, uint32_t value) {
    // The bounds cover the lookups below: two entries in armed_, five in modes, four in
    // kValueWords.
    if (index > 1 || mode > 4 || value > 3) QEL_FATAL("unsupported");
    const uint16_t pin = index == 0 ? config_.line0 : config_.line1;
    if (armed_[index]) {
        Qel_gpio_interrupt_mode(pin, 0);
        armed_[index] = 0;
    }
    const uint32_t modes[5] = {kModeOff, config_.lineWord, kModeHighLevel, kModeLowLevel, kModeOutput};
    const uint32_t word = modes[mode] | kValueWords[value];
    if (mode == 2 || mode == 3) {
        if (index != 0) QEL_FATAL("unsupported");
        ziv_gpio_intr_args args = {nullptr, lineInterrupt, this, 0};
        // Set before the pin is configured: a level that is already active can interrupt at once,
        // and the handler's clearing of the flag would be overwritten if this came later.
        armed_[0] = 1;
        ziv_status_t status = Qel_gpio_configure(pin, word, &args);
        if (status != 0) {
            armed_[0] = 0;
            QEL_REPORT(status);
        }
        return;
    }
    ziv_status_t status = Qel_gpio_configure(pin, word);
    if (status != 0) QEL_REPORT(status);
}

void UartGpioTransport::power(bool on) {
    // Without a domain the UART's interrupt is left as it is too.
    if (config_.powerDomain == 0) return;
    auto set = ZIV_DEVICE_METHOD(ZIV_dev_pmgr, ZIV_PMGR_SET_POWER_STATE, ziv_pmgr_set_t);
    if (!on) {
        // Masked before the domain goes down, so the UART's handler cannot run against unpowered
        // hardware; power-up mirrors this and unmasks last.
        if (config_.interrupt) ZIV_interrupt_disable(config_.interrupt);
        set(ZIV_dev_pmgr, config_.powerDomain, kDomainOff);
        return;
    }
    set(ZIV_dev_pmgr, config_.powerDomain, kDomainOn);
    if (config_.interrupt) ZIV_interrupt_enable(config_.interrupt);
}
