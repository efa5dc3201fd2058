// The lens-control driver's rig: a driver over channel 0's focus chip on
// bus 1 (the AD5844, or a CS40L60 revision fitted before it), run as the
// lens controller's task runs it: a tick every millisecond, and the bus
// event when the read it asked for completed within that millisecond.
#pragma once
#include <functional>
#include <vector>

#include "camera/foundation/device/camera_utils.h"
#include "camera/hardware/actuators/ad5844_driver.h"
#include "camera/hardware/actuators/cs40l60_driver.h"
#include "camera/algorithms/lens/lens_drivers.h"
#include "camera/algorithms/lens/tests/aps_calibration_fixture.h"
#include "camera/hardware/actuators/tests/cs40l60_rig.h"
#include "camera/foundation/calibration/calibration_records.h"
#include "camera/hardware/sensors/image_sensor_sim.h"
#include "camera/tests/camera_rig.h"
#include "ziv/semaphore.h"
#include "ziv/thread.h"

namespace camtest {

struct LensCtrlRun {
    CLensCtrlDrv* drv = nullptr;
    CAutoFocusDevice* focus = nullptr;
    // The plant's true position (µm) at each tick's end.
    std::vector<double> trueUm;
    uint64_t events = 0, ticks = 0;

    // `ticks` milliseconds; `each(k)` runs before tick k.
    void ticksRun(Camera& c, _ziv_semaphore* event, int n, const std::function<void(int)>& each = nullptr) {
        const double t0 = static_cast<double>(ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet())));
        for (int k = 0; k < n; ++k) {
            if (each) each(k);
            drv->TimerEvent(nullptr, 0);
            ++ticks;
            const double now = static_cast<double>(ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet())));
            const double left = t0 + 1000.0 * (k + 1) - now;
            if (left > 0 && ZIV_semaphore_wait_timeout(event, static_cast<int64_t>(left)) == ZIV_ST_OK) {
                drv->I2CEvent(nullptr, 0);
                drv->AssessShortError();
                ++events;
            }
            const double rest = t0 + 1000.0 * (k + 1) -
                                static_cast<double>(ClockToMicroSecondConvert(static_cast<uint32_t>(IspTimeCodeGet())));
            if (rest > 0) ZIV_scheduler_pause(static_cast<long>(rest));
            trueUm.push_back(c.board.lens().position_um());
        }
    }
};

// A sensor that hands out the module record it was given.
struct RecordSensor : CImageSensorSim {
    explicit RecordSensor(const sApsCalData& cal) : CImageSensorSim("RecordSensor", nullptr, nullptr), record(cal) {}
    uint32_t ApsCalDataGet(void* out) override {
        if (!out) return 1;
        *static_cast<sApsCalData*>(out) = record;
        return 0;
    }
    sApsCalData record;
};

// Runs `body` with a started lens-control driver over the chip the board
// has (`revision` 0: the AD5844, or what `make` builds on its bus; else
// that CS40L60 revision), its sensor handing out the module record `cal`,
// else the simulated lens's.
inline void withLensCtrl(Camera& c, uint16_t revision, const std::function<void(LensCtrlRun&, _ziv_semaphore*)>& body,
                         const sApsCalData* cal = nullptr, uint64_t runUs = 2000000,
                         const std::function<CAutoFocusDevice*(CSMBusController*)>& make = nullptr) {
    if (revision) c.board.fit_cs40l60(revision);
    c.run(
        [&] {
            Cs40l60Supply supply;
            CSMBusController* smb = Camera::bus(1);
            CAutoFocusDevice* focus = nullptr;
            if (revision) {
                CAutoFocusCS40L60* cs = CAutoFocusCS40L60::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
                if (cs) cs->PowerOn();
                focus = cs;
            } else if (make) {
                focus = make(smb);
            } else {
                CAutoFocusAD5844* ad = CAutoFocusAD5844::IsAttached(smb, "LensDrv00", nullptr, nullptr, 0);
                if (ad) ad->Start();
                focus = ad;
            }
            ASSERT_TRUE(focus);
            _ziv_semaphore event;
            ZIV_semaphore_init(&event);
            {
                sApsCalData lens{};
                CApsCalibrationFixture().GetAPSCalData(&lens, 0);
                RecordSensor sensor(cal ? *cal : lens);
                LensCtrlRun run;
                run.focus = focus;
                CLensCtrlDrv drv("LensDrv0", nullptr, focus, nullptr, &sensor, nullptr,
                                 {reinterpret_cast<volatile unsigned long*>(&event), nullptr}, 0, 1000, nullptr);
                run.drv = &drv;
                drv.Start(false);
                body(run, &event);
                drv.Stop();
            }
            delete focus;
            delete smb;
        },
        runUs);
}

}  // namespace camtest
