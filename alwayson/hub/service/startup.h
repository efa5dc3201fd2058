// The always-on firmware's start-up, from platform bring-up to the ready
// banner: bring-up with interrupts masked, the application start that makes
// the boot context "init" and creates "phase1", phase one that builds the
// "main" run loop, and the continuation on "main" that waits for the host,
// sets up the log channel and the board, walks the service table and
// registers "main" with the pulse monitor.
#pragma once
#include <stdint.h>

#include "alwayson/hub/service/service_table.h"

class RunLoop;
struct _ziv_thread;

// The image's main: never returns (the boot context becomes "init").
[[noreturn]] void Qel_platform_bringup(const QelHubTables& tables);

// The steps of the continuation, for tests that run them piecemeal.
void Qel_init_prepare(RunLoop* main);
void Qel_start_continue(RunLoop* main);
void Qel_set_power_mode(uint32_t mode);
void Qel_bringup_platform();
// The device starts the bring-up's power-domain steps surround.
struct QelSerialStarts {
    void (*spi)();
    void (*uarts)();
};
void Qel_bringup_domains_and_serial(const QelSerialStarts& starts);
void Qel_register_scm_crash_sections();
void Qel_register_message_section();
// The stack "main" is built on: the initial stack of `init`, or null.
uint8_t* Qel_main_stack(_ziv_thread* init);

// What the start-up did (for the application service and tests).
bool Qel_calibration_flag();
bool Qel_startup_done();

inline constexpr const char* kQelReadyBanner = "===( RADEZ IS READY )===";
