// The host model's pictures: per encode of a client that codes real
// frames (init ... source=pattern or source=file), a 4:2:0 frame (a seeded
// moving test pattern, or the next frame of --frames FILE) copied into
// DRAM as the semi-planar source the encoder reads, the output buffer of
// the encode's index and 256 slice-header buffers; after its ENCODE_DONE
// the slice records of the coded-data header, each slice's header and
// data (less its gap bytes) appended to the client's stream. At the end
// DIR/hevc-client<c>.hevc (parameter sets first) and source-client<c>.yuv
// (planar, in display order) are written for a decoder to compare.
#include <algorithm>
#include <cstdio>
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
constexpr uint32_t kPic = 20864;  // the encode command's picture parameters
constexpr uint32_t kSrcLuma = kPic + 2056, kSrcLumaStride = kPic + 2060, kSrcChroma = kPic + 2064,
                   kSrcChromaStride = kPic + 2068, kOutputIndex = kPic + 2248, kOutputCoded = kPic + 2252,
                   kOutputSizeGiven = kPic + 2244, kOutputSize = kPic + 2260, kSingle = kPic + 3025;
constexpr uint32_t kSliceHeaderAddr = 24 + 1376;
constexpr uint32_t kRecordGap = 524, kRecordHeaderAddr = 528, kRecordHeaderSize = 532;

bool number(const std::string& s, uint64_t* v) {
    char* end = nullptr;
    *v = std::strtoull(s.c_str(), &end, 0);
    return !s.empty() && end && *end == 0;
}
void put32(std::vector<uint8_t>& m, uint32_t at, uint64_t v) {
    for (unsigned i = 0; i < 4; ++i) m[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// One planar 4:2:0 frame of the client: from the frames file, or the
// pattern (a diagonal ramp moving two pixels a frame, a bright square
// moving down, chroma ramps), the same for every run.
std::vector<uint8_t> EncovoHost::source_frame(ClientStream& s, uint32_t frame) {
    const uint32_t W = s.width, H = s.height, frameBytes = W * H * 3 / 2;
    std::vector<uint8_t> f(frameBytes);
    if (!frames_.empty()) {
        const size_t count = frames_.size() / frameBytes;
        if (count) std::memcpy(f.data(), frames_.data() + (frame % count) * frameBytes, frameBytes);
        return f;
    }
    uint32_t seed = 0x9E3779B9u ^ s.seed;
    // With `still` the left quarter stays as it was in the first frame.
    for (uint32_t y = 0; y < H; ++y)
        for (uint32_t x = 0; x < W; ++x) {
            const uint32_t t = s.still && x < W / 4 ? 0 : frame;
            uint32_t v = (x + 2 * t) * 3 + y * 2;
            if (x / 32 % 3 == 1 && (y + 4 * t) / 48 % 2 == 0) v = 235;
            seed = seed * 1664525u + 1013904223u;
            f[y * W + x] = static_cast<uint8_t>(v + (seed >> 30));
        }
    for (uint32_t y = 0; y < H / 2; ++y)
        for (uint32_t x = 0; x < W / 2; ++x) {
            const uint32_t t = s.still && x < W / 8 ? 0 : frame;
            f[W * H + y * (W / 2) + x] = static_cast<uint8_t>(64 + x + t);
            f[W * H * 5 / 4 + y * (W / 2) + x] = static_cast<uint8_t>(192 - y + 2 * t);
        }
    return f;
}

// The bytes of a client's source in host memory: NV12 of its coded size.
uint32_t EncovoHost::source_bytes(const ClientStream& s) const {
    const uint32_t W = std::max(s.coded_width, s.width), H = std::max(s.coded_height, s.height);
    return W * H * 3 / 2;
}

// The size the client's SPS record codes (whole coding blocks or
// macroblocks), from which its planes are padded.
void EncovoHost::coded_size(ClientStream& s, const std::vector<uint8_t>& m, bool hevc) {
    auto get = [&](uint32_t at) {
        uint32_t v = 0;
        std::memcpy(&v, m.data() + kPayload + at, 4);
        return v;
    };
    constexpr uint32_t kHevcSps = 84680, kAvcSps = 12968;
    if (hevc) {
        s.coded_width = get(kHevcSps + 572);
        s.coded_height = get(kHevcSps + 576);
    } else {
        s.coded_width = (get(kAvcSps + 1076) + 1) * 16;
        s.coded_height = (get(kAvcSps + 1080) + 1) * 16;
    }
    // A record that codes less than the picture (set by hand) is the
    // script's to answer for: the planes never shrink below the picture.
    s.coded_width = std::max(s.coded_width, s.width);
    s.coded_height = std::max(s.coded_height, s.height);
}

// The encode's source frame in host memory as NV12 of the coded size, the
// picture's last column and row repeated into the padding as a driver
// pads, named in the picture parameters at `pic` (their source fields lie
// alike in both codecs').
void EncovoHost::place_source(ClientStream& s, Command& c, std::vector<uint8_t>& m, uint32_t pic) {
    const uint32_t W = s.width, H = s.height;
    const uint32_t CW = std::max(s.coded_width, W), CH = std::max(s.coded_height, H);
    const std::vector<uint8_t> f = source_frame(s, c.frame);
    std::vector<uint8_t> nv12(size_t{CW} * CH * 3 / 2);
    for (uint32_t y = 0; y < CH; ++y)
        for (uint32_t x = 0; x < CW; ++x)
            nv12[size_t{y} * CW + x] = f[size_t{std::min(y, H - 1)} * W + std::min(x, W - 1)];
    const size_t chroma = size_t{CW} * CH, cb = size_t{W} * H, cr = cb + cb / 4;
    for (uint32_t y = 0; y < CH / 2; ++y)
        for (uint32_t x = 0; x < CW / 2; ++x) {
            const size_t from = size_t{std::min(y, H / 2 - 1)} * (W / 2) + std::min(x, W / 2 - 1);
            nv12[chroma + size_t{y} * CW + 2 * x] = f[cb + from];
            nv12[chroma + size_t{y} * CW + 2 * x + 1] = f[cr + from];
        }
    const uint64_t luma = take_source(static_cast<uint32_t>(nv12.size()));
    c.source = luma;
    source_frames_[static_cast<uint32_t>(luma)] = {c.client, c.frame};
    board_.soc().dram().write(luma, nv12.data(), nv12.size());
    put32(m, pic + kSrcLuma - kPic, luma);
    put32(m, pic + kSrcLumaStride - kPic, CW);
    put32(m, pic + kSrcChroma - kPic, luma + chroma);
    put32(m, pic + kSrcChromaStride - kPic, CW);
}

// The bytes of one slice-header buffer: a header of at most 128 bytes and
// an entry point of up to 32 bits for every row of 16 lines but the first
// (wavefronts), as a driver sizes them for the picture.
uint32_t EncovoHost::header_slot(const ClientStream& s) const {
    const uint32_t rows = (std::max(s.coded_height, s.height) + 15) / 16;
    return (128 + 4 * (rows ? rows - 1 : 0) + 63) & ~63u;
}

// The encode's pictures: source, output, slice headers.
void EncovoHost::prepare_pixels(Command& c, std::vector<uint8_t>& m, const std::vector<std::string>& w) {
    ClientStream& s = streams_[c.client];
    c.session = s.session;
    const uint32_t index = s.encodes++ % 5;
    put32(m, kOutputIndex, index);
    put32(m, kOutputCoded, s.outputs[index]);
    c.output = s.outputs[index];
    m[kSingle] = 1;
    const uint32_t slot = header_slot(s);
    const uint64_t headers = take_headers(256 * slot);
    for (uint32_t k = 0; k < 256; ++k) put32(m, kSliceHeaderAddr + 4 * k, headers + k * slot);
    if (!s.on) return;
    place_source(s, c, m, kPic);
    for (const std::string& word : w) {
        if (word == "xc=2") m[kSingle] = 0;
        uint64_t v = 0;
        if (word.rfind("outputSize=", 0) == 0 && number(word.substr(11), &v)) {
            m[kOutputSizeGiven] = 1;
            put32(m, kOutputSize, v);
            c.output_size = static_cast<uint32_t>(v);
            std::vector<uint8_t> guard(64, 0xA5);  // nothing may be written past the size
            board_.soc().dram().write(c.output + v, guard.data(), guard.size());
        }
        if (word.rfind("rowsPerSlice=", 0) == 0 && number(word.substr(13), &v))
            put32(m, kHevcSlice + kSliceRowsPerSlice, v);
        if (word.rfind("contextHeight=", 0) == 0 && number(word.substr(14), &v)) put32(m, 23896, v);
    }
    c.pixels = true;
}

// After the ENCODE_DONE: the picture's slices into the client's stream.
void EncovoHost::collect_stream(const Command& c, uint32_t status) {
    ClientStream* found = stream_of(c);
    if (!found || !c.pixels) return;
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
    // Nothing past the slice table (its 256 records end at 137400).
    uint8_t past[8];
    dram.read(c.coded_hdr + kSliceRecords + uint64_t{kSliceRecordBytes} * 256, past, sizeof past);
    for (uint8_t b : past)
        if (b) {
            wrong(host_format("coded-data header of frame %u: written past its slice table", c.frame));
            break;
        }
    if (status != kOk) return;  // in no stream
    uint64_t at = c.output;
    uint32_t slices = 0, bytes = 0, gaps = 0;
    for (uint32_t k = 0; k < 256; ++k) {
        const uint64_t rec = c.coded_hdr + kSliceRecords + uint64_t{kSliceRecordBytes} * k;
        uint32_t size = 0, headerAddr = 0, headerSize = 0;
        uint8_t gap = 0;
        dram.read(rec, &size, 4);
        if (size == 0) break;
        dram.read(rec + kRecordGap, &gap, 1);
        dram.read(rec + kRecordHeaderAddr, &headerAddr, 4);
        dram.read(rec + kRecordHeaderSize, &headerSize, 4);
        if (headerSize == 0 || headerSize > header_slot(s) || gap > size) {
            wrong(
                host_format("slice %u of frame %u: header %u bytes, gap %u of %u", k, c.frame, headerSize, gap, size));
            return;
        }
        std::vector<uint8_t> h(headerSize), d(size - gap);
        dram.read(headerAddr, h.data(), h.size());
        dram.read(at, d.data(), d.size());
        append_stream(s, c.client, h);
        append_stream(s, c.client, d);
        at += size;
        bytes += size;
        gaps += gap;
        ++slices;
    }
    say(host_format("stream of frame %u: %u slices, %u bytes, %u gap bytes", c.frame, slices, bytes, gaps));
    // A frame a FLUSH or a frame drop took is in no stream.
    if (slices) s.coded.insert(c.frame);
}

// A client's session runs from its initialisation to its STOP or next
// initialisation: one stream file and one source file (the first session
// of a client DIR/hevc-client<c>.hevc or h264-client<c>.264 and
// source-client<c>.yuv, the later ones with ".<n>" after the client).
std::string EncovoHost::session_file(const ClientStream& s, uint32_t client, bool source) const {
    const std::string name = s.session > 1 ? host_format("%u.%u", client, s.session) : host_format("%u", client);
    if (source) return host_format("%s/source-client%s.yuv", options_.stream_dir.c_str(), name.c_str());
    return s.avc ? host_format("%s/h264-client%s.264", options_.stream_dir.c_str(), name.c_str())
                 : host_format("%s/hevc-client%s.hevc", options_.stream_dir.c_str(), name.c_str());
}

// The stream goes to its file as it grows (parameter sets first); the
// host keeps none of it.
void EncovoHost::append_stream(ClientStream& s, uint32_t client, const std::vector<uint8_t>& bytes) {
    if (options_.stream_dir.empty() || s.failed) return;
    if (!s.file) {
        s.file = std::fopen(session_file(s, client, false).c_str(), "wb");
        if (!s.file) {
            s.failed = true;
            wrong("cannot write " + session_file(s, client, false));
            return;
        }
        std::fwrite(s.params.data(), 1, s.params.size(), s.file);
        s.stream_bytes = s.params.size();
    }
    std::fwrite(bytes.data(), 1, bytes.size(), s.file);
    s.stream_bytes += bytes.size();
}

// The session's end: its stream file closed, its source file written from
// the frames in the stream, in display order (each made again: the host
// keeps no source frame once it is in memory the encoder read).
void EncovoHost::finish_session(uint32_t client) {
    const auto it = streams_.find(client);
    if (it != streams_.end()) finish_stream(it->second, client);
}

void EncovoHost::finish_stream(ClientStream& s, uint32_t client) {
    if (!s.on || options_.stream_dir.empty() || s.failed || s.finished) return;
    s.finished = true;
    append_stream(s, client, {});
    if (!s.file) return;
    std::fclose(s.file);
    s.file = nullptr;
    const std::string yuv = session_file(s, client, true);
    FILE* g = std::fopen(yuv.c_str(), "wb");
    if (!g) {
        wrong("cannot write " + yuv);
        return;
    }
    for (uint32_t frame : s.coded) {
        const std::vector<uint8_t> f = source_frame(s, frame);
        std::fwrite(f.data(), 1, f.size(), g);
    }
    std::fclose(g);
    say(host_format("wrote %s (%zu bytes) and %zu source frames", session_file(s, client, false).c_str(),
                    s.stream_bytes, s.coded.size()));
}

// The session an encode was built in: the client's current one, or an
// earlier one whose frames are still in flight.
EncovoHost::ClientStream* EncovoHost::stream_of(const Command& c) {
    const auto it = streams_.find(c.client);
    if (it != streams_.end() && it->second.session == c.session) return &it->second;
    const auto old = closing_.find(uint64_t{c.client} << 32 | c.session);
    return old == closing_.end() ? nullptr : &old->second;
}

// An earlier session ends with its last frame's answer.
void EncovoHost::close_session_after(const Command& c) {
    const uint64_t key = uint64_t{c.client} << 32 | c.session;
    const auto it = closing_.find(key);
    if (it == closing_.end() || encodes_in_session(c.client, c.session)) return;
    finish_stream(it->second, c.client);
    closing_.erase(it);
}

uint32_t EncovoHost::encodes_in_session(uint32_t client, uint32_t session) const {
    auto mine = [&](const Command& c) { return c.pixels && c.client == client && c.session == session; };
    return static_cast<uint32_t>(std::count_if(posted_.begin(), posted_.end(), mine) +
                                 std::count_if(waiting_.begin(), waiting_.end(), mine));
}

// A new session of the client: what the last one kept goes.
void EncovoHost::begin_session(uint32_t client, bool avc) {
    ClientStream& s = streams_[client];
    // Frames of the session before still in flight finish it later.
    if (s.on && encodes_in_session(client, s.session)) closing_[uint64_t{client} << 32 | s.session] = s;
    else finish_session(client);
    s = ClientStream{};
    s.session = ++sessions_[client];
    s.avc = avc;
}

void EncovoHost::write_streams() {
    for (auto& [key, s] : closing_) finish_stream(s, static_cast<uint32_t>(key >> 32));
    for (const auto& [client, s] : streams_) finish_session(client);
}

}  // namespace sim

namespace sim {

// The parameter records a driver gives a client coding real frames, as the
// encoder's PCM coding takes them (the script's fields may change them):
// the firmware writes the headers; Main profile, 8-bit 4:2:0, CTB 32 with
// 8x8 CUs, PCM for 32x32 CUs of 8-bit samples without loop filtering, POC
// LSBs of 8 bits, one short-term set of the picture before; rate control
// with a fixed P reference set. The SPS codes whole CTBs, its conformance
// window (in chroma samples) cropping them to the picture, and its level
// is the least whose picture size holds the coded one.
void EncovoHost::pcm_defaults(std::vector<uint8_t>& m, uint32_t W, uint32_t H) {
    constexpr uint32_t kP = 24;  // the payload
    constexpr uint32_t kVps = 12968, kPtlVps = 12992, kSps = 84680, kPps = 92580, kRps = 102208;
    const uint32_t CW = (W + 31) & ~31u, CH = (H + 31) & ~31u;
    const uint64_t samples = uint64_t{CW} * CH;
    const uint32_t level = samples <= 552960    ? 90
                           : samples <= 983040  ? 93
                           : samples <= 2228224 ? 120
                           : samples <= 8912896 ? 153
                                                : 180;
    const struct {
        uint32_t at, bytes;
        uint64_t v;
    } fields[] = {
        {0, 4, W},
        {4, 4, H},
        {11200, 4, 8},
        {11344, 4, 16},
        {11332, 4, 1},
        {11404, 4, 1},
        {11376, 4, 4000000},
        {11400, 4, 30},
        {11212, 4, 1},
        {11415, 1, 1},
        {11380, 4, 8},
        {kVps + 8, 1, 1},
        {kVps + 9, 1, 1},
        {kVps + 20, 1, 1},
        {kVps + 572, 4, 2},
        {kPtlVps + 8, 4, 1},
        {kPtlVps + 13, 1, 1},
        {kPtlVps + 60, 4, level},
        {kPtlVps + 44, 1, 1},
        {kSps + 12, 1, 1},
        {kSps + 16 + 8, 4, 1},
        {kSps + 16 + 13, 1, 1},
        {kSps + 16 + 60, 4, level},
        {kSps + 16 + 44, 1, 1},
        {kSps + 564, 4, 1},
        {kSps + 572, 4, CW},
        {kSps + 576, 4, CH},
        {kSps + 580, 4, CW / 32},
        {kSps + 584, 4, CH / 32},
        {kSps + 588, 1, CW != W || CH != H},
        {kSps + 596, 4, (CW - W) / 2},
        {kSps + 604, 4, (CH - H) / 2},
        {kSps + 616, 4, 4},
        {kSps + 624, 4, 2},
        {kSps + 712, 4, 2},
        {kSps + 720, 4, 2},
        {kSps + 7050, 1, 1},
        {kSps + 7052, 4, 7},
        {kSps + 7056, 4, 7},
        {kSps + 7060, 4, 2},
        {kSps + 7064, 4, 0},
        {kSps + 7068, 1, 1},
        {kSps + 7377, 1, 1},
        {kPps + 8592, 1, 1},
        {kRps, 4, 1},
        {kRps + 4 + 48, 4, 1},
        {kRps + 4 + 120, 1, 1},
    };
    for (const auto& f : fields)
        for (uint32_t i = 0; i < f.bytes; ++i) m[kP + f.at + i] = static_cast<uint8_t>(f.v >> (8 * i));
}

}  // namespace sim
