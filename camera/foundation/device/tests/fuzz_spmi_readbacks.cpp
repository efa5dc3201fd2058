// The SPMI controller under the fuzzing engine: what the controller's FIFOs
// hand back. Each round of the input: a count (0-3) of stray response words
// of four bytes each, a fault (a flag, two words, a vector), a truncation
// flag, then a read (length 1-32, address length 1 or 2, two address bytes)
// of a slave that echoes its addresses. Nothing may write past the caller's
// buffer, answer outside 0-2, stop the firmware, or keep a request once the
// controller is reset.
#include <cstring>

#include "camera/foundation/device/spmi_controller.h"
#include "camera/tests/camera_rig.h"
#include "camera/tests/fuzz_boot.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/vm.h"

namespace {

using Board = sim::ZizazozBoard;
constexpr unsigned kMaster = 1, kSlave = 5;
constexpr size_t kBuffer = 40;

struct Echo : sim::SpmiTarget {
    uint8_t read(uint16_t a) override { return static_cast<uint8_t>(a); }
    void write(uint16_t, uint8_t) override {}
};

void run_one(const uint8_t* data, size_t size) {
    camfuzz::Script s{data, size};
    camtest::Camera c;
    Echo slave;
    c.board.spmi(1).add_target(kSlave, &slave);
    bool ended = false;
    c.run(
        [&] {
            const uint64_t page = ZIV_mmu_page_for_address(Board::kSpmiCsrBase);
            if (ZIV_mmu_virt_to_phys(page) == ~0ull)
                ZIV_mmu_map(page, page, ZIV_mmu_pages_for_size(0x30000), ZIV_VM_ATTR_DEVICE);
            CSpmiControllerRidez spmi("Spmi1", nullptr, Board::kSpmiCsrBase, Board::kSpmiBusBase[1], 1,
                                      Board::kSpmiLine, 32);
            spmi.EnableInterrupt();
            for (int round = 0; round < 64 && s.more(); ++round) {
                for (uint32_t k = s.byte() % 4; k > 0; --k) c.board.spmi(1).push_response(kMaster, s.word());
                if (s.byte() & 1) {
                    const uint32_t a = s.word(), b = s.word();
                    c.board.spmi(1).inject_fault({a, b}, s.byte() % 28);
                }
                if (s.byte() & 1) c.board.spmi(1).truncate_next_response();
                uint8_t buf[kBuffer];
                std::memset(buf, 0xEE, sizeof buf);
                const size_t n = 1 + s.byte() % 32, addrLen = 1 + s.byte() % 2;
                const uint8_t addr[2] = {s.byte(), s.byte()};
                const uint32_t st = spmi.Read(kSlave, addr, addrLen, buf, n, 2);
                if (st > 2) ziv_fuzz::fail("a read answered outside 0-2");
                for (size_t i = n; i < sizeof buf; ++i)
                    if (buf[i] != 0xEE) ziv_fuzz::fail("a read wrote past its buffer");
            }
            ZIV_scheduler_pause(5000);
            spmi.Reset();
            if (spmi.FreeRequests() != CSpmiController::kRequests) ziv_fuzz::fail("a request stayed after the reset");
            ended = true;
        },
        4000000);
    camfuzz::CheckEnded(c, ended, "the reads");
}

}  // namespace

// Each input on a fresh boot in a process of its own.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) { camfuzz::OneInputPerBoot(inputs, run_one); }
