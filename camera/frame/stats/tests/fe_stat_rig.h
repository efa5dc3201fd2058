// The statistics filter of this SoC on the board, as its tests drive it:
// a filter bound to block 0's driver, its input pipe and statistics pool,
// the 3A consumers counting what reaches them, a uniform frame.
#pragma once
#include <string.h>

#include <string>
#include <vector>

#include "camera/foundation/device/config_drv.h"
#include "camera/hardware/frontend/fe_stats_drv.h"
#include "camera/foundation/records/frame_meta.h"
#include "camera/frame/stats/fe_stat_ridez.h"
#include "camera/tests/camera_rig.h"
#include "framework/buffers/buffer.h"
#include "framework/buffers/buffer_pool.h"
#include "framework/pipes/msg.h"
#include "framework/pipes/pipe.h"
#include "framework/pools/rtos_pool.h"
#include "framework/statemachine/fsm.h"
#include "sim/devices/fe_stats_block.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace camtest {
namespace {

using namespace festat;
// A uniform 10-bit frame; the sums take it on the 8-bit scale.
constexpr uint32_t kW = 64, kH = 48, kLevel = 100, kLevel8 = kLevel >> 2;

struct TestStat : CFEStatRidez {
    explicit TestStat(CFEStatsDrvRidez* drv, uint64_t channel = 0)
        : CFEStatRidez(channel ? "FEStat04" : "FEStat00", nullptr, 40, 96, channel) {
        UnitBind(drv, 0);
    }
    const _FE_3A_Stats_Ridez& Hdr() const { return Header(); }
    void SecondImage(bool on) { SecondImageSwitch(on); }
    const uint8_t* SecondAt() const { return SecondStatsTarget(); }
};

// The 3A filters' side: counts each consumer's messages and keeps the
// first accumulator of AE/AWB window 0 as the message's statistics hold it.
struct Consumers : CFilter {
    Consumers() : CFilter("Stat2Consumers", nullptr, 30, 3, 0, 0) {
        Spawn(2048, 0, nullptr, true);
        Setup();
        Start();
    }
    ~Consumers() override {
        Stop();
        TearDown();
    }
    // The frame trigger of the 3A filters: 16 bytes, first word 0xFFFFFFFC.
    void DataProcessor(unsigned long input, unsigned long length, void* data) override {
        uint64_t word = 0;
        if (length == 16 && data) memcpy(&word, data, sizeof word);
        if (input < 3 && word == 0xFFFFFFFCull) ++triggers[input], order[input] += 't';
    }
    void BufferProcessor(unsigned long input, unsigned long count, CBuffer** buffers, unsigned long extraLength,
                         void* extra) override {
        if (input < 3) ++got[input], order[input] += 'b';
        if (input < 3) flags[input].push_back(extraLength > 38 ? static_cast<const uint8_t*>(extra)[38] : 0xFF);
        if (count > 1 && buffers[1] && buffers[1]->BlockCount() && buffers[1]->BlockSize(0) >= sizeof(sMetaData))
            passes.push_back(static_cast<const sMetaData*>(buffers[1]->BlockAddress(0))->stat.pass);
        if (count && buffers[0] && buffers[0]->BlockCount()) {
            const auto* p = static_cast<const uint8_t*>(buffers[0]->BlockAddress(0));
            static _FE_3A_Stats_Ridez h;
            if (input == 0) sameHeader.push_back(memcmp(&h, p, sizeof h) == 0), statsAt.push_back(p);
            memcpy(&h, p, sizeof h);
            memcpy(window0, p + CFEStatRidez::AEAWBSlot(h, 0), sizeof window0);
            counts.push_back(static_cast<uint32_t>(count));
            if (input == 0) areas = {Area(h, p, stathdr::kThumbnailOffset), Area(h, p, stathdr::kLocalHistOffset)};
            if (input == 1) memcpy(af3, p + CFEStatRidez::AFSlot(h, 3), sizeof af3);
            // The colour histogram leads the misc area (no row or column sums here).
            if (input == 2 && h.u16(stathdr::kColorHistEnable))
                memcpy(colorHist, p + h.u32(stathdr::kMiscOffset), sizeof colorHist);
        }
        for (unsigned long i = 0; i < count; ++i)
            if (buffers[i]) buffers[i]->Release(false, false);
    }
    // An area the header names: its size, its first and last half-words,
    // the byte behind it.
    static std::vector<uint32_t> Area(const _FE_3A_Stats_Ridez& h, const uint8_t* p, uint32_t offsetAt) {
        const uint32_t at = h.u32(offsetAt), bytes = h.u32(offsetAt + 4);
        if (bytes < 2) return {bytes};
        uint16_t first, last;
        memcpy(&first, p + at, 2);
        memcpy(&last, p + at + bytes - 2, 2);
        return {bytes, first, last, p[at + bytes]};
    }
    uint32_t got[3] = {}, triggers[3] = {};
    std::string order[3];  // per input: b for statistics, t for a trigger
    uint32_t window0[16] = {};
    uint64_t af3[4] = {};                         // AF window 3's first four sums
    static inline uint32_t colorHist[4096] = {};  // the last AWB message's colour histogram
    std::vector<uint32_t> counts;
    std::vector<std::vector<uint32_t>> areas;
    // Per input the messages' flag bytes (0xFF: none); the records' pass
    // bytes; on the AE input each message's statistics and whether their
    // header repeats the one before.
    std::vector<uint8_t> flags[3], passes;
    std::vector<const uint8_t*> statsAt;
    std::vector<bool> sameHeader;
};

inline sim::SensorFrame Uniform() {
    sim::SensorFrame f;
    f.width = kW, f.height = kH;
    f.pixels.assign(kW * kH, kLevel);
    return f;
}

struct Rig {
    Rig()
        : registry(CFSM::instance ? nullptr : new CFSM("FSMMan", nullptr)),
          frames("Frames", nullptr, 8, 1, &kSize, &kAlign, &kStride),
          stats("FEStatsAll", nullptr, 2, 1, &kStatsBytes, &kAlign, &kStride),
          in("ICStatOut0", nullptr, 8),
          ae("Stat2AE", nullptr, 8),
          af("Stat2AF", nullptr, 8),
          awb("Stat2AWB", nullptr, 8),
          cfg(CConfigDrv::Instance(nullptr)),
          drv("Stats", nullptr, 0, 0) {
        f = new TestStat(&drv);
        f->BindInput(0, &in);
        f->BindBufferPool(CFEStatZoro::kPoolStats, &stats);
        f->BindOutput(CFEStatZoro::kOutAE, &ae);
        f->BindOutput(CFEStatZoro::kOutAF, &af);
        f->BindOutput(CFEStatZoro::kOutAWB, &awb);
        c.BindInput(0, &ae), c.BindInput(1, &af), c.BindInput(2, &awb);
    }
    ~Rig() {
        f->BindInput(0, nullptr);
        f->BindBufferPool(CFEStatZoro::kPoolStats, nullptr);
        for (uint32_t o : {CFEStatZoro::kOutAE, CFEStatZoro::kOutAF, CFEStatZoro::kOutAWB}) f->BindOutput(o, nullptr);
        delete f;
        for (int i = 0; i < 3; ++i) c.BindInput(i, nullptr);
        delete cfg;
        delete registry;
    }
    void frame(volatile unsigned long* armed, int32_t sif = -1, CBuffer* host = nullptr) {
        CBuffer* b[4] = {withRaw ? frames.Get(0) : nullptr, frames.Get(0), host ? host : frames.Get(0), nullptr};
        if (b[0]) rawAt = reinterpret_cast<uintptr_t>(b[0]->BlockAddress(0));
        sMetaData meta = next;
        meta.sifIndex = sif;
        ++next.frameNumber;
        memcpy(b[1]->BlockAddress(0), &meta, sizeof meta);
        uint8_t extra[40] = {};
        const uint64_t a = reinterpret_cast<uintptr_t>(armed);
        memcpy(extra + kExtraArmed, &a, 8);
        memcpy(extra + 4, size, sizeof size);
        memcpy(extra + 8, &bank, sizeof bank);
        ruzMsg m;
        m.SetBuffers(0, 4, b, sizeof extra, extra);
        in.Post(&m, 0);
        for (CBuffer* x : b)
            if (x) x->Release(false, false);
        settle();
    }
    static void settle() { ZIV_scheduler_pause(2000); }
    // AWB window 0 over (8, 4) to (40, 36), the filter started.
    void StartWithOneAwbWindow() {
        const sBTRect w = {8, 4, 32, 32};
        f->AWBWindowSet(0, &w, true);
        f->AWBWindowEnable(0, true, true);
        f->Start();
        settle();
    }
    static constexpr unsigned long kSize = 8192, kAlign = 64, kStride = 0, kStatsBytes = 128 << 10;
    static_assert(sizeof(sMetaData) <= kSize);
    sMetaData next = {};    // the next frame's record (its number counts up)
    uint16_t size[2] = {};  // the next frame's size and bank (its extra data)
    uint32_t bank = 0;
    bool withRaw = false;  // the next frame comes with a raw buffer
    uintptr_t rawAt = 0;
    CFSM* registry;
    CBufferPoolStatic frames, stats;
    CPipe in, ae, af, awb;
    CConfigDrv* cfg;
    CFEStatsDrvRidez drv;
    Consumers c;
    TestStat* f;
};

}  // namespace
}  // namespace camtest
