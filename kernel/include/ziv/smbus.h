// SMBus controller device kind (15 slots): the SMBus transaction set as
// device methods. Addresses are 8-bit address bytes (the 7-bit address in
// bits 1..7; bit 0 is the read/write bit where a method takes it from the
// caller). Every transaction is synchronous, runs on the caller's thread
// under the device lock and answers a status: 0x80000001 for a count beyond
// the FIFO limits (nothing queued), 0x80000007 unpowered without auto power,
// 0x8000000F time-out, 0x8000000C address not acknowledged, 0x8000000A bus
// or FIFO fault, 0x80000014 PEC mismatch, 0x80000004 a block larger than the
// caller's capacity (its bytes are drained).
#pragma once
#include <stdint.h>

#include "ziv/device.h"
#include "ziv/lock.h"
#include "ziv/semaphore.h"

#define ZIV_SMB_SLOTS 15u
#define ZIV_SMB_TIMING_WORDS 5u

enum ziv_smb_slot : unsigned {
    ZIV_SMB_WRITE_BYTES = 3,         // (dev, address, const uint8_t* buffer, count)
    ZIV_SMB_RECEIVE = 4,             // (dev, address, uint8_t* buffer, count)
    ZIV_SMB_WRITE_COMMAND = 5,       // (dev, address, command, const uint8_t* data, count)
    ZIV_SMB_READ_COMMAND_ALIAS = 6,  // forwarded to slot 8
    ZIV_SMB_QUICK = 7,               // (dev, address, read/write bit)
    ZIV_SMB_READ_COMMAND = 8,        // (dev, address, command, uint8_t* buffer, count)
    ZIV_SMB_WRITE_READ = 9,          // (dev, address, const uint8_t* w, wcount, uint8_t* r, rcount)
    ZIV_SMB_BLOCK_READ = 10,         // (dev, address, command, uint8_t* buffer, uint32_t* capacity)
    ZIV_SMB_BLOCK_WRITE = 11,        // (dev, address, command, const uint8_t* data, count)
    ZIV_SMB_PROCESS_CALL = 12,       // (dev, address, command, uint16_t word, uint16_t* result)
    ZIV_SMB_BLOCK_PROCESS_CALL =
        13,                  // (dev, address, command, const uint8_t* w, wcount, uint8_t* r, uint32_t* capacity)
    ZIV_SMB_BUS_STATE = 14,  // (dev, uint8_t* flag1, uint8_t* flag2): status bits 3 and 4
};

// Kind-specific control operations.
enum : uint32_t {
    ZIV_SMB_OP_SET_CONTROL = 20,   // argument: the control value (non-zero); resets the controller
    ZIV_SMB_OP_SET_CALLBACK = 21,  // argument: ziv_smb_callback_t or 0; out: the context
};

// Bus events outside transactions: 0x8000000F (bits 6, 23), 0x8000000A
// (bits 24..26), 0x8000000C (bit 21) or 0. Called in the interrupt handler.
typedef void (*ziv_smb_callback_t)(void* context, ziv_status_t status);

typedef ziv_status_t (*ziv_smb_write_bytes_t)(_ziv_device*, uint8_t address, const uint8_t* buffer, uint32_t count);
typedef ziv_status_t (*ziv_smb_receive_t)(_ziv_device*, uint8_t address, uint8_t* buffer, uint32_t count);
typedef ziv_status_t (*ziv_smb_write_command_t)(_ziv_device*, uint8_t address, uint8_t command, const uint8_t* data,
                                                uint32_t count);
typedef ziv_status_t (*ziv_smb_quick_t)(_ziv_device*, uint8_t address, uint32_t read);
typedef ziv_status_t (*ziv_smb_read_command_t)(_ziv_device*, uint8_t address, uint8_t command, uint8_t* buffer,
                                               uint32_t count);
typedef ziv_status_t (*ziv_smb_write_read_t)(_ziv_device*, uint8_t address, const uint8_t* write, uint32_t write_count,
                                             uint8_t* read, uint32_t read_count);
typedef ziv_status_t (*ziv_smb_block_read_t)(_ziv_device*, uint8_t address, uint8_t command, uint8_t* buffer,
                                             uint32_t* capacity);
typedef ziv_status_t (*ziv_smb_block_write_t)(_ziv_device*, uint8_t address, uint8_t command, const uint8_t* data,
                                              uint32_t count);
typedef ziv_status_t (*ziv_smb_process_call_t)(_ziv_device*, uint8_t address, uint8_t command, uint16_t word,
                                               uint16_t* result);
typedef ziv_status_t (*ziv_smb_block_process_call_t)(_ziv_device*, uint8_t address, uint8_t command,
                                                     const uint8_t* write, uint32_t write_count, uint8_t* read,
                                                     uint32_t* capacity);
typedef ziv_status_t (*ziv_smb_bus_state_t)(_ziv_device*, uint8_t* flag1, uint8_t* flag2);

// The SMBus device record.
typedef struct ZIV_dev_smb {
    _ziv_device base;
    _ziv_lock lock;
    _ziv_semaphore done;  // signalled by the interrupt handler
    uint32_t last_status;
    uint32_t last_fifo_status;
    uint32_t power_refs;  // 0: controller off
    uint32_t interrupt;
    _ziv_device* intc;          // 0: the wrapper interrupt controller
    uint64_t poll_interval_us;  // 0: interrupt mode
    const char* name;           // for the crash log; 0 prints the record's address
    uint32_t control_value;
    uint32_t timing[ZIV_SMB_TIMING_WORDS];
    uint32_t rx_depth;  // 0 means 128
    uint32_t tx_depth;  // 0 means 128
    _ziv_device* pmgr;  // 0: the power manager, set at start
    uint32_t auto_power;
    uint32_t power_domain;  // 0: none
    uint8_t reset_on_error;
    uint64_t wait_timeout_us;  // 0: no limit
    uint8_t pec;
    ziv_smb_callback_t callback;
    void* callback_context;
    uint8_t callback_mode;
    uint8_t block_phase;
    uint32_t expected_rx;
    uint32_t saved_mask;
    // Driver state beyond the controller record's named fields.
    uint8_t semaphore_registered;
    uint8_t section_registered;  // 'Csmb'
    uint8_t write_pending;       // a block write's outcome is still to be collected
    uint8_t block_count;         // the count byte of the block being read
    uint8_t block_clamped;       // the announced block did not fit the receive FIFO
} ZIV_dev_smb;

#ifdef __cplusplus
extern "C" {
#endif

// The driver's method table, for images that describe a controller of
// their own board.
extern const ziv_method_t ZIV_dev_smb_dispatch[ZIV_SMB_SLOTS];

// The always-on image's two controllers (0x24A854000 and 0x24A858000).
extern ZIV_dev_smb ZIV_dev_smb_0;
extern ZIV_dev_smb ZIV_dev_smb_1;

// CRC-8 (polynomial 0x07, initial 0, no reflection, no final XOR).
uint8_t crc8_update_byte(uint8_t crc, uint8_t byte);
uint8_t crc8_update(uint8_t crc, const uint8_t* bytes, uint32_t count);

#ifdef __cplusplus
}
#endif
