// A register-DMA engine on the Glazon board's display register space, for
// the register stream's and the engine's tests. Bodies run on the simulated
// core; the engine model is reached through g_space to choose its version,
// hold commands and read what it played.
#pragma once
#include <string>
#include <vector>

#include "arch/cpu.h"
#include "display/framebuffer/regstream/register_stream.h"
#include "display/runtime/testing/qumb_test.h"
#include "sim/board/glazon_board.h"
#include "sim/host/glazon_link_peer.h"
#include "sim/host/glazon_memory_host.h"
#include "testing/mailbox_host.h"
#include "dev/intc.h"
#include "ziv/device.h"

namespace regstream_test {

constexpr uint64_t kSpace = 0x230000000ull;
constexpr uint64_t kSpaceBytes = 0x3000000;
constexpr uint64_t kEngineOffset = 0x2FF0000;  // the board's placement of the engine
constexpr uint32_t kEngineLine = 0;            // display line 0x10002

extern sim::GlazonDisplayRegisters* g_space;
// The host's memory relays, for buffers the platform does not supply.
extern sim::GlazonMemoryHost* g_memory;
extern GLB::RegisterMap g_map;

struct Options {
    uint32_t words = 0;
    uint8_t registerValue = 0;
    uint8_t noAutoFlush = 0;
    uint32_t relative = 0;
};

GLBCorvaneRegStmQPIODMA::Descriptor descriptor(const Options& options = {});
// A stream over the whole space bound to the engine of `options`.
CorvaneRegisterStream stream(const Options& options = {}, uint32_t baseOffset = 0);
void unbind(CorvaneRegisterStream& stream);

// The engine's registers, as the CPU reaches them.
uint32_t engine_reg(uint32_t offset);
void set_engine_reg(uint32_t offset, uint32_t value);
// Words of simulated DRAM at a device address.
uint32_t dram_word(uint64_t address);
// The model's kicks: (device address, command word).
const std::vector<std::pair<uint64_t, uint32_t>>& kicks();
uint32_t kick_length(size_t i);
// count values: first, first + 1, ...
std::vector<uint32_t> ramp(uint32_t count, uint32_t first);
// On the core: the host link up, so that buffers can be lent.
void bring_up_link();
// Lets held commands run and takes their interrupt.
void complete(unsigned n);

// The platform's buffer memory: DRAM the engine model can read, handed out
// in 16 KiB steps; after `budget` allocations it has none left.
extern unsigned g_allocation_budget;
bool dram_allocate(void* context, uint32_t bytes, uint64_t* device, void** cpu);

class RegStreamTest : public qumb_test::QumbTest {
protected:
    void SetUp() override;
    // One boot per test; it maps the buffer memory, and runs a second of
    // virtual time so that bodies waiting on timers finish.
    void run(std::function<void()> body, uint64_t us = 1000000);
    std::string run_to_halt(std::function<void()> body);
    void TearDown() override;
    std::unique_ptr<sim::GlazonBoard> board_;
    std::unique_ptr<ziv_test::MailboxHost> host_;
    std::unique_ptr<sim::GlazonLinkPeer> peer_;
    std::unique_ptr<sim::GlazonMemoryHost> memory_;
};

}  // namespace regstream_test
