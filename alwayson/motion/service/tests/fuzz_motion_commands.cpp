// The motion services' host commands under the fuzzing engine: "zma" on
// the kernel copy beside the board's motion chip, its accelerometer
// streaming to a listening client, takes a script of host motion commands
// (command 32), 2 ms apart, one input a process (the motion objects are
// the image's statics), with the registry objects that take commands
// (compass calibration, elevation, the gyroscope's streams, the recorder,
// alarms, the motion state module). An input is a script of
//   length (u16 LE, at most 300), then that many bytes of command
// Every command is answered: 0 or busy when it has its code's exact length,
// 0xE00002C7 otherwise, and the answer stays within its room; nothing
// stops; the accelerometer still delivers samples afterwards.
#include <cmath>
#include <string>
#include <vector>

#include "alwayson/motion/activity/motion_state.h"
#include "alwayson/motion/alarms/alarm_module.h"
#include "alwayson/motion/calibration/compass_calibrator.h"
#include "alwayson/motion/elevation/elevation_module.h"
#include "alwayson/motion/recorder/recorder.h"
#include "alwayson/motion/service/gyro_streams.h"
#include "alwayson/motion/service/tests/motion_fixture.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr size_t kMostBytes = 300;
constexpr uint64_t kGapUs = 2000, kSettleUs = 50000, kAfterUs = 100000;

class Rig : public motion_test::MotionZma {
public:
    void TestBody() override {}
    void play(const uint8_t* data, size_t size);
};

// One command; what it was answered is checked against its code's length.
void command(QelServiceTableEntry* row, const uint8_t* bytes, size_t length) {
    std::vector<uint8_t> in(bytes, bytes + length), out(16);
    uint64_t room = out.size();
    const uint32_t status = Qel_service_command(row, kMtqMotionCommand, qel_arg(in.empty() ? nullptr : in.data()),
                                                in.size(), qel_arg(out.data()), qel_arg(&room), 0);
    const bool exact = length != 0 && mtq_command_length(in[0]) == length;
    const bool answered = exact ? status == 0 || status == kQelBusy : status == kQelUnsupported;
    if (!answered)
        ziv_fuzz::fail("motion command of " + std::to_string(length) + " bytes answered " + std::to_string(status));
    if (room > out.size()) ziv_fuzz::fail("an answer larger than its room");
}

void Rig::play(const uint8_t* data, size_t size) {
    SetUp();
    // The registry objects that take host commands, in the image's order.
    prepare_ = [] {
        new MtqCompassCalibrator;
        new MtqElevationModule;
        new MtqGyroConditioner;
        new MtqGyroFullRateStream;
        new MtqSensorRecorder;
        new MtqAlarmModule;
        new MtqMotionStateModule;
    };
    size_t commands = 0;
    for (size_t at = 0; at + 2 <= size; ++commands) at += 2 + (data[at] | size_t(data[at + 1]) << 8);
    size_t samplesAfter = 0;
    bool finite = true;
    start(kSettleUs + kAfterUs + (commands + 10) * kGapUs, [&](QelServiceTableEntry* row) {
        auto& a = *new MtqQueueClient<MtqAxisSample, kMtqAccelRing>(&mtq_channels::accel, &mtq_channels::accelBuffer);
        a.setHandler([](void*, RunLoopEventSource*) -> uint32_t { return 0; }, nullptr);
        a.activate();
        wait_us(kSettleUs);
        size_t at = 0;
        while (at + 2 <= size) {
            size_t length = data[at] | size_t(data[at + 1]) << 8;
            at += 2;
            if (length > size - at) length = size - at;
            command(row, data + at, length < kMostBytes ? length : kMostBytes);
            at += length;
            wait_us(kGapUs);
        }
        MtqAxisSample s;
        while (a.read(&s)) {}
        wait_us(kAfterUs);
        while (a.read(&s)) {
            ++samplesAfter;
            finite = finite && std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z);
        }
    });
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
    // 10 ms apart: a tenth of a second holds about ten.
    if (samplesAfter < 5)
        ziv_fuzz::fail("the accelerometer gave " + std::to_string(samplesAfter) + " samples after the commands");
    if (!finite) ziv_fuzz::fail("a sample that is not a number");
    TearDown();
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size))
        ziv_fuzz::run_in_own_process([data, size] {
            Rig rig;
            rig.play(data, size);
        });
}
