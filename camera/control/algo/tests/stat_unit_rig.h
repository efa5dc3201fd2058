// Algorithm control with both statistics units of channel 1 on one
// working image, for the statistics commands' tests: each runs through
// the facade and the filter's task, and reads the unit's shadow registers.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "camera/control/algo/algo_control.h"
#include "camera/frame/blocksetup/algo_stat_windows.h"
#include "camera/hardware/engine/driver/Ridez/be_drivers.h"
#include "camera/hardware/engine/tests/engine_rig.h"
#include "camera/foundation/records/stats_header.h"

namespace camtest {

constexpr uint64_t kCh = 1;
constexpr uint32_t kUnit1 = 0x130000;

constexpr uint32_t Corner(uint32_t x, uint32_t y) { return x | y << 16; }

// Algorithm control with both units of channel 1 on one working image.
struct GeoAlgo : CAlgoControl {
    explicit GeoAlgo(CIspHWRegConfigRidez* img)
        : CAlgoControl("AlgoCtrl", nullptr, 40, 16, 2),
          u0("S0", nullptr, img, CISPFEStatsDrvRidez::kUnit0),
          u1("S1", nullptr, img, CISPFEStatsDrvRidez::kUnit1) {
        Start();
    }
    ~GeoAlgo() override { Stop(); }
    void GetResource(uint64_t) override {}
    void ChannelProcess(uint64_t, sEntry*) override {}
    void ReturnIspClientReq(uint64_t, int32_t) override {}
    CISPFEStatsDrvRidez* StatUnitDriver(uint64_t ch, uint32_t unit) const override {
        CISPFEStatsDrvRidez* d[2] = {const_cast<CISPFEStatsDrvRidez*>(&u0), const_cast<CISPFEStatsDrvRidez*>(&u1)};
        return ch == kCh && unit < 2 ? d[unit] : nullptr;
    }
    const _FE_3A_Stats_Ridez& Header(uint32_t unit) const {
        return *reinterpret_cast<const _FE_3A_Stats_Ridez*>(StatHeader(kCh, unit));
    }
    // A payload as a faulty caller would hand it to the dispatcher.
    int Raw(uint32_t op, void* bytes, size_t length) { return CmdProcessor(op, length, 0, bytes); }
    CISPFEStatsDrvRidez u0, u1;
};

// A payload of the channel head and the given fields, as a faulty caller
// might hand it to the dispatcher.
struct Payload {
    uint8_t bytes[160] = {};
    size_t length = 9;
    explicit Payload(uint64_t ch) { memcpy(bytes, &ch, 8), bytes[8] = 1; }
    template <typename T>
    Payload& v(T x) {
        memcpy(bytes + length, &x, sizeof x);
        length += sizeof x;
        return *this;
    }
    Payload& pad(size_t n) {
        length += n;
        return *this;
    }
};

// body(algo, image) with an algorithm control of type Algo (a GeoAlgo).
template <typename Algo, typename Body>
void WithAlgo(Body body) {
    Engine e;
    e.run([&] {
        CIspHWRegConfigRidez* img = Engine::image("W");
        {
            Algo a(img);
            body(a, img);
        }
        delete img;
    });
}

// body(algo, reg): reg(offset) reads unit 1's register.
template <typename Body>
void WithUnits(Body body) {
    WithAlgo<GeoAlgo>([&](GeoAlgo& a, CIspHWRegConfigRidez* img) {
        body(a, [img](uint32_t off) { return img->ReadRawReg(kUnit1 + off); });
    });
}

// One unit driver, header and state, outside algorithm control.
struct sDirect {
    sDirect(CIspHWRegConfigRidez* img, uint64_t channel)
        : img(img),
          drv("S1", nullptr, img, CISPFEStatsDrvRidez::kUnit1),
          h(new _FE_3A_Stats_Ridez{}),
          t{channel, u, &drv, h.get()} {
        StatUnitDefaults(u);
        u.inputWidth = 1920, u.inputHeight = 1080, u.crop = {0, 0, 1920, 1080};
    }
    uint32_t reg(uint32_t off) const { return img->ReadRawReg(kUnit1 + off); }
    std::vector<uint32_t> words(uint32_t at, uint32_t n) const {
        std::vector<uint32_t> v;
        for (uint32_t i = 0; i < n; ++i) v.push_back(h->u32(at + 4 * i));
        return v;
    }
    CIspHWRegConfigRidez* img;
    CISPFEStatsDrvRidez drv;
    std::unique_ptr<_FE_3A_Stats_Ridez> h;
    sAlgoControlStatUnit u;
    statwin::sUnit t;
};

template <typename Body>
void Direct(uint64_t channel, Body body) {
    Engine e;
    e.run([&] {
        CIspHWRegConfigRidez* img = Engine::image("W");
        {
            sDirect d(img, channel);
            body(d);
        }
        delete img;
    });
}

}  // namespace camtest
