#include "sim/host/vorio_peer.h"

#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/board/vorio_board.h"

namespace sim {

namespace {

struct Word {
    uint8_t endpoint, tag, type, subtype;
    uint32_t value;
};

Word fields(uint64_t w) { return {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24), uint32_t(w >> 32)}; }

uint64_t make_word(uint8_t endpoint, uint8_t tag, uint8_t type, uint8_t subtype, uint32_t value) {
    return uint64_t(endpoint) | uint64_t(tag) << 8 | uint64_t(type) << 16 | uint64_t(subtype) << 24 |
           uint64_t(value) << 32;
}

std::string endpoint_text(uint8_t index) {
    if (index == 0) return "Control";
    if (index == 3) return "Perf";
    if (index >= 60 && index < 78) return host_format("UART%u_%s", (index - 60) / 2, index % 2 ? "RX" : "TX");
    return host_format("endpoint %u", index);
}

const char* error_text(uint8_t code) {
    switch (code) {
        case 1: return "bad endpoint";
        case 2: return "unsupported request";
        case 3: return "invalid value";
        case 4: return "tag 0";
        case 5: return "bad state";
        case 8: return "no buffer";
        case 9: return "no segment list";
        default: return "unknown code";
    }
}

std::string request_text(const Word& m) {
    switch (m.type) {
        case 1: return "hello";
        case 2: return host_format("version, subtype %u", m.subtype);
        case 3: return host_format("set item %u to 0x%x", m.subtype, m.value);
        case 5: return host_format("configure channel, configuration at unit %u", m.value);
        case 6: return host_format("submit buffer, descriptor at unit %u, flags 0x%x", m.value, m.subtype);
        case 7: return "query progress";
        case 8: return "stop";
        case 9: return "pause";
        case 10: return "resume";
        case 15: return "reset statistics";
        case 16: return "snapshot statistics";
        default: return host_format("request type %u, subtype %u, value 0x%x", m.type, m.subtype, m.value);
    }
}

std::string reply_text(const Word& m) {
    switch (m.type) {
        case 101: return host_format("acknowledge, value %u", m.value);
        case 102: return host_format("error %u (%s)", m.subtype, error_text(m.subtype));
        case 103: return host_format("result %u", m.value);
        case 104:
            return host_format("buffer report, %u bytes, flags 0x%02x%s", m.value, m.subtype,
                               m.subtype & 0x80 ? " (completed)" : "");
        case 105: return host_format("progress, subtype %u, %u bytes", m.subtype, m.value);
        default: return host_format("reply type %u, subtype %u, value 0x%x", m.type, m.subtype, m.value);
    }
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7);
    return v;
}

constexpr size_t kKtrShown = 4;  // records printed of each span read
constexpr uint32_t kSegmentUnitBytes = 12;
constexpr size_t kSlotBytes = 16;
constexpr uint32_t kLogBytes = 4096;
constexpr uint32_t kLogTextStart = 4;
constexpr uint64_t kTicksPerUs = 24;        // the kernel's timebase
constexpr uint32_t kStatisticsBytes = 840;  // four times, two counts, 100 slot times
// Units of the segment list: the two channel configurations and the
// three buffer descriptors (72-byte header, then its entries).
constexpr uint32_t kTxConfigUnit = 0, kTxDescriptorUnit = 2;
constexpr uint32_t kRxConfigUnit = 20, kRxFirstUnit = 30, kRxSecondUnit = 40;

}  // namespace

std::string describe_vorio(bool from_host, uint64_t payload) {
    Word m = fields(payload);
    return host_format("vorio: %s tag %u ", endpoint_text(m.endpoint).c_str(), m.tag) +
           (from_host ? request_text(m) : reply_text(m));
}

VorioPeer::VorioPeer(HostLink& link, VorioBoard* board) : link_(link), board_(board), ktr_(link) {}

std::string VorioPeer::describe(uint32_t endpoint, bool from_host, uint64_t payload) const {
    if (endpoint == KtrPeer::kEndpoint) return "ktr: " + describe_ktr(from_host, payload);
    return describe_vorio(from_host, payload);
}

void VorioPeer::on_message(uint32_t endpoint, uint64_t payload) {
    if (endpoint == KtrPeer::kEndpoint) {
        size_t before = ktr_.records().size();
        ktr_.on_message(payload);
        size_t after = ktr_.records().size();
        for (size_t i = before; i < after && i < before + kKtrShown; ++i)
            link_.say("ktr: " + format_ktr_record(ktr_.records()[i]));
        if (after > before + kKtrShown) link_.say(host_format("ktr: and %zu records more", after - before - kKtrShown));
        return;
    }
    if (first_reply_us_ == 0) first_reply_us_ = link_.now_us();
    if (waiting_ == 0) return;  // a report nobody waits for is only printed
    if (--waiting_ == 0) advance();
}

void VorioPeer::on_services_up() {
    if (started_ || board_ == nullptr) return;
    started_ = true;
    ktr_.attach();
    if (!build_steps()) return;
    advance();
}

// The next step runs its delay after the replies of the one before.
void VorioPeer::advance() {
    if (next_ >= steps_.size()) {
        link_.say("vorio: host scenario done");
        link_.scenario_done(true);
        return;
    }
    Step& step = steps_[next_++];
    waiting_ = step.replies;
    Clock& clock = board_->kernel().soc().clock();
    clock.schedule_after(clock.us_to_ticks(step.delay_us ? step.delay_us : 1), [this, &step] {
        step.act();
        if (waiting_ == 0) advance();
    });
}

void VorioPeer::request(uint8_t endpoint, uint8_t tag, uint8_t type, uint8_t subtype, uint32_t value) {
    link_.send(kEndpoint, make_word(endpoint, tag, type, subtype, value));
}

uint64_t VorioPeer::take(uint64_t bytes) {
    uint64_t pa = 0;
    if (!link_.allocate(bytes, &pa)) link_.say(host_format("vorio: no host memory for %llu bytes", ull(bytes)));
    return pa;
}

void VorioPeer::put(uint64_t pa, const void* data, size_t bytes) { link_.dram().write(pa, data, bytes); }

void VorioPeer::put_unit(uint32_t unit, const void* data, size_t bytes) {
    put(segments_ + uint64_t(kSegmentUnitBytes) * unit, data, bytes);
}

// A descriptor of one entry: the count at byte 60 of the header, the entry
// (address, length) in the unit after it.
void VorioPeer::put_descriptor(uint32_t unit, uint64_t pa, uint32_t bytes) {
    uint8_t header[72] = {};
    uint32_t count = 1;
    std::memcpy(header + 60, &count, sizeof count);
    put_unit(unit, header, sizeof header);
    uint8_t entry[kSegmentUnitBytes];
    std::memcpy(entry, &pa, 8);
    std::memcpy(entry + 8, &bytes, 4);
    put_unit(unit + 6, entry, sizeof entry);
}

bool VorioPeer::take_buffers() {
    ranges_ = take(4096);
    tables_ = take(8192);
    segments_ = take(uint64_t(kSegmentUnits) * kSegmentUnitBytes);
    responses_ = take(uint64_t(kResponseSlots) * kSlotBytes);
    log_ = take(kLogBytes);
    stats_ = take(4096);
    data_ = take(3 * 4096);
    return ranges_ && tables_ && segments_ && responses_ && log_ && stats_ && data_;
}

// False, with nothing sent, when the host's memory ran out.
bool VorioPeer::build_steps() {
    if (!take_buffers()) return false;
    VorioBoard& b = *board_;
    // Device register ranges: (base, size) of PMGR_AON, two unused, the
    // fabric and the forwarding controller.
    const uint64_t ranges[10] = {b.kPmgrAonBase, b.kBlockWindowBytes, 0, 0, 0, 0, b.kFabricBase, b.kBlockWindowBytes,
                                 b.kForwardBase, b.kBlockWindowBytes};
    put(ranges_, ranges, sizeof ranges);
    // Shim-block table (five blocks; only the UART's is present) and the
    // device-type table (one UART port at channel 0) on one page each.
    struct Block {
        uint64_t base, size;
        uint32_t unavailable, timeout, service, capacity;
    } blocks[5] = {};
    blocks[b.kUartShimBlock] = {b.kUartShimBase,          VorioShimBlock::kWindowBytes, b.kUartShimLines.unavailable,
                                b.kUartShimLines.timeout, b.kUartShimLines.service,     0x1000};
    put(tables_, blocks, sizeof blocks);
    uint32_t types[16] = {};
    types[2] = 1;  // UART: one port, at channel offset 0
    put(tables_ + 4096, types, sizeof types);
    tx_data_ = pattern(kTxBytes, 3);
    rx_data_ = pattern(kRxBytes, 11);
    put(data_, tx_data_.data(), tx_data_.size());
    // Channel configurations: FIFO 64 bytes, thresholds 16 (transmit) and 32
    // (receive), limit 8.
    const uint32_t tx_config[6] = {0x11, 0x22, 64, 16, 8, 0}, rx_config[6] = {0x11, 0x22, 64, 32, 8, 0};
    put_unit(kTxConfigUnit, tx_config, sizeof tx_config);
    put_unit(kRxConfigUnit, rx_config, sizeof rx_config);
    put_descriptor(kTxDescriptorUnit, data_, kTxBytes);
    put_descriptor(kRxFirstUnit, data_ + 4096, kRxBufferBytes);
    put_descriptor(kRxSecondUnit, data_ + 8192, kRxBufferBytes);

    auto page = [](uint64_t pa) { return uint32_t(pa >> 12); };
    auto one = [this](uint8_t endpoint, uint8_t tag, uint8_t type, uint8_t subtype, uint32_t value,
                      unsigned replies = 1, uint64_t delay = 0) {
        steps_.push_back({delay, replies, [=, this] { request(endpoint, tag, type, subtype, value); }});
    };
    uint8_t tag = 1;
    one(0, tag++, 1, 0, 0);  // hello
    one(0, tag++, 2, 0, 0);  // version
    one(0, tag++, 3, 26, page(ranges_));
    one(0, tag++, 3, 27, sizeof ranges);
    one(0, tag++, 3, 34, page(tables_));
    one(0, tag++, 3, 35, sizeof blocks);
    one(0, tag++, 3, 28, page(tables_ + 4096));
    one(0, tag++, 3, 29, sizeof types);  // creates the UART's endpoints
    one(0, tag++, 3, 1, page(segments_));
    one(0, tag++, 3, 2, kSegmentUnits);
    one(0, tag++, 3, 11, page(responses_));
    one(0, tag++, 3, 12, kResponseSlots);
    one(0, tag++, 3, 15, page(log_));
    one(0, tag++, 3, 16, kLogBytes);
    // Requests the firmware refuses.
    one(0, tag++, 2, 5, 0);                      // version of another subtype: 3
    one(0, tag++, 3, 50, 1);                     // no such item: 3
    one(0, tag++, 3, 2, 16);                     // segment list size again: 3
    one(0, tag++, 3, 28, page(tables_ + 4096));  // a second device-type table: 3
    one(0, tag++, 7, 0, 0);                      // not a control request: 2
    // Transmit: configure, a submit with tag 0 (error 4), the buffer
    // (acknowledged, then reported once sent).
    one(kTxEndpoint, 9, 5, 0, kTxConfigUnit);
    one(kTxEndpoint, 0, 6, 0, kTxDescriptorUnit);
    steps_.push_back({0, 2, [this] {
                          tx_submit_us_ = link_.now_us();
                          request(kTxEndpoint, 1, 6, 0, kTxDescriptorUnit);
                      }});
    steps_.push_back({0, 0, [this] {
                          check_transmitted();
                          show_response_slot(kTxEndpoint, 1);
                      }});
    // Receive: configure, two buffers, the peripheral's bytes (the first
    // buffer's report), a query once the rest landed, and a stop.
    one(kRxEndpoint, 9, 5, 0, kRxConfigUnit);
    one(kRxEndpoint, 1, 6, 0, kRxFirstUnit);
    one(kRxEndpoint, 2, 6, 0, kRxSecondUnit);
    steps_.push_back({0, 1, [this] { board_->uart_offer(rx_data_); }});
    one(kRxEndpoint, 7, 7, 0, 0, 1, 500);
    one(kRxEndpoint, 8, 8, 0, 0, 2);
    steps_.push_back({0, 0, [this] { check_received(); }});
    // Performance endpoint: its buffer, a snapshot.
    one(3, 1, 3, 13, page(stats_));
    one(3, 2, 3, 14, kStatisticsBytes);
    steps_.push_back({0, 1, [this] {
                          snapshot_us_ = link_.now_us();
                          request(3, 3, 16, 0, 0);
                      }});
    steps_.push_back({0, 0, [this] {
                          show_statistics();
                          show_log();
                      }});
    // The ring is only announced when it runs low: enabling it again asks
    // for a notice of what it holds.
    steps_.push_back({0, 0, [this] { ktr_.set_enabled(true); }});
    return true;
}

void VorioPeer::check_transmitted() {
    const std::vector<uint8_t>& out = board_->uart_received();
    link_.say(host_format("uart: the peripheral took %zu bytes, %s", out.size(),
                          out == tx_data_ ? "the buffer's bytes in order" : "NOT the buffer's bytes"));
}

void VorioPeer::check_received() {
    std::vector<uint8_t> got(kRxBytes);
    link_.dram().read(data_ + 4096, got.data(), kRxBufferBytes);
    link_.dram().read(data_ + 8192, got.data() + kRxBufferBytes, kRxBytes - kRxBufferBytes);
    link_.say(host_format("uart: the two receive buffers hold %s",
                          got == rx_data_ ? "the peripheral's 40 bytes in order" : "NOT the peripheral's bytes"));
}

// Response slots hold timebase ticks: the submit no earlier than the host
// sent it, the completion no later than now.
void VorioPeer::show_response_slot(uint8_t endpoint, uint8_t tag) {
    uint64_t times[2] = {};
    link_.dram().read(responses_ + ((uint64_t(endpoint) * 32) + tag - 1) * kSlotBytes, times, sizeof times);
    bool within = times[0] >= tx_submit_us_ * kTicksPerUs && times[1] > times[0] &&
                  times[1] <= (link_.now_us() + 1) * kTicksPerUs;
    link_.say(host_format(
        "vorio: response slot of %s tag %u: %s", endpoint_text(endpoint).c_str(), tag,
        within ? "submit and completion in ticks within the transfer" : "times NOT within the transfer in ticks"));
}

// The firmware's diagnostic lines: text from byte 4 of the log buffer (the
// firmware never writes bytes 0..3) up to its first zero byte.
void VorioPeer::show_log() {
    std::string text(kLogBytes - kLogTextStart, '\0');
    link_.dram().read(log_ + kLogTextStart, text.data(), text.size());
    text.resize(std::strlen(text.c_str()));
    if (text.empty()) return link_.say("vorio log: empty");
    link_.say_lines("vorio log: ", text);
}

void VorioPeer::show_statistics() {
    struct {
        uint64_t since_reset, busy, sleep, interrupt;
        uint32_t loops, sleeps;
    } s;
    link_.dram().read(stats_, &s, sizeof s);
    // The loop started (and reset the statistics) after the run began and
    // before its first reply; the snapshot came after the host asked for it:
    // the time since reset, in ticks, lies between those two spans.
    bool in_ticks = s.since_reset >= (snapshot_us_ - first_reply_us_) * kTicksPerUs &&
                    s.since_reset <= (link_.now_us() + 1) * kTicksPerUs;
    link_.say(host_format("vorio: statistics: %llu loops, %llu sleeps, busy + sleep %s the time since reset, %s",
                          ull(s.loops), ull(s.sleeps), s.busy + s.sleep <= s.since_reset ? "within" : "BEYOND",
                          in_ticks ? "in ticks since the loop started" : "NOT in ticks since the loop started"));
}

}  // namespace sim
