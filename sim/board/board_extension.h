// Models an image adds to the kernel board (mapped on its bus, wired to its
// interrupt controller) for as long as the extension lives: an image's
// runner creates it right after the board and drops it before the board.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

class BoardExtension {
public:
    virtual ~BoardExtension() = default;
    // --host console: the session hands over its line printer before the
    // image starts (the extension then leaves the host's part to the script
    // and prints what it sees as "# " lines), and offers every input line
    // first; true when the extension took it (and answered it).
    virtual void console_attach(std::function<void(const std::string&)> print) { (void)print; }
    virtual bool console_command(const std::string& line) {
        (void)line;
        return false;
    }
    // The console's "help": one "FORM  meaning" line for each command
    // console_command takes, and where the host model's own scenario lines go.
    virtual std::vector<std::string> console_help() const { return {}; }
    // Both modes, before the image starts: the host's DRAM allocator, the one
    // the host driver and the console's "alloc" take their blocks from
    // (false when `bytes` do not fit).
    using HostAllocator = std::function<bool(uint64_t bytes, uint64_t* phys)>;
    virtual void host_memory(HostAllocator allocate) { (void)allocate; }
    // --host auto: the host model asked for the stop the image made (a core
    // dump it requested), so the halt ends the run as planned.
    virtual bool halt_requested() const { return false; }
    // A pair run: the peer rang these bits of the cross-core doorbell (at the
    // end of the peer's turn); the extension raises what they stand for.
    virtual void pair_rung(uint32_t bits) { (void)bits; }
    // At the end of this side's turn: doorbell bits the extension rang
    // itself (a shared word it watches), sent with the window's.
    virtual uint32_t pair_take_rung() { return 0; }
};

}  // namespace sim
