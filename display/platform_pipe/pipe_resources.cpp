// The boot loader's resources as the pipe keeps them, and the panel's
// calibration container: parsed once, each record handed through the block
// manager to the block that consumes it, as the host's own block data
// would be. The pipe counts what arrived; a record no block of this build
// takes is counted and accepted.
#include <string.h>

#include "display/blocks/blm/blm.h"
#include "display/blocks/brc/brc.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/calib/display_data_parser.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"
#include "display/platform_pipe/pipe.h"

namespace {

constexpr uint32_t kKqwt = 7, kLas = 10;
constexpr uint32_t kNoProperty = 0xFFFFFFFFu;
constexpr GLB::RuntimeProperty kKQWTLoadAll = 132;

}  // namespace

uint32_t UPPipeLyx_Vardon::set_resource(uint32_t id, uint64_t address, const void* mapped, uint64_t size) {
    if (id == 0 || id >= kResourceIds) return GLB::kBadArgument;
    if (id == kKqwt) {
        if (!mapped || size > UINT32_MAX) return GLB::kBadArgument;
        return set_calibration_blob(mapped, uint32_t(size));
    }
    resources_[id] = {address, size, mapped, true};
    if (id == kLas) set_las_memory(address, mapped, size);
    return GLB::kSuccess;
}

void UPPipeLyx_Vardon::set_las_memory(uint64_t address, const void* mapped, uint64_t size) {
    GLB::UPBlock_PCC2DBlm_v5* blm = blm_present() ? blm_block() : nullptr;
    if (!blm) return;
    const GLB::LasMemory lent = {mapped, address, size};
    blm->alloc_las_buffer(&lent);
}

uint32_t UPPipeLyx_Vardon::set_calibration_blob(const void* data, uint32_t length) {
    if (calibrationSet_) {
        GLB_LOG("GLB: KQWT already set!\n");
        return GLB::kRefused;
    }
    const bool parsed = parse_calibration(data, length);
    GLB_LOG("GLB: KQWT blob parsing %s\n", parsed ? "done" : "failed");
    // Parsed or not, the tables the container may have changed go out.
    if (stream_) {
        if (GLB::UPBlock_PCC2DBrc_v1* brc = brc_block()) brc->program_tables(stream_);
        if (GLB::UPBlock_PCC2DBlm_v5* blm = blm_slot()) blm->program_all(stream_);
    }
    if (!parsed) return GLB::kRefused;
    calibrationSet_ = true;
    return GLB::kSuccess;
}

// The PRC, CA and LCOD records are read only when "KQWTLoadAll" asks for
// everything (the panel starts it off); no board here is the platform
// that always loads them.
bool UPPipeLyx_Vardon::load_all_calibration() const {
    const GLB::PropBase* loadAll = prop_mgr() ? prop_mgr()->find(kKQWTLoadAll) : nullptr;
    return loadAll && loadAll->value() != 0;
}

bool UPPipeLyx_Vardon::parse_calibration(const void* data, uint32_t length) {
    GLB::DisplayDataBlockParser parser;
    parser.set_callbacks(
        [](uint32_t type, const void* record, uint32_t size, const uint32_t* params, uint32_t count, void* context) {
            auto* pipe = static_cast<UPPipeLyx_Vardon*>(context);
            if (type < kRecordTypes) ++pipe->records_[type];
            return pipe->route_calibration_record(type, record, size, params, count);
        },
        // The panel answers no named property on this platform.
        [](const char*, void*) { return kNoProperty; }, this);
    parser.set_full_data(load_all_calibration());
    return parser.parse(data, length);
}

// The parse runs on the pipe's workloop already: the handler runs at once.
bool UPPipeLyx_Vardon::route_calibration_record(uint32_t type, const void* record, uint32_t size,
                                                const uint32_t* params, uint32_t count) {
    GLB::BlockManager* manager = block_manager();
    PBTBlockHandlerGeneric* handler = manager ? manager->find(int32_t(type), PBTBlockHandlerGeneric::kSet) : nullptr;
    if (!handler) return true;
    const uint32_t status = handler->set(record, size, params, count, nullptr, 0, 0);
    handler->release();
    return status == GLB::kSuccess;
}
