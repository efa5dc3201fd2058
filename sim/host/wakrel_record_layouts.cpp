// Every byte a record declares is one of its layout's fields: the
// three-axis samples are 22 bytes, the voice trigger's events 156; the
// audio records' framework header leaves its last word unused, which must
// be zero, and their frames fill the rest whole. A record longer than its
// fields, or a field nobody fills that is not zero, carries bytes the
// firmware never meant to send (uninitialised memory at worst).
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr size_t kAxisBytes = 22, kTriggerEventBytes = 156;
constexpr size_t kSubPacket = 36, kSubPacketSpare = 32, kHead = 20;
constexpr uint16_t kHistory = 32, kLive = 238;

// The audio records: a live one is {time, position, length}, the framework
// header, the frames; the history the framework header, then
// {time, position, length}, the frames.
std::string audio_fault(const WakrelRecord& r) {
    const std::vector<uint8_t>& p = r.payload;
    if (p.size() < kSubPacket + kHead) return host_format("%zu bytes, fewer than its two headers", p.size());
    const size_t sub = r.type == kLive ? kHead : 0;
    const size_t head = r.type == kLive ? 0 : kSubPacket;
    const uint32_t spare = uint32_t(get_le(p, sub + kSubPacketSpare, 4));
    if (spare)
        return host_format("the framework header's unused word (bytes 0x%zx-0x%zx) is 0x%x, not 0", sub + 32, sub + 35,
                           spare);
    const uint64_t length = get_le(p, head + 16, 4);
    if (length != p.size() - (r.type == kLive ? 0 : kSubPacket))
        return host_format("its length field says %llu bytes where %zu follow the framework header",
                           (unsigned long long)length, p.size() - kSubPacket);
    return {};
}

}  // namespace

std::string wakrel_record_fault(uint32_t endpoint, const WakrelRecord& r) {
    if (r.length != r.payload.size())
        return host_format("declares %u bytes and carries %zu", r.length, r.payload.size());
    if (r.category != 0) return {};
    const bool axis = (r.type >= 193 && r.type <= 195) || r.type == 211;
    if (axis && r.payload.size() != kAxisBytes)
        return host_format("a three-axis sample of %zu bytes, its fields %zu", r.payload.size(), kAxisBytes);
    if (endpoint == WakrelPeer::kVoiceTrigger && r.type >= 197 && r.type <= 200 &&
        r.payload.size() != kTriggerEventBytes)
        return host_format("a trigger event of %zu bytes, its fields %zu", r.payload.size(), kTriggerEventBytes);
    if (endpoint == WakrelPeer::kAudio && (r.type == kHistory || r.type == kLive)) return audio_fault(r);
    return {};
}

}  // namespace sim
