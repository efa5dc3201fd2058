// The block base: the defaults a block keeps when it overrides nothing but
// its own programming, and the interrupt conventions against the display
// register file.
#include <memory>

#include "display/blocks/base/up_block.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"

namespace {

using qumb_test::QumbTest;

constexpr uint64_t kSpace = 0x230000000ull;
constexpr uint32_t kStatus = 0x94010, kEnable = 0x94014;  // a block's own interrupt registers
GLB::RegisterMap g_map = {kSpace, 0x3000000};

// Overrides only what every block must, plus interrupts at its registers.
class PlainBlock : public UPBlock {
public:
    uint32_t program_swap(CorvaneRegisterStream*, GLB::SwapRequest*, bool) override { return 0; }
    bool did_boot(CorvaneRegisterStream*) override { return true; }
    void enable_interrupts(CorvaneRegisterStream* s, bool on) override { enableInterruptsAt(s, kEnable, on); }
    bool handle_interrupt(CorvaneRegisterStream* s) override { return handleInterruptAt(s, kStatus); }
    // Adds the first argument, so worked shows both that work ran and with which value.
    void service_interrupt(uint64_t a, uint64_t) override {
        if (takeInterruptWork()) worked += uint32_t(a);
    }
    // The base's mask starts at 0, under which no status bit could become pending.
    void setMask(uint32_t mask) { irq_mask_ = mask; }
    void raise(uint32_t bits) { pending_ |= bits; }
    uint32_t worked = 0;
};

CorvaneRegisterStream direct_stream() {
    CorvaneRegisterStream s;
    s.window = kSpace;
    s.registerMap = &g_map;
    return s;
}

class Blocks : public QumbTest {
protected:
    void SetUp() override {
        QumbTest::SetUp();
        // Built after the base fixture's own SetUp, since it takes that fixture's board.
        board_ = std::make_unique<sim::GlazonBoard>(h.board());
    }
    std::unique_ptr<sim::GlazonBoard> board_;
};

TEST_F(Blocks, ABlockKeepsTheBaseDefaults) {
    std::vector<uint32_t> got;
    run([&] {
        CorvaneRegisterStream s = direct_stream();
        auto* block = new PlainBlock();
        // Set beforehand so that the 0 read after init proves the bit was cleared.
        block->setFlags(UPBlock::kOverride);
        // A leftover bit for did_power_on to drop; has_pending_interrupt then answers 0.
        block->raise(4);
        // The pointer is stored and compared, never followed, so any recognisable value will do.
        got.push_back(block->init(reinterpret_cast<GLB::UPPipe*>(0x1234)));
        got.push_back(block->flags());  // init clears the override bit
        got.push_back(block->did_power_on(&s));
        got.push_back(block->flags());
        got.push_back(block->has_pending_interrupt());
        got.push_back(block->did_program_static(&s, true));
        got.push_back(block->get_histogram(&s, nullptr));
        got.push_back(block->is_settled());
        got.push_back(block->is_present());
        got.push_back(block->read_status(&s));
        // Filled with 7 to show that the default answers false and leaves the first channel alone.
        uint32_t channels[3] = {7, 7, 7};
        got.push_back(block->read_channel_values(&s, channels));
        got.push_back(channels[0]);
        got.push_back(block->pipe() == reinterpret_cast<GLB::UPPipe*>(0x1234));
        delete block;
    });
    // 0x8000000B is kUnsupported, the default histogram answer; the last 1 is the stored pipe
    // pointer matching.
    EXPECT_EQ(got, std::vector<uint32_t>({1, 0, 1, UPBlock::kProgramAll, 0, 1, 0x8000000B, 1, 1, 0, 0, 7, 1}));
}

// Follows bit 0 through the whole path: masked at handling, taken by service, dropped by clear,
// and taken without work once disabled.
TEST_F(Blocks, OnlyMaskedStatusBitsBecomePendingUntilServiced) {
    std::vector<uint32_t> got;
    run([&] {
        CorvaneRegisterStream s = direct_stream();
        auto* block = new PlainBlock();
        block->setMask(0x1);
        block->enable_interrupts(&s, true);
        got.push_back(s.read(kEnable));
        uint32_t status = 0x6;  // outside the mask: acknowledged, never pending
        s.write(kStatus, &status, 1);
        got.push_back(block->handle_interrupt(&s));
        // 3 under mask 1 leaves 1 pending; bit 1 is acknowledged with it but goes no further.
        status = 0x3;
        s.write(kStatus, &status, 1);
        got.push_back(block->handle_interrupt(&s));
        got.push_back(block->has_pending_interrupt());
        // Enabled with bit 0 pending, so 5 is added and the pending word ends empty.
        block->service_interrupt(5, 0);
        got.push_back(block->worked);
        got.push_back(block->has_pending_interrupt());
        // Raised again, then cleared without service: worked must stay 5.
        s.write(kStatus, &status, 1);
        block->handle_interrupt(&s);
        block->clear_pending_interrupt();
        got.push_back(block->has_pending_interrupt());
        block->enable_interrupts(&s, false);
        got.push_back(s.read(kEnable));
        // Put straight into the pending word, as disabling has just written 0 to the enable
        // register.
        block->raise(1);
        block->service_interrupt(5, 0);  // disabled: taken, no work
        got.push_back(block->worked);
        delete block;
    });
    EXPECT_EQ(got, std::vector<uint32_t>({1, 0, 1, 1, 5, 0, 0, 0, 5}));
}

}  // namespace
