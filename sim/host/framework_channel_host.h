// The host driver's side of a framework image's host channels: the
// register handshake (with the neural engine's progress codes; the video
// encoder's doorbell-driven variant), the boot
// block, reading the laid channel table back, the host-ready signal,
// requests on "IO" and the check of their answers (in place and in
// request order), answers to the firmware's "IO_T2H" requests, "TERMINAL" text, and "SHAREDMALLOC" allocations from
// the host-shared region, and (camera build) the core-dump request. Everything it sees is printed as "host: " lines.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/board/board_extension.h"
#include "sim/devices/framework_mailbox.h"
#include "sim/host/framework_console.h"
#include "sim/host/framework_host_rings.h"
#include "sim/host/framework_wire.h"
#include "sim/devices/uart_block.h"
#include "sim/host/framework_buffer_host.h"
#include "sim/host/framework_debug_host.h"

namespace sim {

class KernelBoard;

// Where the host lays its memory; 0: its place in the region.
struct FrameworkChannelPlacement {
    // The region starts here instead of where the host's allocator puts
    // it (anywhere in DRAM, above 4 GiB too where the build's words reach;
    // into the firmware's RAM to see the refusal).
    uint64_t shared_at = 0;
    // The boot block and the channel table area, anywhere (off the word
    // grid, in the null page: to see the refusals).
    uint64_t boot_block_at = 0, table_at = 0;
};

class FrameworkChannelHost : public BoardExtension {
public:
    // The host-shared region, from the host's allocator (or where --shared-at
    // puts it), and the host's memory at these offsets in it.
    static constexpr uint64_t kSharedBytes = 0x400000;
    static constexpr uint64_t kBootBlock = 0x100;
    static constexpr uint64_t kTableArea = 0x10004;  // off the 64-byte grid
    static constexpr uint64_t kMessages = 0x30000;
    static constexpr uint64_t kDebugMessages = 0x38000;  // "DEBUG" slots
    static constexpr uint64_t kAllocBase = 0x40000;
    static constexpr uint64_t kExtraHeap = 0x200000;
    static constexpr uint32_t kBootArgWords = 70;  // more than the firmware keeps
    static constexpr uint32_t kIoRequests = 3;
    static constexpr uint64_t kLogBuffer = 0x380000;
    static constexpr uint32_t kLogSlots = 64, kLogSlotBytes = 128;
    static constexpr uint64_t kLogReadUs = 500;
    // The video encoder's console UART (the kernel's UART device, wrapper
    // line 80): what it sends is printed as "uart: " lines.
    static constexpr uint64_t kUartBase = 0x24AA00000ull;
    static constexpr unsigned kUartLine = 80;
    static constexpr uint64_t kUartReadUs = 1000;

    // `present` false: the registers and doorbells stay, nobody answers
    // (the video encoder then boots stand-alone).
    // `log_buffer`: the boot block also names a log buffer (kLogBuffer,
    // kLogSlots slots of kLogSlotBytes), which the host reads every
    // kLogReadUs once it is ready.
    using Placement = FrameworkChannelPlacement;
    FrameworkChannelHost(KernelBoard& board, unsigned build, bool present = true, bool log_buffer = false,
                         Placement placement = {});
    ~FrameworkChannelHost() override;
    FrameworkMailbox& mailbox() { return mailbox_; }
    // The "DEBUG" tool once the firmware says its start-up is done (null
    // before).
    FrameworkDebugHost* debug() { return debug_.get(); }

    // --host console: the script is the host. "mreg R" answers
    // "# mreg R 0xVALUE", "mreg R 0xVALUE" writes register R (0..7), "ring G"
    // makes group G's doorbell pending (0..31); every doorbell the firmware
    // rings prints "# doorbell 0xBITS".
    void console_attach(std::function<void(const std::string&)> print) override;
    bool console_command(const std::string& line) override;
    std::vector<std::string> console_help() const override { return framework_console_help(); }
    void host_memory(HostAllocator allocate) override { allocate_ = std::move(allocate); }
    bool halt_requested() const override { return coredump_asked_; }

private:
    void on_register(unsigned reg, uint32_t value);
    void on_doorbell(uint32_t bits);
    void answer_handshake();
    void doorbell_handshake();
    void read_table();
    void post_io();
    void check_io();
    void read_terminal();
    void answer_t2h();
    void maybe_request_coredump();
    void serve_sharedmalloc();
    void start_debug();
    void read_coredump(uint32_t value);
    void post_io_request(uint32_t i);
    void read_log_buffer();
    void read_uart();
    void note_text(const std::string& text);
    void on_suspended();
    void on_resumed();

    uint32_t rd32(uint64_t pa);
    void wr32(uint64_t pa, uint32_t v);
    uint64_t field(uint64_t entry, uint32_t offset);
    void set_field(uint64_t entry, uint32_t offset, uint64_t v);
    void say(const std::string& line);
    bool place_region();
    void fill_table_area();
    bool untouched(uint64_t from, uint64_t to, bool zero_too = false);
    void check_untouched();
    uint64_t at(uint64_t offset) const { return shared_ + offset; }
    uint64_t boot_block() const { return placement_.boot_block_at ? placement_.boot_block_at : at(kBootBlock); }
    uint64_t table_area() const { return placement_.table_at ? placement_.table_at : at(kTableArea); }

    KernelBoard& board_;
    unsigned build_;
    const fwire::Table& layout_;
    const fwire::RingEntry& entry_;
    HostAllocator allocate_;
    uint64_t shared_ = 0;
    Placement placement_;
    FrameworkHostRings ring_access_;
    FrameworkMailbox mailbox_;
    std::unique_ptr<UartBlock> uart_;
    std::string uart_line_;
    int stage_ = 0;
    uint32_t written_ = 0;  // registers the firmware wrote before its offer
    std::vector<uint32_t> progress_;
    uint64_t table_ = 0;
    uint64_t rings_[fwire::kChannelCount] = {};
    uint32_t terminal_read_ = 0, alloc_read_ = 0, t2h_read_ = 0;
    bool present_;
    bool log_buffer_;
    std::function<void(const std::string&)> console_;  // set: the script is the host
    uint32_t io_posted_ = 0, io_answered_ = 0;
    bool io_reported_ = false, suspended_ = false, resumed_ = false, resumed_text_ = false;
    bool io_order_ok_ = true;
    bool t2h_answered_ = false, coredump_asked_ = false;
    uint64_t alloc_next_ = 0;
    FrameworkBufferHost buffers_;  // "BUF_H2T" and "BUF_T2H"
    std::unique_ptr<FrameworkDebugHost> debug_;
};

}  // namespace sim
