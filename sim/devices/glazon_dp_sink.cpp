/*
 * Emulates a DisplayPort sink behind the AUX channel: a byte array holds the DPCD, and I2C
 * transfers reach the EDID and SCDC bytes. Each transfer first takes a queued fault, then has its
 * range checked, then touches state. A DPCD write is logged and stored, and the ranges it overlaps
 * then trigger link training, the CEC send or the converter handshake, which put their results
 * back into the array for later reads. Interrupt bits are set before the hot-plug pulse, so a
 * handler that reads at once finds them.
 */
#include "sim/devices/glazon_dp_sink.h"

#include <algorithm>

namespace sim {

namespace {
constexpr uint32_t kLinkBwSet = 0x100, kLaneCountSet = 0x101, kTrainingPatternSet = 0x102;
constexpr uint32_t kTrainingLane0Set = 0x103, kTrainingLane3Set = 0x106;
constexpr uint32_t kSinkCount = 0x200, kDeviceServiceIrq = 0x201, kLaneStatus = 0x202, kAlignStatus = 0x204;
constexpr uint32_t kAdjustRequest = 0x206, kSetPower = 0x600;
constexpr uint32_t kEsi0 = 0x2003, kLinkServiceEsi0 = 0x2005, kEsi1 = 0x2004, kCecRxInfo = 0x3002, kCecTxInfo = 0x3003,
                   kCecIrqFlags = 0x3004;
constexpr uint32_t kCecRxBuffer = 0x3010, kCecTxBuffer = 0x3020;
constexpr uint32_t kDscStatus = 0x20f, kDscStatusEsi = 0x2011;
constexpr uint32_t kExtLaneSet = 0x310, kExtLaneSetLast = 0x313, kExtLaneStatus = 0x32f, kExtAdjustRequest = 0x335;
constexpr uint32_t kExtVersion = 0x470, kExtMaxLanes = 0x328, kExtLaneCountSet = 0x35f;
constexpr uint32_t kSourceOui = 0x300, kHandshakeAnswer = 0x310, kBranchOui = 0x500;
constexpr uint8_t kCecIrq = 0x04, kCecSend = 0x80;
constexpr uint8_t kCrDone = 1, kEqDone = 2, kSymbolLocked = 4, kInterlaneAlignDone = 1;
}  // namespace

GlazonDPSink::GlazonDPSink() : dpcd_(kDpcdBytes, 0) {
    // DPCD_REV 1.2, 5.4 Gbit/s, 4 lanes with enhanced framing and TPS3,
    // downspread, one receive port.
    const uint8_t caps[16] = {0x12, 0x14, 0xc4, 0x01, 0x01, 0x00, 0x01, 0x00,
                              0x02, 0x00, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::copy(caps, caps + 16, dpcd_.begin());
    dpcd_[kSinkCount] = 1;
    dpcd_[kSetPower] = 1;
}

// Sets the byte directly, with no log entry and none of the effects of an AUX write; addresses
// past the end are dropped.
void GlazonDPSink::set_dpcd(uint32_t address, uint8_t value) {
    if (address < kDpcdBytes) dpcd_[address] = value;
}

void GlazonDPSink::set_dpcd(uint32_t address, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) set_dpcd(address + uint32_t(i), bytes[i]);
}

// Gives one value for each logged write that covers the address, oldest first, as it was sent and
// not as it was stored.
std::vector<uint8_t> GlazonDPSink::writes_to(uint32_t address) const {
    std::vector<uint8_t> out;
    for (const Write& w : writes_)
        if (address >= w.address && address < w.address + w.bytes.size()) out.push_back(w.bytes[address - w.address]);
    return out;
}

uint32_t GlazonDPSink::reads_of(uint32_t address) const {
    uint32_t count = 0;
    for (const auto& r : reads_)
        if (address >= r.first && address < r.first + r.second) ++count;
    return count;
}

// Defers are used up before NAKs, one per transfer: two defers and one NAK give defer, defer, NAK,
// then normal replies. When it returns false, the reply is left unset.
bool GlazonDPSink::take_fault(Reply* reply) {
    if (defers_) {
        --defers_;
        *reply = Reply::kDefer;
        return true;
    }
    if (naks_) {
        --naks_;
        *reply = Reply::kNak;
        return true;
    }
    return false;
}

GlazonDPSink::Reply GlazonDPSink::aux_read(uint32_t address, uint8_t* out, uint32_t length) {
    Reply fault;
    if (take_fault(&fault)) return fault;
    // The length is compared with the room left, since address + length could wrap around. Refused
    // transfers are not logged.
    if (length == 0 || length > kMaxAuxBytes || address >= kDpcdBytes || length > kDpcdBytes - address)
        return Reply::kNak;
    std::copy(dpcd_.begin() + address, dpcd_.begin() + address + length, out);
    reads_.push_back({address, length});
    return Reply::kAck;
}

GlazonDPSink::Reply GlazonDPSink::aux_write(uint32_t address, const uint8_t* data, uint32_t length) {
    Reply fault;
    if (take_fault(&fault)) return fault;
    if (length == 0 || length > kMaxAuxBytes || address >= kDpcdBytes || length > kDpcdBytes - address)
        return Reply::kNak;
    writes_.push_back(
        {address, std::vector<uint8_t>(data, data + length), clock_ ? clock_->ticks_to_us(clock_->now()) : 0});
    // All bytes go in before the effects below, which read the array and not the data.
    for (uint32_t i = 0; i < length; ++i) write_byte(address + i, data[i]);
    uint32_t last = address + length - 1;
    // An overlap test, so that a burst starting before the training bytes counts as well as a
    // write of one byte.
    if (address <= kTrainingLane3Set && last >= kTrainingPatternSet) on_training_write(address, last);
    if (lane_extension_ && address <= kExtLaneSetLast && last >= kExtLaneSet) update_status();
    // Looks at the stored byte, so a burst that fills in the whole info byte sends too.
    if (address <= kCecTxInfo && last >= kCecTxInfo && (dpcd_[kCecTxInfo] & kCecSend)) on_cec_send();
    // The query need only match the start of the write. The answer is in place before the
    // acknowledgement, ready for the source's next read.
    if (!handshake_query_.empty() && address == kSourceOui && length >= handshake_query_.size() &&
        std::equal(handshake_query_.begin(), handshake_query_.end(), data))
        std::copy(handshake_answer_.begin(), handshake_answer_.end(), dpcd_.begin() + kHandshakeAnswer);
    // Called last, so the listener sees the finished state.
    if (on_write_) on_write_(address, length);
    return Reply::kAck;
}

void GlazonDPSink::write_byte(uint32_t address, uint8_t value) {
    bool write_one_to_clear = address == kDeviceServiceIrq || (address >= kEsi0 && address <= kLinkServiceEsi0) ||
                              address == kCecIrqFlags || address == kDscStatus || address == kDscStatusEsi;
    if (write_one_to_clear) {
        // With 0x06 pending, writing 0x04 leaves 0x02.
        dpcd_[address] &= uint8_t(~value);  // write 1 to clear
        return;
    }
    dpcd_[address] = value;
}

void GlazonDPSink::on_training_write(uint32_t first, uint32_t last) {
    uint8_t pattern = dpcd_[kTrainingPatternSet] & 0x0f;
    bool lanes_written = last >= kTrainingLane0Set;
    // A write that begins at the pattern byte opens a new phase even if it carries lane settings;
    // one that begins at the lanes counts as an adjustment. With cr_after_adjustments at 2, the
    // second such write locks the clock.
    if (first == kTrainingPatternSet && pattern == 1) {
        // A new clock-recovery phase.
        adjustments_ = 0;
        // Zero means the clock locks as soon as the pattern is set.
        cr_done_ = training_.cr_after_adjustments == 0;
    } else if (pattern == 1 && lanes_written) {
        ++adjustments_;
        // Not restarted with the phase; its lowest bit picks which request comes next.
        ++requests_;
        if (training_.cr_after_adjustments > 0 && adjustments_ >= uint32_t(training_.cr_after_adjustments))
            cr_done_ = true;
    }
    // The source turns the pattern off when training ends and still has to read the lanes as
    // trained, so the status is not recomputed.
    if (pattern == 0 && first == kTrainingPatternSet) return;  // idle: the trained status stays
    update_status();
}

uint32_t GlazonDPSink::lane_count() const {
    // The mask drops the flag bits above the count, such as enhanced framing in bit 7.
    uint32_t lanes = dpcd_[kLaneCountSet] & 0x1f;
    // The extra lanes are capped by what the sink offers: 4 plus a request for 6 with a maximum of
    // 4 gives 8.
    if (lane_extension_) lanes += std::min<uint32_t>(dpcd_[kExtLaneCountSet], dpcd_[kExtMaxLanes]);
    return lanes;
}

void GlazonDPSink::add_lane_extension(uint8_t version, uint8_t lanes) {
    lane_extension_ = true;
    dpcd_[kExtVersion] = version;
    dpcd_[kExtVersion + 1] = 0x01;  // extended lane-count control available
    dpcd_[kExtMaxLanes] = lanes;
}

void GlazonDPSink::update_status() {
    uint8_t pattern = dpcd_[kTrainingPatternSet] & 0x0f;
    // Capped at the size of lane_bits, since the count comes from bytes the source writes.
    uint32_t lanes = std::min<uint32_t>(lane_count(), 8);
    // Equalization needs a pattern after the first, a locked clock and a link rate no higher than
    // eq_fail_above.
    bool eq = pattern > 1 && cr_done_ && dpcd_[kLinkBwSet] <= training_.eq_fail_above;
    uint8_t lane_bits[8] = {};
    for (uint32_t i = 0; i < lanes; ++i) {
        bool cr = cr_done_ && i < training_.cr_lanes;
        lane_bits[i] = uint8_t((cr ? kCrDone : 0) | (eq ? kEqDone | kSymbolLocked : 0));
    }
    // Two lanes share a byte, the even one in the low half; two fully trained lanes read 0x77.
    dpcd_[kLaneStatus] = uint8_t(lane_bits[0] | lane_bits[1] << 4);
    dpcd_[kLaneStatus + 1] = uint8_t(lane_bits[2] | lane_bits[3] << 4);
    dpcd_[kAlignStatus] = uint8_t((dpcd_[kAlignStatus] & 0xfe) | (eq ? kInterlaneAlignDone : 0));
    // Requests: swing 1 while waiting, or alternating swing and pre-emphasis
    // 1 (never the maximum) when the sink changes its mind.
    uint8_t request = 0x01;
    if (training_.changing_requests && !cr_done_) request = (requests_ & 1) ? 0x04 : 0x01;
    // The same request goes to both lanes of the byte: 0x01 becomes 0x11 and 0x04 becomes 0x44.
    uint8_t pair = uint8_t(request | request << 4);
    dpcd_[kAdjustRequest] = pair;
    dpcd_[kAdjustRequest + 1] = pair;
    if (!lane_extension_) return;
    dpcd_[kExtLaneStatus] = uint8_t(lane_bits[4] | lane_bits[5] << 4);
    dpcd_[kExtLaneStatus + 1] = uint8_t(lane_bits[6] | lane_bits[7] << 4);
    dpcd_[kExtAdjustRequest] = pair;
    dpcd_[kExtAdjustRequest + 1] = pair;
}

void GlazonDPSink::on_cec_send() {
    // The field holds the length less one, so 0x83 sends four bytes and the longest frame is 16.
    uint32_t length = (dpcd_[kCecTxInfo] & 0x0f) + 1u;
    cec_sent_.emplace_back(dpcd_.begin() + kCecTxBuffer, dpcd_.begin() + kCecTxBuffer + length);
    // Clearing the send bit shows the frame has left; a stuck transmitter leaves it set.
    if (!cec_.tx_stuck) dpcd_[kCecTxInfo] &= uint8_t(~kCecSend);
    dpcd_[kCecIrqFlags] |= cec_.tx_flags;
    dpcd_[kEsi1] |= kCecIrq;
    // Runs inside aux_write(), so the pulse comes before the write's own reply.
    if (cec_.interrupt) pulse_hpd(false);
}

// The handshake answer is kept aside and reaches the DPCD once the source writes the query. An
// empty query turns the handshake off.
void GlazonDPSink::make_converter(std::vector<uint8_t> query, std::vector<uint8_t> answer, const uint8_t oui[3]) {
    handshake_query_ = std::move(query);
    handshake_answer_ = std::move(answer);
    dpcd_[0x005] = 0x11;  // a downstream port, detailed capabilities
    dpcd_[0x007] = 0x01;
    const uint8_t hdmi[4] = {0x03, 120, 0x02, 0x02};  // HDMI, 300 MHz, 10 bpc, 4:2:2 pass-through
    std::copy(hdmi, hdmi + 4, dpcd_.begin() + 0x080);
    std::copy(oui, oui + 3, dpcd_.begin() + kBranchOui);
}

void GlazonDPSink::cec_receive(const std::vector<uint8_t>& frame, bool acked) {
    // Kept within 1 to 16, what the length field can express. An empty frame is announced as one
    // byte, and the buffer keeps its former content.
    size_t length = std::min<size_t>(std::max<size_t>(frame.size(), 1), 16);
    std::copy(frame.begin(), frame.begin() + std::min(frame.size(), length), dpcd_.begin() + kCecRxBuffer);
    // A four-byte acknowledged frame gives 0x43.
    dpcd_[kCecRxInfo] = uint8_t((length - 1) | (acked ? 0x40 : 0));
    dpcd_[kCecIrqFlags] |= 0x01;
    dpcd_[kEsi1] |= kCecIrq;
    if (cec_.interrupt) pulse_hpd(false);
}

void GlazonDPSink::add_edid_faults(uint32_t block, std::vector<EdidFault> faults) {
    auto& list = edid_faults_[block];
    list.insert(list.end(), faults.begin(), faults.end());
}

// Counts reads that began at the block's first byte, so a pass broken off midway counts too.
uint32_t GlazonDPSink::edid_block_reads(uint32_t block) const {
    auto it = edid_reads_.find(block);
    return it == edid_reads_.end() ? 0 : it->second;
}

GlazonDPSink::Reply GlazonDPSink::i2c_write(uint8_t device, const uint8_t* data, uint32_t length) {
    Reply fault;
    if (take_fault(&fault)) return fault;
    if (length == 0 || length > kMaxAuxBytes) return Reply::kNak;
    // The segment stays selected until it is written again, through any number of reads.
    if (device == kSegmentAddress) segment_ = data[0];
    else if (device == kEdidAddress) offset_ = data[0];
    else if (device == kScdcAddress && !scdc_.empty()) {
        scdc_offset_ = data[0];
        // The first byte sets the offset and the rest are stored from there: 0x20, 1 puts 1 at
        // 0x20. The offset itself does not advance, and positions wrap at the register count.
        for (uint32_t i = 1; i < length; ++i) scdc_[(scdc_offset_ + i - 1) % scdc_.size()] = data[i];
    } else return Reply::kNak;
    return Reply::kAck;
}

GlazonDPSink::Reply GlazonDPSink::i2c_read(uint8_t device, uint8_t* out, uint32_t length) {
    Reply fault;
    if (take_fault(&fault)) return fault;
    if (length == 0 || length > kMaxAuxBytes) return Reply::kNak;
    if (device == kScdcAddress && !scdc_.empty()) {
        for (uint32_t i = 0; i < length; ++i) out[i] = scdc_[(scdc_offset_ + i) % scdc_.size()];
        scdc_offset_ = uint8_t(scdc_offset_ + length);
        return Reply::kAck;
    }
    if (device != kEdidAddress) return Reply::kNak;
    // Segment 1 with offset 0x80 starts at 384, which is block 3.
    uint32_t start = uint32_t(segment_) * 256 + offset_;
    if (start + length > edid_.size()) return Reply::kNak;
    std::copy(edid_.begin() + start, edid_.begin() + start + length, out);
    bool unreadable = false;
    apply_edid_fault(start, out, length, &unreadable);
    // Returns before the offset moves, so a retry reads the same bytes. At a block's start that
    // retry opens a new pass and takes the next queued fault.
    if (unreadable) return Reply::kNak;
    // Wraps from 255 to 0 without moving the segment; the reader must select the next one itself.
    offset_ = uint8_t(offset_ + length);
    return Reply::kAck;
}

// A fault is taken when a block's first byte is read and shapes every
// byte of that block until the next pass.
void GlazonDPSink::apply_edid_fault(uint32_t start, uint8_t* out, uint32_t length, bool* unreadable) {
    uint32_t block = start / 128;
    if (start % 128 == 0) {
        ++edid_reads_[block];
        auto& list = edid_faults_[block];
        // Cleared first, so a pass with no fault left in the list reads normally.
        active_faults_[block] = 0;
        if (!list.empty()) {
            // Stored one higher than the fault's number, which keeps 0 free for no fault.
            active_faults_[block] = int(list.front()) + 1;
            list.erase(list.begin());
        }
    }
    int fault = active_faults_[block];
    if (fault == 0) return;
    switch (EdidFault(fault - 1)) {
        case EdidFault::kZero: std::fill(out, out + length, 0); break;
        case EdidFault::kBadChecksum:
            // The block's last byte is its checksum, so the change waits for the read that ends
            // there; earlier reads of the pass come out unaltered.
            if ((start + length) % 128 == 0) out[length - 1] = uint8_t(out[length - 1] + 1);
            break;
        case EdidFault::kUnreadable: *unreadable = true; break;
    }
}

void GlazonDPSink::pulse_hpd(bool long_pulse) {
    // Without a listener the pulse is dropped, but the status bits stay for polling.
    if (hpd_) hpd_(long_pulse);
}

void GlazonDPSink::raise_irq(uint8_t vector_bits) {
    // Added to what is pending; the source clears them by writing ones.
    dpcd_[kDeviceServiceIrq] |= vector_bits;
    pulse_hpd(false);
}

}  // namespace sim
