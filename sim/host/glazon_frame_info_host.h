// The host's side of the frame-information trace upload on the host link:
// "D113" start (16 bytes: three header words and a zero word), "D114"
// chunks (4108 bytes: 4100 bytes of 41-byte records, the byte count at
// 4100 and the record count at 4104, at most 99; the bytes past the count
// are not read) and "D115" finish (64 bytes: the file name, NUL-terminated
// with zeros after it). Each is answered with four bytes whose first says
// done; the one step the test refuses answers 0 and ends the upload. Chunks outside an upload, counts
// that disagree or exceed 99 and a file name other than
// "/var/mobile/glb_frame_info" are kept in problems().
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/glazon_link_peer.h"

namespace sim {

class GlazonFrameInfoHost {
public:
    static constexpr size_t kEntryBytes = 41;
    struct Upload {
        uint32_t header[3];
        std::vector<uint32_t> chunk_counts;
        std::vector<uint8_t> records;  // every record in order
        bool finished = false;
    };

    explicit GlazonFrameInfoHost(GlazonLinkPeer& peer);
    // The `nth` call (0: the first) of the selector ("D113", "D114" or "D115") answered 0.
    void refuse(const std::string& selector, size_t nth) { refuse_ = selector, refuse_at_ = nth; }

    const std::vector<Upload>& uploads() const { return uploads_; }
    const std::vector<std::string>& problems() const { return problems_; }

private:
    GlazonLinkPeer::Answer answer(const std::string& selector);
    bool sized(const char* name, const GlazonLinkPeer::Bytes& in, size_t want, uint32_t out);

    std::vector<Upload> uploads_;
    std::vector<std::string> problems_;
    bool open_ = false;
    std::string refuse_;
    size_t refuse_at_ = 0, calls_[3] = {};
};

}  // namespace sim
