// The camera's kernel copy booted on a two-core SoC with the camera
// board's models (ISP windows, SMBus masters, the sensor model at 0x10 on
// bus 0); the test body runs as a thread on core 0 with a capturing
// logger, the framework's pools and the interrupt manager.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "camera/foundation/device/smb_settings.h"
#include "camera/foundation/device/smbus_controller.h"
#include "camera/foundation/device/smbus_master_regs.h"
#include "framework/heap/ruz_heap.h"
#include "framework/platform/managers.h"
#include "framework/tests/rig.h"
#include "sim/board/zizazoz_board.h"

namespace camtest {

struct Camera {
    // The stream controller's image flow takes a queue and a mutex per pipe
    // and a queue per pool, far more than the framework rig's small pools,
    // and its pools' buffers want the framework heap the image's RAM gives;
    // its capture filters and their wrappers take tasks, signals and
    // semaphores of their own.
    static constexpr sResourceConfiguration kCameraPools = {128, 2048, 1024, 2048, 1024, 128, 64};
    Camera() : Camera(1) {}
    // `seed` picks how the two cores interleave.
    explicit Camera(uint64_t seed) : rig(seed), board(rig.f.h.board()) { rig.poolConfig = kCameraPools; }
    // Runs `body` with the pools, the framework heap and an interrupt manager.
    void run(std::function<void()> body, uint64_t us = 400000) {
        rig.run(
            [&] {
                heap();
                CSMBSettings::Reset();
                CISRManager* isr = CISRManager::instance ? nullptr : new CPlatformISRManager("ISRManager", nullptr);
                body();
                for (uint32_t n = 0; n < CSMBSettings::kBuses; ++n) SMBusInstanceSet(n, nullptr);
                delete isr;
            },
            us);
    }
    // A controller of master n (deleted by the caller).
    static CSMBusController* bus(uint32_t n) {
        auto* smb =
            new CSMBusController(n == 0 ? "Smb0" : "SmbN", nullptr,
                                 reinterpret_cast<void*>(ispsmb::kBase + n * ispsmb::kStride), ispsmb::kLine0 + n, 22);
        smb->SetSMBRegisters(n, false);
        return smb;
    }
    static size_t count(const std::string& text) {
        size_t n = 0;
        for (size_t at = fwtest::gPrinted.find(text); at != std::string::npos; at = fwtest::gPrinted.find(text, at + 1))
            ++n;
        return n;
    }
    // One framework heap's memory for the process, laid out again for each
    // test: every run boots the firmware afresh, its heap state with it.
    static void heap() {
        if (_ruzHeapSize() == 0) _ruzHeapInit(gHeap, sizeof gHeap);
    }
    // The focus filter's histories take 2.85 MB a channel with a focus sensor.
    alignas(64) static inline uint8_t gHeap[64 << 20];
    fwtest::Rig rig;
    sim::ZizazozBoard board;
};

}  // namespace camtest
