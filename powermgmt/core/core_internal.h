// What the core's files share among themselves.
#pragma once
#include <stdint.h>

#include "powermgmt/core/zura.h"
#include "ziv/device.h"
#include "ziv/workloop.h"

// Copies the patch records and clears the flags whose configuration part
// is missing.
void zura_patch_copy();
// The PM initialisation of the init message, pm_buffer registered.
void zura_pm_init();
// Registers pm_buffer at `physical` after checking it: false when refused.
bool pm_buffer_register(uint64_t physical);

// Sets the flag and wakes whoever waits on it; waits until it is set.
void zura_flag_set(volatile uint32_t* flag);
void zura_flag_wait(volatile uint32_t* flag);
extern volatile uint32_t zura_hello_done;

// The device the init message started for the telemetry (SPMI controller
// or the alternative one), null when none: the power callback parks it.
extern _ziv_device* zura_telemetry_device;
extern _ziv_eventsource zura_endpoint_source;
extern zura_request_error zura_last_error;  // what zura_last_request_error reads

// Starts a device: mapped as zura_map_device does, then control 1.
void zura_start_device(_ziv_device* device);
// Maps [physical, +bytes) 2 MB-aligned; the virtual address of `physical`, 0 when refused.
uint64_t zura_map_window(uint64_t physical, uint64_t bytes);

// The SPMI block's controller record (started before its master).
_ziv_device* zura_spmi_controller();

// Secondary interrupt controller driver.
extern _ziv_device* const zura_sintc_device;
extern const ziv_method_t zura_sintc_methods[];

// The patch records themselves (tests and the loader patch them).
#include "kernel/startup/patchbay.h"
#define ZURA_PATCH_DECL(name) extern "C" volatile ziv_patch_record<uint32_t> _zura_patch_##name
ZURA_PATCH_DECL(DART);
ZURA_PATCH_DECL(DOCK);
ZURA_PATCH_DECL(PWRG);
ZURA_PATCH_DECL(NRGD);
ZURA_PATCH_DECL(PMON);
ZURA_PATCH_DECL(PMUT);
ZURA_PATCH_DECL(SMPL);
ZURA_PATCH_DECL(TCAP);
ZURA_PATCH_DECL(TGPH);
ZURA_PATCH_DECL(BDID);
ZURA_PATCH_DECL(PBAT);
ZURA_PATCH_DECL(FSTD);
ZURA_PATCH_DECL(SCHT);
ZURA_PATCH_DECL(ANRG);
ZURA_PATCH_DECL(PNRB);
ZURA_PATCH_DECL(SMSK);
ZURA_PATCH_DECL(CMSK);
ZURA_PATCH_DECL(DENP);
bool zura_aux_start(uint32_t channel);  // maps, starts and enables channel 1-4
