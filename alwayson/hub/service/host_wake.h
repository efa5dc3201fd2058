// IOPWakeupRunLoopEventSource: asks the forced-wake-up device to wake DRAM
// and the host, runs its client once the wake-up is granted, releases it,
// and stops the core when the grant does not come within its time-out. The
// shared-memory channel of the DRAM client is built on it: a request source
// and a release source on the client's run loop, and a window source whose
// action brackets the client function with the DRAM access window.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/run_loop.h"
#include "kernel/dev/force_wakeup.h"
#include "ziv/lock.h"

struct IOPWakeupRunLoopEventSource {
    using Client = uint32_t (*)(void* argument);

    _ziv_lock lock;
    uint8_t pending;
    uint32_t timeoutUs;
    _ziv_timer_call timer;
    _ziv_device* device;
    RunLoopEventSource granted;  // signalled by the device's grant
    Client client;
    void* argument;
    uint32_t timeouts;
    uint32_t errors;
    uint8_t failed;
    ziv_force_wakeup_callout callout;

    static void init(IOPWakeupRunLoopEventSource* s, _ziv_device* device, uint32_t timeoutUs, Client client,
                     void* argument, RunLoop* runLoop);
    static void request(IOPWakeupRunLoopEventSource* s);
};

struct SharedMemoryChannel {
    using Function = uint32_t (*)(void* context);

    IOPWakeupRunLoopEventSource wake;
    RunLoopEventSource request;
    RunLoopEventSource release;
    RunLoopEventSource window;
    Function function;
    void* context;
    uint8_t busy;
    uint8_t attached;

    // Stores the client function; on the first call attaches the sources.
    static void attach(SharedMemoryChannel* channel, Function function, void* context, RunLoop* runLoop);
    // Clears busy and runs the window action on the run loop.
    static void kick(SharedMemoryChannel* channel);
};

// The start-up's DRAM client: its event source and channel on "main".
void Qel_dram_client_init(RunLoop* main);
// Runs the client's two diagnostic actions (for tests); answers whether the
// client's lock is free afterwards.
bool Qel_dram_client_exercise();
