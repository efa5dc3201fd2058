// The BLM block base: the output interface's clock dividers (block type
// 42), the timing generator's parameters (type 43), the line count and
// the compensator's marks.
#include <string.h>

#include "display/blocks/blm/blm.h"
#include "display/framebuffer/blockmgr/block_handler.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// The source clock both dividers work from: a rate is this value divided by the divider, so
// divider 10 stands for 40 MHz and 80 for 5 MHz.
constexpr uint32_t kClockHz = 400000000;

uint32_t get_u32(const uint8_t* p, uint32_t at) {
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
}

}  // namespace

bool UPBlock_PCC2DBlm::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    dirty_ = 0;
    outputEnable_ = 0;
    const bool type2 = host_->system_type() == 2;
    // Divider 64 gives 6.25 MHz on both outputs of a type 2 system.
    dividerA_ = type2 ? 64 : 10;
    dividerB_ = type2 ? 64 : 80;
    lineCount_ = 4;
    return true;
}

bool UPBlock_PCC2DBlm::did_boot(CorvaneRegisterStream*) {
    BlockManager* manager = host_->block_manager();
    // Without a manager there is nowhere to register, and boot still counts as successful.
    if (!manager) return true;
    const PBTBlockHandler::Shape dividers = {blm::kDividerType, 0, 0, blm::kDividerBytes, nullptr, 0, false};
    const PBTBlockHandler::Shape timing = {blm::kTimingType, 0, 0, blm::kTimingBytes, nullptr, 0, false};
    PBTBlockHandler* handlers[2] = {
        PBTBlockHandler::create(
            dividers, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                // The callback type passes the record as const, but a get writes its reply into
                // that same record, so the const is cast away here.
                return static_cast<UPBlock_PCC2DBlm*>(c)->dividers_get(static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<UPBlock_PCC2DBlm*>(c)->dividers_set(static_cast<const uint8_t*>(r));
            },
            nullptr),
        PBTBlockHandler::create(
            timing, this, nullptr,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<UPBlock_PCC2DBlm*>(c)->timing_set(static_cast<const uint8_t*>(r));
            },
            nullptr),
    };
    for (PBTBlockHandler* h : handlers) {
        manager->add(h);
        // The reference from create is given up once the manager has been handed the handler, so h
        // must not be used after this.
        h->release();
    }
    return true;
}

uint32_t UPBlock_PCC2DBlm::dividers_get(uint8_t* r) const {
    if (!r || get_u32(r, 0) != 1) return kBadArgument;
    // Rates go out B first, at byte 8, then A at byte 12. A zero divider is reported as rate 0,
    // which avoids a division by zero.
    const uint32_t words[2] = {dividerB_ ? kClockHz / dividerB_ : 0, dividerA_ ? kClockHz / dividerA_ : 0};
    r[4] = outputEnable_;
    memcpy(r + 8, words, sizeof words);
    return 0;
}

uint32_t UPBlock_PCC2DBlm::dividers_set(const uint8_t* r) {
    if (!r || get_u32(r, 0) != 1) return kBadArgument;
    const uint32_t rateB = get_u32(r, 8), rateA = get_u32(r, 12);
    // Both rates are checked before any member changes, so a refused record leaves the dividers
    // and the enable as they were.
    if (!rateA || !rateB) return kBadArgument;
    outputEnable_ = r[4];
    // The division truncates, so a rate may read back differently: 30000000 gives divider 13,
    // which dividers_get reports as 30769230.
    dividerA_ = kClockHz / rateA;
    dividerB_ = kClockHz / rateB;
    return 0;
}

uint32_t UPBlock_PCC2DBlm::timing_set(const uint8_t* r) {
    if (!host_->blm_present()) return kUnsupported;
    return host_->timing_parameters(r);
}

void UPBlock_PCC2DBlm::get_display_size(uint32_t* width, uint32_t* height) {
    *width = *height = 0;
    // The sizes are zeroed first, so a host that leaves them alone yields 0 by 0.
    host_->display_size(width, height);
}

void UPBlock_PCC2DBlm::mcpu_write(CorvaneRegisterStream* stream, uint32_t reg, uint32_t value) {
    stream->write(host_->mcpu_base() + reg, &value, 1);
}

uint32_t UPBlock_PCC2DBlm::mcpu_read(CorvaneRegisterStream* stream, uint32_t reg) {
    return stream->read(host_->mcpu_base() + reg);
}

}  // namespace GLB
