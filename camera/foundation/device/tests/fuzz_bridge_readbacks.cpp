// The bridged SMBus master under the fuzzing engine: a bridge chip whose
// every register reads the input's bytes in turn while its interrupts fire
// as the input says. The first byte picks the revision (even: base, odd:
// B0); then per round: an interrupt mask (bits 0-3: LP completion, HP
// completion, error, NACK), an operation (0 read, 1 queued write and
// trigger, 2 wait, 3 asynchronous read), a priority byte (0-2), a length
// (1-130) and two sub-address bytes. Nothing may write past a buffer,
// answer outside 0-4, stop the firmware, or keep a request after Reset.
#include <cstring>

#include "camera/foundation/device/smbus_bridge.h"
#include "camera/foundation/device/spmi_controller.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_boot.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/vm.h"

namespace {

using Board = sim::ZizazozBoard;
constexpr size_t kBuffer = 140;
constexpr uint8_t kSib = 1;

// The chip: its registers read the bytes after the script's, cyclically.
struct InputChip : sim::SpmiTarget {
    InputChip(const uint8_t* d, size_t n) : data(d), size(n) {}
    uint8_t read(uint16_t) override { return size ? data[at++ % size] : 0; }
    void write(uint16_t, uint8_t) override {}
    const uint8_t* data;
    size_t size, at = 0;
};

void run_one(const uint8_t* data, size_t size) {
    camfuzz::Script s{data, size};
    const bool b0 = s.byte() & 1;
    camtest::Camera c;
    InputChip chip(data, size);
    c.board.spmi(0).add_target(9, &chip);
    bool ended = false;
    c.run(
        [&] {
            const uint64_t page = ZIV_mmu_page_for_address(Board::kSpmiCsrBase);
            if (ZIV_mmu_virt_to_phys(page) == ~0ull)
                ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(0x30000), ZIV_VM_ATTR_DEVICE);
            auto* spmi = new CSpmiControllerRidez("Spmi0", nullptr, Board::kSpmiCsrBase, Board::kSpmiBusBase[0], 0,
                                                  Board::kSpmiLine, 32);
            spmi->EnableInterrupt();
            CSMBusControllerVorodBridge* b = b0 ? new CSMBusControllerVorodBridgeB0("Smb5", nullptr, kSib, spmi, 22)
                                                : new CSMBusControllerVorodBridge("Smb5", nullptr, kSib, spmi, 22);
            b->SetSMBRegisters(0, false);
            const uint8_t irqs[4] = {30 + kSib, 22 + kSib, 26 + kSib, 21};
            uint8_t async[kBuffer];
            std::memset(async, 0xEE, sizeof async);
            size_t asyncLength = 0;
            for (int round = 0; round < 40 && s.more(); ++round) {
                const uint8_t mask = s.byte(), op = s.byte() % 4, p = s.byte() % 3;
                const size_t n = 1 + s.byte() % 130;
                const uint8_t sub[2] = {s.byte(), s.byte()};
                for (unsigned i = 0; i < 4; ++i)
                    if (mask >> i & 1) c.board.spmi(0).external_interrupt(irqs[i]);
                uint8_t buf[kBuffer];
                std::memset(buf, 0xEE, sizeof buf);
                uint32_t st = 0;
                switch (op) {
                    case 0: st = b->ReadWithPriority(0x10, sub, 2, buf, n, p, 1); break;
                    case 1:
                        b->EnqueueQuickWrite(0x10, uint32_t{sub[0]} << 8 | sub[1], 2, mask, 2, p);
                        st = b->Trigger(false, eDeviceI2CUpdateOther, nullptr, nullptr, p);
                        break;
                    case 2: st = b->Wait(2, p); break;
                    default:
                        // One asynchronous read at a time into a buffer that outlives it.
                        if (!asyncLength) {
                            asyncLength = n < 128 ? n : 128;
                            st = b->ReadAsync(0x10, sub, 2, async, asyncLength, nullptr, nullptr, p);
                        }
                        break;
                }
                if (st > 4) ziv_fuzz::fail("a transfer answered outside 0-4");
                for (size_t i = n; i < sizeof buf; ++i)
                    if (buf[i] != 0xEE) ziv_fuzz::fail("a read wrote past its buffer");
            }
            b->Reset();
            if (b->PoolFree(0) != 64 || b->PoolFree(1) != 64) ziv_fuzz::fail("a request stayed after the reset");
            for (size_t i = asyncLength; i < sizeof async; ++i)
                if (async[i] != 0xEE) ziv_fuzz::fail("an asynchronous read wrote past its buffer");
            delete b;
            delete spmi;
            ended = true;
        },
        8000000);
    camfuzz::CheckEnded(c, ended, "the transfers");
}

}  // namespace

// Each input on a fresh boot in a process of its own.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { camfuzz::OneInputPerBoot(inputs, run_one); }
