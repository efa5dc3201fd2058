/*
 * Answers the three calls of a trace upload and keeps what arrived for a test to read. D113
 * appends an Upload and sets open_, D114 adds records to the newest one, and D115 marks it
 * finished and clears open_. The handlers check sizes first, then take their reply from answer(),
 * which can refuse a step. They capture this, so the object must stay in place while the peer can
 * call them.
 */
#include "sim/host/glazon_frame_info_host.h"

#include <cstring>

#include "sim/host/glazon_bytes.h"

namespace sim {

namespace {

using Bytes = GlazonLinkPeer::Bytes;
// 99 records fill 99 * 41 = 4059 bytes, so a chunk that passes the count check is copied from
// within the 4100 data bytes.
constexpr size_t kChunkBytes = 4108, kDataBytes = 4100, kMaxRecords = 99;

}  // namespace

GlazonFrameInfoHost::GlazonFrameInfoHost(GlazonLinkPeer& peer) {
    peer.handle(glazon_selector("D113"), [this](const Bytes& in, uint32_t out) {
        if (!sized("D113", in, 16, out)) return GlazonLinkPeer::Answer{};
        if (open_) problems_.push_back("D113: a start while an upload is open");
        if (glazon_u32(in, 12) != 0) problems_.push_back("D113: word 3 not 0");
        Upload u;
        for (size_t i = 0; i < 3; ++i) u.header[i] = glazon_u32(in, 4 * i);
        uploads_.push_back(u);
        // Set before answer(), so that a refused start leaves the upload closed; its entry stays
        // in uploads_, unfinished.
        open_ = true;
        return answer("D113");
    });
    peer.handle(glazon_selector("D114"), [this](const Bytes& in, uint32_t out) {
        if (!sized("D114", in, kChunkBytes, out)) return GlazonLinkPeer::Answer{};
        const uint32_t bytes = glazon_u32(in, kDataBytes), count = glazon_u32(in, kDataBytes + 4);
        // Read before answer(), which clears open_ on a refusal; otherwise a refused chunk would
        // also be reported as outside an upload.
        const bool was_open = open_;
        GlazonLinkPeer::Answer a = answer("D114");
        if (!was_open) {
            problems_.push_back("D114: a chunk outside an upload");
        } else if (count > kMaxRecords || bytes != count * kEntryBytes) {
            problems_.push_back("D114: " + std::to_string(count) + " records in " + std::to_string(bytes) + " bytes");
        } else if (a.output[0]) {
            Upload& u = uploads_.back();
            u.chunk_counts.push_back(count);
            u.records.insert(u.records.end(), in.begin(), in.begin() + bytes);
        }
        return a;
    });
    peer.handle(glazon_selector("D115"), [this](const Bytes& in, uint32_t out) {
        if (!sized("D115", in, 64, out)) return GlazonLinkPeer::Answer{};
        const char* text = reinterpret_cast<const char*>(in.data());
        const std::string name(text, strnlen(text, 64));
        if (name != "/var/mobile/glb_frame_info") problems_.push_back("D115: file \"" + name + "\"");
        for (size_t i = name.size(); i < 64; ++i)
            if (in[i]) problems_.push_back("D115: byte " + std::to_string(i) + " past the name not zero");
        if (!open_) problems_.push_back("D115: a finish outside an upload");
        GlazonLinkPeer::Answer a = answer("D115");
        if (open_ && a.output[0]) uploads_.back().finished = true;
        open_ = false;
        return a;
    });
}

bool GlazonFrameInfoHost::sized(const char* name, const Bytes& in, size_t want, uint32_t out) {
    return glazon_sizes(problems_, name, in, want, out, 4);
}

// A refused step ends the upload on the host's side.
GlazonLinkPeer::Answer GlazonFrameInfoHost::answer(const std::string& selector) {
    size_t& n = calls_[selector == "D113" ? 0 : selector == "D114" ? 1 : 2];
    // The counter moves only while the selector matches refuse_: with refuse("D114", 1) the first
    // chunk compares 0 and passes, the second compares 1 and is refused.
    const bool refused = selector == refuse_ && n++ == refuse_at_;
    if (refused) open_ = false;
    GlazonLinkPeer::Answer a;
    a.output = {uint8_t(refused ? 0 : 1), 0, 0, 0};
    return a;
}

}  // namespace sim
