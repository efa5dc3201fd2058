#include "sim/board/glazon_board.h"

#include <cstring>

#include <algorithm>

#include "sim/board/kernel_board.h"

namespace sim {

namespace {
// The part of a device's window after a block mapped inside it: the bus
// gives an address to the nearest window below it, so the rest of the
// display register space is a window of its own that forwards there.
class Forward : public MmioDevice {
public:
    Forward(MmioDevice& device, uint64_t offset) : device_(device), offset_(offset) {}
    uint64_t read(uint64_t offset, unsigned width) override { return device_.read(offset + offset_, width); }
    void write(uint64_t offset, unsigned width, uint64_t value) override {
        device_.write(offset + offset_, width, value);
    }

private:
    MmioDevice& device_;
    uint64_t offset_;
};

// The power-state registers of both chip revisions' maps.
std::set<uint64_t> state_offsets() {
    std::set<uint64_t> s;
    for (uint64_t o = 0x10000; o <= 0x10048; o += 8) s.insert(o);
    for (uint64_t o = 0x370; o <= 0x3A0; o += 8) s.insert(o);
    return s;
}
}  // namespace

void GlazonBoard::set_temperature(const char* key, float celsius) {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &celsius, 4);
    uint32_t code = 0;
    for (int i = 0; i < 4; ++i) code = code << 8 | uint8_t(key[i]);
    smc_->set_key(code, std::move(bytes));
}

GlazonBoard::GlazonBoard(KernelBoard& board) : kernel_(board), pmgr_(state_offsets()) {
    Dram& dram = board.soc().dram();
    smc_ = std::make_unique<GlazonSmc>(board.intc(), dram, dram.size() - 0x1000);
    smc_->set_clock(&board.soc().clock());
    smc_->set_key(0x67503132, {0, 0, 0, 0});                 // 'gP12': the backlight starts off
    smc_->set_key(0x4443414C, std::vector<uint8_t>(64, 0));  // 'DCAL': no power-management data saved yet
    // The panel's temperature sensors, 4-byte little-endian floats: a panel
    // at 25.0 degrees. TTDs non-zero: the three TTD sensors are read.
    for (const char* key : {"TVDz", "TVL1", "TB0T", "TR0P", "TBCT", "TCHP", "TPMP", "TIRP", "TKF0", "TMpT", "TPSP",
                            "TW0P", "TIOP", "TDPT", "TTDa", "TTDb", "TTDc"})
        set_temperature(key, 25.0f);
    set_temperature("TTDs", 1.0f);
    Bus& bus = board.soc().bus();
    bus.map(kSmcMailboxBase, GlazonSmc::kWindowBytes, smc_.get());
    for (unsigned i = 0; i < kCommsBlocks; ++i)
        bus.map(kCommsBase + kCommsStride * i, GlazonComms::kWindowBytes, &comms_[i]);
    bus.map(kPmgrBase, GlazonPmgrBlock::kWindowBytes, &pmgr_);
    bus.map(kClockBase, GlazonClockBlock::kWindowBytes, &clock_);
    display_ = std::make_unique<GlazonDisplayRegisters>(
        board.soc().clock(), dram, kDisplayBase,
        [&board](bool level) { board.intc().set_line(kRegisterDmaLine, level); },
        [&board](bool level) { board.intc().set_line(kPipeLine, level); });
    display_->timing_mcu().set_line([&board](bool level) { board.intc().set_line(kTimingMcuLine, level); });
    display_->comp_mcu(GlazonCompBanks::kBlmMcu).set_line([&board](bool level) {
        board.intc().set_line(kBlmMcuLine, level);
    });
    display_->set_block_line(0, [&board](bool level) { board.intc().set_line(kLtmLine, level); });
    display_->set_block_line(1, [&board](bool level) { board.intc().set_line(kLedLine, level); });
    bus.map(kDisplayBase, GlazonDisplayRegisters::kSpaceBytes, display_.get());
    display_->answer(kSiliconStatus, kSiliconRevision);
    clock_.set_video_clock(0, kBootVideoClock);
    display_->scanout().set_pixel_clock_source([this] { return clock_.video_clock_hz(0) * kPixelsPerClock; });
    backlight_bus_ = std::make_unique<SmbusController>(board.soc().clock(), board.intc(), kBacklightSmbLine);
    backlight_bus_->attach(bus, kBacklightSmbBase);
    lp8549_ = std::make_unique<GlazonBacklightLp8549>(board.soc().clock());
    backlight_bus_->add_target(GlazonBacklightLp8549::kAddress, lp8549_.get());
    dsb_chip_ = std::make_unique<GlazonKelvra>(board.soc().clock());
    dsb_spi_ = std::make_unique<GlazonDwSpi>(*dsb_chip_);
    bus.map(kDsbSpiBase, GlazonDwSpi::kWindowBytes, dsb_spi_.get());
    uint64_t rest = kDsbSpiBase + GlazonDwSpi::kWindowBytes - kDisplayBase;
    display_rest_ = std::make_unique<Forward>(*display_, rest);
    bus.map(kDisplayBase + rest, GlazonDisplayRegisters::kSpaceBytes - rest, display_rest_.get());
    backlight_spi_ = std::make_unique<SpiController>(board.soc().clock(), 100);
    backlight_spi_->attach(bus, kBacklightSpiBase);
    backlight_spi_->set_line([&board](bool level) { board.intc().set_line(kBacklightSpiLine, level); });
    rt4541_ = std::make_unique<GlazonBacklightRt4541>(board.soc().clock());
    backlight_spi_->set_peer([this](uint32_t word) { return rt4541_->word(word); });
    board_registers_ = std::make_unique<GlazonBoardRegisters>(board.soc().clock());
    bus.map(GlazonBoardRegisters::kBase, GlazonBoardRegisters::kWindowBytes, board_registers_.get());
    spmi_ = std::make_unique<SpmiController>(board.soc().clock());
    spmi_->attach(bus, kSpmiBase);
    spmi_->set_line([&board](bool level) { board.intc().set_line(kSpmiLine, level); });
    pmu_ = std::make_unique<GlazonBacklightPmu>(board.soc().clock());
    spmi_->add_target(GlazonBacklightPmu::kSlave, pmu_.get());
    dptx_ = std::make_unique<GlazonDPTXBlocks>(
        board.soc().clock(), bus, [&board](unsigned line, bool level) { board.intc().set_line(line, level); });
    dptx_->set_timing_generator([this] { return display_->scanout().totals(); });
    // The pipe's output is the eDP core's stream.
    display_->scanout().set_output(
        [this](const GlazonScanout::Picture& picture, uint64_t count) { dptx_->carry_frame(picture, count); });
    // The panel's logic supply is SMC GPIO 'gP0a', its backlight the LP8549's
    // enable 'gP12'; a key is on when its value is not zero.
    smc_->on_key_write([this](uint32_t key, const std::vector<uint8_t>& value) {
        bool on = std::any_of(value.begin(), value.end(), [](uint8_t b) { return b != 0; });
        if (key == kPanelLogicKey) dptx_->set_panel_supply(GlazonEdpPanel::Supply::kLcd, on);
        if (key == kPanelBacklightKey) dptx_->set_panel_supply(GlazonEdpPanel::Supply::kBacklight, on);
    });
}

GlazonBoard::~GlazonBoard() {
    Bus& bus = kernel_.soc().bus();
    bus.unmap(smc_.get());
    for (auto& c : comms_) bus.unmap(&c);
    bus.unmap(&pmgr_);
    bus.unmap(&clock_);
    bus.unmap(display_.get());
    bus.unmap(backlight_bus_.get());
    bus.unmap(dsb_spi_.get());
    bus.unmap(display_rest_.get());
    bus.unmap(backlight_spi_.get());
    bus.unmap(board_registers_.get());
    bus.unmap(spmi_.get());
    display_->scanout().set_output(nullptr);
    dptx_.reset();
}

}  // namespace sim
