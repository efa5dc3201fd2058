// Register access to one block of the always-on audio path: every access
// is a transaction through the SoC bus node, which performs it on the
// block's mapped window. The window is mapped on first use, and a
// transaction must lie inside the block as a whole.
#pragma once
#include <stdint.h>

#include "alwayson/audio/drivers/register_block.h"
#include "ziv/device.h"

namespace af {

constexpr uint32_t kMapFailed = 0xE00002C8;

struct TransactionConfig {
    uint16_t operation;  // 1 read, 2 write, 0 poll report
    uint8_t selector;    // 0: the SoC bus node performs it
    uint32_t step;       // 1: an array of values, 0: one value for every element
    uint32_t successLevel, failureLevel;
    uint8_t single;
};

// What a poll report carries to the bus nodes.
struct PollData {
    uint64_t dataSize;  // 4
    const uint32_t* mask;
    const uint32_t* expected;
    const uint32_t* lastRead;
};
static_assert(sizeof(PollData) == 32);

class ZIVSoCIOBusNode {
public:
    static ZIVSoCIOBusNode& instance();
    // Accesses of exactly `dataSize` bytes at base + offset + i x dataSize,
    // on the register bus (or, for a block in memory, on that memory).
    uint32_t dataTransaction(const TransactionConfig& config, _ziv_device* device, uint64_t offset, uint32_t dataSize,
                             void* data, uint32_t count, bool memory = false);
};

class SoCBusHandler : public RegisterBlock {
public:
    SoCBusHandler(uint64_t physicalBase, uint64_t size);
    // A window that is already mapped (a block in memory).
    SoCBusHandler(void* mapped, uint64_t size);

    uint32_t read(uint32_t offset, uint32_t& value) override;
    uint32_t write(uint32_t offset, uint32_t value) override;
    // Zeros into `count` consecutive words; 64 consecutive words read and
    // dropped.
    uint32_t fill(uint32_t offset, uint32_t count);
    uint32_t drain(uint32_t offset);
    // `count` words from `words` into consecutive registers, one transaction.
    uint32_t writeWords(uint32_t offset, const uint32_t* words, uint32_t count);
    uint64_t size() const { return mSize; }

protected:
    // A poll's report, sent on to the nodes behind the SoC bus node.
    uint32_t reportPoll(uint32_t offset, uint32_t mask, uint32_t value, uint32_t lastRead, bool ok) override;
    virtual uint32_t _transferData(const TransactionConfig& config, uint64_t offset, uint32_t dataSize, void* data,
                                   uint32_t count);

private:
    uint64_t mPhysicalBase;
    uint64_t mSize;
    bool mMemory = false;
    _ziv_device mDevice{};
};

}  // namespace af
