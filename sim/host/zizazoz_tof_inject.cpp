// "@tof-inject FILE": the host's back channel holds FILE as
// "pointCloudData.bin", and the DEBUG tool asks the time-of-flight depth
// filter "FlowDepthProcTof" to read it and process it as a captured point
// cloud (its special function 0 0 0 1). FILE is a whole point cloud of
// 32316 bytes as the capture path lays one (a 16-bit count, seven arrays
// of 1152 values, the 48-byte trailer, the time code).
// "@tof-cloud FILE [CH]": the time-of-flight processing's way: the host
// lends one buffer holding FILE to the channel's depth pool (kind 29,
// channel 5 unless named), which hands each buffer it gets to the depth
// filter; the buffer must come back unused and unchanged.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>

#include "sim/board/kernel_board.h"
#include "sim/core/dram.h"
#include "sim/host/host_link.h"
#include "sim/host/zizazoz_host.h"

namespace sim {

namespace {
constexpr size_t kCloudBytes = 32316;
constexpr uint32_t kPoolIdsPerChannel = 34, kDepthPoolKind = 29, kTofChannel = 5, kChannels = 6;
}  // namespace

bool ZizazozHost::parse_tof_cloud(std::istringstream& head, int n, std::vector<Request>* out, std::string* error) {
    std::string path, channel, rest;
    head >> path >> channel;
    char* end = nullptr;
    const unsigned long long ch = channel.empty() ? kTofChannel : std::strtoull(channel.c_str(), &end, 0);
    std::ifstream f(path, std::ios::binary);
    auto bytes =
        std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (path.empty() || (head >> rest) || bytes->size() != kCloudBytes || (end && *end) || ch >= kChannels) {
        *error = host_format("line %d: \"@tof-cloud\" takes a point-cloud file of %zu bytes and a channel below %u", n,
                             kCloudBytes, kChannels);
        return false;
    }
    const uint32_t pool = static_cast<uint32_t>(ch) * kPoolIdsPerChannel + kDepthPoolKind;
    Request r{0, {}, host_format("lend a point cloud to pool id %u", pool), nullptr};
    r.lend_pool = pool;
    r.lend_count = 1;
    r.lend_bytes = static_cast<uint32_t>(kCloudBytes);
    r.lend_content = std::move(bytes);
    out->push_back(std::move(r));
    return true;
}

bool ZizazozHost::tof_cloud_back(const ZizazozBufferHost::Lent& l, bool delivered) {
    if (l.pool % kPoolIdsPerChannel != kDepthPoolKind || tof_clouds_.empty()) return false;
    std::vector<uint8_t> b(kCloudBytes);
    board_.soc().dram().read(l.block[0], b.data(), b.size());
    const auto same = std::find_if(tof_clouds_.begin(), tof_clouds_.end(),
                                   [&](const auto& c) { return std::equal(b.begin(), b.end(), c->begin()); });
    const bool ok = !delivered && l.bytes >= kCloudBytes && same != tof_clouds_.end();
    if (same != tof_clouds_.end()) tof_clouds_.erase(same);
    say(host_format("time-of-flight cloud back from pool id %u: %s", l.pool,
                    delivered ? "delivered: WRONG (the depth filter only reads it)"
                    : ok      ? "unused, unchanged"
                              : "WRONG (written by the firmware)"));
    all_ok_ = all_ok_ && ok;
    return true;
}

bool ZizazozHost::parse_tof_inject(std::istringstream& head, int n, std::vector<Request>* out, std::string* error) {
    std::string path, rest;
    head >> path;
    std::ifstream f(path, std::ios::binary);
    auto bytes =
        std::make_shared<std::vector<uint8_t>>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (path.empty() || (head >> rest) || bytes->size() != kCloudBytes) {
        *error = host_format("line %d: \"@tof-inject\" takes a point-cloud file of %zu bytes", n, kCloudBytes);
        return false;
    }
    Request r{0, {}, "tof-inject " + path, nullptr};
    r.debug_script = {"find FlowDepthProcTof", "special $FlowDepthProcTof 0 0 0 1"};
    r.stores.push_back({"pointCloudData.bin", std::move(bytes)});
    out->push_back(std::move(r));
    return true;
}

}  // namespace sim
