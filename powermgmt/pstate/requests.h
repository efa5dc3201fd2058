// Real-time bandwidth and clock requests: request registers that agents
// write and ring through doorbells.
#pragma once
#include <stdint.h>

#include "powermgmt/pstate/pm_core.h"
#include "ziv/workloop.h"

enum : uint8_t { PM_REQ_BANDWIDTH = 1, PM_REQ_CLOCK = 2 };

// Assigns register n to a free slot of the agent with `agent_id`; the slot
// index, or -1 when the agent, the register or every slot refuses.
int pm_request_assign(uint32_t agent_id, uint32_t n, uint8_t type, uint8_t slot_id);
// Clears the register, publishes its names-block record, attaches its doorbell.
void pm_register_request(const char* agent_name, uint32_t type, uint32_t n);
// Maps the request registers and their doorbell register (PM start).
void pm_request_map();
// Register n in the current bank: its offset in the window, its address.
uint64_t pm_request_offset(uint32_t n);
uint64_t pm_request_address(uint32_t n);
// Clears a served slot's doorbell and unmasks its line while doorbells are on.
void pm_request_rearm(const pm_rt_slot& slot);
// Command 0: bits 32-43 bank, bits 0-31 byte offset of register 0 in it.
// False (nothing changed) when the pair leaves the configured registers.
bool pm_request_set_bank(uint64_t fields);
// Enables or disables every assigned doorbell of the type's slots.
void pm_request_doorbells(uint8_t type, bool on);
// Drops every request vote and slot value (leaving the request registers),
// or only the clock requests' votes (leaving the agents).
void pm_request_clear_votes();
void pm_request_clear_clock_votes();
// The doorbell's work on "pm_work": reads the rung registers.
void pm_request_attach(_ziv_workloop* workloop);
void pm_request_service();
// A rung bandwidth (clock) request slot with its register value.
void pm_rt_bandwidth(uint32_t slot, uint32_t value, uint64_t now_us);
void pm_clock_request(uint32_t slot, uint32_t value, uint64_t now_us);
// Sends the "reached" delay records of answered bandwidth requests.
void pm_rt_check_reached(uint64_t now_us);
void pm_requests_reset();
