// "@gp CH SESSION FILE": the host pushes a raw frame of its own through
// the back end (CH_GENERAL_PROCESS, 0x12D). The frame is FILE's bytes,
// laid in the shared region as the request's one-plane input (format 1);
// the parameter buffer holds the input list the controller checks and
// the description the frame history reads: a raw-format section (sensor
// 0x590, first pixel 1, black 64, 10 bits, white 1023, range stretched)
// and a processing-control section (exposure derived from the digital
// gain, gain 512; setting id 0x55). Two outputs (types 0 and 1), each
// plane in the region. The answer is the request as sent with flags 0;
// every buffer it hands over must come back (by the session's stop at
// the latest).
//
// Layout, words from byte 8: channel, session (u16 at 12), 16 parameter
// bytes from 16, the value at 32 (u16 width and height), the format (u16
// at 36), the input's planes {address, size, offset} at 48 and 68 with its
// u64 identifier at 60; the parameter buffer {address, size, identifier}
// at 160, the output metadata at 176; the output count (u16 at 192) with
// the flags the firmware answers at 194; 72-byte outputs from 196 (u16
// type at +20, planes at +32 and +52, identifier at +44).
#include <algorithm>
#include <fstream>
#include <iterator>

#include "sim/host/host_link.h"
#include "sim/host/zizazoz_host.h"

namespace sim {

namespace {

constexpr uint16_t kGeneralProcess = 0x012D;
constexpr uint64_t kArea = 0x17400000ull;  // offsets into the region
constexpr uint32_t kParamBytes = 0x400, kPlane = 0x1000, kMaxInput = 0x400000, kPoolId = 32;
constexpr uint32_t kDescription = 0x40, kOptions = 0x20, kList = 0x80, kRaw = 0xC0, kControl = 0x100;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint16_t kDone = 0;

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> parameters() {
    std::vector<uint8_t> b(kParamBytes, 0);
    put32(b, 8, kRaw);
    put32(b, 12, kControl);
    put32(b, 16, kDescription);
    put32(b, 28, kOptions);
    put32(b, 32, kList);
    b[kDescription] = 1;  // one input of 48 bytes, format 0x80
    b[kDescription + 20] = 48;
    b[kDescription + 22] = 0x80;
    put32(b, kList, 2);  // two outputs of types 0 and 1
    b[kList + 16] = 1;
    put32(b, kRaw, 0x590);
    put16(b, kRaw + 20, 1);
    put16(b, kRaw + 22, 64);
    put16(b, kRaw + 24, 10);
    put16(b, kRaw + 26, 1023);
    b[kRaw + 32] = 1;
    b[kControl] = 0;  // exposure derived, white balance cached or default
    put32(b, kControl + 4, 0x55);
    put16(b, kControl + 8, 512);
    return b;
}

}  // namespace

bool ZizazozHost::parse_general_process(std::istringstream& head, int n, std::vector<Request>* out,
                                        std::string* error) {
    long ch = -1, session = -1;
    std::string path, rest;
    head >> ch >> session >> path;
    if (ch < 0 || ch > 5 || session < 0 || session > 0xFFFF || path.empty() || (head >> rest)) {
        *error = host_format("line %d: \"@gp\" takes a channel (0-5), a session and a raw frame file", n);
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> raw((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.good() && !f.eof()) raw.clear();
    if (raw.empty() || raw.size() > kMaxInput) {
        *error = host_format("line %d: \"@gp\": %s is not a raw frame of 1 to %u bytes", n, path.c_str(), kMaxInput);
        return false;
    }
    const uint32_t at = static_cast<uint32_t>(kSharedBase + kArea);
    const uint32_t meta = at + kParamBytes, outputs = meta + kPlane, input = outputs + 4 * kPlane;
    const uint32_t input_bytes = static_cast<uint32_t>((raw.size() + kPlane - 1) / kPlane * kPlane);
    std::vector<uint32_t> w(47 + 18 * 2, 0);
    w[0] = static_cast<uint32_t>(ch);
    w[1] = static_cast<uint32_t>(session);
    w[6] = kWidth | kHeight << 16;
    w[7] = 1;  // format 1: one plane
    w[10] = input, w[11] = input_bytes, w[13] = 0xA0;
    w[38] = at, w[39] = kParamBytes, w[40] = 0xA1;
    w[42] = meta, w[43] = kPlane, w[44] = 0xA2;
    w[46] = 2u | 0xFFFFu << 16;  // flags the firmware must answer
    Request r{kGeneralProcess,
              {},
              host_format("GENERAL_PROCESS of session %ld on channel %ld: %s", session, ch, path.c_str()),
              nullptr};
    auto hand = [&r](uint32_t address, uint32_t bytes, uint32_t tag, uint32_t second) {
        ZizazozBufferHost::Lent l{address, bytes, kPoolId, tag, false};
        l.blocks = second ? 2 : 1;
        l.block[0] = address, l.block_bytes[0] = bytes;
        if (second) l.block[1] = second, l.block_bytes[1] = bytes;
        r.hands.push_back(l);
    };
    hand(at, kParamBytes, 0xA1, 0);
    hand(meta, kPlane, 0xA2, 0);
    r.hands.back().host_meta = true;
    hand(input, input_bytes, 0xA0, 0);
    for (uint32_t k = 0; k < 2; ++k) {
        const size_t e = 47 + 18 * k;
        const uint32_t plane = outputs + 2 * k * kPlane;
        w[e] = 0xB0 + k;
        w[e + 5] = k;  // type 0 two planes, type 1 one
        w[e + 8] = plane, w[e + 9] = kPlane;
        w[e + 11] = 0xB8 + k;
        w[e + 13] = plane + kPlane, w[e + 14] = kPlane;
        hand(plane, kPlane, w[e + 11], k == 0 ? plane + kPlane : 0);
    }
    std::vector<uint32_t> want = w;
    want[46] = 2;
    r.words = std::move(w);
    r.expect = [want](uint32_t length, uint16_t status, const std::vector<uint32_t>& v) {
        // In the host's room: the request's words as answered, then what it left.
        return length == ZizazozHost::kRoom && status == kDone && v.size() >= want.size() &&
               std::equal(want.begin(), want.end(), v.begin());
    };
    r.lays.push_back({kArea, parameters()});
    r.lays.push_back({kArea + (input - at), std::move(raw)});
    for (size_t i : {10, 38, 42}) r.region_words.push_back(i);
    for (size_t e = 47; e + 18 <= r.words.size(); e += 18) {
        r.region_words.push_back(e + 8);
        r.region_words.push_back(e + 13);
    }
    out->push_back(std::move(r));
    return true;
}

}  // namespace sim
