// The static tunables of the two-dimensional compensation hardware (local
// tone mapping, LED compensation, BRC, backlight modulation): fixed
// register sequences, one per bank, tunables target and table set. Each
// writes its runs in order, one writer call per register, from constants,
// read-only tables, words of the bank's writable tunables image or the
// run-time words the LED data blocks (A-D) and the BRC block (E) fill.
// A change to an image word is what the next replay writes.
#pragma once
#include <stdint.h>

#include "display/framebuffer/m3/m3_hal.h"

namespace GLB {

namespace tunables {
constexpr uint32_t kLtmImageWords = 491, kLedImageWords = 3075, kLedTableImageWords = 178, kBrcImageWords = 27;
constexpr uint32_t kLtmWrites = 519, kControlWrites = 5, kAuxWrites = 54, kLedWrites = 3374, kLedTableWrites = 3002,
                   kBrcWrites = 45, kBlmWrites = 13;

// The writable images: an LTM image per target (1, 3-6) and set, and the
// LED, LED-table and BRC images of target 3, set 1. Null for a target or
// set that has none.
uint32_t* ltm_image(uint32_t target, uint32_t set);
uint32_t* led_image();
uint32_t* led_table_image();
uint32_t* brc_image();

// Run-time words: A-D (16-bit values from the LED data blocks), E (BRC).
enum RuntimeWord : unsigned { kWordA, kWordB, kWordC, kWordD, kWordE, kRuntimeWords };
void set_runtime_word(RuntimeWord word, uint32_t value);
uint32_t runtime_word(RuntimeWord word);
}  // namespace tunables

void write_tunables_t1_ltm_set0(RegisterWriter& w);
void write_tunables_t3_ltm_set0(RegisterWriter& w);
void write_tunables_t4_ltm_set0(RegisterWriter& w);
void write_tunables_t5_ltm_set0(RegisterWriter& w);
void write_tunables_t6_ltm_set0(RegisterWriter& w);
void write_tunables_t1_ltm_set1(RegisterWriter& w);
void write_tunables_t1_ltm_ctl_set1(RegisterWriter& w);
void write_tunables_t3_ltm_set1(RegisterWriter& w);
void write_tunables_t3_ltm_ctl_set1(RegisterWriter& w);
void write_tunables_t3_aux_set1(RegisterWriter& w);
void write_tunables_t3_led_set1(RegisterWriter& w);
void write_tunables_t3_led_ctl_set1(RegisterWriter& w);
void write_tunables_t3_led_lut_set1(RegisterWriter& w);
void write_tunables_t3_brc_set1(RegisterWriter& w);
void write_tunables_t3_blm_set1(RegisterWriter& w);
void write_tunables_t3_blm_ctl_set1(RegisterWriter& w);
void write_tunables_t4_ltm_set1(RegisterWriter& w);
void write_tunables_t4_ltm_ctl_set1(RegisterWriter& w);
void write_tunables_t5_ltm_set1(RegisterWriter& w);
void write_tunables_t5_ltm_ctl_set1(RegisterWriter& w);
void write_tunables_t6_ltm_set1(RegisterWriter& w);
void write_tunables_t6_ltm_ctl_set1(RegisterWriter& w);

// The choices of the callers. The tunables block after its own writes:
// set 0 the target's LTM sequence; set 1 LTM and LTM control, and for
// target 3 also auxiliary, LED, LED control, LED tables, BRC, BLM and BLM
// control. Targets 0, 2 and 7 up, and other sets, write nothing.
void write_static_tunables(RegisterWriter& w, uint32_t target, uint32_t set);
// The LTM block's replay: the same LTM choice, plus the auxiliary bank for
// target 3, set 1.
void replay_ltm_tunables(RegisterWriter& w, uint32_t target, uint32_t set);
// The LED, BRC and BLM blocks' replays (target 3, set 1 only).
void replay_led_tunables(RegisterWriter& w, uint32_t target, uint32_t set);
void replay_brc_tunables(RegisterWriter& w, uint32_t target, uint32_t set);
void replay_blm_tunables(RegisterWriter& w, uint32_t target, uint32_t set);

}  // namespace GLB
