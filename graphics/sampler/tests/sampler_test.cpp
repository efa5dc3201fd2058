// Counter sources' set-up and validity, and the sample records in source
// 0's ring: cadence, wrap at the ring's end, the host-visible pointer.
#include "graphics/sampler/sampler.h"

#include <string.h>

#include "grafel_fixture.h"
#include "graphics/core/events.h"
#include "graphics/core/later.h"
#include "graphics/core/state.h"
#include "graphics/hw/registers.h"
#include "graphics/kick/kick.h"
#include "graphics/sampler/sources.h"

namespace {

using namespace grafel_test;

constexpr uint64_t kSources = 0x200000, kConfigs = 0x210000, kRing = 0x220000, kCopy = 0x230000;
constexpr uint32_t kRingBytes = 0x100;

template <typename T>
void put(uint8_t* p, uint32_t offset, T v) {
    memcpy(p + offset, &v, sizeof v);
}
uint8_t* host_at(uint64_t offset, uint64_t bytes) { return static_cast<uint8_t*>(vrezHostPtr(gh::va(offset), bytes)); }
uint8_t* source(uint32_t i) { return host_at(kSources + kVrezSourceBytes * i, kVrezSourceBytes); }
uint8_t* config(uint32_t c) { return host_at(kConfigs + kVrezConfigurationBytes * c, kVrezConfigurationBytes); }

// Source 0 collects into configuration 0's ring (write pointer at `at`);
// sources 1 to 3 use configurations 1, 2 and 3.
void lay_sources(uint64_t at, uint32_t descriptors) {
    memset(host_at(kSources, 4 * kVrezSourceBytes), 0, 4 * kVrezSourceBytes);
    vrezSecondSet<uint64_t>(kVrezSources, gh::va(kSources));
    vrezSecondSet<uint32_t>(kVrezSourceCount, 4);
    vrezSecondSet<uint64_t>(kVrezConfigurations, gh::va(kConfigs));
    uint8_t* c0 = config(0);
    put<uint32_t>(c0, 8, kRingBytes);
    put<uint64_t>(c0, 16, gh::va(kRing));
    put<uint64_t>(c0, 32, gh::va(kRing + at));
    put<uint64_t>(c0, 48, gh::va(kCopy));
    uint8_t* s0 = source(0);
    put<uint32_t>(s0, kSrcFlags, 1);             // sampling with an interval, in ticks
    put<uint64_t>(s0, kSrcControlValue, 24000);  // 1 ms
    put<uint32_t>(s0, kSrcDataCount, descriptors);
    for (uint32_t i = 1; i < 4; ++i) {
        uint8_t* s = source(i);
        put<uint32_t>(s, kSrcFirst, i);
        put<uint32_t>(s, kSrcConfigurations, 1);
        put<uint32_t>(s, kSrcFlags, i == 1 ? 0 : 2);
        put<uint64_t>(s, kSrcAddressMask, 0xFFFFFFFFFFull);
        for (uint32_t r = 0; r < 8; ++r) put<uint32_t>(s, kSrcConfigRegisters + 4 * r, 0x30000 * i + 8 * r);
        uint8_t* c = config(i);
        put<uint32_t>(c, 8, 0x1000);
        put<uint64_t>(c, 16, i == 2 ? 0 : 0x123456789000ull);  // configuration 2 has no base
    }
}
// One register descriptor reading GPU register 0x40000.
void one_descriptor() {
    uint8_t* d = vrez_host.second + kVrezSourceDescriptors;
    memset(d, 0, 32);
    put<uint64_t>(d, 0, 1);
    put<uint64_t>(d, 8, 0x40000);
}

class GrafelSampler : public PartFixture {};

TEST_F(GrafelSampler, SourcesWithoutFlagsOrWithAnEmptyConfigurationAreNotSetUp) {
    static uint32_t valid[4];
    run_fw([] {
        lay_sources(0, 0);
        vrezPerfCountersInit();
        for (uint32_t i = 0; i < 4; ++i) memcpy(&valid[i], source(i) + kSrcValid, 4);
    });
    EXPECT_EQ(valid[0], 1u);
    EXPECT_EQ(valid[1], 0u);
    EXPECT_EQ(valid[2], 0u);
    EXPECT_EQ(valid[3], 1u);
    EXPECT_EQ(board.gpu().get64(0x30000 + 4), 0u);               // source 1: nothing written
    EXPECT_EQ(board.gpu().get64(0x60000 + 8), 0u);               // source 2: nothing written
    EXPECT_EQ(board.gpu().get64(0x90000 + 8), 0x3456789000ull);  // source 3: base under its mask
    EXPECT_EQ(board.gpu().get64(0x90000 + 16), 0x3456789000ull + 0x1000 - 16);
    EXPECT_EQ(board.gpu().get64(0x10A8), 0xFEEDCBA987654321ull);
}

TEST_F(GrafelSampler, PeriodicRecordsKeepTheirCadenceAndWrapAtTheRingsEnd) {
    board.gpu().set64(0x40000, 0xABCD);
    static bool written[3];
    static uint64_t write_pointer, copy;
    run_fw([] {
        // A record is 5 words (40 bytes); the second starts 24 bytes before the end.
        lay_sources(kRingBytes - 40 - 24, 1);
        one_descriptor();
        written[0] = vrezSamplerCollect(0, 0, 3, 2, 0x11, 0x22, nullptr);
        written[1] = vrezSamplerCollect(0, 0, 3, 2, 0, 0, nullptr);  // inside the interval
        uint64_t start = vrezTicks();
        while (vrezTicks() - start < 24000) vrezSpin();
        written[2] = vrezSamplerCollect(0, 0, 3, 2, 0, 0, nullptr);
        memcpy(&write_pointer, config(0) + 32, 8);
        memcpy(&copy, host_at(kCopy, 8), 8);
    });
    EXPECT_TRUE(written[0]);
    EXPECT_FALSE(written[1]);
    EXPECT_TRUE(written[2]);
    EXPECT_EQ(write_pointer, gh::va(kRing + 16));  // 24 bytes to the end, 16 from the start
    EXPECT_EQ(copy, write_pointer);
    uint64_t first = read64(kRing + kRingBytes - 64);
    EXPECT_EQ(first >> 48, 0xFEEDu);
    EXPECT_EQ((first >> 16) & 0xFFFFFFFF, 0x22u);
    EXPECT_EQ((first >> 14) & 3, 3u);
    EXPECT_EQ((first >> 6) & 0xFF, 1u);
    EXPECT_EQ(read64(kRing + kRingBytes - 64 + 32), 0xABCDu);
    EXPECT_EQ(read64(kRing + kRingBytes - 24) >> 48, 0xFEEDu);  // the second record's head at the end
    EXPECT_EQ(read64(kRing + 8), 0xABCDu);                      // its value wrapped to the start
}

// A register descriptor whose word 1 is 0x4000000000000000 or more reads
// nothing (no select register written either): its slot keeps the value of
// the record before.
TEST_F(GrafelSampler, ARegisterDescriptorAtTheKeepMarkKeepsTheSlotsLastValue) {
    board.gpu().set64(0x40000, 0x55);
    static bool written[2];
    run_fw([] {
        lay_sources(0, 1);
        one_descriptor();
        written[0] = vrezSamplerCollect(0, 0, 1, 0, 0, 0, nullptr);
        // Mode 4 with a select register and value that a read would write.
        put<uint64_t>(vrez_host.second + kVrezSourceDescriptors, 8,
                      0x4000000000000000ull | 0x3ull << 44 | uint64_t(0x41000) << 24 | 0x40000);
        vrezGpuWrite64(0x40000, 0x99);
        written[1] = vrezSamplerCollect(0, 0, 1, 0, 0, 0, nullptr);
    });
    uint64_t second_value = read64(kRing + 40 + 32);  // the second record's value
    EXPECT_TRUE(written[0]);
    EXPECT_TRUE(written[1]);
    EXPECT_EQ(read64(kRing + 32), 0x55u);  // the first record's value
    EXPECT_EQ(second_value, 0x55u);
    EXPECT_EQ(board.gpu().get64(0x41000), 0u);
}

// The per-kick collector takes the runtime block's counters (kinds 0 and 1,
// not the patches beside them) for origin 2 only, into the runtime ring.
TEST_F(GrafelSampler, KickCollectorTakesTheCountersOfTheRuntimeList) {
    board.gpu().set64(0x40000, 0x77);
    static bool taken[2];
    static uint32_t write_offset;
    run_fw([] {
        uint8_t* rt = vrez_host.runtime;
        put<uint64_t>(rt, 568, gh::va(kRing));
        put<uint32_t>(rt, 576, kRingBytes);
        uint8_t* list = rt + 592;
        memset(list, 0, 3 * 32);
        put<uint64_t>(list, 0, 1);  // register counter (mode 0: a delta without a baseline array)
        put<uint64_t>(list, 8, 0x40000);
        put<uint64_t>(list + 32, 0, 2);  // a register patch: not a counter
        put<uint64_t>(list + 64, 0, 0);  // software counter, type 1: the command's value
        put<uint32_t>(list + 64, 16, 1);
        list[64 + 26] = 1;  // its output slot
        put<uint32_t>(rt, 7760, 3);
        *vrezSecondField<uint32_t>(0x74) = kRingBytes - 16;  // the record wraps
        const uint32_t command[6] = {1, 0x1234, 0, 0, 0, 0};
        taken[0] = vrezKickSampleCollect(1, 1, 0, 0, 0, command);  // neither origin 2 nor the option bit
        taken[1] = vrezKickSampleCollect(2, 1, 4, 0, 9, command);
        write_offset = *vrezSecondField<uint32_t>(0x74);
    });
    EXPECT_FALSE(taken[0]);
    EXPECT_TRUE(taken[1]);
    EXPECT_EQ(write_offset, 48u - 16u);  // six words: 16 bytes to the end, 32 from the start
    uint64_t head = read64(kRing + kRingBytes - 16);
    EXPECT_EQ(head >> 48, 0xFEEDu);
    EXPECT_EQ((head >> 6) & 0xFF, 2u);       // two values
    EXPECT_EQ(read64(kRing + 16), 0x77u);    // word 4
    EXPECT_EQ(read64(kRing + 24), 0x1234u);  // word 5: output slot 1
}

// Counter mode 1 without the host's sampler-active word: each sample is a
// 32-byte header (tag with the records' length in words, time, cycles
// since the previous sample, sample number) and a 32-byte record of every
// counter whose first value is not 0, into the runtime block's buffer.
TEST_F(GrafelSampler, CounterModeSamplesTheHardwareCountersIntoTheSampleBuffer) {
    static uint32_t control, write_offset[2];
    static bool written[2];
    run_fw([] {
        uint8_t* rt = vrez_host.runtime;
        put<uint64_t>(rt, 0x238, gh::va(kRing));
        put<uint32_t>(rt, 0x240, kRingBytes);
        rt[0x245] = 1;
        *vrezSecondField<uint32_t>(0x88c8) = 0;
        *vrezSecondField<uint32_t>(0x74) = kRingBytes - 64;  // the first sample wraps
        vrezCounterSelection.count = 3;
        vrezGpuWrite32(0x11300, 0xC);
        vrezGpuWrite64(0x1108, 0x100000100ull);
        vrez.sampling_active = 0;
        vrezSamplerWork(0, nullptr);  // sets up the control bits, then finds sampling stopped
        control = vrezGpuRead32(0x11300);
        vrezGpuWrite32(0x11308, 5);
        for (uint32_t k = 0; k < 7; ++k) vrezGpuWrite32(0x11310 + 8 * k, k + 1);
        vrezGpuWrite64(0x1108, 0x100000180ull);
        written[0] = vrezCounterSample();
        write_offset[0] = *vrezSecondField<uint32_t>(0x74);
        vrezGpuWrite32(0x11308, 0);  // no counter has a first value
        vrezGpuWrite64(0x1108, 0x100000200ull);
        written[1] = vrezCounterSample();
        write_offset[1] = *vrezSecondField<uint32_t>(0x74);
    });
    EXPECT_EQ(control, 0x8u);  // bit 2 cleared, bit 0 back off once sampling stopped
    EXPECT_TRUE(written[0]);
    EXPECT_TRUE(written[1]);
    EXPECT_EQ(write_offset[0], 64u);  // 32 + 3 x 32 bytes from 192, wrapped
    EXPECT_EQ(write_offset[1], 96u);
    EXPECT_EQ(read64(kRing + 192), 0xfeedffffffffc003ull | 12ull << 6);
    EXPECT_NE(read64(kRing + 200), 0u);
    EXPECT_EQ(read64(kRing + 208), 0x80u);  // sample 0, 0x80 cycles
    EXPECT_EQ(read64(kRing + 216), 0u);
    EXPECT_EQ(read64(kRing + 224), 1ull << 32 | 5);  // first value, then the seven that follow
    EXPECT_EQ(read64(kRing + 248), 7ull << 32 | 6);
    EXPECT_EQ(read64(kRing + 0), 1ull << 32 | 5);  // the second and third records wrapped
    EXPECT_EQ(read64(kRing + 56), 7ull << 32 | 6);
    EXPECT_EQ(read64(kRing + 64), 0xfeedffffffffc003ull);  // header only
    EXPECT_EQ(read64(kRing + 80), 1ull << 32 | 0x80);
}

// A kick starts source 3 once: its trigger written (per slot), the trigger
// block armed the first time, the running register set; the stop clears it
// and copies the hardware's pointers back into the configuration.
TEST_F(GrafelSampler, KickStartArmsTheTriggerOnceAndStopCopiesThePointersBack) {
    static uint64_t read_back, write_back, marker;
    run_fw([] {
        lay_sources(0, 0);
        uint8_t* s = source(3);
        put<uint32_t>(s, kSrcFlags, 2 | 4);
        put<uint32_t>(s, kSrcKickTrigger + 4, 0x91000);  // kind 1
        put<uint32_t>(s, kSrcRunning, 0x91100);
        put<uint32_t>(s, kSrcTrigger, 0x91200);
        put<uint32_t>(s, kSrcControl, 0x91300);
        put<uint32_t>(s, kSrcDataCount, 2);
        vrezPerfCountersInit();
        vrezHALPerfCtrSourceSamplerKickStart(3, 3, 1, 2, 0xAA, 0xBB, nullptr);
        vrezHALPerfCtrSourceSamplerKickStart(3, 3, 1, 0, 0xCC, 0xDD, nullptr);
        vrezGpuWrite64(0x91200, 0x5555);  // marks whether a second arming happened
        vrezHALPerfCtrSourceSamplerKickStart(3, 3, 1, 0, 0xCC, 0xDD, nullptr);
        marker = vrezGpuRead64(0x91200);
        vrezGpuWrite64(0x90000 + 8 * 5, 0x4440);  // read pointer register (the sixth)
        vrezGpuWrite64(0x90000 + 8 * 4, 0x3330);  // write pointer copy (the fifth)
        vrezHALPerfCtrSourceSamplerStop(3, 3);
        memcpy(&read_back, config(3) + 24, 8);
        memcpy(&write_back, config(3) + 32, 8);
    });
    EXPECT_EQ(board.gpu().get64(0x91000 + 16), 0xAA000000BBull);  // slot 2: 8 bytes a slot
    EXPECT_EQ(board.gpu().get64(0x91000), 0xCC000000DDull);
    EXPECT_EQ(marker, 0x5555u);                 // running: not armed again
    EXPECT_EQ(board.gpu().get64(0x91200), 0u);  // the stop zeroed the block
    EXPECT_EQ(board.gpu().get32(0x91100), 0u);  // and cleared running
    EXPECT_EQ(read_back, 0x4440u);
    EXPECT_EQ(write_back, 0x3330u);
}

// The sampler thread's pause (a recovery) stops every running source.
TEST_F(GrafelSampler, APauseStopsTheRunningSources) {
    static uint32_t running_before, running_after;
    run_fw([] {
        lay_sources(0, 0);
        uint8_t* s = source(3);
        put<uint32_t>(s, kSrcFlags, 2);
        put<uint32_t>(s, kSrcRunning, 0x91100);
        put<uint32_t>(s, kSrcControl, 0x91300);
        vrezPerfCountersInit();
        vrezGpuWrite32(0x91100, 1);
        vrezGpuWrite64(0x91300, 0x77);
        running_before = vrezGpuRead32(0x91100);
        vrezDispatch(vrez_threads[kVrezSampler], bit(kSamplerPause));
        running_after = vrezGpuRead32(0x91100);
        vrezDispatch(vrez_threads[kVrezSampler], bit(kSamplerResume));
    });
    EXPECT_EQ(running_before, 1u);
    EXPECT_EQ(running_after, 0u);
    EXPECT_EQ(board.gpu().get64(0x91300), 0u) << "its control register cleared";
}

// The host's counters stop (device control 12) stops every running
// source, not only the sampler; the power controller is stopped only for
// a source that uses it (flags bit 2).
TEST_F(GrafelSampler, TheCountersStopStopsEveryRunningSource) {
    struct Seen {
        uint32_t running[2];
        uint32_t cpms;
    };
    static Seen seen[2];
    run_fw([] {
        for (uint32_t power = 0; power < 2; ++power) {
            lay_sources(0, 0);
            for (uint32_t i : {1u, 3u}) {
                uint8_t* s = source(i);
                put<uint32_t>(s, kSrcFlags, (i == 3 && power ? 4u : 0u) | 2u);
                put<uint32_t>(s, kSrcRunning, 0x91100 + 0x100 * i);
                put<uint32_t>(s, kSrcControl, 0x91800 + 0x100 * i);
            }
            vrezPerfCountersInit();
            for (uint32_t i : {1u, 3u}) vrezGpuWrite32(0x91100 + 0x100 * i, 1);
            vrezGpuWrite32(0x1A80, 7);
            vrez.sampling_active = 1;
            ZIV_semaphore_init(&vrezSamplerStoppedSemaphore);
            ZIV_semaphore_signal(&vrezSamplerStoppedSemaphore);  // the sampler thread's answer
            uint8_t r[48] = {12};
            vrezDeviceControl(r);
            seen[power] = {{vrezGpuRead32(0x91200), vrezGpuRead32(0x91400)}, vrezGpuRead32(0x1A80)};
        }
    });
    for (uint32_t power = 0; power < 2; ++power) {
        EXPECT_EQ(seen[power].running[0], 0u) << "source 1";
        EXPECT_EQ(seen[power].running[1], 0u) << "source 3";
    }
    EXPECT_EQ(seen[0].cpms, 7u) << "no source uses the power controller";
    EXPECT_EQ(seen[1].cpms, 0u);
}

TEST_F(GrafelSampler, TriggerBlockWordsFollowTheFlags) {
    run_fw([] {
        lay_sources(0, 0);
        uint8_t* s = source(3);
        put<uint32_t>(s, kSrcFlags, 1 | 2 | 4 | 8);
        put<uint32_t>(s, kSrcTrigger, 0x92000);
        put<uint32_t>(s, kSrcDataCount, 3);
        vrezHALPerfCtrSourceSamplerRDESetupTrigger(3);
    });
    uint64_t base = 2ull << 44;
    EXPECT_EQ(board.gpu().get64(0x92000), base | 0x8000);
    EXPECT_EQ(board.gpu().get64(0x92008), base | 0x28);
    EXPECT_EQ(board.gpu().get64(0x92030), base | 0xA1000);
    EXPECT_EQ(board.gpu().get64(0x92038), base | 2 | 0x200000);
}

}  // namespace
