#include "sim/host/zura_peer.h"

#include <cstring>
#include <map>

#include "sim/board/kernel_board.h"
#include "sim/board/zura_board.h"
#include "sim/devices/zura/core_map.h"
#include "sim/devices/zura/pmu_map.h"
#include "sim/devices/zura/pstate_map.h"
#include "sim/devices/zura/telemetry_pmu.h"
#include "sim/devices/zura/thermal_map.h"
#include "sim/devices/zura/thermal_models.h"

namespace sim {

namespace {

constexpr unsigned kSamplerRecordsShown = 8, kMonitorRecordsShown = 4, kRowRecordsShown = 3;
// Record codes: the sampler's (+ output << 16), the real-time bandwidth's
// and its reach (+ agent << 18), the monitor's controllers (+ k << 16);
// the telemetry rows' groups of currents, powers and voltages: 0x86d and 0x86e (+ sub << 16).
constexpr uint32_t kSamplerCode = 0x86b00000, kKtrRtBandwidth = 0x86030000, kKtrRtReached = 0x86130000,
                   kKtrMonitor = 0x86f80000, kKtrRowGroups = 0x86d;

// pm_buffer: the property directory (four provider headers of 32 bytes,
// entries of 72 from 128), the host base table, the telemetry intervals,
// the sampler's program area and slot masks, the battery sample, the DRAM
// energy model.
constexpr uint32_t kProviders = 4, kProviderBytes = 32, kEntries = 128, kEntryBytes = 72, kMaxEntries = 112;
// The property the host sets by its index: the ECPU fast-die controller's ki.
constexpr const char* kPropertySet = "fast-die-ECPU-ki";
constexpr uint32_t kPropertyValue = 2;
constexpr uint32_t kHostTable = 0xE000;
constexpr uint32_t kIntervals = 0x6690;
constexpr uint32_t kProgram = 0x8000, kOutputBytes = 256, kSlotMasks = 0x8800;
constexpr uint32_t kBatterySample = 0xA000;
constexpr uint32_t kDramModel = 0x2000, kDramModelBytes = 128;

constexpr uint64_t kTypeMask = 0xFull << 52, kSubtypeMask = 0xFFull << 48, kCommandMask = 0xFFFull << 44;

uint32_t type_of(uint64_t w) { return uint32_t(w >> 52) & 0xF; }
uint32_t subtype_of(uint64_t w) { return uint32_t(w >> 48) & 0xF; }
uint64_t word(uint32_t type, uint32_t subtype, uint64_t payload) {
    return uint64_t(type) << 52 | uint64_t(subtype) << 48 | (payload & 0xFFFFFFFFFFFFull);
}
uint64_t typed(uint32_t type, uint32_t subtype) { return word(type, subtype, 0); }
// Type 2: command, domain, agent index, high and low halves.
uint64_t perf(uint32_t command, uint32_t domain, uint32_t high, uint32_t low) {
    return 2ull << 52 | uint64_t(command) << 44 | uint64_t(domain & 0xF) << 40 | uint64_t(high & 0xFFFF) << 16 |
           (low & 0xFFFF);
}
uint64_t perf_answer(uint32_t command) { return 2ull << 52 | uint64_t(command + 1) << 44; }

// The agents and the request register the scenario uses: ECPU (index 1)
// takes part, ISP (index 4, real-time) gets register 32.
constexpr uint32_t kEcpu = 0x11, kIsp = 0x14, kRegister = kRequestFirstIndex;
// The names block's window words, one per domain (pm_buffer 0x4000 + 1280).
constexpr uint32_t kNamesWindows = 0x4000 + 1280;
constexpr int32_t kFastDieLimit = 90;  // degrees
constexpr uint32_t kDcs = 0, kAfr = 1;
constexpr uint32_t kRtRead = 5000, kRtWrite = 2000;  // MB/s

// The sampler's program over the window's scripted registers: output 0
// holds a status word as read, a counter's delta, the time stamp's delta
// and the counter's rate per second (32 bits each); output 1 a 64-bit
// counter's low 48 bits as read.
constexpr uint32_t kStatusReg = 0x0, kCounterReg = 0x4, kWideReg = 0x10;
constexpr uint32_t kAsRead = 4, kRate = 1, kDelta = 1u << 23;
constexpr uint32_t widths(uint32_t source, uint32_t output) { return source << 9 | output << 16; }
// A register source names its word: 4-byte words for kind 0, 8-byte for kind 1.
constexpr uint32_t window_source(uint32_t reg, uint32_t kind) {
    return uint32_t((thermal_chip::kSamplerRegsOffset + reg) / (kind == 0 ? 4 : 8) << 3) | kind;
}
constexpr uint32_t kStampSource = 1u << 3 | 4;
constexpr uint32_t kSamplerPeriodUs = 250;

// The telemetry block (format 3, 88 bytes) on auxiliary channel 3: the
// header's two magic words, version, size, writes that succeeded and
// failed; then interval, sequence, 8 power slots from 24 (slot 1 DRAM),
// the monitor's power at 56, the voltage slot at 84.
constexpr unsigned kBlockChannel = 3;
constexpr uint16_t kBlockMagic0 = 52689, kBlockMagic1 = 43986;
constexpr size_t kBlockHeaderBytes = 16, kFormat3Bytes = 88;
constexpr uint64_t kAuxPollUs = 500;
uint32_t read16(const std::vector<uint8_t>& b, size_t at) { return at + 2 <= b.size() ? b[at] | b[at + 1] << 8 : 0; }
uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? read16(b, at) | read16(b, at + 2) << 16 : 0;
}
constexpr uint32_t kRegisterTickUs = 100;
}  // namespace

ZuraPeer::ZuraPeer(HostLink& link, ZuraBoard* board) : link_(link), board_(board), ktr_(link) {}

std::string ZuraPeer::describe(uint32_t endpoint, bool from_host, uint64_t payload) const {
    if (endpoint == KtrPeer::kEndpoint) return "ktr: " + describe_ktr(from_host, payload);
    return describe_zura(from_host, payload);
}

// The firmware announces no records by itself here: the host reads the
// ring whole when a step wants them (decode_ktr_ring, oldest first) and
// prints what came since the last read, the sampler's records decoded by
// the program's layout and the real-time bandwidth's by their fields.
void ZuraPeer::read_ring() {
    std::vector<uint8_t> dump(ktr_.ring_bytes());
    std::vector<KtrRecord> records;
    std::string error;
    if (dump.empty() || !link_.read_memory(ktr_.ring(), dump.data(), dump.size()) ||
        !decode_ktr_ring(dump.data(), dump.size(), &records, &error)) {
        link_.say("ktr: the ring cannot be read" + (error.empty() ? std::string() : ": " + error));
        return;
    }
    size_t fresh = 0;
    uint64_t newest = ring_read_up_to_;
    std::map<uint32_t, unsigned> others;  // by code
    for (const KtrRecord& r : records) {
        if (r.timestamp <= ring_read_up_to_) continue;
        ++fresh;
        if (r.timestamp > newest) newest = r.timestamp;
        if (!show_record(r)) ++others[r.code];
    }
    ring_read_up_to_ = newest;
    std::string tally;
    for (auto [code, count] : others) tally += host_format(" 0x%x x%u", code, count);
    link_.say(host_format("ktr: %zu records since the last read; others by code:%s", fresh, tally.c_str()));
}

bool ZuraPeer::show_record(const KtrRecord& r) {
    const uint32_t* a = r.arguments;
    if ((r.code & 0xFFF00000) == kSamplerCode) {
        if (sampler_records_shown_++ >= kSamplerRecordsShown) return false;
        unsigned output = (r.code >> 16) & 0xF;
        if (output == 0)
            link_.say(host_format("ktr: sampler output 0 at %llu: status 0x%x, counter +%u, ticks +%u, rate %u/s",
                                  ull(r.timestamp), a[0], a[1], a[2], a[3]));
        else
            link_.say(host_format("ktr: sampler output %u at %llu: wide counter 0x%llx", output, ull(r.timestamp),
                                  ull(a[0] | uint64_t(a[1]) << 32)));
        return true;
    }
    if (r.code == kKtrRtBandwidth) {
        link_.say(host_format("ktr: real-time bandwidth, slot %u: read %u MB/s, write %u MB/s", a[0], a[1], a[2]));
        return true;
    }
    if (r.code >= kKtrRtReached && r.code < kKtrRtReached + (16u << 18) && (r.code - kKtrRtReached) % (1u << 18) == 0) {
        link_.say(host_format("ktr: real-time bandwidth reached after %u us, agent %u", a[0],
                              (r.code - kKtrRtReached) >> 18));
        return true;
    }
    uint32_t family = r.code >> 20;
    if ((family == kKtrRowGroups || family == kKtrRowGroups + 1) && row_records_shown_ < kRowRecordsShown) {
        ++row_records_shown_;
        link_.say(host_format("ktr: telemetry group 0x%x at %llu: power %u mW, voltage %u mV, current %u mA, energy %u",
                              r.code, ull(r.timestamp), a[0], a[1], a[2], a[3]));
        return true;
    }
    if ((r.code & 0xFFFEFFFF) == kKtrMonitor && monitor_records_shown_++ < kMonitorRecordsShown) {
        link_.say(host_format("ktr: power monitor %s: power %u mW, filtered %u, error %d, output %u",
                              r.code & 0x10000 ? "sustained" : "peak", a[0], a[1], int32_t(a[2]), a[3]));
        return true;
    }
    return false;
}

void ZuraPeer::on_ktr(uint64_t payload) { ktr_.on_message(payload); }

void ZuraPeer::on_message(uint32_t endpoint, uint64_t payload) {
    if (endpoint == KtrPeer::kEndpoint) return on_ktr(payload);
    if (type_of(payload) == 0 && subtype_of(payload) == 0) return on_hello(payload);
    if (type_of(payload) == 0 && subtype_of(payload) == 2 && next_ == 0) {
        listen_aux();
        build_steps();
        return advance();
    }
    on_unsolicited(payload);
    if (next_ == 0 || next_ > steps_.size() || waiting_ == 0) return;
    const Step& step = steps_[next_ - 1];
    if ((payload & step.mask) != step.value) return;
    if (--waiting_ == 0) {
        link_.say(host_format("zura: %s answered after %llu us", step.what, ull(link_.now_us() - step_start_us_)));
        advance();
    }
}

// What the host reads beside the words: the battery sample, the state
// driver's bank once a deferred floor came.
void ZuraPeer::on_unsolicited(uint64_t payload) {
    if (type_of(payload) == 6 && subtype_of(payload) == 2) return show_battery_sample();
    if (type_of(payload) == 7 && subtype_of(payload) == 2) ++engagements_;
    if ((payload & kCommandMask) == perf_answer(4) && (payload & 0xFFFFFFFFFFull) == 0) {
        uint64_t status = 0;
        board_->kernel().soc().bus().read(kPstateBankBase + kPstateStatusOffset, 4, &status);
        link_.say(host_format("zura: state driver bank 0 now at encoding %u%s",
                              unsigned(status >> kPstateStatusLevelShift) & 0xF,
                              status & kPstateStatusBusy ? ", busy" : ""));
    }
}

void ZuraPeer::on_services_up() {
    if (started_) return;
    started_ = true;
    ktr_.attach();
}

void ZuraPeer::put(uint32_t offset, const void* data, size_t bytes) {
    link_.dram().write(buffer_ + offset, data, bytes);
}

void ZuraPeer::write_register(uint64_t phys, uint32_t value) { board_->kernel().soc().bus().write(phys, 4, value); }

// The PMU's readings while the scenario runs: the SoC draws 24 W (well
// above the monitor's 8 W peak target, so its output leaves 0 within a few
// samples), the battery gives 3.5 W at 3.85 V.
void ZuraPeer::set_readings() {
    PmuTelemetry* pmu = board_->pmu();
    if (!pmu) return;
    const int32_t soc[4] = {800, 30000, 0, 1500};  // SOC_V mV, SOC_I mA, SOC_E, DRAM_P mW
    for (unsigned c = 0; c < 4; ++c) pmu->set_reading(0, c, soc[c]);
    const int32_t battery[6] = {int32_t(3.5 * 65536), int32_t(3.85 * 65536), int32_t(0.91 * 65536), 0x1234, 0x5678, 0};
    for (unsigned c = 0; c < 6; ++c) pmu->set_reading(1, c, battery[c]);
}

// The hello: pm_buffer with the host base table (the auxiliary channels'
// bases), then the init message.
void ZuraPeer::on_hello(uint64_t) {
    if (hello_) return;
    hello_ = true;
    if (!link_.allocate(kBufferBytes, &buffer_) || !link_.allocate(4096, &ring_)) {
        link_.say("zura: no host memory for pm_buffer");
        return;
    }
    for (uint32_t c = 0; c < core_chip::kAuxChannels; ++c) {
        uint64_t base = core_chip::kAuxBase + c * core_chip::kAuxChannelStride;
        put(kHostTable + 8 * (core_chip::kAuxBaseIndex + c), &base, sizeof base);
    }
    put_dram_model();
    set_readings();
    send(word(0, 1, buffer_));
}

// The DRAM's energy model for its three rows (800, 1600 and 2133 MHz), 128
// bytes: the cycle times in ps, a reserved word, then per row the read,
// write, activate, refresh, DCS read and DCS write energies in pJ, the CAS
// difference and the background and active rates.
void ZuraPeer::put_dram_model() {
    constexpr uint32_t kRows = 3, kRowWords = 9;
    uint32_t model[kDramModelBytes / 4] = {1250, 625, 469, 0};
    for (uint32_t r = 0; r < kRows; ++r) {
        const uint32_t row[kRowWords] = {1500 + 100 * r, 1600 + 100 * r, 2000,        30000, 800, 900,
                                         4167,           50 + 20 * r,    120 + 40 * r};
        std::memcpy(&model[4 + kRowWords * r], row, sizeof row);
    }
    put(kDramModel, model, sizeof model);
}

void ZuraPeer::show_directory() {
    for (uint32_t p = 0; p < kProviders; ++p) {
        struct {
            char name[20];
            uint32_t kind, count, first;
        } header{};
        link_.dram().read(buffer_ + kProviderBytes * p, &header, sizeof header);
        header.name[19] = 0;
        if (!header.name[0]) continue;
        link_.say(host_format("zura: provider \"%s\" kind %u, %u entries from index %u", header.name, header.kind,
                              header.count, header.first));
        for (uint32_t i = header.first; i < header.first + header.count && i < header.first + 2; ++i) show_property(i);
    }
}

struct ZuraPeer::Entry {
    uint32_t id, value;
    char name[64];
};

ZuraPeer::Entry ZuraPeer::entry(uint32_t index) {
    Entry e{};
    link_.dram().read(buffer_ + kEntries + kEntryBytes * index, &e, sizeof e);
    e.name[63] = 0;
    return e;
}

// The index the directory lists `name` at (the last one when none does).
uint32_t ZuraPeer::find_property(const char* name) {
    uint32_t i = 0;
    for (; i + 1 < kMaxEntries; ++i)
        if (!std::strcmp(entry(i).name, name)) break;
    return i;
}

void ZuraPeer::show_property(uint32_t index) {
    Entry entry = this->entry(index);
    link_.say(host_format("zura: directory entry %u: id 0x%x \"%s\" = 0x%x", index, entry.id, entry.name, entry.value));
}

// The window the firmware holds, from its names block: low in bits 0-15,
// the upper end's distance below the top level in bits 16-31.
void ZuraPeer::show_window(uint32_t domain) {
    uint32_t window = 0;
    link_.dram().read(buffer_ + kNamesWindows + 4 * domain, &window, sizeof window);
    uint32_t count = domain < 4 ? kPstateDomainLevels[domain] : 0, low = window & 0xFFFF, below = window >> 16;
    if (below >= count)
        return link_.say(host_format("zura: names block: domain %u window 0x%x OUT of range", domain, window));
    link_.say(host_format("zura: names block: domain %u window levels %u..%u", domain, low, count - below - 1));
}

void ZuraPeer::show_fast_die_thresholds() {
    std::string text;
    for (unsigned s = 0; s < thermal_chip::kFastDieSensors; ++s)
        text += host_format("%s%u", s ? " " : "", board_->thermal().fast_die_alarms().threshold(s, 0));
    link_.say("zura: fast-die alarms engage at " + text + " degrees");
}

void ZuraPeer::show_battery_sample() {
    uint32_t s[6] = {};
    link_.dram().read(buffer_ + kBatterySample, s, sizeof s);
    link_.say(host_format("zura: battery sample %u: %.3f W, %.3f V, %.3f A, raw 0x%x 0x%x", s[5],
                          int32_t(s[0]) / 65536.0, int32_t(s[1]) / 65536.0, int32_t(s[2]) / 65536.0, s[3], s[4]));
}

// The window's registers move like a device's: the status word counts the
// ticks, the counters grow.
void ZuraPeer::move_sampled_registers() {
    if (!registers_moving_) return;
    SamplerRegisters& regs = board_->thermal().sampler_registers();
    ++register_ticks_;
    regs.set32(kStatusReg, 0xA5000000 | register_ticks_);
    regs.set32(kCounterReg, register_ticks_ * 1234);
    regs.set64(kWideReg, 0xF00000000000ull + uint64_t(register_ticks_) * 0x10001);
    Clock& clock = board_->kernel().soc().clock();
    clock.schedule_after(clock.us_to_ticks(kRegisterTickUs), [this] { move_sampled_registers(); });
}

ZuraPeer::Step ZuraPeer::ring_step() {
    return {"ktr ring read", 0, 0, 0, 0, [this] { read_ring(); }};
}

// The auxiliary channel's listener: takes its packets as they come (so the
// channel never fills) and keeps the telemetry blocks it spells: a packet
// of 16 bytes is the header alone, a block starts with a packet that
// carries the header and ends once its size is in.
void ZuraPeer::listen_aux() {
    std::vector<uint8_t> packet;
    while (board_->aux().take(kBlockChannel, &packet)) {
        ++aux_packets_;
        bool starts = packet.size() >= kBlockHeaderBytes && read16(packet, 0) == kBlockMagic0 &&
                      read16(packet, 2) == kBlockMagic1;
        if (starts && packet.size() == kBlockHeaderBytes) {
            ++aux_headers_;
            continue;
        }
        if (starts) building_.clear();
        building_.insert(building_.end(), packet.begin(), packet.end());
        if (building_.size() >= kBlockHeaderBytes && building_.size() == read16(building_, 6)) {
            last_block_ = building_;
            ++aux_blocks_;
            building_.clear();
        }
    }
    Clock& clock = board_->kernel().soc().clock();
    clock.schedule_after(clock.us_to_ticks(kAuxPollUs), [this] { listen_aux(); });
}

void ZuraPeer::show_block() {
    if (last_block_.size() < kFormat3Bytes) {
        link_.say(
            host_format("zura: aux channel %u: %u packets, no whole telemetry block", kBlockChannel, aux_packets_));
        return;
    }
    const std::vector<uint8_t>& b = last_block_;
    link_.say(
        host_format("zura: aux channel %u: %u packets, %u headers, %u blocks; the last: version 0x%x, %u bytes, "
                    "writes %u ok %u failed, interval %u us, sequence %u, DRAM %u mW, monitor %u mW, SOC_V %u mV",
                    kBlockChannel, aux_packets_, aux_headers_, aux_blocks_, read16(b, 4), read16(b, 6), read32(b, 8),
                    read32(b, 12), read32(b, 16), read32(b, 20), read32(b, 24 + 4), read32(b, 56), read32(b, 84)));
}

void ZuraPeer::add_control_steps() {
    constexpr uint64_t ehub = kSubtypeMask;
    uint64_t page = ring_ >> 12;
    std::vector<Step> steps = {
        {"ping", kSubtypeMask, typed(0, 6), 1, kStepTimeoutUs, [this] { send(word(0, 5, 0)); }},
        {"property directory", 0, 0, 0, 0, [this] { show_directory(); }},
        {"property set", kSubtypeMask, typed(0, 4), 1, kStepTimeoutUs,
         [this] {
             property_ = find_property(kPropertySet);
             send(word(0, 3, uint64_t(property_) << 32 | kPropertyValue));
         }},
        {"property read back", 0, 0, 0, 0, [this] { show_property(property_); }},
        {"property set, no such index", kSubtypeMask, typed(0, 4), 1, kStepTimeoutUs,
         [this] { send(word(0, 3, 200ull << 32 | 1)); }},
        {"EHUB enable", ehub, typed(1, 1), 1, kStepTimeoutUs, [this] { send(word(1, 0, 0x3)); }},
        {"EHUB disable", ehub, typed(1, 3), 1, kStepTimeoutUs, [this] { send(word(1, 2, 0x1)); }},
        {"EHUB attach", ehub, typed(1, 5), 1, kStepTimeoutUs,
         [this, page] { send(word(1, 4, 2ull << 42 | page << 16 | 64)); }},
        {"EHUB detach", ehub, typed(1, 7), 1, kStepTimeoutUs,
         [this, page] { send(word(1, 6, 2ull << 42 | page << 16)); }},
    };
    steps_.insert(steps_.end(), steps.begin(), steps.end());
}

void ZuraPeer::add_perf_steps() {
    uint64_t reg = kRequestRegisterBase + 4ull * kRegister;  // bank 0, offset 0
    std::vector<Step> steps = {
        {"PM mode 1", kCommandMask, perf_answer(2), 1, kStepTimeoutUs, [this] { send(perf(2, 0, 1, 0)); }},
        {"agent joins", kCommandMask, perf_answer(8), 1, kStepTimeoutUs, [this] { send(perf(8, 0, kEcpu, 1)); }},
        {"floor DCS 2", kCommandMask, perf_answer(4), 1, kStepTimeoutUs, [this] { send(perf(4, kDcs, 2, 0)); }},
        {"floor DCS 1", kCommandMask, perf_answer(4), 1, kStepTimeoutUs, [this] { send(perf(4, kDcs, 1, 0)); }},
        // Levels 1..2 of AFR's three: low 1, upper end 0 below the top.
        {"window AFR", kCommandMask, perf_answer(6), 1, kStepTimeoutUs, [this] { send(perf(6, kAfr, 1, 0)); }},
        {"window held", 0, 0, 0, 0, [this] { show_window(kAfr); }},
        {"bandwidth register", kCommandMask, perf_answer(10), 1, kStepTimeoutUs,
         [this] { send(perf(10, 0, kIsp, kRegister)); }},
        {"bandwidth doorbell", 0, 0, 0, 300,
         [this, reg] {
             write_register(reg, kRtWrite << 16 | kRtRead);
             write_register(pm_doorbell_address(kRegister) + kRequestDoorbellRing, pm_doorbell_bit(kRegister));
             link_.say(host_format("zura: request register %u: read %u MB/s, write %u MB/s; doorbell rung", kRegister,
                                   kRtRead, kRtWrite));
         }},
    };
    steps_.insert(steps_.end(), steps.begin(), steps.end());
    steps_.push_back(ring_step());
}

void ZuraPeer::add_telemetry_steps() {
    const uint32_t intervals[4] = {1000, 5000, 1000, 5000};  // sampling, then reporting, per row
    std::vector<Step> steps = {
        {"telemetry subscription", kTypeMask, typed(4, 0), 1, kStepTimeoutUs,
         [this, intervals] {
             put(kIntervals, intervals, sizeof intervals);
             send(word(4, 0, 0) | 1ull << 51 | 0x1Bull << 8);
         }},
        {"power monitor", kSubtypeMask, typed(3, 0), 1, 2 * kStepTimeoutUs, [] {}},
        ring_step(),
        {"telemetry block", 0, 0, 0, 0, [this] { show_block(); }},
        {"battery stream on", kSubtypeMask, typed(6, 1), 1, kStepTimeoutUs,
         [this] { send(word(6, 0, 1ull << 32 | 5000)); }},
        {"battery samples", kSubtypeMask, typed(6, 2), 2, 4 * kStepTimeoutUs, [] {}},
        {"battery stream off", kSubtypeMask, typed(6, 1), 1, kStepTimeoutUs, [this] { send(word(6, 0, 0)); }},
        {"telemetry unsubscription", kTypeMask, typed(4, 0), 1, kStepTimeoutUs, [this] { send(word(4, 0, 0)); }},
    };
    steps_.insert(steps_.end(), steps.begin(), steps.end());
}

void ZuraPeer::add_sampler_steps() {
    std::vector<Step> steps = {
        {"sampler start", kTypeMask, typed(5, 0), 1, kStepTimeoutUs,
         [this] {
             uint32_t output0[8] = {window_source(kStatusReg, 0),
                                    kAsRead | widths(32, 32),
                                    window_source(kCounterReg, 0),
                                    kDelta | widths(32, 32),
                                    kStampSource,
                                    kDelta | widths(32, 32),
                                    window_source(kCounterReg, 0),
                                    kRate | widths(32, 32)};
             uint32_t output1[2] = {window_source(kWideReg, 1), kAsRead | widths(48, 48)};
             uint32_t mask = 0x3;
             put(kProgram, output0, sizeof output0);
             put(kProgram + kOutputBytes, output1, sizeof output1);
             put(kSlotMasks, &mask, sizeof mask);
             registers_moving_ = true;
             move_sampled_registers();
             send(word(5, 0, 1ull << 29 | kSamplerPeriodUs));
         }},
        {"sampling", 0, 0, 0, 1100, [] {}},
        ring_step(),
        {"sampler stop", kTypeMask, typed(5, 0), 1, kStepTimeoutUs,
         [this] {
             registers_moving_ = false;
             send(word(5, 0, 0));
         }},
    };
    steps_.insert(steps_.end(), steps.begin(), steps.end());
}

void ZuraPeer::add_thermal_steps() {
    auto heat = [this](int32_t degrees) {
        ZuraThermalModels& t = board_->thermal();
        for (unsigned s = 1; s < thermal_chip::kSensorIndexes; ++s) t.sensors().set_reading(s, degrees * 64);
        for (unsigned s = 0; s < thermal_chip::kFastDieSensors; ++s) t.fast_die_alarms().set_reading(s, degrees * 64);
        link_.say(host_format("zura: the dies read %d degrees", degrees));
    };
    std::vector<Step> steps = {
        {"fast-die start", kSubtypeMask, typed(7, 1), 1, kStepTimeoutUs, [this] { send(word(7, 0, 1)); }},
        // The limit is 16.16 degrees; the alarms then engage 5 degrees below
        // it (one more where a sensor reads a degree high), and the
        // controller once the dies pass it.
        {"fast-die limit", kSubtypeMask, typed(7, 5), 1, kStepTimeoutUs,
         [this] { send(word(7, 4, uint64_t(kFastDieLimit) << 16)); }},
        {"fast-die thresholds", 0, 0, 0, 0, [this] { show_fast_die_thresholds(); }},
        {"fast-die below its thresholds", 0, 0, 0, 1000,
         [this, heat] {
             engagements_ = 0;
             heat(kFastDieLimit - 7);
         }},
        {"fast-die quiet", 0, 0, 0, 0,
         [this] {
             link_.say(engagements_ == 0 ? "zura: fast-die not engaged below its thresholds"
                                         : "zura: fast-die ENGAGED below its thresholds");
         }},
        {"fast-die heat", kSubtypeMask, typed(7, 2), 1, kStepTimeoutUs, [heat] { heat(kFastDieLimit + 2); }},
        {"fast-die clear", 0, 0, 0, 500,
         [this, heat] {
             heat(40);
             send(word(7, 3, 0));
         }},
    };
    steps_.insert(steps_.end(), steps.begin(), steps.end());
}

void ZuraPeer::build_steps() {
    add_control_steps();
    add_perf_steps();
    add_telemetry_steps();
    add_sampler_steps();
    add_thermal_steps();
    steps_.push_back({"report update", 0, 0, 0, 300, [this] { link_.send(4, 1ull << 54); }});
    steps_.push_back({"ping", kSubtypeMask, typed(0, 6), 1, kStepTimeoutUs, [this] { send(word(0, 5, 0)); }});
}

// A step runs once the one before it had its answers or its time ran out.
void ZuraPeer::advance() {
    if (next_ >= steps_.size()) {
        if (next_++ == steps_.size()) {
            link_.say("zura: host scenario done");
            link_.scenario_done(true);
        }
        return;
    }
    Step& step = steps_[next_++];
    waiting_ = step.replies;
    step_start_us_ = link_.now_us();
    uint64_t generation = ++generation_;
    link_.say(host_format("zura: step %s", step.what));
    step.act();
    Clock& clock = board_->kernel().soc().clock();
    clock.schedule_after(clock.us_to_ticks(step.wait_us), [this, generation] {
        if (generation != generation_) return;
        if (waiting_) link_.say("zura: no answer in time");
        waiting_ = 0;
        advance();
    });
}

}  // namespace sim
