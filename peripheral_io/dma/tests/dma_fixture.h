// Shared by Vorio's DMA tests: one UART shim block model (block 1) on the
// board, and a firmware-side set-up through the control endpoint: the
// shim-block table, a device-type table with one UART port (endpoints 60
// TX and 61 RX on channel 0), the segment list and the response buffer.
#pragma once
#include <memory>

#include "peripheral_io/core/tests/vorio_fixture.h"
#include "peripheral_io/dma/records.h"
#include "sim/devices/vorio_shim.h"

namespace vorio_test {

constexpr uint64_t kShimBase = 0x2A0000000ull;
constexpr sim::VorioShimBlock::Lines kShimLines{60, 61, 62};  // service, timeout, unavailable
constexpr uint64_t kTablesPa = 0xC000000;                     // shim-block and device-type tables
constexpr uint64_t kSegmentPa = 0xC010000;                    // segment list
constexpr uint32_t kSegmentUnits = 0x1000;
constexpr uint64_t kResponsePa = 0xC020000;  // response buffer
constexpr uint32_t kResponseSlots = 62 * 32;
constexpr uint64_t kDataPa = 0xC100000;  // data buffers
constexpr uint8_t kTxEndpoint = 60, kRxEndpoint = 61;

inline sim::VorioShimBlock* g_shim = nullptr;
inline std::vector<uint64_t> g_reply_ticks;  // clock time of each entry of g_replies

inline void set_item(uint8_t item, uint32_t value) { host_send(word(0, 0, 3, item, value)); }

inline void put_unit(uint32_t unit, const void* data, size_t bytes) {
    host_put(kSegmentPa + 12ull * unit, data, bytes);
}

inline void put_config(uint32_t unit, uint32_t fifo, uint32_t trigger, uint32_t limit) {
    vorio::ChannelConfig c{0x11, 0x22, fifo, trigger, limit, 0};
    put_unit(unit, &c, sizeof(c));
}

// A descriptor at `unit` with the given entries.
inline void put_descriptor(uint32_t unit, std::vector<vorio::DescriptorEntry> entries, uint8_t flags = 0) {
    uint8_t header[72] = {};
    header[56] = flags;
    uint32_t n = static_cast<uint32_t>(entries.size());
    std::memcpy(header + 60, &n, 4);
    put_unit(unit, header, sizeof(header));
    if (n) put_unit(unit + 6, entries.data(), entries.size() * sizeof(vorio::DescriptorEntry));
}

// The shim-block table (block 1, and block 0 on the same model when
// `spi_ports` is not 0) and the device-type table (SPI: `spi_ports` ports,
// UART: `uart_ports` ports at `uart_offset`), then the segment list and the
// response buffer.
inline void set_up_platform(uint32_t uart_ports = 1, uint32_t uart_offset = 0, uint32_t spi_ports = 0) {
    struct {
        uint64_t base, size;
        uint32_t unavailable, timeout, service, capacity;
    } blocks[5] = {};
    blocks[1] = {kShimBase, 0x100000, kShimLines.unavailable, kShimLines.timeout, kShimLines.service, 0x1000};
    if (spi_ports) blocks[0] = {kShimBase + 0x100000, 0x100000, 70, 71, 72, 0x1000};
    host_put(kTablesPa, blocks, sizeof(blocks));
    uint32_t types[16] = {};
    types[0] = spi_ports;
    types[2] = uart_ports;
    types[3] = uart_offset;
    host_put(kTablesPa + 0x1000, types, sizeof(types));
    set_item(34, uint32_t(kTablesPa >> 12));
    set_item(35, sizeof(blocks));
    set_item(28, uint32_t((kTablesPa + 0x1000) >> 12));
    set_item(29, sizeof(types));
    set_item(1, uint32_t(kSegmentPa >> 12));
    set_item(2, kSegmentUnits);
    set_item(11, uint32_t(kResponsePa >> 12));
    set_item(12, kResponseSlots);
}

// Replies of one endpoint, in order, of one reply type (0: every type).
inline std::vector<vorio::IoMessage> replies_of(uint8_t endpoint, uint8_t type = 0) {
    std::vector<vorio::IoMessage> out;
    for (uint64_t w : g_replies) {
        vorio::IoMessage m = vorio::IoMessage::fromWord(w);
        if (m.endpoint == endpoint && (type == 0 || m.type == type)) out.push_back(m);
    }
    return out;
}

inline void wait_us(int64_t us) { ZIV_scheduler_pause(us); }

class DmaFixture : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        shim = std::make_unique<sim::VorioShimBlock>(h.soc().clock(), h.board().intc(), sim::VorioShimBlock::kLowGroup,
                                                     kShimLines);
        shim->attach(h.soc().bus(), kShimBase);
        g_shim = shim.get();
        spi = std::make_unique<sim::VorioShimBlock>(h.soc().clock(), h.board().intc(), sim::VorioShimBlock::kLowGroup,
                                                    sim::VorioShimBlock::Lines{72, 71, 70});
        spi->attach(h.soc().bus(), kShimBase + 0x100000);
        g_reply_ticks.clear();
        auto collect = h.board().mailbox().on_send;
        sim::Clock* clock = &h.soc().clock();
        h.board().mailbox().on_send = [collect, clock](const sim::Mailbox::Message& m) {
            collect(m);
            if (m.endpoint == vorio::kMessageEndpoint) g_reply_ticks.push_back(clock->now());
        };
    }
    void TearDown() override {
        g_shim = nullptr;
        Fixture::TearDown();
    }
    std::unique_ptr<sim::VorioShimBlock> shim;
    std::unique_ptr<sim::VorioShimBlock> spi;  // block 0
};

}  // namespace vorio_test
