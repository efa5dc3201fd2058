/*
 * Plays the core's side of the mailboxes: firmware register accesses move words through the FIFOs,
 * and the post calls queue items as the core's program would. Descriptors, events and print text
 * live in the register file's words, reached through read_ and store_, while the FIFOs and the
 * slot bookkeeping live here. Shared words are stored before the FIFO word that announces them.
 * Paths that change a FIFO or the enable mask finish with update_line(), which passes on level
 * changes.
 */
#include "sim/devices/glazon_comp_mcu.h"

namespace sim {

namespace {
constexpr uint32_t kConsumed = 1u << 3, kReset = 1u << 4;
constexpr uint64_t kControlBytes = 0x100, kDmemBytes = 0x10000;
}  // namespace

const GlazonCompMcu::Config GlazonCompMcu::kLtm = {"LTM", 0x1D0000, 0x1B8000, false, 8, 8};
const GlazonCompMcu::Config GlazonCompMcu::kBlm = {"BLM", 0x310000, 0x2FC000, true, 5, 5};
const GlazonCompMcu::Config GlazonCompMcu::kLed = {"LED", 0x224000, 0x20C000, false, 8, 8};

// Offsets below the interrupt enable, run control among them, are outside and stay in the register
// file. For the LTM both 0x1D0050 and its mirror 0x9D0050 are inside.
bool GlazonCompMcu::in_block(uint64_t offset) const {
    const uint64_t r = offset >= kMirror ? offset - kMirror : offset;
    const uint64_t end = c_.has_set1 ? 0x80 : 0x68;
    return r >= c_.control + kIntEnable && r < c_.control + end;
}

bool GlazonCompMcu::in_mirror(uint64_t offset) const {
    if (offset < kMirror) return false;
    const uint64_t r = offset - kMirror;
    return (r >= c_.control && r < c_.control + kControlBytes) || (r >= c_.dmem && r < c_.dmem + kDmemBytes);
}

// Computed from the FIFOs on each call, with nothing latched: with set 0 empty both ways it gives
// 1, and one word waiting in the outbox makes it 9.
uint32_t GlazonCompMcu::interrupt_status() const {
    uint32_t s = (sets_[0].in.words.empty() ? 1u : 0) | (sets_[0].out.words.empty() ? 0 : 1u << 3);
    if (c_.has_set1) s |= (sets_[1].in.words.empty() ? 1u << 4 : 0) | (sets_[1].out.words.empty() ? 0 : 1u << 7);
    return s;
}

void GlazonCompMcu::update_line() {
    const bool level = (interrupt_status() & enable_) != 0;
    if (level == lineLevel_) return;
    // Stored before the callback, because the display registers read line_level() again inside it
    // to work out the block's own line.
    lineLevel_ = level;
    if (line_) line_(level);
}

uint32_t GlazonCompMcu::read(uint64_t offset) {
    const uint64_t r = (offset >= kMirror ? offset - kMirror : offset) - c_.control;
    uint32_t value = 0;
    if (r == kIntEnable) {
        value = enable_;
    } else if (r == kIntStatus) {
        value = interrupt_status();
    } else {
        // Reading a data word pops it, so a repeated read gives the next one. On a core without
        // set 1, in_block() keeps offsets from 0x68 up away from here.
        for (unsigned s = 0; s < 2; ++s) {
            const uint64_t b = kSetBase[s];
            if (r == b) value = sets_[s].in.status();
            if (r == b + 0x08) value = sets_[s].in.pop();
            if (r == b + 0x0C) value = sets_[s].out.status();
            if (r == b + 0x14) value = sets_[s].out.pop();
        }
    }
    update_line();
    return value;
}

void GlazonCompMcu::write(uint64_t offset, uint32_t value) {
    const uint64_t r = (offset >= kMirror ? offset - kMirror : offset) - c_.control;
    if (r == kIntEnable) enable_ = value & 0xFF;
    for (unsigned s = 0; s < 2; ++s) {
        const uint64_t b = kSetBase[s];
        Set& set = sets_[s];
        // Any value written to a control word clears both flags; the value itself is ignored.
        if (r == b) set.in.overflow = set.in.underflow = false;
        if (r == b + 0x04) set.in.push(value);
        if (r == b + 0x0C) set.out.overflow = set.out.underflow = false;
        if (r == b + 0x10) set.out.push(value);
    }
    // Drained before the line is worked out, so a running core's inbox already counts as empty.
    // Words queued while the core was stopped are taken at the first register write after it
    // starts.
    take_inboxes();
    update_line();
}

// Running, the core takes its inboxes at once: slots given back on set 0,
// diagnostics codes on set 1.
void GlazonCompMcu::take_inboxes() {
    if (!running()) return;
    while (!sets_[0].in.words.empty()) {
        const uint32_t w = sets_[0].in.pop();
        const unsigned slot = w & 0x7F;
        const bool consumed = (area(kDescriptorBase + 4 * slot) & kConsumed) != 0;
        given_back_.push_back({w, consumed});
        // The slot uses the low 7 bits but the release needs the whole word in range: 0x85 looks
        // at descriptor 5, yet leaves slot 5 taken.
        if (consumed && w < kDescriptors) in_use_[slot] = false;
    }
    while (c_.has_set1 && !sets_[1].in.words.empty()) {
        const uint32_t code = sets_[1].in.pop();
        // The command is copied from the shared area now, so the firmware must fill these words
        // before it sends the code. Silent mode still records it.
        commands_.push_back({area(kDiagCode), area(kDiagArg0), area(kDiagArg1)});
        if (diagSilent_) continue;
        const DiagAnswer a = diagResponder_ ? diagResponder_(commands_.back()) : DiagAnswer{diagAnswer_, diagValue_};
        // Code 0x12 answered with 1 becomes 0x00010012. Both words are stored before the code goes
        // out, so they are ready when the outbox shows it.
        put(kDiagCode, (area(kDiagCode) & 0xFFFF) | a.answer << 16);
        put(kDiagArg1, a.value);
        sets_[1].out.push(code);
    }
}

size_t GlazonCompMcu::in_use() const {
    size_t n = 0;
    for (bool b : in_use_) n += b;
    return n;
}

int GlazonCompMcu::free_descriptor() const {
    for (unsigned i = 0; i < kDescriptors; ++i)
        if (!in_use_[i]) return int(i);
    return -1;
}

bool GlazonCompMcu::post(unsigned slot, uint32_t descriptor) {
    // Checked before anything is stored, so a refused post changes neither descriptor nor slot.
    if (!running() || slot >= kDescriptors || sets_[0].out.words.size() >= kDepth) return false;
    // The consumed bit is cleared so that finding it later means the firmware set it.
    put(kDescriptorBase + 4 * slot, descriptor & ~kConsumed);
    in_use_[slot] = true;
    sets_[0].out.push(slot);
    update_line();
    return true;
}

bool GlazonCompMcu::post_descriptor(unsigned slot, uint32_t descriptor) { return post(slot, descriptor); }

bool GlazonCompMcu::post_print(const std::string& text, bool fatal, bool reset) {
    const int slot = free_descriptor();
    // Three characters take one word; four take two, the second all zero.
    const uint32_t words = uint32_t((text.size() + 4) / 4);  // with its ending zero byte
    if (slot < 0 || words > kPrintWords) return false;
    // A text is not split over the buffer's end: four words at position 126 start again at 0. This
    // also brings a position of 128 back into range.
    if (nextPrint_ + words > kPrintWords) nextPrint_ = 0;
    const unsigned first = nextPrint_;
    for (uint32_t w = 0; w < words; ++w) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < 4; ++k) {
            const size_t i = 4 * w + k;
            if (i < text.size()) v |= uint32_t(uint8_t(text[i])) << (8 * k);
        }
        put(kPrintBase + 4 * (first + w), v);
    }
    nextPrint_ += words;
    // Two words at position 5, neither fatal nor reset, give 0x10503.
    const uint32_t d = (fatal ? 4u : 3u) | (reset ? kReset : 0) | first << 8 | words << 15;
    return post(unsigned(slot), d);
}

bool GlazonCompMcu::post_event(uint32_t id, uint32_t argument, uint32_t a, uint32_t b, uint32_t d) {
    const int slot = free_descriptor();
    if (slot < 0) return false;
    const unsigned e = nextEvent_;
    // Event entries rotate on their own, apart from the descriptor slot that carries them.
    nextEvent_ = (nextEvent_ + 1) % kEvents;
    const uint32_t mask = (1u << c_.argument_bits) - 1;
    put(kEventA + 4 * e, a);
    put(kEventB + 4 * e, b);
    // Id 3 with argument 0x21 gives 0x2103 on the LTM, but 0x23 on the BLM, whose five-bit mask
    // cuts the argument to 1.
    put(kEventControl + 4 * e, (id & 0x1F) | (argument & mask) << c_.argument_shift);
    put(kEventD + 4 * e, d);
    return post(unsigned(slot), e << 8);
}

void GlazonCompMcu::write_print_words(unsigned first, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) put(kPrintBase + 4 * ((first + i) % kPrintWords), words[i]);
}

// Leaves the descriptor and the slot's taken mark as they are, so any consumed bit already set is
// still there.
bool GlazonCompMcu::post_slot_only(unsigned slot) {
    if (!running() || slot >= kDescriptors || !sets_[0].out.push(slot)) return false;
    update_line();
    return true;
}

bool GlazonCompMcu::post_diag_answer(uint32_t word) {
    if (!running() || !c_.has_set1 || !sets_[1].out.push(word)) return false;
    update_line();
    return true;
}

// Goes straight to the shared area, so it works whether or not the core runs.
void GlazonCompMcu::set_drops(uint32_t outcmdq, uint32_t eventq) {
    put(kOutStatus, outcmdq);
    put(kEventStatus, eventq);
}

}  // namespace sim
