// The host's "DEBUG" tool: one text command a line becomes a request on the
// framework image's "DEBUG" channel (a ring the host posts into and the
// agent answers in place), and each answer comes back as decoded lines.
//
// Commands (handles are hex, "0x..." or "$NAME" for one an earlier answer
// gave; names run to the end of the line):
//   root | env | find NAME | children H | child H INDEX | level H
//   setlevel H LEVEL | setlevelrec H LEVEL | fsms | fsm INDEX | fsmfind NAME
//   fsmlevel H | fsmsetlevel H LEVEL | special H A B C D
//   config | cpu | tasks | tree [H] | info H | inforec [H] | fsmlog H
//   irq | pools | mmu | tests | cmd NUMBER
//   infolog H (info with text size 0: the agent writes the whole text to
//   the log, past any slot's room)
// "root", "env", "child" and "fsm" remember their handle as $root, $env,
// $child and $fsm; "find NAME" and "fsmfind NAME" as $NAME.
//
// Two ways to drive it: post() then collect() once the firmware has rung
// back (a host model inside the simulation), or execute(), which runs the
// simulation itself between the two (a console).
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sim/host/framework_wire.h"

namespace sim {

class Dram;

class FrameworkDebugHost {
public:
    static constexpr uint32_t kSlotBytes = 256;
    struct Port {
        Dram* dram;
        uint64_t ring;                        // the "DEBUG" ring
        uint32_t depth;                       // its entries
        const fwire::RingEntry* entry;        // this build's entry layout
        uint64_t messages;                    // depth message slots of slot_bytes, host-shared
        unsigned handle_bytes;                // 4, or 8 in the video encoder
        std::function<void()> ring_firmware;  // the channel group's doorbell
        uint32_t slot_bytes = kSlotBytes;     // bytes of each message slot
    };

    explicit FrameworkDebugHost(Port port);

    // Why a script of commands cannot run ("" when it can): the first line
    // with an unknown command, a bad number or a $name no line before it
    // remembers, as "LINE: why". Checked before the boot.
    static std::string check_script(const std::vector<std::string>& lines);
    // Parses and posts one command; false with the reason for a refused line
    // (unknown command, bad number, unknown $name, ring full).
    bool post(std::string_view line, std::string* error);
    // The lines of every answer that came back, in request order.
    std::vector<std::string> collect();
    size_t pending() const { return posted_.size(); }
    // post, run (until the answer is back or the run gives up), collect.
    std::vector<std::string> execute(std::string_view line, const std::function<void()>& run);

    // A script: each line posted once the answer of the one before is in.
    void start_script(std::vector<std::string> lines, std::function<void(const std::string&)> say);
    // The firmware rang back: collect, print, post the next line.
    void on_doorbell();
    bool script_done() const { return script_.empty() && posted_.empty(); }

private:
    struct Request {
        uint16_t command = 0;
        std::string verb;
        std::string remember;  // the name the answer's handle is kept under
        uint32_t slot = 0;
    };
    bool build(std::string_view line, std::vector<uint8_t>& message, Request& request, std::string* error);
    std::vector<std::string> decode(const Request& request, const std::vector<uint8_t>& m);
    bool handle_arg(const std::string& token, uint64_t* value, std::string* error) const;
    void next_script_line();

    Port port_;
    uint32_t write_ = 0, read_ = 0;
    std::deque<Request> posted_;
    std::map<std::string, uint64_t> names_;
    std::deque<std::string> script_;
    std::function<void(const std::string&)> say_;
};

}  // namespace sim
