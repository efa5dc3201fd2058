// The encoder's host commands under the fuzzing engine: "ORVO" on the flow
// rig's test rings, client 12 on the logging codec controller, takes a
// script of host commands on "IO", one input a process (the flow rig's
// heap, rings and controller are statics). An entry of the script is
//   id (u8), client (u8: below 0x80 client 12, else the low bits as they
//   stand), flags (u8: bit 0 H.264, bit 1 the hardware runs one frame
//   after it), length (u16 LE: 0 the id's own length, else at most a
//   message slot), patches (u8), then that many (offset u32, value u32)
//   written over the command the rig builds for the id.
// Every command is acknowledged, refused when its id names no command or it
// is shorter than its layout and taken otherwise; no command is notified
// twice; nothing stops; afterwards a fresh client still configures,
// initialises and encodes a frame answered OK.
#include <set>
#include <string>

#include "flow_rig.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace enctest;

constexpr uint32_t kFreshClient = 13;
constexpr size_t kMostEntries = 24;

struct Entry {
    uint16_t id;
    uint32_t client, codec, length;
    bool runFrame;
    const uint8_t* patches;
    uint32_t patchCount;
};

// The power-down ends the environment, which no script may bring back.
uint16_t playable(uint8_t id) { return id == CORVO_CMD_POWERDOWN ? uint16_t{CORVO_CMD_NULL} : uint16_t{id}; }

// Each command's layout length, the target's own reading of the wire; 0
// for an id that names no command.
uint32_t layoutBytes(uint16_t id) {
    switch (id) {
        case CORVO_CMD_CONFIG: return 42;
        case CORVO_CMD_START:
        case CORVO_CMD_RESET:
        case CORVO_CMD_STOP:
        case CORVO_CMD_POWERDOWN: return 24;
        case CORVO_CMD_AVC_INIT: return 15096;
        case CORVO_CMD_HEVC_INIT: return 128372;
        case CORVO_CMD_AVC_ENCODE: return 5512;
        case CORVO_CMD_HEVC_ENCODE: return 24728;
        case CORVO_CMD_ORVO_FLUSH: return 25;
        case CORVO_CMD_COMPLETE: return 32;
        default: return 0;
    }
}

uint32_t standardLength(uint16_t id, uint32_t codec) {
    const bool avc = codec == kOrvoCodecAvc;
    switch (id) {
        case CORVO_CMD_AVC_ENCODE:
        case CORVO_CMD_HEVC_ENCODE: return avc ? orvo_cmd::kAvcEncodeBytes : orvo_cmd::kEncodeBytes;
        default: {
            const uint32_t need = layoutBytes(id);
            return need ? need : 32;
        }
    }
}

// Posts the command at the rig's slot; false when it was never acknowledged.
bool post(Flow& f, uint32_t length) {
    const uint64_t before = f.next;
    f.post(length);
    return (ioField(static_cast<uint32_t>(before), kLayout.address) & kOwnerBit) != 0;
}

void play(Flow& f, const Entry& e) {
    uint8_t* m = f.command(e.id, e.client, e.codec, e.length);
    if (e.id == CORVO_CMD_HEVC_ENCODE || e.id == CORVO_CMD_AVC_ENCODE) {
        const bool avc = e.codec == kOrvoCodecAvc;
        orvoPut32(m, avc ? orvo_cmd::kAvcCodedHdr : orvo_cmd::kHevcCodedHdr, static_cast<uint32_t>(kCodedHeaders));
        if (!avc && e.length >= orvo_cmd::kEncodeBytes) hevcSliceBuffers(m);
    }
    for (uint32_t k = 0; k < e.patchCount; ++k) {
        const uint8_t* p = e.patches + 8 * k;
        const uint32_t at = orvoGet32(p, 0) % e.length;
        const uint32_t value = orvoGet32(p + 4, 0);
        for (uint32_t b = 0; b < 4 && at + b < e.length; ++b) m[at + b] = static_cast<uint8_t>(value >> (8 * b));
    }
    if (!post(f, e.length)) ziv_fuzz::fail("command " + std::to_string(e.id) + " never acknowledged");
    const uint16_t ack = orvoGet16(m, orvo_cmd::kCmdStatus);
    const uint16_t id = orvoGet16(m, orvo_cmd::kCmdId);
    const uint32_t need = layoutBytes(id);
    const bool bad = e.length >= orvo_cmd::kCmdStatus + 2 && (need == 0 || e.length < need);
    if (bad && ack != kOrvoCmdStatusRefused)
        ziv_fuzz::fail("command " + std::to_string(id) + " of " + std::to_string(e.length) + " bytes not refused");
    if (!bad && need && ack != 0)
        ziv_fuzz::fail("command " + std::to_string(id) + " of " + std::to_string(e.length) + " bytes refused");
    if (e.runFrame) f.runFrame();
}

// Every command is notified at most once (slice notes are the frame's own).
void checkNotes(const std::vector<Note>& notes) {
    std::set<uint32_t> planes;
    for (const Note& n : notes) {
        if (n.id == CORVO_CMD_SLICE_DONE || n.id == CORVO_CMD_CH_FRAMEDONE_TIMEOUT) continue;
        if (!planes.insert(n.plane).second)
            ziv_fuzz::fail("command of plane " + std::to_string(n.plane) + " notified twice");
    }
}

// A fresh client on the logging controller codes a frame after the script.
void goodFrame(Flow& f) {
    f.orvo->NextClientFake();
    f.config(kFreshClient);
    f.init(kFreshClient);
    const uint32_t plane = f.plane;
    f.encode(kFreshClient, 0, kOrvoFrameP);
    for (int i = 0; i < 12; ++i) {
        for (const Note& n : f.notes())
            if (n.id == CORVO_CMD_ENCODE_DONE && n.client == kFreshClient && n.plane == plane) {
                if (n.status != NOTIFY_STATUS_OK) ziv_fuzz::fail("the frame after the script failed");
                return;
            }
        f.runFrame();
    }
    ziv_fuzz::fail("the frame after the script was never answered");
}

std::vector<Entry> parse(const uint8_t* data, size_t size) {
    std::vector<Entry> out;
    size_t at = 0;
    while (at + 6 <= size && out.size() < kMostEntries) {
        Entry e{};
        e.id = playable(data[at]);
        const uint8_t client = data[at + 1];
        e.client = client < 0x80 ? kFakeClient : client & 0x7F;
        if (e.client == kFreshClient) e.client = kFakeClient;
        e.codec = data[at + 2] & 1 ? kOrvoCodecAvc : kOrvoCodecHevc;
        e.runFrame = data[at + 2] & 2;
        const uint32_t length = orvoGet16(data + at + 3, 0);
        e.length = length == 0 ? standardLength(e.id, e.codec) : std::min(length, kMessageBytes);
        e.patchCount = std::min<uint32_t>(data[at + 5], static_cast<uint32_t>((size - at - 6) / 8));
        e.patches = data + at + 6;
        at += 6 + 8 * size_t{e.patchCount};
        out.push_back(e);
    }
    return out;
}

void runOne(const uint8_t* data, size_t size) {
    const std::vector<Entry> script = parse(data, size);
    FlowRig rig;
    bool ended = false;
    rig.run([&](Flow& f) {
        f.fakeClient();
        for (const Entry& e : script) play(f, e);
        goodFrame(f);
        checkNotes(f.notes());
        ended = true;
    });
    if (rig.r.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + rig.r.f.h.halt_message());
    if (!ended) ziv_fuzz::fail("the script did not end");
}

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    const uint8_t* data;
    size_t size;
    while (inputs.next(data, size)) ziv_fuzz::run_in_own_process([data, size] { runOne(data, size); });
}
