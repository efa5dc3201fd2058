// After its calls the host shows what the display traced and reported:
// the ktr ring (its class filter keeps the display pipeline's class,
// 0x3180, and the lost-events class) read whole from DRAM, each swap's
// programming summed up from its events, and an I/O-reporting update, so
// the display's statistics channels are printed with the others.
//
// The layouts the host reads (the ring records: u64 time, u32 code, u32
// thread, four u32 arguments):
// - 0x31800120 a swap begun (swap id);
// - 0x318001D5 / 0x318001D6 a block's programming begins / ends
//   (5, the block's trace id, the swap id);
// - 0x31800314 the swap programmed (swap id, target time, packed word).
#include <algorithm>
#include <map>

#include "sim/host/glazon_peer.h"

namespace sim {

namespace {

constexpr uint32_t kDisplayClass = 0x3180, kLostClass = 0x31FF;
constexpr uint32_t kBegun = 0x31800120, kBlockBegin = 0x318001D5, kBlockEnd = 0x318001D6, kProgrammed = 0x31800314;
constexpr uint32_t kBracketKind = 5;
constexpr uint64_t kUpdateRequest = 0x0040000000000000ull;  // I/O reporting, type 4
constexpr size_t kSwapsShown = 12;

struct SwapTrace {
    bool begun = false, programmed = false;
    unsigned begins = 0, ends = 0;
    bool nested = false;  // a begin while another block's was open
    uint32_t open = ~0u;  // the block whose programming is open
};

}  // namespace

void GlazonPeer::filter_traces() {
    ktr_.set_filter_all(false);
    ktr_.set_filter(kDisplayClass, true);
    ktr_.set_filter(kLostClass, true);
}

void GlazonPeer::show_traces() {
    std::vector<KtrRecord> records;
    std::string error;
    std::vector<uint8_t> ring(size_t(ktr_.capacity()) * kKtrRecordBytes);
    if (ring.empty() || !link_.read_memory(ktr_.ring(), ring.data(), ring.size()) ||
        !decode_ktr_ring(ring.data(), ring.size(), &records, &error))
        return check("ktr: the display's trace ring read whole", false, error.empty() ? "not in memory" : error);
    std::stable_sort(records.begin(), records.end(),
                     [](const KtrRecord& a, const KtrRecord& b) { return a.timestamp < b.timestamp; });
    std::map<uint32_t, SwapTrace> swaps;
    size_t others = 0;
    for (const KtrRecord& r : records) {
        if (r.code >> 16 != kDisplayClass) ++others;
        if (r.code == kBegun) swaps[r.arguments[0]].begun = true;
        if (r.code == kProgrammed) swaps[r.arguments[0]].programmed = true;
        if ((r.code == kBlockBegin || r.code == kBlockEnd) && r.arguments[0] == kBracketKind) {
            SwapTrace& s = swaps[r.arguments[2]];
            if (r.code == kBlockBegin) {
                s.nested |= s.open != ~0u;
                s.open = r.arguments[1];
                ++s.begins;
            } else {
                s.nested |= s.open != r.arguments[1];
                s.open = ~0u;
                ++s.ends;
            }
        }
    }
    link_.say(
        host_format("glazon: ktr: %zu records in the ring, %zu outside the display's class", records.size(), others));
    size_t shown = 0, programmed = 0;
    std::string wrong;
    for (const auto& [id, s] : swaps) {
        if (!s.programmed) continue;
        ++programmed;
        if (shown++ < kSwapsShown)
            link_.say(host_format("glazon: ktr: swap %u %s, programmed: %u blocks traced begin 0x%08x and end 0x%08x",
                                  id, s.begun ? "begun" : "(begun before the ring)", s.begins, kBlockBegin, kBlockEnd));
        // A full ring has overwritten its oldest records: a swap whose begin
        // is gone may have lost some of its blocks' events too.
        if (!s.begun) continue;
        if (wrong.empty() && (!s.begins || s.begins != s.ends || s.nested))
            wrong = host_format("swap %u: %u begins, %u ends%s", id, s.begins, s.ends,
                                s.nested ? ", one inside another" : "");
    }
    check("ktr: the ring holds only the display's class", others == 0, host_format("%zu others", others));
    check("ktr: each programmed swap's blocks begin and end with its id, one after another",
          programmed > 0 && wrong.empty(), programmed ? wrong : "no swap programmed");
}

void GlazonPeer::request_statistics() { link_.send(IoReportPeer::kEndpoint, kUpdateRequest); }

}  // namespace sim
