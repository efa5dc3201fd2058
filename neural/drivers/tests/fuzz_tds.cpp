// TDs from a host's program under the fuzzing engine: the input is the TD.
// The parse answers 1 exactly when every block lies inside the TD and the
// register image, writes what the blocks say when it does and nothing when
// it refuses, and never touches memory past the register image.
#include <cstring>
#include <vector>

#include "engine_fixture.h"
#include "neural/drivers/td_drv.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace neuvar_test;

constexpr uint32_t kFill = 0x5A5A5A5Au;
constexpr uint64_t kGuard = kRegsImage + sizeof(VEKTRegs_t);
constexpr uint32_t kGuardWords = 64;
constexpr size_t kMostTdBytes = 0x10000;

struct Block {
    uint32_t first;  // register index
    uint32_t words;
    size_t pos;  // of its header in the TD
};

// The TD's walk, written apart from the driver.
bool reference_accepts(const std::vector<uint8_t>& td, std::vector<Block>& blocks) {
    bool extension = td.size() >= 28 && (td[27] & 1);
    size_t pos = extension ? 44 : 40;
    while (pos < td.size()) {
        if (td.size() - pos < 4) return false;
        uint32_t h;
        std::memcpy(&h, &td[pos], 4);
        const uint64_t n = (h >> 26) + 1;
        if (4 * n > td.size() - pos - 4) return false;
        if (((h & 0x03FFFFFF) >> 2) + n > kVektRegWords) return false;
        blocks.push_back({(h & 0x03FFFFFF) >> 2, uint32_t(n), pos});
        pos += 4 * (n + 1);
    }
    return true;
}

void parse_one(CTrevTDDrv* drv, const uint8_t* data, size_t size) {
    if (size > kMostTdBytes) size = kMostTdBytes;
    std::vector<uint8_t> td(data, data + size);
    std::vector<Block> blocks;
    const bool expect = reference_accepts(td, blocks);
    auto* regs = reinterpret_cast<VEKTRegs_t*>(kRegsImage);
    for (const Block& b : blocks)
        for (uint32_t i = 0; i < b.words; ++i) regs->regs[b.first + i] = kFill;
    std::memcpy(reinterpret_cast<void*>(kShared), td.data(), td.size());
    vekt_TD_HEADER_t header;
    const uint32_t r = drv->ParseTD(reinterpret_cast<void*>(kShared), td.size(), regs, &header, false);
    if ((r == 1) != expect) ziv_fuzz::fail(r ? "a TD with a block outside was taken" : "a good TD was refused");
    // The last block to name a register decides its value.
    std::vector<uint8_t> seen(blocks.size(), 0);
    for (size_t k = blocks.size(); k-- > 0;) {
        const Block& b = blocks[k];
        for (uint32_t i = 0; i < b.words; ++i) {
            bool later = false;
            for (size_t j = k + 1; j < blocks.size(); ++j)
                later |= b.first + i >= blocks[j].first && b.first + i < blocks[j].first + blocks[j].words;
            if (later) continue;
            uint32_t v;
            std::memcpy(&v, &td[b.pos + 4 + 4 * i], 4);
            const uint32_t got = regs->regs[b.first + i];
            if (r && got != v) ziv_fuzz::fail("a register holds another value than its block's");
            if (!r && got != kFill) ziv_fuzz::fail("a refused TD wrote a register");
        }
    }
    const auto* guard = reinterpret_cast<const uint32_t*>(kGuard);
    for (uint32_t i = 0; i < kGuardWords; ++i)
        if (guard[i] != kFill) ziv_fuzz::fail("a write past the register image");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    Engine e;
    e.run(
        [&] {
            auto* guard = reinterpret_cast<uint32_t*>(kGuard);
            for (uint32_t i = 0; i < kGuardWords; ++i) guard[i] = kFill;
            CTrevTDDrv* drv = createCTrevTDDrv("TrevTDDrv", nullptr, reinterpret_cast<void*>(kVektEngineBase));
            drv->DbgLevelSet(0);  // refusals are the common case here
            const uint8_t* data;
            size_t size;
            while (inputs.next(data, size)) parse_one(drv, data, size);
            delete drv;
        },
        ~uint64_t{0} >> 8);
    if (e.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + e.f.h.halt_message());
}
