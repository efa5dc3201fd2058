// What an image's host model does as the framework's host driver, the
// same for every image: the register handshake (the progress codes it
// posts while it waits, the boot block), reading the laid channel table
// back and saying the host is ready, the channels a doorbell names, the
// "TERMINAL" texts, "SHAREDMALLOC" answers from the host-shared region,
// "IO_T2H" messages given back, and the --host console's registers and
// doorbells. The image's model says what its boot block holds and what it
// does on each channel. Everything is printed as "host: " lines.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/board/board_extension.h"
#include "sim/devices/framework_mailbox.h"
#include "sim/host/framework_host_rings.h"
#include "sim/host/framework_wire.h"

namespace sim {

class KernelBoard;

class FrameworkImageHost : public BoardExtension {
public:
    ~FrameworkImageHost() override;
    // Reads the channel table at `table` into `rings` (one a channel); true
    // when every channel's name, kind, group, depth and ring stand where the
    // layout has them and the table lies on its alignment from `area`.
    static bool read_channel_table(const Dram& dram, const fwire::Table& layout, uint64_t table, uint64_t area,
                                   uint64_t* rings);
    // --host console: the script is the host (the framework console's "mreg"
    // and "ring" lines; every doorbell the firmware rings prints
    // "# doorbell 0xBITS").
    void console_attach(std::function<void(const std::string&)> print) override;
    bool console_command(const std::string& line) override;

protected:
    // What the host writes in its boot block: the words past the first 16
    // are `args` boot arguments, all 0.
    struct BootBlock {
        uint64_t at, table_area, shared_base, shared_bytes;
        uint32_t platform, args;
        bool phys_base;                                      // the firmware's load address in its word
        uint64_t extra_heap_base = 0, extra_heap_bytes = 0;  // none by default
    };
    FrameworkImageHost(KernelBoard& board, unsigned build);

    // The firmware offered the handshake: what the host sets up first (false:
    // it cannot answer).
    virtual bool before_handshake() { return true; }
    virtual BootBlock boot_block() const = 0;
    // Said before the firmware sees the answer.
    virtual void on_boot_block(const BootBlock& block) { (void)block; }
    // The table is read: `as_laid` when every channel's name, kind, group,
    // depth and ring stand where the build lays them, and the table on its
    // alignment from the area.
    virtual void on_table(bool as_laid) = 0;
    virtual void on_channel(const std::string& name) = 0;
    // Register 6 written once the host is up (the firmware's progress codes).
    virtual void on_progress(uint32_t code) { (void)code; }
    // Once up, the handshake word in register 0 (the core going to sleep)
    // or register 7 (woken again).
    virtual void on_power(bool resumed) { (void)resumed; }

    void set_region(uint64_t base, uint64_t bytes) { ring_access_.set_region(base, bytes); }
    // Every text posted on "TERMINAL", in order.
    void take_texts(const std::function<void(uint64_t kind, const std::string& text)>& text);
    // Answers the posted "SHAREDMALLOC" requests and rings their group.
    void serve_sharedmalloc(const std::function<void(const FrameworkHostRings::Allocation&)>& answered,
                            const FrameworkHostRings::Remap& remap = nullptr);
    // Every message posted on "IO_T2H" is given back as it came (`at` without
    // the entry's flags), then the group rung.
    void give_back_t2h(const std::function<void(uint64_t at, uint64_t length)>& message);

    uint64_t field(uint64_t entry, uint32_t offset);
    void set_field(uint64_t entry, uint32_t offset, uint64_t v);
    void say(const std::string& line);
    int channel(const char* name) const;

    KernelBoard& board_;
    const fwire::Table& layout_;
    const fwire::RingEntry entry_;
    FrameworkHostRings ring_access_;
    FrameworkMailbox mailbox_;
    int stage_ = 0;  // 0 waiting for the offer, 1 for the table, 2 running
    std::vector<uint32_t> progress_;
    uint64_t table_ = 0;
    uint64_t rings_[fwire::kChannelCount] = {};
    uint32_t terminal_read_ = 0, alloc_read_ = 0, t2h_read_ = 0;
    uint64_t alloc_next_ = 0;
    std::function<void(const std::string&)> console_;

private:
    void on_register(unsigned reg, uint32_t value);
    void on_doorbell(uint32_t bits);
    void answer_handshake();
    void read_table();
};

}  // namespace sim
