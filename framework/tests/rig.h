// A framework build's kernel with what the active-object layer stands on:
// a capturing logger and small kernel-object pools, created on the test
// thread and destroyed after the body.
#pragma once
#include "capture.h"
#include "fixture.h"
#include "framework/log/logger.h"
#include "framework/object/object.h"
#include "framework/pools/pools_start.h"

namespace fwtest {

inline constexpr sResourceConfiguration kRigPools = {16, 64, 32, 128, 32, 16, 8};

struct Rig {
    explicit Rig(uint64_t seed = 1) : f(seed) {}
    template <typename Body>
    void run(Body body, uint64_t us = 200000) {
        f.run([&] {
            gPrinted.clear();
            CLogger logger(&capturePrint, &captureVsnprint);
            CObject::infoOutputterDefault = &CLogger::Print;
            sRuzPools pools = ruzPoolsCreate(kRigPools, nullptr);
            body();
            ruzPoolsDestroy(pools);
            CObject::infoOutputterDefault = nullptr;
        }, us);
    }
    Framework f;
};

}  // namespace fwtest
