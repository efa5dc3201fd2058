// A device on the simulated SPMI bus, addressed by the controller model
// through its slave id: byte registers on a 16-bit address.
#pragma once
#include <cstdint>

namespace sim {

class SpmiTarget {
 public:
  virtual ~SpmiTarget() = default;
  virtual uint8_t read(uint16_t address) = 0;
  virtual void write(uint16_t address, uint8_t value) = 0;
  // A port register (a FIFO) that a burst does not step past.
  virtual bool fixed_address(uint16_t) const { return false; }
};

}  // namespace sim
