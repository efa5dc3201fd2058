// UART transports of the hub's serial links. `UartGpioTransport` is a UART
// with two handshake lines on GPIO pins and an optional power domain; its
// own receive and transmit paths are the UART's interrupt-driven FIFO.
// `UartDmaTransport` (uart_dma_transport.h) runs both paths through DMA
// shim channels instead. A transport signals the event sources registered
// for its events (2 transmit ready, 3 receive ready, 4 line-0 interrupt)
// from interrupt context; everything else runs on its user's run loop.
#pragma once
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/uart.h"
#include "ziv/workloop.h"

class UartGpioTransport {
public:
    enum Event : uint32_t { kTransmitReady = 2, kReceiveReady = 3, kLine0 = 4, kEvents = 5 };
    struct Config {
        _ziv_device* uart;
        uint16_t line0;  // GPIO pin ids (alwayson/hub/buses/gpio_pins.h)
        uint16_t line1;
        uint32_t lineWord;     // the pin configuration of line mode 1
        uint32_t powerDomain;  // 0: none
        uint32_t interrupt;    // the UART's interrupt line, 0: none
    };

    explicit UartGpioTransport(const Config& config) : config_(config) {}
    virtual ~UartGpioTransport() = default;

    // Slots of the transport, in their order.
    virtual uint32_t initialise();
    virtual uint32_t startReceiving();
    virtual uint32_t stopReceiving();
    // Up to *length bytes into `buffer`; *length becomes the count.
    virtual uint32_t read(uint8_t* buffer, uint32_t* length, uint32_t mode);
    virtual uint32_t startTransmitting();
    virtual uint32_t stopTransmitting();
    virtual uint32_t write(const uint8_t* buffer, uint32_t* length);
    // Whether everything written has left the line (the transmit-ready
    // event follows when it has).
    virtual bool transmitDrained() { return true; }

    // Line `index` to a mode (0 off, 1 the transport's own word, 2 and 3
    // interrupt on line 0, 4 output) with a pull value 0-3; an armed line
    // is disarmed first. Modes 2 and 3 on line 1 stop the core.
    void line(uint32_t index, uint32_t mode, uint32_t value);
    void power(bool on);
    uint32_t setBaud(uint32_t rate);
    uint32_t setLineWord(uint32_t word);
    void registerEvent(uint32_t event, _ziv_eventsource* source);
    void setId(uint32_t id) { id_ = id; }
    uint32_t id() const { return id_; }
    bool lineArmed(uint32_t index) const { return index < 2 && armed_[index]; }

protected:
    void signal(uint32_t event);
    uint32_t uartControl(uint32_t op, uint64_t argument, void* out = nullptr);
    static void lineInterrupt(void* argument);
    static void uartReceive(void* argument);
    static void uartTransmit(void* argument);

    Config config_;
    uint8_t armed_[2] = {0, 0};
    uint32_t id_ = 0;
    _ziv_eventsource* events_[kEvents] = {};
};
