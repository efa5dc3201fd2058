// The encoder's host commands under the fuzzing engine: "ORVO" on the flow
// rig's test rings, every client on a logging codec controller that answers
// its stages' statistics itself, takes a script of host commands on "IO",
// every input in the one boot. An entry of the script is
//   id (u8), client (u8: below 0x80 client 12, else the low bits as they
//   stand), flags (u8: bit 0 H.264, bit 1 the hardware runs one frame
//   after it), length (u16 LE: 0 the id's own length, else at most a
//   message slot), patches (u8), then that many (offset u32, value u32)
//   written over the command the rig builds for the id.
// Every command is acknowledged, refused when its id names no command or it
// is shorter than its layout and taken otherwise; no command is notified
// twice; nothing stops; afterwards a fresh client still configures,
// initialises and encodes a frame answered OK.
#include <stdio.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "flow_rig.h"
#include "fuzz_liveness.h"
#include "tools/fuzz/fuzz_target.h"

namespace {

using namespace enctest;

constexpr uint32_t kFreshClient = 13;
constexpr size_t kMostEntries = 24;
constexpr uint64_t kInputBudgetUs = 4000000;
constexpr int kMostSettles = 300;  // a notification held by the host is waited for 2.5 s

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

// The hardware's events of one frame: the search, the pipe, the transcode
// (every client's fake answers its statistics itself).
void runFrame(Flow& f) {
    for (int event : {5, 3, 4}) f.hardware(event);
}

// Posts the command at the rig's slot; false when it was never acknowledged.
bool post(Flow& f, uint32_t length) {
    const uint64_t before = f.next;
    f.post(length);
    return (ioField(static_cast<uint32_t>(before), kLayout.address) & kOwnerBit) != 0;
}

// The clients the input named, as the commands went out (after their
// patches), with every codec a CONFIG or START of theirs named: an encode
// of a codec its client was never given is refused whole.
struct Named {
    std::map<uint32_t, std::set<uint32_t>> codecs{{kFakeClient, {kOrvoCodecHevc}}, {kFreshClient, {kOrvoCodecHevc}}};
    std::set<uint32_t> patchedPlanes;  // plane numbers the patches gave
    bool otherCodec(uint32_t client, uint16_t id) const {
        const auto it = codecs.find(client);
        if (it == codecs.end()) return false;
        const uint32_t own = id == CORVO_CMD_AVC_ENCODE ? kOrvoCodecAvc : kOrvoCodecHevc;
        for (uint32_t c : it->second)
            if (c != own) return true;
        return false;
    }
};

// The acknowledgement: refused for an id that names no command or one
// shorter than its layout, taken otherwise (an encode of a codec its client
// was never given aside).
void checkAck(uint16_t id, uint32_t length, uint16_t ack, bool otherCodec) {
    const uint32_t need = layoutBytes(id);
    const bool bad = need == 0 || length < need;
    if (bad && ack != kOrvoCmdStatusRefused)
        ziv_fuzz::fail("command " + std::to_string(id) + " of " + std::to_string(length) + " bytes not refused");
    if (!bad && ack != 0 && !otherCodec)
        ziv_fuzz::fail("command " + std::to_string(id) + " of " + std::to_string(length) + " bytes refused");
}

void play(Flow& f, const Entry& e, Named& named) {
    uint8_t* m = f.command(e.id, e.client, e.codec, e.length);
    const uint32_t plane = f.plane - 1;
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
    if (e.length >= orvo_cmd::kCmdId + 2 && orvoGet16(m, orvo_cmd::kCmdId) == CORVO_CMD_POWERDOWN)
        orvoPut16(m, orvo_cmd::kCmdId, playable(CORVO_CMD_POWERDOWN));  // a patch may name it too
    if (e.length >= orvo_cmd::kPlaneNumber + 4 && orvoGet32(m, orvo_cmd::kPlaneNumber) != plane)
        named.patchedPlanes.insert(orvoGet32(m, orvo_cmd::kPlaneNumber));
    // A command too short to carry its plane number is answered for plane 0.
    if (e.length < orvo_cmd::kPlaneNumber + 4) named.patchedPlanes.insert(0);
    const uint16_t id = orvoGet16(m, orvo_cmd::kCmdId);
    const uint32_t client = e.length >= orvo_cmd::kClientId + 4 ? orvoGet32(m, orvo_cmd::kClientId) : e.client;
    const bool otherCodec = (id == CORVO_CMD_AVC_ENCODE || id == CORVO_CMD_HEVC_ENCODE) && named.otherCodec(client, id);
    if ((id == CORVO_CMD_CONFIG || id == CORVO_CMD_START) && e.length >= orvo_cmd::kCodecType + 4)
        named.codecs[client].insert(orvoGet32(m, orvo_cmd::kCodecType));
    else named.codecs.try_emplace(client);
    if (!post(f, e.length)) ziv_fuzz::fail("command " + std::to_string(e.id) + " never acknowledged");
    const uint16_t ack = orvoGet16(m, orvo_cmd::kCmdStatus);
    // A command too short to hold its status word has none to check.
    if (e.length >= orvo_cmd::kCmdStatus + 2) checkAck(id, e.length, ack, otherCodec);
    if (e.runFrame) runFrame(f);
}

// Every command is notified at most once (slice notes are the frame's own;
// a plane number the script's patches gave, or plane 0 of commands too
// short to name one, may name two commands).
void checkNotes(const std::vector<Note>& notes, const Named& named) {
    std::set<uint32_t> planes;
    for (const Note& n : notes) {
        if (n.id == CORVO_CMD_SLICE_DONE || n.id == CORVO_CMD_CH_FRAMEDONE_TIMEOUT) continue;
        if (named.patchedPlanes.count(n.plane)) continue;
        if (!planes.insert(n.plane).second)
            ziv_fuzz::fail("command of plane " + std::to_string(n.plane) + " notified twice");
    }
}

// A fresh client on the logging controller codes a frame after the script.
void goodFrame(Flow& f, FuzzLiveness& live) {
    f.orvo->NextClientFake();
    f.config(kFreshClient);
    f.init(kFreshClient);
    const uint32_t plane = f.plane;
    f.encode(kFreshClient, 0, kOrvoFrameP);
    for (int i = 0; i < 12; ++i) {
        for (const Note& n : f.notes())
            if (n.id == CORVO_CMD_ENCODE_DONE && n.client == kFreshClient && n.plane == plane) {
                if (n.status != NOTIFY_STATUS_OK) live.lost("the frame after the script failed");
                return;
            }
        runFrame(f);
    }
    live.lost("the frame after the script was never answered");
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

// Every frame left at the stages runs out, then every client the script
// named stops: the next input finds only the boot's state.
void clearUp(Flow& f, const Named& named, FuzzLiveness& live) {
    for (int i = 0; i < 16 && f.orvo->InFlightCount(); ++i) runFrame(f);
    if (f.orvo->InFlightCount()) return live.lost("frames stay in flight with every stage answered");
    std::set<uint32_t> stops;
    for (const auto& [client, codecs] : named.codecs) {
        stops.insert(f.plane);
        f.simple(CORVO_CMD_STOP, client, 24);
    }
    for (int i = 0; i < kMostSettles && !stops.empty(); ++i) {
        for (const Note& n : f.notes())
            if (n.id == CORVO_CMD_STOP_DONE) stops.erase(n.plane);
        if (!stops.empty()) runFrame(f);
    }
    if (!stops.empty()) live.lost("a STOP after the script was never answered");
}

void playOne(FlowRig& rig, Flow& f, const uint8_t* data, size_t size, FuzzLiveness& live) {
    const std::vector<Entry> script = parse(data, size);
    live.input(data, size);
    f.host->forget();
    rig.board.regs().clear_log();
    rig.log.clear();
    fwtest::gPrinted.clear();
    f.fakeClient();
    Named named;
    for (const Entry& e : script) play(f, e, named);
    goodFrame(f, live);
    checkNotes(f.notes(), named);
    if (!live.stuck) clearUp(f, named, live);
    live.fresh = false;
}

}  // namespace

// The rig boots once; each input starts from a configuration of its own
// (which sets every switch a configuration holds) and ends with every
// client it named stopped.
void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    FlowRig rig;
    bool ended = false;
    rig.run(
        [&](Flow& f) {
            f.orvo->allFake = true;
            const uint8_t* data;
            size_t size;
            FuzzLiveness live;
            while (!live.stuck && inputs.next(data, size)) playOne(rig, f, data, size, live);
            ended = true;
        },
        kInputBudgetUs * (ziv_fuzz::kEngineInputsPerProcess + 1));
    if (rig.r.f.h.halted()) ziv_fuzz::fail("the firmware stopped: " + rig.r.f.h.halt_message());
    if (!ended) ziv_fuzz::fail("an input outlasted its simulated time");
}
