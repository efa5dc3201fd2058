// The camera driver's still capture: the answers of the history's depth
// set and of the still request, and each still the firmware delivers
// (sim/host/zizazoz_still.h).
#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/host/host_link.h"
#include "sim/host/zizazoz_host.h"

namespace sim {

namespace {
constexpr uint32_t kNewest = 2;  // the selection of the newest frame held
}  // namespace

bool ZizazozHost::still_answer(const Request& r, uint32_t length, uint16_t status) {
    if (r.id == ZizazozStillCheck::kCaptureNow && !r.words.empty() && ZizazozPairStillCheck::group_request(r.words[0]))
        return pair_still_answer(length, status, ZizazozPairStillCheck::stills_asked(r.words));
    std::string line;
    const uint16_t expected = ZizazozStillCheck::expected_status(r.id, r.words);
    const bool ok = ZizazozStillCheck::answer(r.id, length, room_of(r), status, &line, expected);
    say(line + (ok ? "" : ": WRONG"));
    if (!ok || expected || r.words.size() < 2) return ok;
    if (r.id == ZizazozStillCheck::kDepthSet) {
        history_depth_ = r.words[1] & 0xFFFF;
        // Frames held back come home later than the ones after them.
        frames_.set_history(history_depth_ != 0);
        return ok;
    }
    // The newest frame held is at least the last preview shown; any other
    // pick (by queue index, too) is among the frames the history can hold.
    const uint32_t count = r.words[1] >> 16 ? r.words[1] >> 16 : 1;
    const bool retained = (r.words[1] & 0xFFFF) != 0;
    const uint32_t selection = r.words.size() > 2 ? r.words[2] & 0xFFFF : 0;
    const bool by_index = r.words.size() > 5 && (r.words[5] & 0xFFFF) != 0;
    const uint32_t reach = history_depth_ + 1;
    const uint32_t oldest = selection == kNewest && count == 1 && !by_index ? last_meta_frame_
                            : last_sensor_frame_ > reach                    ? last_sensor_frame_ - reach
                                                                            : 0;
    for (uint32_t k = 0; k < count; ++k) still_.asked(oldest, last_sensor_frame_, retained);
    say(host_format("still: %u asked, from frames %u-%u", count, oldest, last_sensor_frame_));
    return ok;
}

// Each frame of an exposure bracket (its count the u16 at 12 of the
// bracketing command) and a flash's main-flash frame are capture frames:
// on a channel with a history they come as stills of their own.
void ZizazozHost::capture_answer(const Request& r, uint16_t status) {
    constexpr uint16_t kFlash = 0x021C, kBracket = 0x0222, kFocusBracket = 0x024C;
    if (status != 0 || !history_depth_ || r.words.size() < 2) return;
    const uint32_t channel = r.words[0] & 0xFFFF;
    if (r.id == kFlash && options_.platform == 0xE3 && channel < ZizazozPairStillCheck::kChannels) {
        pair_still_.flashed(channel);
        say(host_format("pair still: a flash on ch %u, its main-flash frame owed as a still", channel));
    } else if (r.id == kFlash) {
        still_.captured(ZizazozStillCheck::Capture::kFlash, last_sensor_frame_);
        say(host_format("still: a flash on ch %u after frame %u, its main-flash frame owed as a still", channel,
                        last_sensor_frame_));
    } else if (r.id == kBracket || r.id == kFocusBracket) {
        const uint32_t count = r.words[1] & 0xFFFF;
        still_.captured(ZizazozStillCheck::Capture::kBracket, last_sensor_frame_, count);
        say(host_format("still: a bracket of %u on ch %u after frame %u, each frame owed as a still", count, channel,
                        last_sensor_frame_));
    }
}

void ZizazozHost::delivery(uint32_t pin, const std::vector<ZizazozBufferHost::Lent>& group, const uint8_t* metadata,
                           uint32_t bytes) {
    still_frame_ = -1;
    recycled_delivery(group);
    // Every board's pictures are named by their group's host metadata.
    for (const ZizazozBufferHost::Lent& l : group) {
        const uint32_t kind = l.pool % ZizazozStillCheck::kPoolIdsPerChannel;
        if ((kind == 0 || kind == 8 || kind == 28) && l.bytes >= 16) {
            board_.soc().dram().read(l.at + 12, &last_meta_frame_, sizeof last_meta_frame_);
            break;
        }
    }
    if (reprocessed(group)) return;
    if (tof_delivery(pin, group, metadata, bytes)) return;
    depth_delivery(group);
    rear_depth_delivery(group);
    if (pair_still_delivery(pin, group, metadata, bytes)) return;
    std::vector<ZizazozStillCheck::Buffer> read;
    for (const ZizazozBufferHost::Lent& l : group) read.push_back({l.pool, l.blocks, {}});
    if (!ZizazozStillCheck::is_still(read)) return;  // a preview's group: read as its buffers come back
    read.clear();
    for (const ZizazozBufferHost::Lent& l : group) {
        ZizazozStillCheck::Buffer b{l.pool, l.blocks, {}};
        for (uint32_t k = 0; k < l.blocks && k < fwire::kBufMaxBlocks; ++k) {
            b.planes.emplace_back(l.block_bytes[k]);
            board_.soc().dram().read(l.block[k], b.planes.back().data(), b.planes.back().size());
        }
        read.push_back(std::move(b));
    }
    uint32_t frame = 0;
    std::vector<std::string> lines;
    const uint32_t channel = read[0].pool / ZizazozStillCheck::kPoolIdsPerChannel;
    const bool ok = still_.delivery(channel, pin, read, metadata, bytes, frames_, &frame, &lines);
    for (const std::string& line : lines) say(line);
    all_ok_ = all_ok_ && ok;
    still_frame_ = frame;
}

// A still of the session needs both its cameras streaming: with one, the
// history cannot make the group and refuses (status 1), and no still comes.
bool ZizazozHost::pair_still_answer(uint32_t length, uint16_t status, uint32_t stills) {
    const bool pair = (streaming_ & 3u) == 3u;
    const uint16_t expected = pair ? 0 : 1;
    const bool ok = length == kRoom && status == expected;
    say(host_format("pair still: answer of 0x12a, %u bytes, status %u, with %s streaming%s", length, status,
                    pair ? "both channels" : "one channel", ok ? (pair ? "" : ": refused as expected") : ": WRONG"));
    if (ok && pair) {
        pair_still_.asked(stills);
        say(stills == 1 ? "pair still: one still asked of each channel of the session"
                        : "pair still: both readouts asked of each channel of the session (two stills a channel)");
    }
    return ok;
}

// The pair's stills are read whole here (Y63B only: other boards' channels
// 0 and 1 take the single-camera still's check).
bool ZizazozHost::pair_still_delivery(uint32_t pin, const std::vector<ZizazozBufferHost::Lent>& group,
                                      const uint8_t* metadata, uint32_t bytes) {
    std::vector<uint32_t> pools;
    for (const ZizazozBufferHost::Lent& l : group) pools.push_back(l.pool);
    if (options_.platform != 0xE3 || !ZizazozPairStillCheck::ours(pools)) return false;
    std::vector<ZizazozPairStillCheck::Buffer> read;
    for (const ZizazozBufferHost::Lent& l : group) {
        ZizazozPairStillCheck::Buffer b{l.pool, l.blocks, {}};
        for (uint32_t k = 0; k < l.blocks && k < fwire::kBufMaxBlocks; ++k) {
            b.planes.emplace_back(l.block_bytes[k]);
            board_.soc().dram().read(l.block[k], b.planes.back().data(), b.planes.back().size());
        }
        read.push_back(std::move(b));
    }
    std::vector<std::string> lines;
    const bool ok = pair_still_.delivery(pin, read, metadata, bytes, &lines);
    for (const std::string& line : lines) say(line);
    all_ok_ = all_ok_ && ok;
    return true;
}

// A reprocessed frame comes home with the two buffers its command handed:
// its record is read first (it names the frame the picture beside it is
// dumped under), then its raw frame is dumped for the picture's oracle.
bool ZizazozHost::reprocessed(const std::vector<ZizazozBufferHost::Lent>& group) {
    const auto handed = [&group](bool meta) {
        for (const ZizazozBufferHost::Lent& l : group)
            if (l.handed && l.reprocess && l.host_meta == meta) return &l;
        return static_cast<const ZizazozBufferHost::Lent*>(nullptr);
    };
    const ZizazozBufferHost::Lent* meta = handed(true);
    if (!meta) return false;
    std::vector<uint8_t> b(meta->bytes);
    board_.soc().dram().read(meta->at, b.data(), b.size());
    std::string line;
    const bool ok = ZizazozFrameCheck::reprocessed(b.data(), b.size(), reprocess_recording_, &line);
    say(line + (ok ? "" : ": WRONG"));
    all_ok_ = all_ok_ && ok;
    if (b.size() >= 16) std::memcpy(&last_meta_frame_, b.data() + 12, 4);
    const ZizazozBufferHost::Lent* raw = handed(false);
    if (raw && !options_.dump_frames_dir.empty()) {
        std::vector<uint8_t> r(raw->bytes);
        board_.soc().dram().read(raw->at, r.data(), r.size());
        dump(last_meta_frame_, "raw", r);
    }
    return true;
}

// The time-of-flight channel's frames: each group read whole and checked.
bool ZizazozHost::tof_delivery(uint32_t pin, const std::vector<ZizazozBufferHost::Lent>& group, const uint8_t* metadata,
                               uint32_t bytes) {
    std::vector<uint32_t> pools;
    for (const ZizazozBufferHost::Lent& l : group) pools.push_back(l.pool);
    // Another channel's pictures are not read here (a full-size one is 20 MB).
    if (!ZizazozTofFrameCheck::ours(pools)) return false;
    std::vector<std::vector<uint8_t>> data;
    for (const ZizazozBufferHost::Lent& l : group) {
        data.emplace_back(l.bytes);
        board_.soc().dram().read(l.at, data.back().data(), data.back().size());
    }
    bool ok = true;
    std::string line;
    if (!tof_.delivery(pin, pools, data, metadata, bytes, &ok, &line)) return false;
    say(line + (ok ? "" : ": WRONG"));
    all_ok_ = all_ok_ && ok;
    return true;
}

}  // namespace sim
