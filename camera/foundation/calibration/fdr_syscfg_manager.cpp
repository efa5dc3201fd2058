// The calibration-block manager: adding the host's blocks, finding a
// module's data in them, and the dumps.
#include "camera/foundation/calibration/fdr_syscfg_manager.h"

#include <stdio.h>
#include <string.h>

#include "camera/foundation/calibration/nvm_dual_camera.h"
#include "camera/foundation/device/system_configurator.h"
#include "framework/environment/environment.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

constexpr const char* kSource = "CFDRSysCfgManager";
constexpr uint32_t kEmptyType = 0x07FFFFFF, kFdr = 0, kSysCfg = 1;
constexpr uint32_t kDisableArg = 19;
// The FDR header: version, module count, then ten entries' sensor ids,
// projects, configurations and data offsets.
constexpr uint32_t kFdrHeaderBytes = 72, kFdrSensors = 2, kFdrProjects = 22, kFdrConfigs = 42, kFdrOffsets = 52;
constexpr uint32_t kFdrDumpBytes = 96, kSysCfgDumpBytes = 71;
// The system-configuration header's version, project and configuration.
constexpr uint32_t kSysCfgHeaderAt = 2, kSysCfgProjectAt = 4, kSysCfgConfigAt = 6;

// A version 0-3 block's module, by the target it came with.
struct sTarget {
    uint16_t sensorId, projectId;
    uint8_t configCode;
};
constexpr sTarget kTargets[2] = {{0x0405, 0x0022, 3}, {0x0505, 0x0035, 12}};

uint16_t u16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

CFDRSysCfgManager* CFDRSysCfgManager::ms_fdrSysCfgManager = nullptr;

CFDRSysCfgManager* CFDRSysCfgManager::Instance() {
    if (!ms_fdrSysCfgManager) ms_fdrSysCfgManager = new CFDRSysCfgManager();
    return ms_fdrSysCfgManager;
}

CFDRSysCfgManager::CFDRSysCfgManager() : CObject("FDRSysCfgManager", nullptr) {
    for (BlockEntry& e : mBlocks) e = {nullptr, 0, kEmptyType, 0, 0, 0};
    CLogger::Log("%s: Created %p\n", Name(), static_cast<void*>(this));
}

CFDRSysCfgManager::~CFDRSysCfgManager() {
    for (uint32_t i = 0; i < BlockCount(); ++i) _ruzFree(mBlocks[i].data);
    if (ms_fdrSysCfgManager == this) ms_fdrSysCfgManager = nullptr;
}

bool CFDRSysCfgManager::Disabled(const char* operation) const {
    uint32_t word = 0;
    if (!CEnvironment::instance || CEnvironment::instance->BootArg(kDisableArg, &word) != 0 || !(word & 1))
        return false;
    CLogger::Log("%s: %s: Bootarg (%u) FDR disable set %#x\n", Name(), operation, kDisableArg, word);
    return true;
}

// The checks both adds share; -1 refused, 1 set aside, 0 to store.
int32_t CFDRSysCfgManager::Refuse(const char* operation, const void* data, uint32_t size) const {
    if (!data || size == 0) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: %s: Invliad param ptr %p size %u", Name(), operation, data, size);
        return -1;
    }
    if (Disabled(operation)) return 1;
    if (BlockCount() == kMaxBlocks) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: %s: Too many blocks, max %u", Name(), operation, kMaxBlocks);
        return -1;
    }
    if (size > kMaxBlockBytes) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: %s: block of %u bytes, max %u", Name(), operation, size, kMaxBlockBytes);
        return -1;
    }
    return 0;
}

int32_t CFDRSysCfgManager::Store(const void* data, uint32_t size, uint32_t type, uint16_t sensor, uint16_t project,
                                 uint8_t config) {
    auto* copy = static_cast<uint8_t*>(_ruzMalloc(size));
    if (!copy) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kSource, "%s: no memory for a %u-byte block", Name(), size);
        return -1;
    }
    memcpy(copy, data, size);
    const uint32_t n = mCount.load(std::memory_order_relaxed);
    mBlocks[n] = {copy, size, type, sensor, project, config};
    mCount.store(n + 1, std::memory_order_release);
    return 0;
}

int32_t CFDRSysCfgManager::AddFdrDataBlock(const void* data, uint32_t size) {
    const int32_t r = Refuse("AddFdrDataBlock", data, size);
    if (r) return r < 0 ? -1 : 0;
    CLogger::Log("%s: %s: Block %u\n", Name(), "AddFdrDataBlock", BlockCount());
    return Store(data, size, kFdr, 0, 0, 0);
}

int32_t CFDRSysCfgManager::AddSysCfgDataBlock(const void* data, uint32_t size, uint32_t target) {
    const char* op = "AddSysCfgDataBlock";
    const int32_t r = Refuse(op, data, size);
    if (r) return r < 0 ? -1 : 0;
    const auto* b = static_cast<const uint8_t*>(data);
    const uint32_t h = size > kSysCfgHeaderAt ? b[kSysCfgHeaderAt] : 0;
    if (size <= kSysCfgHeaderAt || (h > 3 && size <= kSysCfgConfigAt)) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kSource, "%s: %s: header cut at %u bytes", Name(), op, size);
        return -1;
    }
    sTarget id{static_cast<uint16_t>(kAnySensor), 0, 0};
    if (h > 3) {
        id.projectId = u16At(b + kSysCfgProjectAt);
        id.configCode = b[kSysCfgConfigAt];
    } else {
        const uint32_t platform = FW_platformID;
        const bool supported = (platform & ~3u) == 84;
        if (!supported || target > 1) {
            if (DbgLevel() >= kDbgLevelError) {
                if (!supported)
                    RUZ_ERR(kSource, "%s: %s: Unsupported platform %zu", Name(), op, static_cast<size_t>(platform));
                else
                    RUZ_ERR(kSource, "%s: %s: Unexpected type %u for platform %zu", Name(), op, target,
                            static_cast<size_t>(platform));
            }
            CLogger::Log("%s: %s: Block %u target %u \n", Name(), op, BlockCount(), target);
            return 0;
        }
        id = kTargets[target];
        CLogger::Log("%s: %s: Block %u target %u \n", Name(), op, BlockCount(), target);
    }
    const uint32_t index = BlockCount();
    if (Store(data, size, kSysCfg, id.sensorId, id.projectId, id.configCode) != 0) return -1;
    CLogger::Log("%s: %s: Block %u hdr %u senr %#x prj %#x ver %#x\n", Name(), op, index, h, id.sensorId, id.projectId,
                 id.configCode);
    return 0;
}

int32_t CFDRSysCfgManager::GetCalData(uint32_t index, uint16_t sensorId, uint16_t projectId, uint8_t configCode,
                                      const uint8_t** out, size_t* bytes) const {
    const char* op = "GetCalData";
    if (!out) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: %s: Invliad param ptr %p", Name(), op, static_cast<void*>(out));
        return -1;
    }
    if (index >= BlockCount()) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: %s: No block %u, total %u", Name(), op, index, BlockCount());
        return -1;
    }
    const BlockEntry& e = mBlocks[index];
    if (e.type == kFdr) return FdrMatch(e, sensorId, projectId, configCode, out, bytes);
    if (e.type != kSysCfg) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kSource, "%s: %s: Unexpected block type %u", Name(), op, e.type);
        return -1;
    }
    const bool bySensor = sensorId != kAnySensor && sensorId == e.sensorId;
    if (!bySensor && (e.projectId != projectId || e.configCode != configCode)) return -1;
    *out = e.data;
    if (bytes) *bytes = e.size;
    CLogger::Log("%s: %s: Match %#x module %#x:%c\n", Name(), op, e.sensorId, e.projectId,
                 CNVMParserDualCamera::ConfigChar(e.configCode));
    return 0;
}

int32_t CFDRSysCfgManager::FdrMatch(const BlockEntry& e, uint16_t sensorId, uint16_t projectId, uint8_t configCode,
                                    const uint8_t** out, size_t* bytes) const {
    const uint8_t* b = e.data;
    if (b[0] != 1) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kSource, "%s: Version %#02x not supported", Name(), b[0]);
        return -1;
    }
    if (e.size < kFdrHeaderBytes) {
        if (DbgLevel() >= kDbgLevelError) RUZ_ERR(kSource, "%s: FDR header cut at %u bytes", Name(), e.size);
        return -1;
    }
    const uint32_t n = b[1] < kMaxBlocks ? b[1] : kMaxBlocks;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t sensor = u16At(b + kFdrSensors + 2 * i), project = u16At(b + kFdrProjects + 2 * i);
        const uint8_t config = b[kFdrConfigs + i];
        const bool match =
            (sensorId != kAnySensor && sensor == sensorId) || (project == projectId && config == configCode);
        if (!match) continue;
        const uint32_t offset = u16At(b + kFdrOffsets + 2 * i);
        if (offset >= e.size) {
            if (DbgLevel() >= kDbgLevelError)
                RUZ_ERR(kSource, "%s: module %u's data at %#x: outside the %u-byte block", Name(), i, offset, e.size);
            return -1;
        }
        *out = b + offset;
        if (bytes) *bytes = e.size - offset;
        CLogger::Log("%s: %s: Match %#x module %#x:%c\n", Name(), "GetCalData", sensor, project,
                     CNVMParserDualCamera::ConfigChar(config));
        return 0;
    }
    return -1;
}

void CFDRSysCfgManager::BlockHeaderDump(uint32_t index) const {
    if (index >= BlockCount()) {
        if (DbgLevel() >= kDbgLevelError)
            RUZ_ERR(kSource, "%s: %s: No block %u, total %u", Name(), "BlockHeaderDump", index, BlockCount());
        return;
    }
    const BlockEntry& e = mBlocks[index];
    CLogger::Print("Block %u Header dump\n", index);
    auto module = [](uint16_t sensor, uint16_t project, uint8_t config) {
        CLogger::Print("    sensorId         = %#x\n", sensor);
        CLogger::Print("    camerProject     = %#04x\n", project);
        CLogger::Print("    projectVersion   = %#02x(%c)\n", config, CNVMParserDualCamera::ConfigChar(config));
    };
    if (e.type == kSysCfg) {
        CLogger::Print("Type %u: SysCfg\n", e.type);
        module(e.sensorId, e.projectId, e.configCode);
        CLogger::Print("    dataPtr          = %p\n", static_cast<const void*>(e.data));
    } else if (e.type == kFdr && e.data[0] == 1 && e.size >= kFdrHeaderBytes) {
        const uint8_t* b = e.data;
        CLogger::Print("Type %u: FDR\n", e.type);
        CLogger::Print("Version = %#02x\n", b[0]);
        CLogger::Print("NumOfModules = %u\n", b[1]);
        for (uint32_t i = 0; i < b[1] && i < kMaxBlocks; ++i) {
            CLogger::Print("Module[%u]\n", i);
            module(u16At(b + kFdrSensors + 2 * i), u16At(b + kFdrProjects + 2 * i), b[kFdrConfigs + i]);
            CLogger::Print("    dataOffset       = %#04x\n", u16At(b + kFdrOffsets + 2 * i));
        }
    } else if (e.type == kFdr) {
        CLogger::Print("Version %#02x not supported\n", e.data[0]);
    } else {
        CLogger::Print("Unexpected block type %u", e.type);
    }
}

void CFDRSysCfgManager::Dump(uint32_t index, bool headerOnly) const {
    const BlockEntry& e = mBlocks[index];
    uint32_t n = e.size;
    if (headerOnly && e.type == kFdr && e.data[0] == 1) n = kFdrDumpBytes;
    else if (headerOnly && e.type == kSysCfg) n = kSysCfgDumpBytes;
    if (n > e.size) n = e.size;
    char label[40];
    snprintf(label, sizeof label, "Block %u %p", index, static_cast<const void*>(e.data));
    CNVMParserDualCamera::CStyleByteMapDump(e.data, static_cast<int>(n), label);
    CLogger::Print("\n");
    BlockHeaderDump(index);
}

void CFDRSysCfgManager::DumpAllBlocks(bool headerOnly) const {
    CLogger::Print("Dumping %u blocks\n", BlockCount());
    for (uint32_t i = 0; i < BlockCount(); ++i) Dump(i, headerOnly);
}

void CFDRSysCfgManager::Help() const {
    CLogger::Print("%s: %s Help [param] [arg1] [arg2] [arg3]\n", Name(), "SpecialFnHelpPrint");
    CLogger::Print("    [0] [0] [0] [0]: Print help\n");
    CLogger::Print("    [0] [0] [0] [1]: Dump all blocks\n");
    CLogger::Print("    [0] [0] [1] [#]: Dump block at index #\n");
}

unsigned long long CFDRSysCfgManager::SpecialFn(unsigned long long param, unsigned long long a1, unsigned long long a2,
                                                unsigned long long a3) {
    if (param == 0 && a1 == 0 && a2 == 0 && a3 == 0) {
        Help();
    } else if (param == 0 && a1 == 0 && a2 == 0 && a3 == 1) {
        DumpAllBlocks(false);
    } else if (param == 0 && a1 == 0 && a2 == 1 && a3 < kMaxBlocks) {
        CLogger::Print("Dumping %u blocks\n", a3 < BlockCount() ? 1u : 0u);
        if (a3 < BlockCount()) Dump(static_cast<uint32_t>(a3), false);
    } else {
        CLogger::Print("Unsupported %llx %llx %llx %llx\n", param, a1, a2, a3);
        Info();
    }
    return 0;
}

void CFDRSysCfgManager::Info() const {
    CLogger::Print("\n");
    CLogger::Print("Number of blocks %u\n", BlockCount());
    for (uint32_t i = 0; i < BlockCount(); ++i)
        CLogger::Print("    Block %u %p Size %u\n", i, static_cast<const void*>(mBlocks[i].data), mBlocks[i].size);
    CLogger::Print("\n");
    Help();
    CLogger::Print("\n");
}

uint32_t ParseFdrSysCfgBlocks(const CObject* driver, const char* source, CNVMParserDualCamera* parser) {
    const char* op = "ParseFdrSysCfgDataBlocks";
    CFDRSysCfgManager* m = CFDRSysCfgManager::ms_fdrSysCfgManager;
    if (!m || !parser) {
        if (driver->DbgLevel() >= kDbgLevelError)
            RUZ_ERR(source, m ? "%s: %s: NVMParser V2 missing" : "%s: %s: CFDRSysCfgManger missing", driver->Name(),
                    op);
        return 1;
    }
    uint16_t project = 0;
    uint8_t version = 0;
    parser->ModuleIdentity(&project, &version);
    uint32_t parsed = 0;
    // Blocks looked at before (a block that came after the module was read)
    // are not taken twice.
    const uint32_t first = parser->mManagerBlocksSeen, end = m->BlockCount();
    parser->mManagerBlocksSeen = end;
    for (uint32_t i = first; i < end; ++i) {
        CLogger::Log("\n");
        CLogger::Log("%s: %s: FDRSysCfg data block %u\n", driver->Name(), op, i);
        const uint8_t* data = nullptr;
        size_t bytes = 0;
        if (m->GetCalData(i, CFDRSysCfgManager::kAnySensor, project, version, &data, &bytes) != 0) continue;
        if (parser->ParseFdrSyscfgData(data, bytes, 0) == 0) ++parsed;
        else if (driver->DbgLevel() >= kDbgLevelError)
            RUZ_ERR(source, "%s: %s: FDRSysCfg block %u parsing failed proj %#x:%c", driver->Name(), op, i, project,
                    CNVMParserDualCamera::ConfigChar(version));
        CLogger::Log("\n");
    }
    if (parsed == 0) {
        m->DumpAllBlocks(true);
        CLogger::Log("\n");
    }
    return 0;
}
