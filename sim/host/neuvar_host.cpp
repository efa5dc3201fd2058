#include "sim/host/neuvar_host.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/board/neuvar_board.h"
#include "sim/core/clock.h"
#include "sim/core/dram.h"
#include "sim/host/host_link.h"
#include "sim/host/neuvar_records.h"

namespace sim {

using namespace fwire;
using namespace neuvar_records;

namespace {

constexpr uint64_t kPmuDomains = 0x23B70C008ull, kDpe = 0x26B8F0000ull;
constexpr uint64_t kDsid[4] = {0x26BC14008ull, 0x26BC18008ull, 0x26BC20010ull, 0x26BC24050ull};
constexpr uint32_t kBuild = 3;
constexpr uint64_t kEngine = 0x26BC00000ull;
constexpr uint64_t kCallUuid = 0x5EED0000CA11ull, kLateUuid = 0x5EED0000CA12ull;
constexpr uint8_t kStatsFill = 0xA5;
// Queue 5's slot-0 BAR registers and the task manager's last-commit and
// idle words, in the engine block.
constexpr uint64_t kQ5Slot0Bars = kEngine + 0x25000 + 0x148 * 5 + 0x020;
constexpr uint64_t kTmLastCommit = kEngine + 0x24044, kTmIdle = kEngine + 0x24054;

}  // namespace

NeuvarHost::NeuvarHost(KernelBoard& board) : FrameworkImageHost(board, kBuild) {}

uint32_t NeuvarHost::reg(uint64_t pa) {
    uint64_t v = 0;
    if (!board_.soc().bus().read(pa, 4, &v)) return 0xDEADBEEF;
    return static_cast<uint32_t>(v);
}

FrameworkImageHost::BootBlock NeuvarHost::boot_block() const {
    return {at(kBootBlock), at(kTableArea), shared_, shared_bytes(), 0x4B39, 8, false};
}

// The region comes from the host's allocator, above the firmware's own
// window, once the firmware offers the handshake (unless --shared-at placed
// it); the scenario's records name addresses in it.
bool NeuvarHost::before_handshake() {
    if (!shared_ && !(allocate_ && fwire::allocate_above_window(allocate_, shared_bytes(), &shared_))) {
        say(host_format("no host memory for a %llu-byte shared region", ull(shared_bytes())));
        return false;
    }
    if (shared_ + shared_bytes() > (uint64_t{1} << 32)) {
        say(host_format("no host memory for a %llu-byte shared region below 4 GiB", ull(shared_bytes())));
        return false;
    }
    alloc_next_ = at(kAllocBase);
    set_region(shared_, shared_bytes());
    say(host_format("shared region 0x%llx+0x%llx", ull(shared_), ull(shared_bytes())));
    if (engine_ && !pair_) {
        const MediaBusCameraPeer::Layout link{shared_, shared_bytes(), at(kToNeural), at(kToCamera), kLinkRingBytes};
        camera_ = std::make_unique<MediaBusCameraPeer>(
            board_.soc().dram(), link, [this] { engine_->receive_doorbell().ring(); },
            [this](const std::string& l) { say(l); });
    }
    build_scenario();
    return true;
}

void NeuvarHost::on_table(bool) {
    std::string codes;
    for (uint32_t c : progress_) codes += host_format(" %u", c);
    say("handshake progress:" + codes);
    say(host_format("channel table at 0x%llx", ull(table_)));
}

void NeuvarHost::on_channel(const std::string& name) {
    if (name == "IO") check_io();
    else if (name == "TERMINAL") read_terminal();
    else if (name == "SHAREDMALLOC") serve_sharedmalloc();
    else if (name == "IO_T2H") answer_t2h();
}

void NeuvarHost::read_terminal() {
    take_texts([this](uint64_t kind, const std::string& text) {
        say(host_format("TERMINAL [%llu] %s", ull(kind), text.c_str()));
        // The scenario starts once "MAIN" has built the controller.
        if (!started_ && text.rfind("Initial Heap", 0) == 0) {
            started_ = true;
            post_step();
        }
    });
}

void NeuvarHost::serve_sharedmalloc() {
    FrameworkImageHost::serve_sharedmalloc(
        [this](const FrameworkHostRings::Allocation& a) {
            if (a.remap) {
                say(host_format("SHAREDMALLOC remap of handle 0x%llx -> 0x%llx, %llu bytes", ull(a.tag), ull(a.answer),
                                ull(a.length)));
                return;
            }
            if (a.free) {
                for (CameraBlock& b : camera_blocks_)
                    if (b.remapped && b.address == a.freed) b.freed = true;
                say(host_format("SHAREDMALLOC free 0x%llx", ull(a.freed)));
                if (proc_block_ && a.freed == proc_block_) proc_freed_ = true;
                return;
            }
            const uint32_t tag = static_cast<uint32_t>(a.tag);
            char t[5] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag), 0};
            for (char& c : t)
                if (c && (c < 0x20 || c > 0x7E)) c = '.';
            say(host_format("SHAREDMALLOC allocate %llu bytes tag 0x%llx '%s' -> 0x%llx", ull(a.length), ull(a.tag), t,
                            ull(a.answer)));
            if (std::strcmp(t, "TBUF") == 0) trace_buffer_ = a.answer;
            if (std::strcmp(t, "PROC") == 0) proc_block_ = a.answer;
        },
        [this](uint32_t handle, uint64_t* address, uint64_t* size) {
            return pair_ ? pair_remap(handle, address, size) : camera_remap(handle, address, size);
        });
}

// Every message of the firmware on "IO_T2H" is given back as it came.
void NeuvarHost::answer_t2h() {
    give_back_t2h([this](uint64_t at, uint64_t length) {
        std::vector<uint8_t> m(length <= 4096 ? length : 0);
        if (!m.empty() && ring_access_.in_region(at, length)) board_.soc().dram().read(at, m.data(), m.size());
        all_ok_ = t2h_as_laid(m) && all_ok_;
        if (m.size() >= 8) {
            const uint16_t id = get16(&m[4]);
            if (id == 0x103 && m.size() >= 16) {
                const uint32_t n = get32(&m[12]);
                std::string recs;
                for (uint32_t i = 0; i < n && 16 + (i + 1) * 48 <= m.size(); ++i) {
                    const uint8_t* r = &m[16 + i * 48];
                    const uint32_t cc = get32(r + 12);
                    const bool sound = trace_record_sound(r);
                    all_ok_ = all_ok_ && sound;
                    recs += host_format(" {%u,%u}%s", (cc >> 8) & 0xFF, cc & 0xFF, sound ? "" : " (WRONG)");
                }
                say(host_format("IO_T2H trace group key 0x%x: %u records%s", get32(&m[0]), n, recs.c_str()));
            } else if ((id == 0x300 && m.size() >= 32) || (id == 0x302 && m.size() >= 36)) {
                program_event(m);
            } else if (id == 0x7000 && m.size() == 196) {
                all_ok_ = file_operation(at, m) && all_ok_;
            } else {
                say(host_format("IO_T2H message id 0x%x key 0x%x, %llu bytes", id, get32(&m[0]), ull(length)));
            }
        }
    });
    call_done_seen();
    settle_await();
}

// A back-channel message as its layout has it: the length of its id, the
// bytes the layout leaves unnamed zero, and its key the next entry of the
// event map (the host gives every message back at once, so the entries
// go round first in, first out) with the next sequence number.
bool NeuvarHost::t2h_as_laid(const std::vector<uint8_t>& m) {
    struct Layout {
        uint16_t id;
        uint32_t bytes;
    };
    static constexpr Layout kLayouts[] = {{0x100, 20}, {0x101, 16}, {0x103, 3088}, {0x104, 52},
                                          {0x300, 32}, {0x302, 40}, {0x7000, 196}};
    const uint16_t id = m.size() >= 8 ? get16(&m[4]) : 0;
    uint32_t bytes = 0;
    for (const Layout& l : kLayouts)
        if (l.id == id) bytes = l.bytes;
    std::string wrong;
    if (bytes == 0 || m.size() != bytes) wrong = host_format("%zu bytes, its layout %u", m.size(), bytes);
    auto zero = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; wrong.empty() && i < to && i < m.size(); ++i)
            if (m[i]) wrong = host_format("byte %u is 0x%x", i, m[i]);
    };
    if (wrong.empty() && id != 0x103) zero(6, 8);
    if (wrong.empty() && id == 0x300 && get32(&m[28]) > 4) wrong = "event type above 4";
    if (wrong.empty() && id == 0x302 && get32(&m[32]) > 12) wrong = "debug-event kind above 12";
    if (wrong.empty() && id == 0x104) {
        const uint32_t n = get16(&m[16]);
        zero(8, 12);
        if (get32(&m[12]) > 3 || n > 16) wrong = host_format("flags 0x%x, %u ids", get32(&m[12]), n);
        zero(18 + 2 * n, 52);
    }
    if (wrong.empty() && id == 0x103) {
        const uint32_t n = get32(&m[12]);
        if (n > 64) wrong = host_format("%u trace records", n);
        for (uint32_t i = 0; wrong.empty() && i < n; ++i) {
            const uint8_t* r = &m[16 + 48 * i];
            if (get16(r + 4) != 0x102 || get32(r + 12) >> 16)
                wrong = host_format("trace record %u: id 0x%x, class and code 0x%x", i, get16(r + 4), get32(r + 12));
        }
    }
    if (map_free_.empty())
        for (uint16_t i = 0; i < kEventMapEntries; ++i) map_free_.push_back(i);
    const uint32_t key = (uint32_t{map_sequence_} << 16) | map_free_.front();
    if (wrong.empty() && m.size() >= 4 && get32(&m[0]) != key)
        wrong = host_format("key 0x%x, the event map's next 0x%x", get32(&m[0]), key);
    map_free_.push_back(map_free_.front());  // given back at once
    map_free_.pop_front();
    map_sequence_ = map_sequence_ == 0xFFFE ? 0 : static_cast<uint16_t>(map_sequence_ + 1);
    if (wrong.empty()) return true;
    say(host_format("IO_T2H message id 0x%x (WRONG): %s", id, wrong.c_str()));
    return false;
}

// A trace record's four values as its class and code give them, for
// what this host asked (its program 0 and process 0 with the field 0x1234
// in the load records, its two calls, its camera rings and doorbell), and
// its two clocks never going back.
bool NeuvarHost::trace_record_sound(const uint8_t* r) {
    using V = std::array<uint32_t, 4>;
    const uint32_t cc = get32(r + 12);
    const V v = {get32(r + 16), get32(r + 20), get32(r + 24), get32(r + 28)};
    const V ring = {static_cast<uint32_t>(at(kToNeural)), static_cast<uint32_t>(at(kToCamera)),
                    static_cast<uint32_t>(NeuvarBoard::kCameraDoorbellPage), 1};
    auto call = [](uint64_t uuid, bool queued) {
        return queued ? V{0, 0, static_cast<uint32_t>(uuid), 0}
                      : V{0, 0, static_cast<uint32_t>(uuid >> 32), static_cast<uint32_t>(uuid)};
    };
    std::vector<V> allowed;
    switch (cc) {
        case 0x0100: allowed = {{0x1234, 0, 0, 0}}; break;  // load begins: the id field as sent
        case 0x0101:                                        // load ends: the id given
        case 0x0102:                                        // unload begins and ends: program 0, or none
        case 0x0103: allowed = {{0, 0, 0, 0}, {0xFFFFFFFFu, 0, 0, 0}}; break;
        case 0x0108:
        case 0x0109:
            for (uint64_t u : {kCallUuid, kLateUuid, kDumpUuid, kStopUuid, kAfterStopUuid})
                allowed.push_back(call(u, cc == 0x0109));
            break;
        case 0x010A:
        case 0x010C: allowed = {ring}; break;
        default:
            // Class 2 carries the program manager's own values; the others none
            // but program 0 and process 0.
            if ((cc >> 8) == 2) allowed = {v};
            else if ((cc >> 8) <= 1 && (cc & 0xFF) <= 15) allowed = {{0, 0, 0, 0}};
            break;
    }
    bool ok = false;
    for (const V& a : allowed) ok = ok || a == v;
    const uint64_t isp = get64(r + 32), system = get64(r + 40);
    ok = ok && isp >= trace_isp_ && system >= trace_system_;
    trace_isp_ = isp;
    trace_system_ = system;
    if (!ok)
        say(host_format("IO_T2H trace record {%u,%u}: values 0x%x 0x%x 0x%x 0x%x, times %llu %llu", (cc >> 8) & 0xFF,
                        cc & 0xFF, v[0], v[1], v[2], v[3], ull(isp), ull(system)));
    return ok;
}

// The call's answer and its "done" travel apart (the IO ring, the back
// channel): on two cores either may come first. Once both are in, the
// host waits for the engine to power down.
void NeuvarHost::call_done_seen() {
    if (!await_call_ || call_events_.empty() || call_events_.back() == 0) return;
    await_call_ = false;
    settle_call(50);
}

// The engine powers down after the batch of events that completed the
// call: the host looks again every 100 us (5 ms at most) before it checks.
void NeuvarHost::settle_call(int tries) {
    bool off = reg(kTmIdle) & 1;
    for (uint32_t i = 0; i < 5; ++i) off = off && reg(kPmuDomains + 8 * i) == 0x300;
    if (off || tries <= 0) {
        check_call();
        post_step();
        return;
    }
    Clock& clock = board_.soc().clock();
    clock.schedule_after(clock.us_to_ticks(100), [this, tries] { settle_call(tries - 1); });
}

// Program events (0x300) and debug events (0x302) of the calls: only the
// host's two calls report here (the camera's calls end at their caller),
// both of procedure 0 of program 0 in process 0; a debug event names one
// of the program's two TDs.
void NeuvarHost::program_event(const std::vector<uint8_t>& m) {
    static const char* const kTypes[] = {"start", "done", "aborted", "reset", "stopped"};
    const uint64_t uuid = get64(&m[8]);
    const bool ours =
        (uuid == kCallUuid || uuid == kLateUuid || uuid == kDumpUuid || uuid == kStopUuid || uuid == kAfterStopUuid) &&
        get32(&m[16]) == 0 && get32(&m[20]) == 0 && get32(&m[24]) == 0;
    if (get16(&m[4]) == 0x302) {
        const bool sound = ours && get32(&m[28]) <= 1;
        all_ok_ = all_ok_ && sound;
        say(host_format("IO_T2H debug event: uuid 0x%llx program %u process %u procedure %u tid %u kind %u%s",
                        ull(uuid), get32(&m[16]), get32(&m[20]), get32(&m[24]), get32(&m[28]), get32(&m[32]),
                        sound ? "" : " (WRONG)"));
        return;
    }
    const uint32_t type = get32(&m[28]);
    all_ok_ = all_ok_ && ours;
    say(host_format("IO_T2H program event: uuid 0x%llx program %u process %u procedure %u \"%s\"%s", ull(uuid),
                    get32(&m[16]), get32(&m[20]), get32(&m[24]), type < 5 ? kTypes[type] : "?",
                    ours ? "" : " (WRONG)"));
    if (uuid == kCallUuid) call_events_.push_back(type);
    if (uuid == kCallUuid && type != 0) {
        // The engine ran the call on its domains: on at the "done".
        call_powered_ = true;
        for (uint32_t i = 0; i < 5; ++i) call_powered_ = call_powered_ && reg(kPmuDomains + 8 * i) == 0x3FF;
    }
    if (uuid == kLateUuid) late_events_.push_back(type);
    events_[uuid].push_back(type);
}

// After the call's "done": what the firmware must have made true. The
// engine ran the head-TD copy of slot 0 on queue 5 (priority 2) with the
// call's input and the TD section in BARs 0 and 1 and the network id the
// firmware wrote into the copy; the statistics buffer holds the header
// and the network's debug-event records; the engine is idle with its
// domains off again.
void NeuvarHost::check_call() {
    auto& dram = board_.soc().dram();
    const bool events = call_events_.size() == 2 && call_events_[0] == 0 && call_events_[1] == 1;
    uint8_t td[4] = {};
    const uint64_t copy = (proc_block_ + 1023) & ~uint64_t{1023};
    if (proc_block_) dram.read(copy, td, 4);
    const uint32_t nid = (get32(td) >> 16) & 0xFF, last = reg(kTmLastCommit);
    const uint32_t bar0 = reg(kQ5Slot0Bars), bar1 = reg(kQ5Slot0Bars + 4);
    say(host_format("call: queue 5 BARs 0x%x 0x%x, network id %u (last commit nid %u)", bar0, bar1, nid,
                    (last >> 16) & 0xFF));
    const bool queue = bar0 == static_cast<uint32_t>(at(kCallBuffers)) &&
                       bar1 == static_cast<uint32_t>(at(kProgram + 0x1000)) && nid >= 1 && nid <= 63 &&
                       ((last >> 16) & 0xFF) == nid;
    uint8_t h[kStatsBytes] = {};
    dram.read(at(kCallBuffers + 0x200), h, sizeof h);
    const uint32_t capacity = get32(h + 40), offered = get32(h + 44), written = get32(h + 48);
    bool records =
        written > 0 && written == (offered < capacity ? offered : capacity) && h[2] == kStatsFill && h[3] == kStatsFill;
    // Each record {TID, NID, type word, tick}: one of the two TDs, the
    // network's id, an event type below 24 with bits 8-15 clear and the
    // host's byte kept in bits 24-31, ticks in order; the room past the
    // records as the host left it.
    uint64_t tick = 0;
    for (uint32_t i = 0; i < written && i < capacity; ++i) {
        const uint8_t* r = h + 52 + 20 * i;
        const uint32_t type = get32(r + 8);
        records = records && get32(r) <= 1 && get32(r + 4) == nid && (type & 0xFF) < 24 && (type & 0xFF00) == 0 &&
                  (type >> 24) == kStatsFill && get64(r + 12) >= tick;
        tick = get64(r + 12);
    }
    for (uint32_t i = 52 + 20 * written; i < kStatsBytes; ++i) records = records && h[i] == kStatsFill;
    say(
        host_format("call: statistics 0x%x program %u process %u procedure %u uuid 0x%x%08x priority %u, "
                    "descriptors %u at %u size %u, debug-event room %u, %u offered, %u written",
                    get16(h), get32(h + 4), get32(h + 8), get32(h + 12), get32(h + 20), get32(h + 16), get32(h + 24),
                    get32(h + 28), get32(h + 32), get32(h + 36), capacity, offered, written));
    const bool header = get16(h) == 0x0101 && get32(h + 4) == 0 && get32(h + 8) == 0 && get32(h + 12) == 0 &&
                        get32(h + 16) == static_cast<uint32_t>(kCallUuid) &&
                        get32(h + 20) == static_cast<uint32_t>(kCallUuid >> 32) && get32(h + 24) == 2 &&
                        get32(h + 28) == 1 && get32(h + 32) == 40 && get32(h + 36) == kStatsBytes - 40 &&
                        capacity == 12;
    std::string d;
    bool off = true;
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t v = reg(kPmuDomains + 8 * i);
        d += host_format(" 0x%x", v);
        off = off && v == 0x300;
    }
    const bool idle = reg(kTmIdle) & 1;
    say(host_format("call: domains on while it ran %u; engine idle %u, PMU domains:%s", call_powered_ ? 1u : 0u,
                    idle ? 1u : 0u, d.c_str()));
    const bool ok = events && queue && header && records && idle && off && call_powered_;
    if (!ok)
        say(host_format("call: events %d, queue %d, header %d, records %d, idle %d, off %d", events, queue, header,
                        records, idle, off));
    all_ok_ = all_ok_ && ok;
    say(host_format("call checked%s", ok ? "" : " (WRONG)"));
}

void NeuvarHost::post_step() {
    if (step_ >= steps_.size() && pair_) {
        say(all_ok_ ? "pair: endpoint 0 set over the pair's rings, serving the camera"
                    : "pair: set-up: WRONG answers seen");
        board_.scenario_done(all_ok_);
        return;
    }
    if (step_ >= steps_.size()) {
        read_trace_buffer();
        size_t ends = 0;
        std::string ev;
        for (uint32_t t : late_events_) {
            ends += t == 1 || t == 2;
            ev += host_format(" %u", t);
        }
        const bool late = ends == 1;
        say(host_format("call of the ended process: events%s%s", ev.c_str(), late ? "" : " (WRONG)"));
        all_ok_ = all_ok_ && late;
        say(all_ok_ ? "scenario done: every answer as expected" : "scenario done: WRONG answers seen");
        board_.scenario_done(all_ok_);
        return;
    }
    const int io = channel("IO");
    burst_first_ = step_;
    burst_end_ = step_;
    do {
        const uint32_t slot = static_cast<uint32_t>(burst_end_ - burst_first_);
        uint8_t msg[kMaxRequest] = {};
        const uint32_t length = steps_[burst_end_].build(msg);
        std::memcpy(sent_[slot], msg, kRoom);
        board_.soc().dram().write(at(kMessage + slot * kRoom), msg, length > kRoom ? length : kRoom);
        const uint64_t e = rings_[io] + ((io_index_ + slot) % layout_.channels[io].depth) * kRingEntryBytes;
        set_field(e, entry_.length, length);
        set_field(e, entry_.argument, kRoom);
        set_field(e, entry_.address, at(kMessage + slot * kRoom));
    } while (steps_[burst_end_++].with_next && burst_end_ < steps_.size() && burst_end_ - burst_first_ < kBurst);
    mailbox_.ring_firmware(layout_.channels[io].group);
}

// The answers come back in ring order, each in its own request's slot.
void NeuvarHost::check_io() {
    const int io = channel("IO");
    if (step_ >= burst_end_) return;
    while (step_ < burst_end_) {
        const uint64_t e = rings_[io] + io_index_ * kRingEntryBytes;
        const uint64_t word = field(e, entry_.address);
        if (!(word & kOwnerBit)) return;
        io_index_ = (io_index_ + 1) % layout_.channels[io].depth;
        const uint32_t slot = static_cast<uint32_t>(step_ - burst_first_);
        const uint64_t length = field(e, entry_.length);
        uint8_t msg[kRoom] = {};
        board_.soc().dram().read(at(kMessage + slot * kRoom), msg, sizeof msg);
        const Step& s = steps_[step_];
        const bool laid =
            (word & ~kOwnerBit) == at(kMessage + slot * kRoom) && answer_as_laid(s, sent_[slot], msg, length);
        const bool ok = laid && (!s.check || s.check(msg));
        all_ok_ = all_ok_ && ok;
        say(host_format("%s answered: %llu bytes, status %u%s", s.name.c_str(), ull(length), get16(msg + 6),
                        ok ? "" : " (WRONG)"));
        ++step_;
    }
    if (await_uuid_) settle_await();
    else if (await_call_) call_done_seen();
    else if (camera_phase_ < 0) post_step();
}

// An answer as its command's layout has it: the reply length, the status,
// and every byte outside the out fields (the id and the bytes the
// controller does not read too) as the host sent it.
bool NeuvarHost::answer_as_laid(const Step& s, const uint8_t* sent, const uint8_t* msg, uint64_t length) {
    bool ok = true;
    if (length != s.reply) {
        say(host_format("%s: answer of %llu bytes, its layout %u", s.name.c_str(), ull(length), s.reply));
        ok = false;
    }
    if (get16(msg + 6) != s.status) {
        say(host_format("%s: status %u, not %u", s.name.c_str(), get16(msg + 6), s.status));
        ok = false;
    }
    for (uint32_t i = 0; i < kRoom; ++i) {
        bool out = i == 6 || i == 7;
        for (const Out& o : s.outs) out = out || (i >= o.at && i < o.at + o.width);
        if (out || msg[i] == sent[i]) continue;
        say(host_format("%s: byte %u of the answer is 0x%x, sent 0x%x, and no field of the answer", s.name.c_str(), i,
                        msg[i], sent[i]));
        return false;
    }
    return ok;
}

// The firmware's trace buffer: items of 144 bytes {flags, level, time
// code, text}, the first two written when it starts.
void NeuvarHost::read_trace_buffer() {
    if (!trace_buffer_) return;
    for (uint32_t i = 0; i < 2; ++i) {
        uint8_t item[144] = {};
        board_.soc().dram().read(trace_buffer_ + 144 * i, item, sizeof item);
        std::string text(reinterpret_cast<const char*>(item + 16),
                         strnlen(reinterpret_cast<const char*>(item + 16), 127));
        while (!text.empty() && text.back() == '\n') text.pop_back();
        say(host_format("trace buffer item %u: flags 0x%x level %u \"%s\"", i, get32(item), get32(item + 4),
                        text.c_str()));
    }
}

// A two-TD program (one engine operation) laid at `at`; the malformed one
// has a second TD whose task id is not its index.
uint64_t NeuvarHost::build_program(uint64_t at, bool malformed, uint32_t buffer_bytes, uint32_t output_bytes,
                                   uint32_t procedures, uint32_t extra_buffers) {
    if (!output_bytes) output_bytes = buffer_bytes;
    std::vector<uint8_t> g(generic_section_bytes(extra_buffers), 0);
    put32(&g[0], 1);
    put32(&g[4], 1);
    put32(&g[516], 2 + extra_buffers);
    descriptor(&g[520], true, 10, 0, at + 0x5000, buffer_bytes);
    descriptor(&g[568], true, 11, 1, at + 0x5000 + buffer_bytes, output_bytes);
    // More buffers of the calls, not bound to a BAR: a scratch (12, type 2)
    // and a second input (13).
    for (uint32_t k = 0; k < extra_buffers; ++k)
        descriptor(&g[616 + 48 * k], true, 12 + k, k == 0 ? 2 : 0,
                   at + 0x5000 + buffer_bytes + output_bytes + 0x1000 * k, 0x1000);
    board_.soc().dram().write(at, g.data(), g.size());
    uint8_t td[96] = {};
    for (int i = 0; i < 2; ++i) {
        uint8_t* t = td + 48 * i;
        put32(t, static_cast<uint32_t>(malformed && i == 1 ? 5 : i));  // task id
        put32(t + 4, 11u << 16);                                       // next size: 48 bytes
        put32(t + 28, i == 0 ? 48 : 0);                                // next pointer
        put32(t + 24, 1u << 16);                                       // chained from BAR 1, the TD section
        put32(t + 32, 1u << 24);                                       // one engine core
        put32(t + 40, 0x34);                                           // block: Cfg, one value
        put32(t + 44, 0);
    }
    board_.soc().dram().write(at + 0x1000, td, sizeof td);
    uint8_t prop[100] = {};
    put32(prop, 2);
    put32(prop + 4, 0), put32(prop + 8, 0), put32(prop + 12, 48);
    put32(prop + 52, 1), put32(prop + 56, 48), put32(prop + 60, 48);
    board_.soc().dram().write(at + 0x2000, prop, sizeof prop);
    uint8_t op[276] = {};
    put32(op, 1);
    put16(op + 8, 0), put16(op + 12, 1), put16(op + 14, 1);
    put32(op + 16, 2);
    put32(op + 20, 0), put32(op + 24, 10);
    put32(op + 28, 1), put32(op + 32, 5);
    if (pair_) {  // the pair's program also binds its output (index 11) to BAR 2, where the canned output goes
        put32(op + 16, 3);
        put32(op + 36, 2), put32(op + 40, 11);
    }
    board_.soc().dram().write(at + 0x3000, op, sizeof op);
    // Procedures each starting operation 0: type 0 (the engine's), one
    // event mask, its action at byte 8 after the record's first word.
    std::vector<uint8_t> proc(procedure_section_bytes(procedures), 0);
    put32(&proc[0], procedures);
    for (uint32_t i = 0; i < procedures; ++i) {
        const uint32_t record = 8 + 16 * procedures + 32 * i;
        put64(&proc[8 + 16 * i], record), put64(&proc[16 + 16 * i], 32);
        put32(&proc[record + 4], 0);
        put32(&proc[record + 8], 1);
        put64(&proc[record + 24], 8);
    }
    board_.soc().dram().write(at + 0x4000, proc.data(), proc.size());
    return at;
}

namespace {
// A statistics-size request: the 16-byte form, or the 40-byte form with
// its debug-event count and flags.
uint32_t stats_request(uint8_t* m, uint32_t length, uint64_t debug_events, uint32_t flags) {
    word_request(m, 0x23, length, 0);
    if (length == 40) {
        put64(m + 16, 7);  // log events: only logged
        put64(m + 24, debug_events);
        put32(m + 32, flags);
    }
    return length;
}
// A build text: terminated within its 32 bytes, printable, zero after.
bool build_text(const uint8_t* p, std::string* text) {
    const size_t n = strnlen(reinterpret_cast<const char*>(p), 32);
    if (n == 32) return false;
    text->assign(reinterpret_cast<const char*>(p), n);
    for (size_t i = 0; i < 32; ++i)
        if (i < n ? (p[i] < 0x20 || p[i] > 0x7E) : p[i] != 0) return false;
    return n > 0;
}
}  // namespace

void NeuvarHost::build_scenario() {
    if (pair_) {
        steps_ = pair_steps();
        return;
    }
    const uint64_t good = at(kProgram), bad = at(kProgram + 0x8000);
    // Record sizes of the answers that are not the room.
    constexpr uint32_t kConfigBytes = 16, kWordRecord = 12, kBuildInfoBytes = 168, kPlatformBytes = 48;
    // Two TDs, each with start, finish, task switch and the three id events.
    constexpr uint32_t kOwnDebugEvents = 12;
    auto stats_size = [](uint32_t events) { return 20 * events + 52; };
    steps_ = {
        {"CONFIG_GET",
         [](uint8_t* m) { return header(m, 0x03, kConfigBytes); },
         kConfigBytes,
         0,
         {{8, 8}},
         [&](const uint8_t* m) {
             say(host_format("CONFIG_GET: time base %u Hz, %u channels", get32(m + 8), get32(m + 12)));
             return get32(m + 8) == 24000000 && get32(m + 12) == 3;
         }},
        {"PRINT_ENABLE (on)",
         [](uint8_t* m) { return word_request(m, 0x04, kWordRecord, 5); },
         kWordRecord,
         0,
         {{8, 4}},
         [](const uint8_t* m) { return get32(m + 8) == 0; }},
        {"PRINT_ENABLE (off)",
         [](uint8_t* m) { return word_request(m, 0x04, kWordRecord, 0); },
         kWordRecord,
         0,
         {{8, 4}},
         [](const uint8_t* m) { return get32(m + 8) == 1; }},
        // From PING to MCACHE_SIZE_GET back to back, as a driver may post them.
        {"PING", [](uint8_t* m) { return header(m, 0x11, 8); }, kRoom, 0, {}, nullptr, true},
        {"an id outside the table", [](uint8_t* m) { return header(m, 0x150, 8); }, kRoom, 0, {}, nullptr, true},
        {"BUILDINFO",
         [](uint8_t* m) { return header(m, 0x06, 8); },
         kBuildInfoBytes,
         0,
         {{8, 160}},
         [&](const uint8_t* m) {
             std::string name, linked, release, tools, version;
             const bool texts = build_text(m + 8, &name) && build_text(m + 40, &linked) &&
                                build_text(m + 72, &release) && build_text(m + 104, &tools) &&
                                build_text(m + 136, &version);
             say(host_format(
                 "BUILDINFO: environment \"%s\", byte 39 %u, linked \"%s\", release \"%s\", tools \"%s\" \"%s\"",
                 name.c_str(), m[39], linked.c_str(), release.c_str(), tools.c_str(), version.c_str()));
             // Linked "Mmm dd yyyy - hh:mm:ss".
             const bool when = linked.size() == 22 && linked.compare(11, 3, " - ") == 0 && linked[16] == ':';
             return texts && name == "stirn" && when && release == "ziv-build 1.0" && tools == "gnu";
         },
         true},
        {"PLATFORM_INFO",
         [](uint8_t* m) {
             header(m, 0x0F, kPlatformBytes);
             put32(m + 8, 0x4B39);
             put32(m + 12, 0x11);
             for (uint32_t i = 16; i < kPlatformBytes; ++i)
                 m[i] = static_cast<uint8_t>(0xA0 + i);  // returned unchanged
             return kPlatformBytes;
         },
         kPlatformBytes,
         0,
         {},
         nullptr,
         true},
        {"RESOURCE_INFO_GET",
         [](uint8_t* m) { return header(m, 0x22, 8); },
         kRoom,
         0,
         {{8, 20}},
         [](const uint8_t* m) {
             return get32(m + 8) == 240 && get32(m + 12) == 496 && get32(m + 16) == 32 && get32(m + 20) == 32 &&
                    get32(m + 24) == 128;
         },
         true},
        {"MCACHE_SIZE_GET",
         [](uint8_t* m) { return header(m, 0x26, 8); },
         kRoom,
         0,
         {{8, 4}},
         [](const uint8_t* m) { return get32(m + 8) == 0x300000; }},
        {"PROGRAM_INTERFACE_VERSION_CHECK",
         [](uint8_t* m) {
             header(m, 0x207, 20);
             put16(m + 8, 3);
             put16(m + 10, 0);
             put32(m + 16, 0x100);  // a flag of the host's own: returned as it was
             return 20u;
         },
         kRoom,
         0,
         {{12, 8}},
         [&](const uint8_t* m) {
             say(host_format("interface version: firmware major %u, flags 0x%x", get32(m + 12), get32(m + 16)));
             return get32(m + 12) == 3 && get32(m + 16) == 0x101;
         }},
        {"TRACE_ENABLE",
         [](uint8_t* m) { return word_request(m, 0x21, kWordRecord, 0x3); },  // classes 0 and 1
         kWordRecord,
         0,
         {},
         nullptr},
        {"START", [](uint8_t* m) { return header(m, 0x00, 8); }, kRoom, 0, {}, nullptr},
        {"SET_TREV_PMU_BASE",
         [](uint8_t* m) { return word_request(m, 0x0C, 12, 0x3B70C000); },
         kRoom,
         0,
         {},
         [&](const uint8_t*) {
             std::string d;
             bool off = true;
             for (uint32_t i = 0; i < 5; ++i) {
                 const uint32_t v = reg(kPmuDomains + 8 * i);
                 d += host_format(" 0x%x", v);
                 off = off && v == 0x300;  // on (0x3FF) out of reset: off only once the firmware switched it
             }
             say(host_format("PMU domains:%s; DPE 0x%x", d.c_str(), reg(kDpe)));
             return off && reg(kDpe) == 16;
         }},
        {"DSID_SET",
         [](uint8_t* m) { return word_request(m, 0x25, 12, 5); },
         kRoom,
         0,
         {},
         [&](const uint8_t*) {
             const uint32_t a = reg(kDsid[0]), b = reg(kDsid[1]), c = reg(kDsid[2]), d = reg(kDsid[3]);
             say(host_format("DSID registers: 0x%x 0x%x 0x%x 0x%x", a, b, c, d));
             return (a & 0xFF) == 5 && (b & 0xFF) == 5 && (c & 0xFF) == 5 && ((d >> 10) & 0xFF) == 5;
         }},
        {"LOAD_PROGRAM (two TDs)",
         [=, this](uint8_t* m) {
             load_record(m, build_program(good, false));
             return 448u;
         },
         kRoom,
         0,
         {{440, 4}},
         [&, good](const uint8_t* m) {
             uint8_t td[96];
             board_.soc().dram().read(good + 0x1000, td, sizeof td);
             say(host_format("LOAD_PROGRAM: program id %u; TD events 0x%x 0x%x, end of network %u %u", get32(m + 440),
                             get32(td + 8) & 0xFFFFFF, get32(td + 56) & 0xFFFFFF, (get32(td) >> 25) & 1,
                             (get32(td + 48) >> 25) & 1));
             return get32(m + 440) == 0 && (get32(td + 8) & 0xFFFFFF) == 0x400 &&
                    (get32(td + 56) & 0xFFFFFF) == 0x422 && ((get32(td + 48) >> 25) & 1);
         }},
        {"LOAD_PROGRAM (malformed)",
         [=, this](uint8_t* m) {
             load_record(m, build_program(bad, true));
             return 448u;
         },
         kRoom,
         1,
         {{440, 4}},
         [&, bad](const uint8_t* m) {
             uint8_t td[96];
             board_.soc().dram().read(bad + 0x1000, td, sizeof td);
             say(host_format("LOAD_PROGRAM: program id 0x%x; TD events untouched 0x%x", get32(m + 440),
                             get32(td + 8) & 0xFFFFFF));
             return get32(m + 440) == 0xFFFFFFFFu && (get32(td + 8) & 0xFFFFFF) == 0;
         }},
        {"CREATE_PROCESS",
         [](uint8_t* m) {
             word_request(m, 0x202, 16, 0);
             put32(m + 12, 0xAAAA);
             return 16u;
         },
         kRoom,
         0,
         {{12, 4}},
         [&](const uint8_t* m) {
             say(host_format("CREATE_PROCESS: process id %u", get32(m + 12)));
             return get32(m + 12) == 0;
         }},
        // The short form uses the program's own count of debug events; the
        // long one the host's count only when its valid flag is set.
        {"STATS_BUFFER_SIZE_GET",
         [](uint8_t* m) { return stats_request(m, 16, 0, 0); },
         kRoom,
         0,
         {{12, 4}},
         [&, stats_size](const uint8_t* m) {
             say(host_format("STATS_BUFFER_SIZE_GET: %u bytes", get32(m + 12)));
             return get32(m + 12) == stats_size(kOwnDebugEvents);
         }},
        {"STATS_BUFFER_SIZE_GET (10 debug events, valid)",
         [](uint8_t* m) { return stats_request(m, 40, 10, 1); },
         kRoom,
         0,
         {{12, 4}},
         [=](const uint8_t* m) { return get32(m + 12) == stats_size(10); }},
        {"STATS_BUFFER_SIZE_GET (10 debug events, not valid)",
         [](uint8_t* m) { return stats_request(m, 40, 10, 0); },
         kRoom,
         0,
         {{12, 4}},
         [=](const uint8_t* m) { return get32(m + 12) == stats_size(kOwnDebugEvents); }},
        {"PROCEDURE_CALL",
         [this](uint8_t* m) {
             // The statistics buffer as the host leaves it: the bytes the engine
             // does not write must stay so.
             std::vector<uint8_t> fill(kStatsBytes, kStatsFill);
             board_.soc().dram().write(at(kCallBuffers + 0x200), fill.data(), fill.size());
             return call_record(m, kCallUuid, at(kCallBuffers));
         },
         kRoom,
         0,
         {},
         [&](const uint8_t*) {
             await_call_ = true;  // queued at once; the scenario goes on after "done"
             return true;
         }},
        {"DSID_SET (after a load)",
         [](uint8_t* m) { return word_request(m, 0x25, 12, 6); },
         kRoom,
         1,
         {},
         [&](const uint8_t*) { return (reg(kDsid[0]) & 0xFF) == 5; }},
        {"RESET", [](uint8_t* m) { return header(m, 0x02, 8); }, kRoom, 2, {}, nullptr},
        {"CONFIG_GET (short)", [](uint8_t* m) { return header(m, 0x03, 12); }, kRoom, 1, {}, nullptr},
        {"UNLOAD_PROGRAM (live process)",
         [](uint8_t* m) { return word_request(m, 0x201, 12, 0); },
         kRoom,
         1,
         {},
         nullptr},
        // A call still queued or running when its process ends: the
        // termination waits for it, and it ends once (done or aborted).
        {"PROCEDURE_CALL (then its process ends)",
         [this](uint8_t* m) { return call_record(m, kLateUuid, at(kCallBuffers)); },
         kRoom,
         0,
         {},
         nullptr},
        {"TERMINATE_PROCESS",
         [](uint8_t* m) {
             word_request(m, 0x203, 16, 0);
             put32(m + 12, 0);
             return 16u;
         },
         kRoom,
         0,
         {},
         [&](const uint8_t*) {
             say(host_format("TERMINATE_PROCESS: head-TD copies freed %u", proc_freed_ ? 1u : 0u));
             return proc_freed_;
         }},
        {"UNLOAD_PROGRAM", [](uint8_t* m) { return word_request(m, 0x201, 12, 0); }, kRoom, 0, {}, nullptr},
        {"UNLOAD_PROGRAM (none)",
         [](uint8_t* m) { return word_request(m, 0x201, 12, 0xFFFFFFFFu); },
         kRoom,
         0,
         {},
         nullptr},
        // Dummy answers: a program command is answered 2 and calls nothing
        // (the load record's id field comes back as sent), a package command
        // is refused.
        {"CH_PROPERTY_WRITE 0xA0 (dummy answers on)",
         [](uint8_t* m) { return property(m, 0xA0, 1); },
         kRoom,
         0,
         {},
         nullptr,
         true},
        {"LOAD_PROGRAM (dummy answer)",
         [=, this](uint8_t* m) {
             load_record(m, build_program(good, false));
             return 448u;
         },
         kRoom,
         2,
         {},
         nullptr,
         true},
        {"LOAD_VFPP (dummy answers)",
         [this](uint8_t* m) {
             header(m, 0x205, 56);
             descriptor(m + 8, true, 0, 0, at(kPackage), 0x1000);
             return 56u;
         },
         kRoom,
         1,
         {},
         nullptr,
         true},
        {"CH_PROPERTY_WRITE 0xA0 (dummy answers off)",
         [](uint8_t* m) { return property(m, 0xA0, 0); },
         kRoom,
         0,
         {},
         nullptr,
         true},
        {"PROGRAM_INTERFACE_VERSION_CHECK (3.1)",
         [](uint8_t* m) {
             header(m, 0x207, 20);
             put16(m + 8, 3);
             put16(m + 10, 1);
             return 20u;
         },
         kRoom,
         0,
         {{12, 8}},
         [](const uint8_t* m) { return get32(m + 12) == 3 && get32(m + 16) == 1; },
         true},
        {"PROGRAM_INTERFACE_VERSION_CHECK (2.0)",
         [](uint8_t* m) {
             header(m, 0x207, 20);
             put16(m + 8, 2);
             return 20u;
         },
         kRoom,
         1,
         {},
         nullptr,
         true},
        {"STATS_BUFFER_SIZE_GET (20 bytes)",
         [](uint8_t* m) { return stats_request(m, 20, 0, 0); },
         kRoom,
         1,
         {},
         nullptr,
         true},
        {"POWER_DEVICE_ON",
         [](uint8_t* m) { return word_request(m, 0x13, kWordRecord, 7); },
         kWordRecord,
         0,
         {},
         nullptr,
         true},
        {"CH_PROPERTY_READ",
         [](uint8_t* m) {
             property(m, 0x1101, 0);
             return header(m, 0x20, 20);
         },
         kRoom,
         0,
         {},
         nullptr},
    };
    const std::vector<Step> dumps = dump_steps();
    const auto after =
        std::find_if(steps_.begin(), steps_.end(), [](const Step& s) { return s.name == "UNLOAD_PROGRAM (none)"; });
    steps_.insert(after + 1, dumps.begin(), dumps.end());
    const std::vector<Step> link = camera_link_steps();
    steps_.insert(steps_.end(), link.begin(), link.end());
    steps_.push_back({"STOP", [](uint8_t* m) { return header(m, 0x01, 8); }, kRoom, 0, {}, nullptr});
}

}  // namespace sim
