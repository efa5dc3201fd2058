// Algorithm control's statistics geometry commands under the fuzzing
// engine, on both units of channel 1 with real unit drivers: an input is a
// script of steps, each an opcode byte (taken modulo the geometry
// commands), a length byte (at most 96) and that many payload bytes, the
// channel head included. Whatever arrives: no command writes past its
// payload, and the firmware never stops. The AF windows set (110) is not
// among them: its record travels as its firmware caller's address. A step
// past the commands is a frame: the per-frame decimation and window of a
// unit (tuning shifts, binning, window origin and size from the input),
// then its floating windows clamped, on whatever the commands stored.
#include <cstring>

#include "camera/control/algo/algo_control.h"
#include "camera/frame/blocksetup/ridez_stat_decimation.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/reg_config.h"
#include "camera/foundation/records/stats_header.h"
#include "camera/tests/camera_fuzz.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr size_t kMaxPayload = 96, kGuard = 32;
constexpr uint8_t kCanary = 0xA5;
constexpr uint32_t kOps[] = {103, 104, 105, 107, 108, 109, 112, 113, 114, 116, 117, 118, 121, 122, 140, 142, 143, 153,
                             155, 158, 170, 173, 175, 176,
                             // the block settings the decimation update reads
                             123, 147, 148, 154, 160};
constexpr size_t kOpCount = sizeof kOps / sizeof kOps[0];

struct FuzzAlgo : CAlgoControl {
    explicit FuzzAlgo(CIspHWRegConfigRidez* img)
        : CAlgoControl("AlgoCtrl", nullptr, 40, 16, 2),
          u0("S0", nullptr, img, CISPFEStatsDrvRidez::kUnit0),
          u1("S1", nullptr, img, CISPFEStatsDrvRidez::kUnit1) {}
    void GetResource(uint64_t) override {}
    void ChannelProcess(uint64_t, sEntry*) override {}
    void ReturnIspClientReq(uint64_t, int32_t) override {}
    CISPFEStatsDrvRidez* StatUnitDriver(uint64_t ch, uint32_t unit) const override {
        CISPFEStatsDrvRidez* d[2] = {const_cast<CISPFEStatsDrvRidez*>(&u0), const_cast<CISPFEStatsDrvRidez*>(&u1)};
        return ch == 1 && unit < 2 ? d[unit] : nullptr;
    }
    int Raw(uint32_t op, void* bytes, size_t length) { return CmdProcessor(op, length, 0, bytes); }
    void Frame(uint32_t unit, const statdec::sDecimationFrame& f) {
        sAlgoControlStatUnit* u = StatUnitState(1, unit);
        if (!u) return;
        statwin::sUnit t{1, *u, unit ? &u1 : &u0, reinterpret_cast<_FE_3A_Stats_Ridez*>(StatHeader(1, unit))};
        u->statFrameWidth = f.width, u->statFrameHeight = f.height;
        statdec::StatDecimationProcess(t, f);
        statdec::ValidateFloatingWindow(t);
    }
    CISPFEStatsDrvRidez u0, u1;
};

void run_one(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    auto* img = new CIspHWRegConfigRidez("FuzzImage", nullptr, 0, 0);
    auto* algo = new FuzzAlgo(img);
    auto word = [&] {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    };
    while (at < size) {
        const uint32_t pick = byte() % (kOpCount + 1);
        if (pick == kOpCount) {
            statdec::sDecimationFrame f{};
            const uint8_t flags = byte();
            f.tuned = flags & 1, f.binningMode = flags >> 1 & 1;
            f.dx = byte() % 4, f.dy = byte() % 4, f.binShiftX = byte() % 4, f.binShiftY = byte() % 4;
            f.originX = static_cast<int32_t>(word()), f.originY = static_cast<int32_t>(word());
            f.width = word(), f.height = word();
            algo->Frame(flags >> 2 & 1, f);
            continue;
        }
        const uint32_t op = kOps[pick];
        const size_t length = byte() % (kMaxPayload + 1);
        uint8_t payload[kMaxPayload + kGuard];
        std::memset(payload, kCanary, sizeof payload);
        for (size_t i = 0; i < length; ++i) payload[i] = byte();
        algo->Raw(op, payload, length);
        for (size_t i = length; i < sizeof payload; ++i)
            if (payload[i] != kCanary) ziv_fuzz::fail("a statistics command wrote past its payload");
    }
    delete algo;
    delete img;
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzInOneRun(inputs, run_one, 200000000, "an input's commands did not end within their time");
}
