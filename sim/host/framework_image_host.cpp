#include "sim/host/framework_image_host.h"

#include <cstring>

#include "sim/board/kernel_board.h"
#include "sim/core/dram.h"
#include "sim/host/framework_console.h"
#include "sim/host/host_link.h"

namespace sim {

using namespace fwire;

FrameworkImageHost::FrameworkImageHost(KernelBoard& board, unsigned build)
    : board_(board),
      layout_(table_of_build(build)),
      entry_(layout_.wide ? kWideEntry : kNarrowEntry),
      ring_access_(board.soc().dram(), entry_),
      mailbox_(FrameworkMailbox::layout_of_build(build),
               [&board](unsigned line, bool level) { board.intc().set_line(line, level); }) {
    mailbox_.on_register = [this](unsigned r, uint32_t v) { on_register(r, v); };
    mailbox_.on_doorbell = [this](uint32_t bits) { on_doorbell(bits); };
    mailbox_.attach(board_.soc().bus());
}

FrameworkImageHost::~FrameworkImageHost() { mailbox_.detach(board_.soc().bus()); }

void FrameworkImageHost::console_attach(std::function<void(const std::string&)> print) { console_ = std::move(print); }

bool FrameworkImageHost::console_command(const std::string& line) {
    return framework_console_command(mailbox_, line, console_);
}

uint64_t FrameworkImageHost::field(uint64_t e, uint32_t offset) { return ring_access_.field(e, offset); }
void FrameworkImageHost::set_field(uint64_t e, uint32_t offset, uint64_t v) { ring_access_.set_field(e, offset, v); }
void FrameworkImageHost::say(const std::string& line) {
    if (board_.on_console_line) board_.on_console_line("host: " + line);
}
int FrameworkImageHost::channel(const char* name) const {
    for (uint32_t i = 0; i < kChannelCount; ++i)
        if (std::strcmp(layout_.channels[i].name, name) == 0) return static_cast<int>(i);
    return -1;
}

void FrameworkImageHost::on_register(unsigned r, uint32_t v) {
    if (console_) return;  // the script is the host
    if (r == kRegCoredumpReady && stage_ == 1) progress_.push_back(v);
    if (r == kRegCoredumpReady && stage_ >= 2) on_progress(v);
    if (stage_ >= 2 && v == kHandshakeWord && (r == kRegChannelCount || r == kRegHandshake))
        return on_power(r == kRegHandshake);
    if (r != kRegHandshake || v != kHandshakeWord) return;
    if (stage_ == 0) answer_handshake();
    else if (stage_ == 1) read_table();
}

void FrameworkImageHost::answer_handshake() {
    say(host_format("handshake offered: channels %u, table area %u bytes", mailbox_.reg(0), mailbox_.reg(1)));
    // A host with no region to lend answers with no boot block, which the
    // firmware refuses and goes on without channels (it would wait for ever).
    if (!before_handshake()) {
        stage_ = 1;
        mailbox_.set_reg(kRegChannelCount, 0);
        mailbox_.set_reg(kRegHandshake, kHandshakeAnswer);
        return;
    }
    const BootBlock b = boot_block();
    std::vector<uint32_t> w(16 + b.args, 0);
    if (b.phys_base) w[kBootPhysBase] = static_cast<uint32_t>(board_.soc().cpu(0).load_address);
    w[kBootTableAddress] = static_cast<uint32_t>(b.table_area);
    w[kBootSharedBase] = static_cast<uint32_t>(b.shared_base);
    w[kBootSharedSize] = static_cast<uint32_t>(b.shared_bytes);
    w[kBootExtraHeapBase] = static_cast<uint32_t>(b.extra_heap_base);
    w[kBootExtraHeapSize] = static_cast<uint32_t>(b.extra_heap_bytes);
    w[kBootPlatformId] = b.platform;
    w[kBootArgCount] = b.args;
    board_.soc().dram().write(b.at, w.data(), w.size() * 4);
    on_boot_block(b);
    stage_ = 1;
    mailbox_.set_reg(kRegChannelCount, static_cast<uint32_t>(b.at));
    mailbox_.set_reg(kRegHandshake, kHandshakeAnswer);
}

bool FrameworkImageHost::read_channel_table(const Dram& dram, const Table& layout, uint64_t table, uint64_t area,
                                            uint64_t* rings) {
    bool as_laid = table == ((area + kTableAlign - 1) & ~uint64_t{kTableAlign - 1});
    for (uint32_t i = 0; i < kChannelCount; ++i) {
        const uint64_t e = table + i * kEntryBytes;
        char name[kNameBytes + 1] = {};
        uint32_t head[4] = {};  // kind, group, depth, ring
        dram.read(e, name, kNameBytes);
        dram.read(e + kEntryKind, head, sizeof head);
        rings[i] = head[3];
        const Channel& want = layout.channels[i];
        as_laid = as_laid && std::strcmp(name, want.name) == 0 && head[0] == want.kind && head[1] == want.group &&
                  head[2] == want.depth && rings[i] == table + want.ring_offset;
    }
    return as_laid;
}

void FrameworkImageHost::read_table() {
    stage_ = 2;
    table_ = mailbox_.reg(kRegChannelCount);
    if (table_ == 0) {
        say("handshake refused: no channel table");
        return;
    }
    const bool as_laid = read_channel_table(board_.soc().dram(), layout_, table_, boot_block().table_area, rings_);
    for (uint32_t i = 0; i < kChannelCount; ++i) {
        const Channel& c = layout_.channels[i];
        if (c.kind == kKindHostRequests)
            for (uint32_t k = 0; k < c.depth; ++k)
                set_field(rings_[i] + k * kRingEntryBytes, entry_.address, kOwnerBit);
    }
    on_table(as_laid);
    mailbox_.set_reg(kRegExtraHeap, kHandshakeWord);
    say("host ready");
}

void FrameworkImageHost::on_doorbell(uint32_t bits) {
    if (console_) {
        console_(host_format("# doorbell 0x%x", bits));
        return;
    }
    if (stage_ < 2) return;
    FrameworkHostRings::for_each_rung(layout_, bits,
                                      [this](uint32_t i, uint32_t) { on_channel(layout_.channels[i].name); });
}

void FrameworkImageHost::take_texts(const std::function<void(uint64_t kind, const std::string& text)>& text) {
    const int t = channel("TERMINAL");
    uint64_t kind = 0;
    std::string s;
    bool refused = false;
    while (ring_access_.take_text(rings_[t], layout_.channels[t].depth, &terminal_read_, &kind, &s, &refused))
        text(kind, s);
}

void FrameworkImageHost::serve_sharedmalloc(const std::function<void(const FrameworkHostRings::Allocation&)>& answered,
                                            const FrameworkHostRings::Remap& remap) {
    const int s = channel("SHAREDMALLOC");
    if (ring_access_.serve_allocations(rings_[s], layout_.channels[s].depth, &alloc_read_, &alloc_next_, answered,
                                       remap))
        mailbox_.ring_firmware(layout_.channels[s].group);
}

void FrameworkImageHost::give_back_t2h(const std::function<void(uint64_t at, uint64_t length)>& message) {
    const int c = channel("IO_T2H");
    bool answered = false;
    for (;;) {
        const uint64_t e = rings_[c] + t2h_read_ * kRingEntryBytes;
        const uint64_t word = field(e, entry_.address);
        if (word & kOwnerBit) break;
        const uint64_t at = word & ~(kOwnerBit | kOneWayBit);
        message(at, field(e, entry_.length));
        set_field(e, entry_.address, at | kOwnerBit);
        t2h_read_ = (t2h_read_ + 1) % layout_.channels[c].depth;
        answered = true;
    }
    if (answered) mailbox_.ring_firmware(layout_.channels[c].group);
}

}  // namespace sim
