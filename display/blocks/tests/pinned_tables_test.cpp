// The PDC tables uploaded into pinned register buffers of a real
// register-DMA engine on the board's display registers: one pair per
// table set, named in the selection registers.
#include <cstring>
#include <vector>

#include "display/blocks/pdc/pdc.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/framebuffer/regstream/tests/regstream_fixture.h"

namespace {

using namespace regstream_test;
using PDC = GLB::UPBlock_PDC_v3;
namespace pdc = GLB::pdc;

// Loads two table sets into the block through a fake host and checks what one swap leaves in the
// display registers. The host lends the block a stream, a device address and a 640 by 480 panel.
// Configuration comes first, then one upload per set, then the swap, then the register reads
// through the same stream. Results are copied into locals and checked once the run has ended and
// the block is deleted.
struct Host : PDC::Host {
    CorvaneRegisterStream* immediate_stream() override { return stream; }
    // Repeated calls get the same device address, so the two different addresses the test expects
    // cannot be this value used unchanged twice.
    uint32_t allocate(uint32_t, uint64_t* device, void** handle) override {
        *device = 0x900000000ull, *handle = this;
        return 0;
    }
    bool panel_size(uint32_t* w, uint32_t* h) override { return *w = 640, *h = 480, true; }
    CorvaneRegisterStream* stream = nullptr;
};

class PinnedTables : public RegStreamTest {};

TEST_F(PinnedTables, EachTableSetIsPinnedAndNamed) {
    bool built = false;
    // These start at values the checks reject, so a run that stops early at an ASSERT cannot pass.
    uint32_t select = 0, address0 = 0, address1 = 0, first = 0;
    run([&] {
        bring_up_link();
        CorvaneRegisterStream s = stream();
        Host host;
        host.stream = &s;
        auto* pdcBlock = new PDC();  // its pinned buffers go before the engine does
        PDC& b = *pdcBlock;
        b.set_host(&host);
        b.init(nullptr);
        b.did_boot(&s);
        GLB::PropMgr props(nullptr, nullptr);
        props.addTypedProp<GLB::kBoolean>(pdc::kEnable, 1, nullptr, nullptr, nullptr);
        b.add_runtime_properties(props);
        b.set_normal_mode(1);
        std::vector<uint8_t> config(pdc::kConfigRequestBytes, 0);
        const uint32_t kind = 3;
        const uint16_t counts[7] = {1, 1, 1, 1, 0, 2, 1};  // two table sets
        std::memcpy(config.data(), &kind, 4);
        std::memcpy(config.data() + 0x0D4, counts, sizeof counts);
        ASSERT_EQ(b.set_tab_config(config.data()), 0u);
        std::vector<uint8_t> table(pdc::kTableRequestBytes, 0);
        std::memcpy(table.data(), &kind, 4);
        for (uint32_t c = 0; c < 2; ++c) {
            // The set number goes third: 0 and 1 match the count of 2 in the configuration above.
            const uint32_t sel[4] = {0, 0, c, 0};
            ASSERT_EQ(b.table_set(table.data(), sel), 0u);
        }
        b.program_swap(&s, nullptr, false);
        built = b.lut_built();
        // The flush comes before the reads, which could otherwise return what the registers held
        // before the swap.
        s.flushWait_gated();  // the selection registers, played by the engine
        select = s.read(pdc::kSelect);
        address0 = s.read(pdc::kAddresses1);
        address1 = s.read(pdc::kAddresses1 + 4);
        first = s.read(pdc::kFirst1);
        // Deleted by hand because a local object would live to the end of the lambda, past the
        // unbind.
        delete pdcBlock;
        unbind(s);
    });
    EXPECT_TRUE(built);
    EXPECT_EQ(select, 2u | 0x10100);
    EXPECT_NE(address0, 0u);
    EXPECT_NE(address1, address0) << "one buffer per table set";
    EXPECT_NE(first, 0u) << "the first buffer's command word";
}

}  // namespace
