/*
 * Loads, starts and stops three microcontrollers through two shared routines, each given a core's
 * constant description and its loaded flag. The flags are static, so a core's state is shared by
 * all driver objects in the process. Suspend and Resume cover the warp and sensor cores; the third
 * core has only its own load and stop.
 */
#include "camera/hardware/engine/warp_loaders.h"

#include "ziv/device.h"
#include "ziv/thread.h"

using namespace warpm3;

uint32_t CISPBESProcDrvRidez::staticWarpM3Loaded = 0;
uint32_t CISPBESProcDrvRidez::staticSensorM3Loaded = 0;
uint32_t CISPMSProcDrvRidez::staticFWarpM3Loaded = 0;

namespace {

constexpr int64_t kResetPauseTicks = 1000;

// Placeholder programs: a vector table's first words, then a halt loop.
template <uint32_t N>
struct Program {
    uint32_t words[N];
};
template <uint32_t N>
constexpr Program<N> placeholder(uint32_t stackTop) {
    Program<N> p{};
    p.words[0] = stackTop;
    // Address 8 with the Thumb bit set, which is word 2, the first of the branches filled in
    // below.
    p.words[1] = 0x9;                                          // reset entry, Thumb
    for (uint32_t i = 2; i < N; ++i) p.words[i] = 0xE7FEE7FE;  // branch to self
    return p;
}
constexpr Program<kWarpProgramWords> kWarpProgram = placeholder<kWarpProgramWords>(0x1000);
constexpr Program<kSensorProgramWords> kSensorProgram = placeholder<kSensorProgramWords>(0x4000);

constexpr sCore kWarp = {0x22C080000ull, 1023, kWarpProgram.words, kWarpProgramWords, 0x22C090008ull};
constexpr sCore kSensor = {0x22C0C0000ull, 4095, kSensorProgram.words, kSensorProgramWords, 0x22C0D0008ull};
constexpr sCore kFWarp = {0x22C0A0000ull, 1023, kWarpProgram.words, kWarpProgramWords, 0x22C0B0008ull};

void load(const sCore& core, uint32_t& loaded) {
    if (loaded) return;
    // Clears more words than the copy fills, 1023 against 589 for a warp core, so the words behind
    // the program start as zero.
    for (uint32_t i = 0; i < core.clearWords; ++i) ZIV_reg_write32(core.memory + 4ull * i, 0);
    for (uint32_t i = 0; i < core.programWords; ++i) ZIV_reg_write32(core.memory + 4ull * i, core.program[i]);
    ZIV_reg_write32(core.control, kControlReset);
    ZIV_scheduler_pause(kResetPauseTicks);
    ZIV_reg_write32(core.control, kControlRun);
    loaded = 1;
}

void stop(const sCore& core, uint32_t& loaded) {
    if (!loaded) return;
    ZIV_reg_write32(core.control, kControlReset);
    ZIV_scheduler_pause(kResetPauseTicks);
    loaded = 0;
}

}  // namespace

void CISPBESProcDrvRidez::LoadWarpM3() { load(kWarp, staticWarpM3Loaded); }
void CISPBESProcDrvRidez::StopWarpM3() { stop(kWarp, staticWarpM3Loaded); }
void CISPBESProcDrvRidez::LoadSensorM3() { load(kSensor, staticSensorM3Loaded); }
void CISPBESProcDrvRidez::StopSensorM3() { stop(kSensor, staticSensorM3Loaded); }

void CISPBESProcDrvRidez::Suspend() {
    StopWarpM3();
    StopSensorM3();
}

// Suspend cleared both flags, so both programs are copied again in full. Both cores start here,
// even if only one ran before Suspend.
void CISPBESProcDrvRidez::Resume() {
    LoadSensorM3();
    LoadWarpM3();
}

void CISPMSProcDrvRidez::LoadFWarpM3() { load(kFWarp, staticFWarpM3Loaded); }
void CISPMSProcDrvRidez::StopFWarpM3() { stop(kFWarp, staticFWarpM3Loaded); }
