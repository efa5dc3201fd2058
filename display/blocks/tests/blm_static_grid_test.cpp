// The BLM's level grid at the static programming, on a stream bound to a
// real register-DMA engine: the grid, its done mark and its breakpoint
// index reach the register file at once, not at the engine's next flush.
#include <cstring>
#include <vector>

#include "display/blocks/blm/blm.h"
#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/regstream/tests/regstream_fixture.h"

namespace {

using namespace regstream_test;
using BLM = GLB::UPBlock_PCC2DBlm_v5;
namespace blm = GLB::blm;

// A host with 4 x 5 zones on a 2560 x 1600 display. The stream is null until the test sets it,
// which it does before the block is given the host.
struct Host : GLB::UPBlock_PCC2DBlm::Host {
    bool blm_present() override { return true; }
    bool zone_geometry(uint32_t* rows, uint32_t* cols, uint32_t* capacity) override {
        *rows = 4, *cols = 5, *capacity = 2800;
        return true;
    }
    bool display_size(uint32_t* w, uint32_t* h) override { return *w = 2560, *h = 1600, true; }
    CorvaneRegisterStream* immediate_stream() override { return stream; }
    CorvaneRegisterStream* stream = nullptr;
};

template <typename T>
void put(std::vector<uint8_t>& r, uint32_t at, T v) {
    // Copying bytes works at offsets that are not aligned for T. The caller keeps at + sizeof v
    // inside the record.
    std::memcpy(r.data() + at, &v, sizeof v);
}

// Levels 20.0 and 25.0 (A = 2), one level set of one sub-entry.
std::vector<uint8_t> sloper_config() {
    std::vector<uint8_t> r(blm::kSloperConfigBytes, 0);
    put<uint32_t>(r, 0, 1);
    // Ten levels in 16.16 fixed point, 20.0 to 65.0 in steps of 5. Only the first two count here,
    // because the word at 66 says two.
    for (uint32_t i = 0; i < 10; ++i) put<uint32_t>(r, 4 + 4 * i, (20 + 5 * i) << 16);
    put<uint32_t>(r, 44, 1000);
    put<uint16_t>(r, 66, 2), put<uint16_t>(r, 68, 1), put<uint16_t>(r, 70, 1), put<uint16_t>(r, 72, 0);
    return r;
}

std::vector<uint8_t> lus_entry() {
    std::vector<uint8_t> r(blm::kSloperLutBytes, 0);
    put<uint32_t>(r, 0, 1);
    put<uint32_t>(r, 4, 3);
    return r;
}

// Every zone at 22.5, the first at 30.0: the smallest clamped is 22.5.
std::vector<uint8_t> temperature_grid() {
    std::vector<uint8_t> r(1788, 0);
    put<int32_t>(r, 0, 1);
    put<uint16_t>(r, 4, 2 | 4);
    // 0x168000 is 22.5 x 65536. The 324 zone words fill 356 to 1651, and the two axes of 17 words
    // follow at 1652 and 1720, ending at 1788.
    for (uint32_t z = 0; z < 324; ++z) put<int32_t>(r, 356 + 4 * z, 0x168000);
    put<int32_t>(r, 356, 30 << 16);
    for (uint32_t k = 0; k < 17; ++k)
        put<int32_t>(r, 1652 + 4 * k, int32_t(160 * (k + 1))), put<int32_t>(r, 1720 + 4 * k, int32_t(100 * (k + 1)));
    return r;
}

class BlmStaticGrid : public RegStreamTest {};

TEST_F(BlmStaticGrid, TheGridItsMarkAndItsIndexReachTheRegistersAtOnce) {
    uint32_t grid1 = 0, done = 0, index = 0xFF;
    run([&] {
        bring_up_link();
        CorvaneRegisterStream s = stream();
        Host host;
        host.stream = &s;
        auto* b = new BLM();
        b->set_host(&host);
        b->init(nullptr);
        b->did_boot(&s);
        ASSERT_EQ(b->sloper_config_set(sloper_config().data()), 0u);
        // One set of one sub-entry for each of the two levels makes two tables, and both are
        // loaded before the compensator delivers a grid.
        for (uint32_t j = 0; j < 2; ++j) {
            const uint32_t at[3] = {0, j, 0};
            ASSERT_EQ(b->set_sloper_lut(lus_entry().data(), at), 0u);
        }
        GLB::TemperatureCompensator2D grid(nullptr);
        // The block has to be listening before set_2d, because it is the compensator's change that
        // marks the grid for programming.
        b->listen_to(&grid);
        auto record = temperature_grid();
        grid.set_2d(record.data(), uint32_t(record.size()));
        b->did_program_static(&s, false);
        // These reads come before flushWait_gated on purpose: they show that the values are in the
        // registers without waiting for the engine.
        grid1 = s.read(blm::kGrid + 4);
        done = s.read(blm::kGridDone);
        index = s.read(blm::kGridIndex);
        s.flushWait_gated();
        // The block is deleted while the compensator, the host and the stream it was given still
        // exist.
        delete b;
        unbind(s);
    });
    // (22.5 - 20) / (25 - 20) x 1023 = 511.5, rounded up to 512. The word at kGrid + 4 is zone 1,
    // as zone 0 holds the 30.0.
    EXPECT_EQ(grid1, 512u) << "22.5 between 20.0 and 25.0";
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(index, 1u) << "25.0 is the first level at or above 22.5";
}

}  // namespace
