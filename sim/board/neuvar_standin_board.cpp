/*
 * Keeps three register windows as maps of words: a read returns what was last written, or 0.
 */
#include "sim/board/neuvar_standin_board.h"

#include "sim/board/kernel_board.h"

namespace sim {

uint64_t NeuvarStandinBoard::Words::read(uint64_t offset, unsigned) {
  // Offsets round down to their word, so 0x9 reads the word at 0x8.
  auto it = words_.find(offset & ~uint64_t{3});
  return it == words_.end() ? 0 : it->second;
}
void NeuvarStandinBoard::Words::write(uint64_t offset, unsigned, uint64_t value) {
  words_[offset & ~uint64_t{3}] = static_cast<uint32_t>(value);
}

NeuvarStandinBoard::NeuvarStandinBoard(KernelBoard& board) : board_(board) {
  // Fills 0x8, 0x10, 0x18, 0x20 and 0x28; preset does not round, so these must be word offsets.
  for (uint64_t domain = 0; domain < 5; ++domain) pmu_.preset(0x8 + 8 * domain, 0x3FF);
  board_.soc().bus().map(0x23B70C000ull, 0x1000, &pmu_);
  board_.soc().bus().map(0x26B8EC000ull, 0xC000, &power_tables_);
  board_.soc().bus().map(0x26BC00000ull, 0x300000, &engine_);
}

NeuvarStandinBoard::~NeuvarStandinBoard() {
  board_.soc().bus().unmap(&pmu_);
  board_.soc().bus().unmap(&power_tables_);
  board_.soc().bus().unmap(&engine_);
}

}  // namespace sim
