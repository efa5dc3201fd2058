// The laser emitter's and the projector's drivers under the fuzzing
// engine, against chips whose every register reads the input's bytes in
// turn. The first byte picks the driver (even: the emitter, odd: the
// projector); then each round is an operation byte and an argument byte.
// Whatever the chips answer, no read may write past its buffer, a module
// read stays within its map, an overheated or tampered emitter is never
// active, and nothing stops the firmware.
#include <cstring>

#include "camera/hardware/power_strobe/strobe_dozire.h"
#include "camera/hardware/power_strobe/strobe_vozidi.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_boot.h"
#include "sim/devices/smbus_controller.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

constexpr unsigned kBus = 1;
// Larger than the longest read asked for, 100 bytes, so at least 60 filler bytes remain behind
// each request to reveal a write that ran over.
constexpr size_t kBuffer = 160;

// Every chip on the bus: acknowledges all, reads the input's bytes
// cyclically.
struct InputChip : sim::SmbusTarget {
    InputChip(const uint8_t* d, size_t n) : data(d), size(n) {}
    bool start(uint8_t) override { return true; }
    bool write(uint8_t) override { return true; }
    // One position is shared by all addresses this chip answers, so each read advances the answers
    // for the next one, whichever driver call makes it. The size check keeps an empty input from
    // dividing by zero.
    uint8_t read() override { return size ? data[at++ % size] : 0; }
    void stop() override {}
    const uint8_t* data;
    size_t size, at = 0;
};

// The buffer is filled with 0xEE so that any byte changed beyond the returned count shows up.
void emitterRound(CStrobeDozire* d, uint8_t op, uint8_t arg) {
    uint8_t buf[kBuffer];
    std::memset(buf, 0xEE, sizeof buf);
    switch (op % 10) {
        case 0: d->TofSetLaserIntensity(arg * 3u); break;
        case 1: d->TofSetLaserIntensityScale(static_cast<float>(arg) / 64.0f); break;
        case 2: d->TofSetBankLaserIntensity(arg % 6, 0); break;
        case 3: d->ProjectorTemperatureReadGet(nullptr); break;
        case 4: d->LEDTorchControl(arg % 8); break;
        case 5: d->ValidateConfig(); break;
        case 6: {
            const uint32_t offset = arg, length = 1 + arg % 100;
            const uint32_t n = d->NVMDataGet(0, offset, buf, length);
            // A count of 0 is a valid refusal at any offset, even one past the map, because
            // nothing was copied. For a nonzero count both the request and the map's end are
            // limits.
            if (n > length || (n && offset + n > CStrobeDozire::kNvmBytes))
                ziv_fuzz::fail("a module read past its map");
            for (size_t i = n; i < sizeof buf; ++i)
                if (buf[i] != 0xEE) ziv_fuzz::fail("a module read wrote past its count");
            break;
        }
        case 7: {
            // Eight guard bytes follow the record, and the alignment is needed because the buffer
            // is passed as a uint32_t pointer.
            alignas(4) uint8_t record[CStrobeDozire::kRecordBytes + 8];
            std::memset(record, 0xEE, sizeof record);
            // The first byte is input to the call and has to be set after the fill, which would
            // otherwise leave 0xEE there.
            record[0] = arg % 6;
            d->TofGetProjectorCompliance(reinterpret_cast<uint32_t*>(record));
            for (size_t i = CStrobeDozire::kRecordBytes; i < sizeof record; ++i)
                if (record[i] != 0xEE) ziv_fuzz::fail("the compliance record written past its 76 bytes");
            break;
        }
        case 8: d->SpecialFn(arg % 5, arg >> 4, 0, 0); break;
        default: {
            ProjectorError e;
            d->GetProjectorErrors(&e);
            d->GetProjectorStatus(CStrobeDozire::kComponent, arg & 1, nullptr);
            break;
        }
    }
}

void projectorRound(CStrobeVozidi* p, uint8_t op, uint8_t arg, uint8_t arg2) {
    uint8_t buf[kBuffer];
    std::memset(buf, 0xEE, sizeof buf);
    switch (op % 10) {
        // An odd argument forces the fourth value to 0; an even one gives 0 to 5100 in steps of
        // 20.
        case 0: p->ProjectorModeControl(arg % 10, arg2 % 3, arg2, arg & 1 ? 0 : arg2 * 20u, nullptr); break;
        case 1: p->LEDTorchControl(arg % 8); break;
        case 2: {
            sProjectorTemperature t{};
            t.floodRequest = arg & 1;
            p->ProjectorTemperatureReadGet(&t);
            break;
        }
        case 3: p->InterruptCheck(p); break;
        case 4: p->ValidateConfig(arg & 1); break;
        case 5: {
            // Offsets reach 79 and lengths 100, so requests start or end past the 64 bytes on
            // purpose. The count may never exceed 64, and the filler behind it must be untouched.
            const uint32_t n = p->NVMDataGet(arg % 3, arg2 % 80, buf, 1 + arg % 100);
            if (n > 64) ziv_fuzz::fail("a projector module read past its data");
            for (size_t i = n; i < sizeof buf; ++i)
                if (buf[i] != 0xEE) ziv_fuzz::fail("a projector module read wrote past its count");
            break;
        }
        case 6: {
            bool flood = false;
            uint32_t pulses = 0;
            p->ProjectorIsFiring(arg2, &flood, &pulses);
            break;
        }
        case 7: p->SpecialFn(arg % 10, arg2 % 8, arg2, arg); break;
        case 8: p->EnterProtectionMode(arg & 1, 0); break;
        default: {
            ProjectorError e;
            p->GetProjectorErrors(&e);
            p->ProjectorState(arg & 1, nullptr);
            p->StrobePulseCountGet(true);
            break;
        }
    }
}

void run_one(const uint8_t* data, size_t size) {
    camfuzz::Script s{data, size};
    // The script consumes the input in order, while the chip reads the same bytes from the start
    // with its own position, so one input supplies both the operations and the answers.
    const bool projector = s.byte() & 1;
    camtest::Camera c;
    InputChip chip(data, size);
    for (uint8_t address : {0x33, 0x34, 0x51, 0x55, 0x66, 0x64}) c.board.smbus(kBus).add_target(address, &chip);
    // Set as the last step inside the run, so CheckEnded can tell a finished sequence from one
    // that stopped partway.
    bool ended = false;
    c.run(
        [&] {
            CSMBusController* smb = camtest::Camera::bus(kBus);
            if (projector) {
                CStrobeVozidi* p = CStrobeVozidi::IsAttached(smb, "Proj", nullptr, 2);
                if (p) p->AllowOn();
                // A null driver is an accepted outcome of the probe and skips the rounds. The cap
                // of 30 bounds the time a long input can take.
                for (int round = 0; p && round < 30 && s.more(); ++round) {
                    const uint8_t op = s.byte(), arg = s.byte();
                    projectorRound(p, op, arg, s.byte());
                }
                delete p;
            } else {
                CStrobeDozire* d = CStrobeDozire::IsAttached(smb, "Dozire", nullptr, 0);
                if (d) d->AllowOn();
                for (int round = 0; d && round < 30 && s.more(); ++round) {
                    // Taken in its own statement because the order in which function arguments are
                    // evaluated is unspecified; two reads in the call could swap operation and
                    // argument.
                    const uint8_t op = s.byte();
                    emitterRound(d, op, s.byte());
                    // Checked after each round rather than once at the end, so a state that a
                    // later operation would clear is still caught.
                    if ((d->Overheated() || d->TamperFault()) && d->ProjectorState() == CStrobeDozire::eActive)
                        ziv_fuzz::fail("the emitter is active while overheated or tampered");
                }
                delete d;
            }
            ZIV_scheduler_pause(3000);
            // The driver was given this bus controller, so it is deleted first and the controller
            // after it.
            delete smb;
            ended = true;
        },
        20000000);
    camfuzz::CheckEnded(c, ended, "the operations");
}

}  // namespace

// Each input on a fresh boot in a process of its own.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { camfuzz::OneInputPerBoot(inputs, run_one); }
