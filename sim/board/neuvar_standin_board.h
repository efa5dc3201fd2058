// The registers of the neural engine that the controller side writes (the
// five PMU power domains, the engine's power tables and the data-stream
// words), as plain words whose reads follow writes. It stands in for the
// engine's board models until the image adds those. The power domains are
// on out of reset (0x3FF).
#pragma once
#include <cstdint>
#include <map>

#include "sim/board/board_extension.h"
#include "sim/core/bus.h"

namespace sim {

class KernelBoard;

class NeuvarStandinBoard : public BoardExtension {
 public:
  explicit NeuvarStandinBoard(KernelBoard& board);
  ~NeuvarStandinBoard() override;

 private:
  class Words : public MmioDevice {
   public:
    uint64_t read(uint64_t offset, unsigned width) override;
    void write(uint64_t offset, unsigned width, uint64_t value) override;
    void preset(uint64_t offset, uint32_t value) { words_[offset] = value; }

   private:
    std::map<uint64_t, uint32_t> words_;
  };
  KernelBoard& board_;
  Words pmu_, power_tables_, engine_;
};

}  // namespace sim
