#include "sim/board/glazon_board.h"

#include "sim/board/kernel_board.h"

namespace sim {

namespace {
// The power-state registers of both chip revisions' maps.
std::set<uint64_t> state_offsets() {
  std::set<uint64_t> s;
  for (uint64_t o = 0x10000; o <= 0x10048; o += 8) s.insert(o);
  for (uint64_t o = 0x370; o <= 0x3A0; o += 8) s.insert(o);
  return s;
}
}  // namespace

GlazonBoard::GlazonBoard(KernelBoard& board) : kernel_(board), pmgr_(state_offsets()) {
  Dram& dram = board.soc().dram();
  smc_ = std::make_unique<GlazonSmc>(board.intc(), dram, dram.size() - 0x1000);
  Bus& bus = board.soc().bus();
  bus.map(kSmcMailboxBase, GlazonSmc::kWindowBytes, smc_.get());
  for (unsigned i = 0; i < kCommsBlocks; ++i) bus.map(kCommsBase + kCommsStride * i, GlazonComms::kWindowBytes, &comms_[i]);
  bus.map(kPmgrBase, GlazonPmgrBlock::kWindowBytes, &pmgr_);
  bus.map(kClockBase, GlazonClockBlock::kWindowBytes, &clock_);
  display_ = std::make_unique<GlazonDisplayRegisters>(
      board.soc().clock(), dram, kDisplayBase, [&board](bool level) { board.intc().set_line(kRegisterDmaLine, level); },
      [&board](bool level) { board.intc().set_line(kPipeLine, level); });
  bus.map(kDisplayBase, GlazonDisplayRegisters::kSpaceBytes, display_.get());
  display_->answer(kSiliconStatus, kSiliconRevision);
  dptx_ = std::make_unique<GlazonDPTXBlocks>(board.soc().clock(), bus,
                                             [&board](unsigned line, bool level) { board.intc().set_line(line, level); });
}

GlazonBoard::~GlazonBoard() {
  Bus& bus = kernel_.soc().bus();
  bus.unmap(smc_.get());
  for (auto& c : comms_) bus.unmap(&c);
  bus.unmap(&pmgr_);
  bus.unmap(&clock_);
  bus.unmap(display_.get());
  dptx_.reset();
}

}  // namespace sim
