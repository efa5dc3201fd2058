// The host's projector script under the fuzzing engine: an input is the
// script's text, read through the port as the host's shared window would
// give it. Whatever the script holds: the read never passes its length, a
// taken script has no more steps than lines (nor than the table holds), no
// step asks a group for more than its calibrated maximum, and stepping it
// for twice its length (loops and all) stays on its steps.
#include <string.h>

#include <vector>

#include "camera/frame/capture/projector_control.h"
#include "camera/tests/camera_fuzz.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace projector_layout;

class Port : public CProjectorControl::IPort {
public:
    bool ProjSpec(CProjectorControl::sSpec* s) override {
        *s = {{300, 300, 500, 0, 0}, {1000, 1000, 1500, 0, 0}, 100, 2000};
        return true;
    }
    uint32_t ProjPulseWidth(const ProjectorMode& m) override { return m.w[Current(0) + 2]; }
    uint32_t ProjModeApply(const ProjectorMode& m) override {
        for (unsigned g = 0; g < kGroups; ++g)
            if (m.w[Current(g)] > kMost[g]) ziv_fuzz::fail("a step above its group's maximum reached the driver");
        return 0;
    }
    bool ProjSensorExposure(uint32_t) override { return true; }
    void ProjDeviceOn() override {}
    bool ProjHostRead(uint32_t address, uint32_t length, char* out) override {
        if (address != kAddress || length > text.size()) ziv_fuzz::fail("read past the script");
        memcpy(out, text.data(), length);
        return true;
    }
    static constexpr uint32_t kAddress = 0x1000;
    static constexpr uint32_t kMost[kGroups] = {1000, 1000, 1500, 0, 0};
    std::vector<char> text;
};

struct Rig {
    Port port;
    CProjectorControl ctl{port};
    void run_one(const uint8_t* data, size_t size) {
        port.text.assign(data, data + size);
        size_t lines = 1;
        for (size_t i = 0; i < size; ++i) lines += data[i] == '\r' || data[i] == '\n' || data[i] == 0;
        const int r = ctl.CmdProjectorScriptSet(static_cast<uint32_t>(size), Port::kAddress);
        if (r != 0) return;
        ctl.Stop();
        ctl.ProjectorScriptEnable();
        ctl.SetActive(true);
        const unsigned n = ctl.StepCount();
        if (n > lines || n > CProjectorControl::kMaxSteps) ziv_fuzz::fail("more steps than the script has lines");
        for (unsigned i = 0; i < n; ++i)
            for (unsigned g = 0; g < kGroups; ++g)
                if (ctl.Step(i).mode.w[Current(g)] > Port::kMost[g]) ziv_fuzz::fail("a step above its maximum taken");
        for (unsigned f = 0; f < 2 * n + 2; ++f) {
            ctl.ProjectorControl(2000);
            if (ctl.StepIndex() > n) ziv_fuzz::fail("the sequence stepped off its table");
        }
    }
};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    camtest::FuzzRigInOneRun<Rig>(inputs, 1000000000, "an input's script did not end within its time");
}
