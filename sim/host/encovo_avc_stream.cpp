// The host model's H.264 pictures: the records a driver gives a client
// coding real frames (the firmware writes the headers; High profile,
// CAVLC, 4:2:0, frame pictures, one reference), per encode its source
// copied in as the semi-planar frame the encoder reads and the output of
// its index; after its ENCODE_DONE the slice records' bytes (less each
// record's gap bytes) appended to the client's stream, the SPS and PPS
// from its header buffer first (DIR/h264-client<c>.264).
#include <cstdlib>
#include <cstring>

#include "sim/board/encovo_board.h"
#include "sim/board/kernel_board.h"
#include "sim/host/encovo_host.h"
#include "sim/host/encovo_wire.h"
#include "sim/host/host_driver.h"

namespace sim {

using namespace encwire;

namespace {
constexpr uint32_t kSlice = 24, kPic = 2464;
constexpr uint32_t kOutputIndex = kPic + 2248, kOutputCoded = kPic + 2252;
constexpr uint32_t kFwCreatesSliceHeader = 1400, kRecordGap = 524, kSliceMap = 1138, kContextSwitch = 5496,
                   kOutputSizeGiven = kPic + 2244, kOutputSize = kPic + 2260;
void put32(std::vector<uint8_t>& m, uint32_t at, uint64_t v) {
    for (unsigned i = 0; i < 4; ++i) m[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// The SPS codes whole macroblocks, its frame cropping (in pairs of luma
// samples) taking them back to the picture; its level is the least whose
// frame size in macroblocks holds the picture.
void EncovoHost::avc_pcm_defaults(std::vector<uint8_t>& m, uint32_t W, uint32_t H) {
    constexpr uint32_t kP = 24, kSps = 12968, kPps = 14676;
    const uint32_t Wmb = (W + 15) / 16, Hmb = (H + 15) / 16, mbs = Wmb * Hmb;
    const uint32_t level = mbs <= 1620    ? 30
                           : mbs <= 3600  ? 31
                           : mbs <= 5120  ? 32
                           : mbs <= 8192  ? 40
                           : mbs <= 22080 ? 50
                                          : 51;
    const struct {
        uint32_t at, bytes;
        uint64_t v;
    } fields[] = {
        {0, 4, W},
        {4, 4, H},
        {11200, 4, 8},
        {11344, 4, 16},
        {11404, 4, 1},
        {11376, 4, 4000000},
        {11400, 4, 30},
        {11212, 4, 1},
        {11380, 4, 8},
        {11293, 1, 1},
        {kSps + 4, 4, 100},
        {kSps + 32, 4, level},
        {kSps + 40, 4, 1},
        {kSps + 1052, 4, 0},
        {kSps + 1056, 4, 2},
        {kSps + 1068, 4, 1},
        {kSps + 1076, 4, Wmb - 1},
        {kSps + 1080, 4, Hmb - 1},
        {kSps + 1084, 4, 1},
        {kSps + 1088, 4, 1},
        {kSps + 1168, 1, Wmb * 16 != W || Hmb * 16 != H},
        {kSps + 1176, 4, (Wmb * 16 - W) / 2},
        {kSps + 1184, 4, (Hmb * 16 - H) / 2},
        {kSps + 1188, 1, 1},
        {kPps + 124, 1, 1},
        {kPps + 84, 1, 1},
    };
    for (const auto& f : fields)
        for (uint32_t i = 0; i < f.bytes; ++i) m[kP + f.at + i] = static_cast<uint8_t>(f.v >> (8 * i));
}

// Encode words: slices=N (slice_map of N slices of equal rows, the last
// taking the rest), contextHeight=N (runs of N macroblock rows),
// outputSize=N (with a guard after it that must stay untouched).
void EncovoHost::prepare_avc_pixels(Command& c, std::vector<uint8_t>& m, const std::vector<std::string>& w) {
    ClientStream& s = streams_[c.client];
    c.session = s.session;
    const uint32_t index = s.encodes++ % 5;
    put32(m, kOutputIndex, index);
    put32(m, kOutputCoded, s.outputs[index]);
    c.output = s.outputs[index];
    m[kSlice + kFwCreatesSliceHeader] = 1;
    place_source(s, c, m, kPic);
    for (const std::string& word : w) {
        char* end = nullptr;
        const size_t eq = word.find('=');
        if (eq == std::string::npos) continue;
        const uint64_t v = std::strtoull(word.c_str() + eq + 1, &end, 0);
        const std::string name = word.substr(0, eq);
        if (name == "slices" && v) {
            const uint32_t Hmb = s.coded_height / 16, per = static_cast<uint32_t>((Hmb + v - 1) / v);
            for (uint32_t r = 0; r < Hmb && r < 258; ++r) m[kSlice + kSliceMap + r] = static_cast<uint8_t>(r / per);
        } else if (name == "contextHeight") {
            put32(m, kContextSwitch, v);
        } else if (name == "outputSize") {
            m[kOutputSizeGiven] = 1;
            put32(m, kOutputSize, v);
            c.output_size = static_cast<uint32_t>(v);
            std::vector<uint8_t> guard(64, 0xA5);
            board_.soc().dram().write(c.output + v, guard.data(), guard.size());
        }
    }
    c.pixels = true;
}

void EncovoHost::collect_avc_stream(const Command& c, uint32_t status) {
    ClientStream* found = stream_of(c);
    if (!found) return;
    ClientStream& s = *found;
    Dram& dram = board_.soc().dram();
    if (c.output_size) {
        uint8_t guard[64];
        dram.read(c.output + c.output_size, guard, sizeof guard);
        bool kept = true;
        for (uint8_t b : guard) kept = kept && b == 0xA5;
        const std::string line = host_format("output of frame %u past its %u bytes: %s", c.frame, c.output_size,
                                             kept ? "untouched" : "WRITTEN");
        if (kept) say(line);
        else wrong(line);
    }
    if (status != kOk) return;  // in no stream
    uint64_t at = c.output;
    uint32_t slices = 0, bytes = 0, gaps = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        const uint64_t rec = c.coded_hdr + kSliceRecords + uint64_t{kSliceRecordBytes} * k;
        uint32_t size = 0;
        uint8_t gap = 0;
        dram.read(rec, &size, 4);
        if (size == 0) break;
        dram.read(rec + kRecordGap, &gap, 1);
        if (gap > size) {
            wrong(host_format("slice %u of frame %u: gap %u of %u", k, c.frame, gap, size));
            return;
        }
        std::vector<uint8_t> d(size - gap);
        dram.read(at, d.data(), d.size());
        append_stream(s, c.client, d);
        at += size;
        bytes += size;
        gaps += gap;
        ++slices;
    }
    say(host_format("stream of frame %u: %u slices, %u bytes, %u gap bytes", c.frame, slices, bytes, gaps));
    if (slices) s.coded.insert(c.frame);  // a frame a FLUSH or a frame drop took is in no stream
}

}  // namespace sim
