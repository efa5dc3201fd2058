/*
 * Copies six configuration words and an 8192-word table out of the hardware at boot and replays
 * them in program_swap. init allocates the copy and did_boot fills it; until both have worked,
 * is_bypassed holds and program_swap writes nothing. set_enabled just marks the change and asks
 * for a refresh, so its register write waits for the next swap. shadow_ remembers the on/off state
 * last written and dirty_ what is still owed, which lets an unchanged swap skip those writes.
 */
#include "display/blocks/dbm/dbm.h"

#include <stdlib.h>

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

void put(CorvaneRegisterStream* stream, uint32_t offset, uint32_t value) { stream->write(offset, &value, 1); }

}  // namespace

UPBlock_DBM::~UPBlock_DBM() { ::free(saved_); }

bool UPBlock_DBM::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    // A repeated init keeps the buffer and its contents. If the allocation fails, init still
    // returns true and the null pointer keeps the block bypassed.
    if (!saved_) saved_ = static_cast<uint32_t*>(calloc(dbm::kConfigWords + dbm::kTableWords, 4));
    disabled_ = false;
    flags_ &= uint8_t(~UPBlock::kOverride);
    return true;
}

bool UPBlock_DBM::is_bypassed() {
    if (disabled_ || !saved_ || !captured_ || host()->is_normal_mode()) return true;
    const uint32_t target = host()->tunables_target();
    return (target >= 4 && target <= 6) || (target == 3 && host()->no_output_wrapper());
}

bool UPBlock_DBM::did_boot(CorvaneRegisterStream* stream) {
    // Captured first so the bypass test sees what the boot left.
    if (!saved_ || disabled_ || host()->is_normal_mode()) return true;
    // The target test of is_bypassed is repeated here because is_bypassed itself answers true
    // until captured_ is set below.
    const uint32_t target = host()->tunables_target();
    if ((target >= 4 && target <= 6) || (target == 3 && host()->no_output_wrapper())) return true;
    for (uint32_t i = 0; i < dbm::kConfigWords; ++i) saved_[i] = stream->read(dbm::kConfig + 4 * i);
    for (uint32_t i = 0; i < dbm::kTableWords; ++i) saved_[dbm::kConfigWords + i] = stream->read(dbm::kTable + 4 * i);
    captured_ = true;
    shadow_ = 0;
    dirty_ |= kDirtyRestore;
    enabled_ = is_active();
    return true;
}

uint32_t UPBlock_DBM::set_enabled(bool on) {
    if (on == enabled_) return kSuccess;
    if (on && !is_active()) return kUnsupported;
    enabled_ = on;
    dirty_ |= kDirtyEnable;
    host()->request_refresh();
    return kSuccess;
}

bool UPBlock_DBM::read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) {
    for (uint32_t i = 0; i < 3; ++i) out[i] = stream->read(dbm::kReadback + 4 * i) & 0x7FFFFF;
    return true;
}

bool UPBlock_DBM::is_settled() {
    if (is_bypassed()) return true;
    if (dirty_ & kDirtyEnable) return false;
    return !enabled_ || !(dirty_ & kDirtyRestore);
}

void UPBlock_DBM::program_reset(CorvaneRegisterStream* stream) {
    if (!is_bypassed()) put(stream, dbm::kConfig, 0);
}

uint32_t UPBlock_DBM::program_swap(CorvaneRegisterStream* stream, SwapRequest*, bool blank) {
    if (is_bypassed()) return kSuccess;
    const bool on = enabled_, want = on && !blank;
    if (!on || blank || !(dirty_ & kDirtyRestore)) {
        if (shadow_ != want) {
            put(stream, dbm::kConfig, want);
            shadow_ = want;
        }
        // Returning here leaves kDirtyRestore and kProgramAll as they were, so the kept contents
        // and the override word go out at a later shown swap.
        if (!on || blank) {
            dirty_ &= uint8_t(~kDirtyEnable);
            return kSuccess;
        }
    } else {
        if (shadow_ != 1) {
            // Bit 0 is set in the copy too, so the bulk write below does not switch the stage off
            // again when the boot had left it off.
            saved_[0] |= 1;
            put(stream, dbm::kConfig, saved_[0]);
        }
        stream->write(dbm::kConfig, saved_, dbm::kConfigWords);
        CorvaneRegisterStream::shadow_write(stream->window, stream->observer, dbm::kTable, saved_ + dbm::kConfigWords,
                                            dbm::kTableWords, 1);
        shadow_ = 1;
        dirty_ &= uint8_t(~kDirtyRestore);
    }
    if (flags_ & kProgramAll) {
        put(stream, dbm::kOverride, (flags_ & UPBlock::kOverride) ? 1 : 0);
        flags_ &= uint8_t(~kProgramAll);
    }
    dirty_ &= uint8_t(~kDirtyEnable);
    return kSuccess;
}

}  // namespace GLB
