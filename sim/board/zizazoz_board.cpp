#include "sim/board/zizazoz_board.h"

#include "camera/device/smbus_master_regs.h"
#include "sim/board/kernel_board.h"

namespace sim {

ZizazozBoard::ZizazozBoard(KernelBoard& board, uint32_t chip_code)
    : kernel_(board),
      timers_(board.soc().clock(), [&board](unsigned i, bool level) { board.intc().set_line(kTimerLine0 + i, level); }),
      sources_(board.soc().clock(), isp_, [&board](unsigned line, bool level) { board.intc().set_line(line, level); }) {
  Bus& bus = board.soc().bus();
  isp_.poke(0, chip_code << 16);
  isp_.attach(bus, kIspBase, {{0, kIspBytes}});
  control_.attach(bus, kControlBase, {{0, 0x4170}, {0x4190, 0x43F0}, {0x43FC, kControlBytes}});
  timers_.attach(bus, kTimerBase);  // inside the control page
  constexpr uint64_t kBlock = 0x10000;
  fabric_.attach(bus, kFabricBase,
                 {{0, kBlock},                                // AXI-to-AF 0x22A000000
                  {0x1000000, 0x1000000 + kBlock},            // dual-core wrapper 0x22B000000
                  {0x2000000, 0x2000000 + kBlock},            // Zuriri 0x22C000000
                  {0x2118000, 0x2119000},                     // CSI-2 0x22C118000
                  {0x2504000, 0x2510000}});                   // DPE and CPU cache 0x22C504000
  zura_.attach(bus, kZuraRequestBase, {{0, kZuraRequestBytes}});
  warp_.attach(bus, kWarpBase, {{0, kWarpBytes}});
  isp_.set_intercept([this](uint64_t offset, bool write, uint32_t& value) {
    return ports_.access(offset, write, value) || sources_.access(offset, write, value);
  });
  for (unsigned n = 0; n < piodma_.size(); ++n) {
    const unsigned line = kPioDmaLine[n];
    piodma_[n] = std::make_unique<IspPioDma>(board.soc().clock(), bus, board.soc().dram(),
                                             [&board, line](bool level) { board.intc().set_line(line, level); });
    piodma_[n]->attach(kPioDmaBase[n]);
  }
  spmi_csr_.attach(bus, kSpmiCsrBase, {{0, SpmiController::kWindowBytes}});
  for (unsigned n = 0; n < spmi_.size(); ++n) {
    spmi_[n] = std::make_unique<SpmiController>(board.soc().clock());
    spmi_[n]->attach(bus, kSpmiBusBase[n]);
    vorod_[n] = std::make_unique<VorodChip>(kVorodRevision, 0);
    vorod_[n]->set_powered();
    spmi_[n]->add_target(VorodChip::kSlave, vorod_[n].get());
  }
  vorod_[1]->sib(1).add_target(Cd3710Chip::kAddress, &cd3710_[0]);
  vorod_[1]->sib(2).add_target(Cd3710Chip::kAddress, &cd3710_[1]);
  vorod_[0]->sib(3).add_target(QuavChip::kAddress, &quav_);
  vorod_[0]->sib(3).add_target(BrannikChip::kAddress, &brannik_);
  for (unsigned n = 0; n < smbus_.size(); ++n) {
    const unsigned line = ispsmb::kLine0 + n;
    smbus_[n] = std::make_unique<IspSmbusMaster>(board.soc().clock(),
                                                 [&board, line](bool level) { board.intc().set_line(line, level); });
    smbus_[n]->attach(bus, ispsmb::kBase + n * ispsmb::kStride);
  }
  smbus_[0]->add_target(kSensorAddress, &sensor_);
  isp_gpio_.attach(bus);
  smbus_[2]->add_target(0x10, &ncp6904_);
  smbus_[2]->add_target(0x48, &sn657098_);
  // The sensor's identification registers.
  sensor_.set_reg(0x0000, 0x03);
  sensor_.set_reg(0x0001, 0x56);
}

ZizazozBoard::~ZizazozBoard() {
  Bus& bus = kernel_.soc().bus();
  isp_gpio_.detach(bus);
  for (auto& m : smbus_) m->detach(bus);
  for (auto& s : spmi_) bus.unmap(s.get());
  timers_.detach(bus);
  for (auto& d : piodma_) d->detach();
  spmi_csr_.detach(bus);
  zura_.detach(bus);
  warp_.detach(bus);
  fabric_.detach(bus);
  control_.detach(bus);
  isp_.detach(bus);
}

}  // namespace sim
