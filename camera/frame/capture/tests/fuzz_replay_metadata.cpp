// A recorded replay metadata file under the fuzzing engine: an input is
// the file's bytes (the first two bytes give the room past them that the
// firmware's block holds). The record is upgraded as recorded, laid out
// again as the filter's section table has it and upgraded once more, as a
// replay does with a record of another format. Whatever the header names:
// nothing is read or written outside the block (guards on both sides), the
// laid sections lie in order inside the room, and a second layout of the
// laid record changes nothing.
#include <cstring>
#include <vector>

#include "camera/foundation/records/host_metadata.h"
#include "camera/frame/capture/host_metadata_upgrade.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace hostmeta;

constexpr size_t kGuard = 64, kMostBytes = 1u << 20;
constexpr uint8_t kCanary = 0x5A;

void CheckGuards(const std::vector<uint8_t>& block, size_t room) {
    for (size_t i = 0; i < kGuard; ++i)
        if (block[i] != kCanary || block[kGuard + room + i] != kCanary) ziv_fuzz::fail("written outside the record");
}

void CheckLayout(const uint8_t* rec, size_t room) {
    uint32_t last = 0;
    for (uint32_t n = 0; n < kSections; ++n) {
        uint32_t at;
        memcpy(&at, rec + kOffsetsAt + 4 * n, 4);
        if (!at) continue;
        if (at < kFirstSection || at >= room || at <= last) ziv_fuzz::fail("a laid section out of order or room");
        last = at;
    }
}

void RunOne(const uint8_t* data, size_t size, const sSection* table) {
    if (size < 2) return;
    const size_t extra = static_cast<size_t>(data[0] | data[1] << 8);
    data += 2, size -= 2;
    if (size > kMostBytes) size = kMostBytes;
    const size_t room = size + extra;
    std::vector<uint8_t> block(room + 2 * kGuard, kCanary), scratch(size);
    uint8_t* rec = block.data() + kGuard;
    memcpy(rec, data, size);
    memset(rec + size, 0, extra);
    HostMetadataUpdate({rec, size});
    CheckGuards(block, room);
    const uint32_t laid = OffsetAdjust(rec, size, room, table, scratch.data());
    CheckGuards(block, room);
    if (!laid) return;  // a record shorter than its header: left as recorded
    if (laid > room) ziv_fuzz::fail("laid past the room");
    CheckLayout(rec, room);
    HostMetadataUpdate({rec, laid});
    CheckGuards(block, room);
    std::vector<uint8_t> before(rec, rec + laid), again(laid);
    if (OffsetAdjust(rec, laid, room, table, again.data()) != laid || memcmp(before.data(), rec, kFirstSection) != 0)
        ziv_fuzz::fail("a second layout moved the laid sections");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    sSection table[kSections];
    SectionTableInit(table, {false, 0, true, false});
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) RunOne(data, size, table);
}
