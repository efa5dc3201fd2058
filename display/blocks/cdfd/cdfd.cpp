/*
 * Programs the stage's registers from a few per-pipe settings and two tables shared by the whole
 * process. did_boot hands the block manager callbacks through which a host reads and replaces both
 * as byte records; the setters change memory only, and the registers follow later. What is due is
 * held in dirty_: program_swap and program_direct both run write_all, which writes the pending
 * groups and clears their bits, so what one path has written the other does not repeat. Table data
 * waits, still marked, while both enables are off.
 */
#include "display/blocks/cdfd/cdfd.h"

#include <string.h>

#include "display/blocks/base/byte_fields.h"
#include "display/framebuffer/blockmgr/block_manager.h"
#include "display/framebuffer/m3/m3_hal.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/framebuffer/props/prop_mgr.h"

namespace GLB {

namespace {

constexpr uint32_t kVersion = 1, kUnityValue = 0x10000, kTapPoint = 79;

uint16_t rd16(const uint8_t* r, uint32_t at) { return bytes::at<uint16_t>(r, at); }
uint32_t rd32(const uint8_t* r, uint32_t at) { return bytes::at<uint32_t>(r, at); }
void wr16(uint8_t* r, uint32_t at, uint32_t v) { bytes::set(r, at, uint16_t(v)); }
void wr32(uint8_t* r, uint32_t at, uint32_t v) { bytes::set(r, at, v); }

// Placeholder tables of the shipped shape (65 rows of five columns, every
// value below 2^9): the quoted first and last rows, straight lines between.
void fill_defaults(uint32_t* theta, uint32_t* thresholds) {
    static const uint8_t kThetaHead[3][5] = {{0, 7, 8, 8, 8}, {2, 11, 9, 8, 8}, {5, 15, 10, 9, 9}};
    static const uint8_t kThetaTail[5] = {4, 6, 10, 14, 14};
    static const uint16_t kThresholdHead[5] = {298, 288, 271, 242, 235}, kThresholdTail[5] = {150, 145, 136, 122, 118};
    const uint32_t last = cdfd::kEntries - 1;
    for (uint32_t r = 0; r < cdfd::kEntries; ++r)
        for (uint32_t c = 0; c < cdfd::kSets; ++c) {
            // Signed, because a column may fall: column 1 goes from 15 in row 2 to 6 in row 64, so
            // row 33 gives 15 + (-9 * 31) / 62 = 11, the division cutting towards zero.
            const int32_t from = kThetaHead[2][c], to = kThetaTail[c], step = int32_t(r) - 2, span = int32_t(last) - 2;
            theta[5 * r + c] = r < 3 ? kThetaHead[r][c] : uint32_t(from + (to - from) * step / span);
            // Rows 0 to 12 hold the head value and the fall starts after them: column 0 in row 38
            // is 298 - 148 * 26 / 52 = 224. Unsigned arithmetic works here because each head value
            // is above its tail.
            const uint32_t a = kThresholdHead[c], b = kThresholdTail[c];
            thresholds[5 * r + c] = r < 13 ? a : a - (a - b) * (r - 12) / (last - 12);
        }
}

struct Tables {
    uint32_t theta[cdfd::kWords], thresholds[cdfd::kWords];
    Tables() { fill_defaults(theta, thresholds); }
};
// Built on the first call, defaults included. Each block works on this one copy, so a table set
// through one pipe's block is also what another block writes.
Tables& tables() {
    static Tables t;
    return t;
}

// Guards the offset kEntries * index: index 4 covers words 260 to 324, the last of the 325, and
// index 5 would run past the array.
bool valid_index(uint32_t index, const char* op) {
    if (index < cdfd::kSets) return true;
    GLB_LOG("GLB %s: Invalid index (%d >= %d)\n", op, int(index), int(cdfd::kSets));
    return false;
}
// The setters test the version before they store anything, so a refused record leaves the old
// state whole.
bool valid_version(const uint8_t* record, const char* op) {
    const uint32_t v = rd32(record, 0);
    if (v == kVersion) return true;
    GLB_LOG("GLB %s: Unsupported block version %d\n", op, int(v));
    return false;
}

}  // namespace

uint32_t* UPBlock_CDFD_v1::theta_table() { return tables().theta; }
uint32_t* UPBlock_CDFD_v1::threshold_table() { return tables().thresholds; }

bool UPBlock_CDFD_v1::init(UPPipe* pipe) {
    UPBlock::init(pipe);
    configEnable_ = false;
    mode_ = 1;
    values_[0] = 0x33, values_[1] = 0xB3, values_[2] = 0x1A;
    value4_ = 2;
    value5_ = 0x100;
    tap_ = 7;
    enableA_ = false;
    // Both groups start pending; the control word goes out with the first write, the tables only
    // once an enable is on.
    dirty_ = kDirtyControl | kDirtyTables;
    return true;
}

bool UPBlock_CDFD_v1::did_boot(CorvaneRegisterStream*) {
    BlockManager* manager = host_->block_manager();
    if (!manager) return true;
    using Self = UPBlock_CDFD_v1;
    // Lambdas without captures become plain function pointers, so the object comes back through
    // the context c and must outlive the handlers. Getters and setters share a signature with a
    // const record, hence the const_cast where a getter fills it. For the two table types p[0] is
    // the set index.
    PBTBlockHandler* handlers[3] = {
        PBTBlockHandler::create(
            {int32_t(cdfd::kConfigType), 0, 0, cdfd::kConfigBytes, nullptr, 0, false}, this,
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->get_config(static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t*, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->set_config(static_cast<const uint8_t*>(r));
            },
            nullptr),
        PBTBlockHandler::create(
            {int32_t(cdfd::kThresholdsType), 1, 1, cdfd::kThresholdsBytes, nullptr, 0, false}, this,
            [](void* c, const void* r, const uint32_t* p, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->get_thresholds(p[0], static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t* p, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->set_thresholds(p[0], static_cast<const uint8_t*>(r));
            },
            nullptr),
        PBTBlockHandler::create(
            {int32_t(cdfd::kThetaType), 1, 1, cdfd::kThetaBytes, nullptr, 0, false}, this,
            [](void* c, const void* r, const uint32_t* p, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->get_theta(p[0], static_cast<uint8_t*>(const_cast<void*>(r)));
            },
            [](void* c, const void* r, const uint32_t* p, uint32_t, uint64_t, uint32_t) {
                return static_cast<Self*>(c)->set_theta(p[0], static_cast<const uint8_t*>(r));
            },
            nullptr),
    };
    for (PBTBlockHandler* h : handlers)
        if (h) {
            manager->add(h);
            h->release();
        }
    return true;
}

void UPBlock_CDFD_v1::add_runtime_properties(PropMgr& manager) {
    // The tap is tested once, at this call. init sets tap 7, which registers nothing, so
    // set_tap_setting has to come after init and before this.
    if (!watches_tap()) return;
    manager.addTypedProp<kUInt32>(
        kTapPoint, 1,
        [](void* c, PropBase*, const PropBase::Args* args, void*) -> uint32_t {
            auto* self = static_cast<UPBlock_CDFD_v1*>(c);
            if (!args || !args->changed) return 0;
            self->dirty_ |= kDirtyControl;
            self->host_->request_refresh();
            return 0;
        },
        this, nullptr);
}

bool UPBlock_CDFD_v1::did_power_on(CorvaneRegisterStream* stream) {
    UPBlock::did_power_on(stream);
    // Assigned, not ORed: the result is 3 with either enable on and 2 with both off, whatever was
    // pending before.
    dirty_ = uint8_t(kDirtyTables | (enableA_ || enableB_ ? kDirtyControl : 0));
    return true;
}

// The swap's order: values, theta, the unity word, value 4, thresholds,
// then the control word.
template <class Put, class PutRun>
void UPBlock_CDFD_v1::write_all(Put put, PutRun run, bool withTables) {
    // The runs fit exactly between the single words: 325 words from kTheta take 0x514 bytes and
    // end at kUnity, and the same length from kThresholds ends at kValue4.
    if (withTables && (dirty_ & kDirtyTables) && (enableA_ || enableB_)) {
        for (uint32_t i = 0; i < 3; ++i) put(cdfd::kValues + 4 * i, values_[i]);
        run(cdfd::kTheta, tables().theta);
        put(cdfd::kUnity, kUnityValue);
        put(cdfd::kValue4, value4_);
        run(cdfd::kThresholds, tables().thresholds);
        dirty_ &= uint8_t(~kDirtyTables);
    }
    if (dirty_ & kDirtyControl) {
        // The mode sits in bits 2 and 3 and enableA_ in bit 0, so mode 1 with enableA_ on gives 5;
        // the mask cuts a larger host value to two bits. Coming last, the enable bit follows the
        // values and tables of the same pass.
        put(cdfd::kControl, uint32_t(mode_ & 3) << 2 | (enableA_ ? 1 : 0));
        dirty_ &= uint8_t(~kDirtyControl);
    }
}

uint32_t UPBlock_CDFD_v1::program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool) {
    ProgramTrace trace(kTraceId, swap);
    write_all([stream](uint32_t at, uint32_t v) { stream->write(at, &v, 1); },
              [stream](uint32_t at, const uint32_t* words) { stream->write(at, words, cdfd::kWords); }, true);
    direct_ = false;
    return 0;
}

bool UPBlock_CDFD_v1::program_direct(CorvaneRegisterStream* stream) {
    RegisterWindow window = RegisterWindow::over(*stream);
    window.observer = stream->observer;
    write_all([&window](uint32_t at, uint32_t v) { window.write(at, v); },
              [stream](uint32_t at, const uint32_t* words) {
                  CorvaneRegisterStream::shadow_write(stream->window, stream->observer, at, words, cdfd::kWords, 1);
              },
              true);
    direct_ = true;
    return true;
}

uint32_t UPBlock_CDFD_v1::get_config(uint8_t* r) {
    // Cleared first, as the fields leave gaps (bytes 8, 9, 16, 17 and from 22 on) that would
    // otherwise return whatever the caller's memory held.
    memset(r, 0, cdfd::kConfigBytes);
    wr32(r, 0, kVersion);
    wr16(r, 4, configEnable_);
    wr16(r, 6, mode_);
    for (uint32_t i = 0; i < 3; ++i) wr16(r, 10 + 2 * i, values_[i]);
    wr16(r, 18, value4_);
    wr16(r, 20, value5_);
    return 0;
}

// Not marked dirty: the values travel with the next table write.
uint32_t UPBlock_CDFD_v1::set_config(const uint8_t* r) {
    if (!valid_version(r, "set")) return kUnsupported;
    configEnable_ = rd16(r, 4) != 0;
    // The record's fields are 16 bits wide but mode_, values_ and value4_ are bytes, so 0x133 is
    // kept as 0x33.
    mode_ = uint8_t(rd16(r, 6));
    for (uint32_t i = 0; i < 3; ++i) values_[i] = uint8_t(rd16(r, 10 + 2 * i));
    value4_ = uint8_t(rd16(r, 18));
    value5_ = rd16(r, 20);
    return 0;
}

uint32_t UPBlock_CDFD_v1::get_thresholds(uint32_t index, uint8_t* r) {
    // Refused before the memset, so a bad index leaves the caller's record as it was.
    if (!valid_index(index, "get")) return kUnsupported;
    memset(r, 0, cdfd::kThresholdsBytes);
    wr32(r, 0, kVersion);
    for (uint32_t i = 0; i < cdfd::kEntries; ++i) wr16(r, 8 + 2 * i, tables().thresholds[cdfd::kEntries * index + i]);
    return 0;
}

uint32_t UPBlock_CDFD_v1::set_thresholds(uint32_t index, const uint8_t* r) {
    if (!valid_version(r, "set") || !valid_index(index, "set")) return kUnsupported;
    // Changes the shared table at once; dirty_ is not touched, so the registers follow at the next
    // table write.
    for (uint32_t i = 0; i < cdfd::kEntries; ++i) tables().thresholds[cdfd::kEntries * index + i] = rd16(r, 8 + 2 * i);
    return 0;
}

uint32_t UPBlock_CDFD_v1::get_theta(uint32_t index, uint8_t* r) {
    if (!valid_index(index, "get")) return kUnsupported;
    memset(r, 0, cdfd::kThetaBytes);
    wr32(r, 0, kVersion);
    // One byte per entry: only the low 8 bits of a stored word go out, and the 65 entries end at
    // byte 73 of the 76.
    for (uint32_t i = 0; i < cdfd::kEntries; ++i) r[8 + i] = uint8_t(tables().theta[cdfd::kEntries * index + i]);
    return 0;
}

uint32_t UPBlock_CDFD_v1::set_theta(uint32_t index, const uint8_t* r) {
    if (!valid_version(r, "set") || !valid_index(index, "set")) return kUnsupported;
    for (uint32_t i = 0; i < cdfd::kEntries; ++i) tables().theta[cdfd::kEntries * index + i] = r[8 + i];
    return 0;
}

}  // namespace GLB
