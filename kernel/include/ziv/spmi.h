// SPMI master device kind (20 slots) and its controller device (version 2).
//
// The master drives one hardware request/response queue of the SPMI block:
// command words (and data words) go into the queue's request FIFO, the block
// raises request-done after the last command of a batch, and every command
// answers one response word (plus data words for reads). Every transfer runs
// on the caller under the device lock; it sleeps on the request-done
// interrupt only when interrupts are enabled at the call and some master
// allowed interrupt waits at start, else it polls (so it may be called with
// interrupts masked).
//
// Statuses: 0; 0x80000001 a bad argument (nothing queued); 0x80000003 an
// unsupported method; 0x80000007 a command not acknowledged; 0x8000000F
// request-done did not come (queue reset when reset-on-error is set);
// 0x80000014 a read byte whose status bit is clear (parity error); 4 a
// posted write still in flight.
//
// The controller device programs arbitration priorities, the per-slave
// settings and the enables once at start.
#pragma once
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/lock.h"
#include "ziv/semaphore.h"

#define ZIV_SPMI_SLOTS 20u
#define ZIV_SPMI_CONTROLLER_SLOTS 1u

// Slave addresses 0-15 (`MAX_RCS_ADDRESS`); arbitration priorities 0-7.
#define MAX_RCS_ADDRESS 15u
#define SPMI_MAX_PRIORITY_VALUE 7u

// Queues 0-5 of the block, and queue 6 (its own block at 0x3000).
#define ZIV_SPMI_QUEUES 7u

// Interrupt identifier of a queue's request-done on the SPMI interrupt
// controller.
#define ZIV_SPMI_REQUEST_DONE_ID 0x100C0u

// Answer of a posted write while the previous one is still in flight.
#define ZIV_SPMI_ST_BUSY 4u

enum ziv_spmi_slot : unsigned {
    ZIV_SPMI_EXT_WRITE = 7,       // ziv_spmi_transfer_t, 16 bytes a command
    ZIV_SPMI_EXT_READ = 8,        // ziv_spmi_transfer_t, 16 bytes a command
    ZIV_SPMI_EXT_WRITE_LONG = 9,  // ziv_spmi_transfer_t, 8 bytes a command
    ZIV_SPMI_EXT_READ_LONG = 10,  // ziv_spmi_transfer_t, 8 bytes a command
    ZIV_SPMI_REG0_WRITE = 11,     // ziv_spmi_reg0_write_t
    ZIV_SPMI_WAKEUP = 15,         // ziv_spmi_wakeup_t
    ZIV_SPMI_REG_WRITE = 17,      // ziv_spmi_transfer_t, one byte a command
    ZIV_SPMI_REG_READ = 18,       // ziv_spmi_transfer_t, one byte a command
    ZIV_SPMI_SLAVE_SETTING = 19,  // ziv_spmi_slave_setting_t
};

// Kind-specific control operation of the master: resets its queue.
enum : uint32_t { ZIV_SPMI_OP_RESET_QUEUE = 20 };

// Reads and writes of `length` bytes at `address` of `slave` (below 16);
// `flag` non-zero sets the caller's flag (bit 14) of every command word. The
// single-byte forms (17, 18) send every byte of the call to the same address.
// Reads fill buffer[0..length).
typedef ziv_status_t (*ziv_spmi_transfer_t)(_ziv_device* device, uint32_t slave, uint32_t address, uint8_t* buffer,
                                            uint32_t length, uint32_t flag);
// Register 0 write of `data` (below 0x80).
typedef ziv_status_t (*ziv_spmi_reg0_write_t)(_ziv_device* device, uint32_t slave, uint32_t data, uint32_t flag);
typedef ziv_status_t (*ziv_spmi_wakeup_t)(_ziv_device* device, uint32_t slave, uint32_t flag);
// Writes the per-slave setting register of `slave`.
typedef ziv_status_t (*ziv_spmi_slave_setting_t)(_ziv_device* device, uint32_t slave, uint32_t setting);

// A history ring of 32-bit words: the last `size` words written (requests)
// or read (responses); `words` is allocated at start (0: the ring is off).
typedef struct ziv_spmi_ring {
    uint32_t* words;
    uint32_t size;
    uint32_t next;
} ziv_spmi_ring;

// The SPMI master device record.
typedef struct ZIV_dev_spmi {
    _ziv_device base;    // the whole SPMI block
    _ziv_device* intc;   // SPMI interrupt controller (0: none)
    _ziv_device* intc2;  // owner of the queue's line (0: kernel interrupt layer)
    uint32_t interrupt;  // the queue's line
    _ziv_lock lock;
    _ziv_semaphore done;     // signalled by the request-done handler
    uint32_t pending;        // posted commands whose responses are still to be collected
    ziv_spmi_ring requests;  // size from the configuration
    ziv_spmi_ring responses;
    uint32_t queue;  // 0-5, or 6
    uint8_t no_interrupt_waits;
    uint8_t posted_writes;
    uint8_t reset_on_error;
    uint64_t timeout_ticks;  // 0: wait for ever
    uint32_t flags;          // the clients' word: bit 0 clock gating (the driver only keeps it)
} ZIV_dev_spmi;

#define ZIV_SPMI_FLAG_CLOCK_GATING 0x1u

// Slave entry of the controller configuration.
typedef struct ziv_spmi_slave_cfg {
    uint8_t unused;
    uint8_t slave_addr;  // at most MAX_RCS_ADDRESS
    uint8_t setting;     // 0 means 24
    uint8_t disabled;
} ziv_spmi_slave_cfg;

// The controller device record (version 2).
typedef struct ZIV_dev_spmi_controller {
    _ziv_device base;  // the same SPMI block as its masters
    const uint32_t* sw_arbs;
    uint32_t sw_count;
    const uint32_t* hw_arbs;
    uint32_t hw_count;
    const uint32_t* bl_arbs;
    uint32_t bl_count;
    const ziv_spmi_slave_cfg* slaves;
    uint32_t slave_count;
} ZIV_dev_spmi_controller;

#ifdef __cplusplus
extern "C" {
#endif

// Method tables; an image's device configuration points its records at them.
extern const ziv_method_t ZIV_dev_spmi_dispatch[ZIV_SPMI_SLOTS];
extern const ziv_method_t ZIV_dev_spmi_controller_v2_dispatch[ZIV_SPMI_CONTROLLER_SLOTS];

// Bus flags of the long read: bits 0-3 the slave address, bit 4 the caller's
// flag of the command words; other bits must be clear (0x80000001). The
// power-management image passes 15: slave 15, no flag.
#define ZIV_SPMI_BUS_FLAGS_SLAVE_MASK 0x0Fu
#define ZIV_SPMI_BUS_FLAGS_CALLER_FLAG 0x10u

// One extended register read long (method 10) of `count` bytes at `address`:
// 0, or 0x80000014 when a response byte's status bit is clear (parity
// error); the other statuses as above. `device` is a started SPMI master.
ziv_status_t ZIV_spmi_read_long(_ziv_device* device, uint32_t bus_flags, uint16_t address, uint8_t* buffer,
                                uint32_t count);

#ifdef __cplusplus
}
#endif
