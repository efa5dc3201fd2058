// The host's calibration blocks: factory (FDR) blocks, which may carry
// data for several modules, and system-configuration blocks, one module
// each, kept in arrival order (at most ten) for the sensor drivers to ask
// which block carries their module's data. One manager in the firmware,
// made on first use.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "framework/object/object.h"

class CFDRSysCfgManager : public CObject {
public:
    static constexpr uint32_t kMaxBlocks = 10;
    // A block is copied whole: the host's memory may change under a
    // reader later, the copy cannot.
    static constexpr uint32_t kMaxBlockBytes = 64 * 1024;
    static constexpr uint32_t kAnySensor = 0xFFFF;

    // The manager, made on first use (null only when out of memory).
    static CFDRSysCfgManager* Instance();
    static CFDRSysCfgManager* ms_fdrSysCfgManager;

    CFDRSysCfgManager();
    ~CFDRSysCfgManager() override;

    // 0 when stored or set aside by boot argument 19, platform or target;
    // -1 refused.
    int32_t AddFdrDataBlock(const void* data, uint32_t size);
    int32_t AddSysCfgDataBlock(const void* data, uint32_t size, uint32_t target);
    // Block `index`'s data for the module: 0 with `*out` at it and `*bytes`
    // the block's bytes from there; -1 when it carries none.
    int32_t GetCalData(uint32_t index, uint16_t sensorId, uint16_t projectId, uint8_t configCode, const uint8_t** out,
                       size_t* bytes) const;
    uint32_t BlockCount() const { return mCount.load(std::memory_order_acquire); }

    void DumpAllBlocks(bool headerOnly) const;
    void BlockHeaderDump(uint32_t index) const;
    unsigned long long SpecialFn(unsigned long long param, unsigned long long a1, unsigned long long a2,
                                 unsigned long long a3) override;
    void Info() const override;

private:
    struct BlockEntry {
        uint8_t* data;
        uint32_t size;
        uint32_t type;  // 0 FDR, 1 system configuration
        uint16_t sensorId, projectId;
        uint8_t configCode;
    };
    bool Disabled(const char* operation) const;
    int32_t Refuse(const char* operation, const void* data, uint32_t size) const;
    int32_t Store(const void* data, uint32_t size, uint32_t type, uint16_t sensor, uint16_t project, uint8_t config);
    int32_t FdrMatch(const BlockEntry& e, uint16_t sensorId, uint16_t projectId, uint8_t configCode,
                     const uint8_t** out, size_t* bytes) const;
    void Dump(uint32_t index, bool headerOnly) const;
    void Help() const;

    BlockEntry mBlocks[kMaxBlocks];
    // Added from the host's commands, read from the drivers' tasks: an
    // entry is whole before the count shows it.
    std::atomic<uint32_t> mCount{0};
};

class CNVMParserDualCamera;

// A sensor driver's walk over the manager's blocks: each block carrying
// its module's data goes to the driver's container; with none taken the
// blocks' headers are dumped. 1 without the manager or a container
// (logged under `source` at the driver's debug level), else 0.
uint32_t ParseFdrSysCfgBlocks(const CObject* driver, const char* source, CNVMParserDualCamera* parser);
