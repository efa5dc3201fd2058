// A fake sensor installed in place of a channel's own: the sensor of the
// id asked for, the one before it let go by the tuning service first; an
// id no fake answers leaves the channel without one (the one it had was
// the discovered one, now gone); 0 is refused. The install answers
// whether a sensor was installed.
#include <string.h>

#include <string>
#include <vector>

#include "camera/frame/capture/capture_ridez.h"
#include "camera/foundation/device/tuning_params.h"
#include "camera/foundation/services/lens_service.h"
#include "camera/foundation/services/tuning_service.h"
#include "camera/hardware/frontend/config_drv_ridez.h"
#include "camera/hardware/sensors/image_sensor_dummy.h"
#include "camera/tests/camera_rig.h"

namespace camtest {
namespace {

struct Filter : CImageCaptureCoreRidez {
    Filter() : CImageCaptureCoreRidez("TestIC", nullptr, 50, 1, nullptr, false) {}
};

TEST(CaptureFakeSensor, AFakeSensorReplacesTheChannelsAndTheTuningFollows) {
    std::vector<uint64_t> ids;
    std::vector<bool> installed;
    bool tuningFollows = true;
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            CTuningParamService tuning("tuning", nullptr);
            Filter f;
            auto id = [&] { ids.push_back(f.ImageSensorGet() ? f.ImageSensorGet()->IDGet() : 0); };
            for (uint32_t fake : {0x303u, 0x314u, 0x999u, 0u, 0xBEEFu}) {
                installed.push_back(f.InstallFakeSensor(fake));
                id();
                // The channel's tuning is the filter's own, never one it deleted.
                if (fake == 0x303u || fake == 0x314u)
                    tuningFollows = tuningFollows && tuning.ChannelParam(1) == f.TuningParams();
            }
        }
        delete drv;
    });
    EXPECT_EQ(ids, (std::vector<uint64_t>{0x303, 0x314, 0, 0, 0xBEEF}));
    EXPECT_EQ(installed, (std::vector<bool>{true, true, false, false, true}));
    EXPECT_TRUE(tuningFollows);
    EXPECT_EQ(Camera::count("TestIC: no fake sensor 0x999"), 1u);
    EXPECT_EQ(Camera::count("restore sensor back is NOT supported yet"), 1u);
}

// The installed fake's module codes reach the lens service with its id,
// as a discovered sensor's do: a host calibration item that names no
// module (all codes 0) then matches the channel, which reads back as
// calibrated (u32 at 12 of the query's answer).
TEST(CaptureFakeSensor, TheLensServiceLearnsTheInstalledSensorsModule) {
    uint32_t valid = 9;
    Camera c;
    c.run([&] {
        auto* drv = static_cast<CConfigDrvRidez*>(CConfigDrv::Instance(nullptr));
        {
            CTuningParamService tuning("tuning", nullptr);
            CLensService lens("lens", nullptr, 0, 0);
            Filter f;
            EXPECT_TRUE(f.InstallFakeSensor(0x303u));
            uint8_t set[CLensService::kSetBytes] = {}, get[CLensService::kGetBytes] = {};
            lens.SetLensCalibrationInfo(1, set);
            lens.GetLensCalibrationInfo(1, get);
            memcpy(&valid, get + 12, sizeof valid);
        }
        delete drv;
    });
    EXPECT_EQ(valid, 1u);
}

}  // namespace
}  // namespace camtest
