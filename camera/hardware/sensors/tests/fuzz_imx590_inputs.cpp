// The IMX590's inputs under the fuzzing engine: the bank images, global
// blocks, PRI modulations, spot shifts and the module NVM image that image
// capture hands on from the host, against a sensor whose every register
// reads the input's bytes in turn. Each round is an operation byte, then
// the bytes its records take. Whatever they say, no record is read or
// written past its size, the calibration record stays within its 44 bytes
// and nothing stops the firmware.
#include <cstring>
#include <vector>

#include "camera/hardware/sensors/imx590/image_sensor_imx590.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_boot.h"
#include "sim/devices/smbus_controller.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using S = CImageSensorIMX590;
constexpr unsigned kBus = 1;
constexpr size_t kGlobalBytes = 153, kModulationBytes = 66;

// The sensor and its module memory: acknowledge all, read the input's
// bytes cyclically.
struct InputChip : sim::SmbusTarget {
    InputChip(const uint8_t* d, size_t n) : data(d), size(n) {}
    bool start(uint8_t) override { return true; }
    bool write(uint8_t) override { return true; }
    uint8_t read() override { return size ? data[at++ % size] : 0; }
    void stop() override {}
    const uint8_t* data;
    size_t size, at = 0;
};

void fill(camfuzz::Script& s, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = s.byte();
}

void playRound(S* t, camfuzz::Script& s, std::vector<uint8_t>& nvm) {
    const uint8_t op = s.byte();
    bool written = false;
    switch (op % 9) {
        case 0: {
            std::vector<uint8_t> image(S::kBankBytes);
            uint8_t cmd[6];
            fill(s, cmd, sizeof cmd);
            fill(s, image.data(), image.size());
            t->TofBankConfigSet(cmd, &written, image.data());
            break;
        }
        case 1: {
            uint8_t g[kGlobalBytes];
            fill(s, g, sizeof g);
            t->TofGlobalConfigSet(g, &written, s.word());
            break;
        }
        case 2: {
            uint8_t m[kModulationBytes];
            fill(s, m, sizeof m);
            t->TofVbdMonitorParamsSet(s.word(), s.byte() & 1 ? m : nullptr);
            break;
        }
        case 3: {
            uint8_t cmd[6], shift[2], ref[2];
            S::sOffsets offsets;
            fill(s, cmd, sizeof cmd);
            fill(s, shift, sizeof shift);
            fill(s, ref, sizeof ref);
            fill(s, reinterpret_cast<uint8_t*>(&offsets), sizeof offsets);
            t->TofBankXyShiftSet(cmd, &written, shift, ref, s.word(), s.byte(), &offsets);
            break;
        }
        case 4: {
            // The image's head and its coefficient blocks from the input.
            const struct { uint32_t at, bytes; } blocks[] = {{0, 24}, {0x149, 24}, {0xA78, 24}, {0x3BEC, 4}};
            for (const auto& b : blocks) fill(s, nvm.data() + b.at, b.bytes);
            t->TofSetExternalNVM(reinterpret_cast<uintptr_t>(nvm.data()));
            uint8_t record[sizeof(S::sTofCalData) + 8];
            std::memset(record, 0xEE, sizeof record);
            t->TofCalDataGet(record);
            for (size_t i = sizeof(S::sTofCalData); i < sizeof record; ++i)
                if (record[i] != 0xEE) ziv_fuzz::fail("the calibration record written past its 44 bytes");
            t->StreamingStart();
            t->StreamingStop();
            break;
        }
        case 5: {
            float out = 0;
            t->MiscOutputParamGet(s.byte() % 4, &out, s.byte());
            break;
        }
        case 6: t->ValidateConfig(); break;
        case 7: t->SpecialFn(s.byte() % 12, s.byte(), s.byte(), 0); break;
        default: t->ConfigSet(static_cast<int16_t>(s.byte() % 17)); break;
    }
}

void run_one(const uint8_t* data, size_t size) {
    camfuzz::Script s{data, size};
    camtest::Camera c;
    InputChip chip(data, size);
    for (uint8_t address : {S::kAddress, S::kModuleMemory}) c.board.smbus(kBus).add_target(address, &chip);
    std::vector<uint8_t> nvm(S::kExternalNvmBytes, 0);
    bool ended = false;
    c.run(
        [&] {
            CSMBusController* smb = camtest::Camera::bus(kBus);
            S* t = new S("Fuzz", nullptr, smb, nullptr, 5);
            t->PowerOn();
            for (int r = 0; r < 12 && s.more(); ++r) playRound(t, s, nvm);
            delete t;
            ZIV_scheduler_pause(3000);
            delete smb;
            ended = true;
        },
        20000000);
    camfuzz::CheckEnded(c, ended, "the operations");
}

}  // namespace

// Each input on a fresh boot in a process of its own.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { camfuzz::OneInputPerBoot(inputs, run_one); }
