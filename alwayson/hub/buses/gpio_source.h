// GpioRunLoopEventSource: an interrupt on one GPIO pin becomes the action
// of an event source on a run loop. The interrupt handler only stamps the
// time, disarms a one-shot source, asks the optional filter and signals.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/run_loop.h"

struct GpioRunLoopEventSource {
    using Filter = uint32_t (*)(void* argument, GpioRunLoopEventSource* source);

    RunLoopEventSource base;
    uint64_t lastInterruptUs;
    Filter filter;
    void* filterArgument;
    uint32_t mode;
    uint32_t clientArgument;
    uint16_t pin;
    uint8_t polarity;
    uint8_t oneShot;
    uint8_t armed;

    static void init(GpioRunLoopEventSource* s, uint16_t pin);
    static void setPolarity(GpioRunLoopEventSource* s, uint8_t flag);
    static void setMode(GpioRunLoopEventSource* s, uint8_t flag, uint32_t mode);
    static void arm(GpioRunLoopEventSource* s);
    static void disarm(GpioRunLoopEventSource* s);
};
