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
  // The ranges the last accesses reached (a driver talks to a few blocks at
  // a time); map and unmap drop them.
  struct Recent {
    uint64_t base, size;
    uint64_t reach;  // where the next range begins, if sooner than the size
    MmioDevice* device;
  };
  static constexpr unsigned kRecentRanges = 4;
  Recent recent_[kRecentRanges]{};
  unsigned recent_count_ = 0;
  unsigned recent_next_ = 0;
};

}  // namespace sim
