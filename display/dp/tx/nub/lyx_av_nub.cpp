/*
 * Holds a block's register window and moves data through the mapped base one 32-bit word at a
 * time. setRegisterMapping has to succeed before any register access. start separately loads the
 * two range tables that isNoDebugRegister and isRedactedRegister search.
 */
#include "display/dp/tx/nub/lyx_av_nub.h"

#include "display/runtime/object/qumb_values.h"
#include "ziv/syslog.h"

QUMB_DEFINE_CLASS(LyxAVNub, QumbService)

namespace {
constexpr const char* kSource = "LyxAVNub";
}

bool LyxAVNub::start(QumbService* provider) {
    provider_ = provider;
    noDebug_ = readRanges("reg-nodebug", &noDebugCount_);
    redact_ = readRanges("reg-redact", &redactCount_);
    QumbService::start(provider);
    return true;
}

const LyxAVNub::Range* LyxAVNub::readRanges(const char* key, uint32_t* count) {
    *count = 0;
    QumbObject* value = copyProperty(key);
    auto* data = qumb_cast<QumbData>(value);
    const Range* ranges = nullptr;
    // The bytes stay owned by the property, which the nub keeps.
    if (data && data->getLength() >= sizeof(Range)) {
        // The table is used in place, so the property must stay unchanged while the nub lives. A
        // partial last entry is dropped: 40 bytes give 2 ranges.
        ranges = static_cast<const Range*>(data->getBytesNoCopy());
        *count = data->getLength() / uint32_t(sizeof(Range));
    }
    qumb_release(value);
    return ranges;
}

// The start is included and the end is not: with start 0x100 and length 0x10, 0x10F matches and
// 0x110 does not. Subtracting after the start test avoids the overflow that start + length could
// have.
bool LyxAVNub::inRanges(const Range* ranges, uint32_t count, uint64_t offset) {
    for (uint32_t i = 0; i < count; ++i)
        if (ranges[i].start <= offset && offset - ranges[i].start < ranges[i].length) return true;
    return false;
}

void LyxAVNub::message(uint32_t type, void* argument, QumbService*) { messageRelatives(2, type, argument); }

void LyxAVNub::setRegion(uint64_t base, uint64_t size) {
    base_ = base;
    size_ = size;
}

bool LyxAVNub::setRegisterMapping(const LyxAVRegisterWindow& window) {
    setRegion(window.base, window.size);
    ZIV_dev_configure_mmio(&mapping_, window.base, window.size);
    return ZIV_dev_map_registers(&mapping_) == ZIV_ST_OK;
}

void LyxAVNub::checkRegisterAccess(uint64_t offset, uint64_t size, const char* caller) {
    // The second test catches a sum that wraps: offset 0xFFFFFFFFFFFFFFFC with size 8 adds up to
    // 4, which could pass the first test alone.
    if (offset + size <= size_ && offset + size >= offset) return;
    _ziv_log(0, kSource, __LINE__, "%s::%s: attempt to access out-of-range register 0x%08x (region size = 0x%08zx).",
             className(), caller, uint32_t(offset), size_t(size_));
}

bool LyxAVNub::isNoDebugRegister(uint64_t offset) const { return inRanges(noDebug_, noDebugCount_, offset); }
bool LyxAVNub::isRedactedRegister(uint64_t offset) const { return inRanges(redact_, redactCount_, offset); }

uint32_t LyxAVNub::read32(uint64_t offset) { return ZIV_reg_read32(mapping_.rdi.base + offset); }
void LyxAVNub::write32(uint64_t offset, uint32_t value) { ZIV_reg_write32(mapping_.rdi.base + offset, value); }

// Moves whole words: length 6 at 0x10 reads 0x10 and 0x14 and stores 8 bytes, so the destination
// needs room for length rounded up to 4.
void LyxAVNub::readBlock(uint64_t offset, void* destination, uint64_t length) {
    auto* out = static_cast<uint32_t*>(destination);
    for (uint64_t at = offset; at < offset + length; at += 4) *out++ = read32(at);
}

void LyxAVNub::writeBlock(uint64_t offset, const void* source, uint64_t length) {
    auto* in = static_cast<const uint32_t*>(source);
    for (uint64_t at = offset; at < offset + length; at += 4) write32(at, *in++);
}
