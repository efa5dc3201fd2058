// The register bus: physical address ranges owned by device models.
#pragma once
#include <cstdint>
#include <map>

namespace sim {

class MmioDevice {
 public:
  virtual ~MmioDevice() = default;
  virtual uint64_t read(uint64_t offset, unsigned width) = 0;
  virtual void write(uint64_t offset, unsigned width, uint64_t value) = 0;
};

class Bus {
 public:
  void map(uint64_t base, uint64_t size, MmioDevice* device);
  void unmap(MmioDevice* device);
  // False when no device owns the address (a bus error).
  bool read(uint64_t pa, unsigned width, uint64_t* value);
  bool write(uint64_t pa, unsigned width, uint64_t value);

 private:
  struct Range {
    uint64_t size;
    MmioDevice* device;
  };
  MmioDevice* find(uint64_t pa, unsigned width, uint64_t* offset);
  std::map<uint64_t, Range> ranges_;
};

}  // namespace sim
