// The VD56G0's inputs under the fuzzing engine: the host's boot sequence,
// key and key-derivation data, the stream nonce, and the sensor's own
// answers (boot states, key status, the NVM window), and the VD56G2's
// host sequence and module data (first byte 5), from a part whose
// every register reads the input's bytes in turn. The first byte picks the
// revision; then each round is an operation byte and the bytes its records
// take. Whatever they say, no buffer is written past its size, every wait
// ends and nothing stops the firmware.
#include <cstring>
#include <vector>

#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g0.h"
#include "camera/hardware/sensors/vd56g0/image_sensor_vd56g2.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_boot.h"
#include "sim/devices/smbus_controller.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using V = CImageSensorVD56G0;
using G2 = CImageSensorVD56G2;
constexpr unsigned kBus = 1;
constexpr size_t kGuard = 16;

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

void guarded(const std::vector<uint8_t>& b, size_t used, const char* what) {
    for (size_t i = used; i < b.size(); ++i)
        if (b[i] != 0xEE) return ziv_fuzz::fail(std::string(what) + " written past its size");
}

void playRound(V* v, camfuzz::Script& s) {
    const uint8_t op = s.byte();
    switch (op % 7) {
        case 0: {  // the host's boot sequence: a length and its bytes
            const size_t n = s.byte() * 8u;
            std::vector<uint8_t> seq(n);
            fill(s, seq.data(), seq.size());
            v->SecureBootSeqSet(seq.empty() ? nullptr : seq.data(), s.word());
            break;
        }
        case 1: {
            uint8_t key[56], data[48];
            fill(s, key, sizeof key);
            fill(s, data, sizeof data);
            const uint64_t nonce = s.word();
            v->PublicKeySet(key, s.byte(), nonce, data, s.byte() % 49);
            break;
        }
        case 2: {
            uint8_t nonce[16];
            fill(s, nonce, sizeof nonce);
            v->EmbeddedDataSet(s.byte() % 3, nonce, s.byte() % 17);
            break;
        }
        case 3: v->ConfigSet(static_cast<int16_t>(s.byte() % 5)); break;
        case 4: v->NVMDataLoadFromSensor(s.byte() % 2 ? 0 : 64u * (s.byte() % 20), 64u * (1 + s.byte() % 20)); break;
        case 5: {
            v->ModuleInfoGet(nullptr);
            uint32_t columns = 0, rows = 0, bytes = 0;
            v->PerModuleLSCInfoGet(&columns, &rows, &bytes);
            std::vector<uint8_t> table(396 + kGuard, 0xEE);
            uint8_t valid = 0;
            float xs[12], ys[12];
            v->PerModuleLSCGet(&valid, table.data(), xs, ys);
            guarded(table, 396, "the shading grid");
            break;
        }
        default: {
            std::vector<uint8_t> key(64 + kGuard, 0xEE), status(8 + kGuard, 0xEE);
            v->PublicKeyGet(key.data(), 64, status.data(), 8);
            guarded(key, 64, "the public key");
            guarded(status, 8, "the key status");
            break;
        }
    }
}

// The VD56G2: its host sequence, boots, NVM and module data.
void playG2Round(G2* g, camfuzz::Script& s) {
    const uint8_t op = s.byte();
    switch (op % 4) {
        case 0: {
            const size_t n = s.byte() * 8u;
            std::vector<uint8_t> seq(n);
            fill(s, seq.data(), seq.size());
            g->SecureBootSeqSet(seq.empty() ? nullptr : seq.data(), s.word());
            break;
        }
        case 1: g->BootSequence(s.byte() & 7); break;
        case 2: g->NVMDataLoadFromSensor(64u * (s.byte() % 20), 64u * (1 + s.byte() % 20)); break;
        default: {
            g->ModuleInfoGet(nullptr);
            uint32_t columns = 0, rows = 0, bytes = 0;
            g->PerModuleLSCInfoGet(&columns, &rows, &bytes);
            std::vector<uint8_t> table(396 + kGuard, 0xEE);
            uint8_t valid = 0;
            float xs[12], ys[12];
            g->PerModuleLSCGet(&valid, table.data(), xs, ys);
            guarded(table, 396, "the VD56G2's shading grid");
            break;
        }
    }
}

void run_one(const uint8_t* data, size_t size) {
    camfuzz::Script s{data, size};
    const uint8_t pick = s.byte() % 6;
    const auto revision = static_cast<V::eRevision>(pick % 5);
    camtest::Camera c;
    InputChip chip(data, size);
    c.board.smbus(kBus).add_target(0x18, &chip);
    bool ended = false;
    c.run(
        [&] {
            CSMBusController* smb = camtest::Camera::bus(kBus);
            if (pick == 5) {
                G2* g = new G2("Fuzz", nullptr, smb, nullptr, 3, 0x0B01);
                for (int r = 0; r < 10 && s.more(); ++r) playG2Round(g, s);
                delete g;
            } else {
                V* v = new V("Fuzz", nullptr, smb, nullptr, 3, revision, 0);
                for (int r = 0; r < 10 && s.more(); ++r) playRound(v, s);
                delete v;
            }
            ZIV_scheduler_pause(3000);
            delete smb;
            ended = true;
        },
        60000000);
    camfuzz::CheckEnded(c, ended, "the operations");
}

}  // namespace

// Each input on a fresh boot in a process of its own.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { camfuzz::OneInputPerBoot(inputs, run_one); }
