// The lines of a Glazon host script (--script FILE), read and checked
// whole before the boot: a file with a line the host cannot send, or with
// no command at all, is refused with "line N: why". Each line becomes a
// checked record; what only the run knows (swap ids, host memory, the
// time) is filled in when it is played (glazon_script.cpp).
//   start                     "A407": a swap id for the swaps that follow
//   swap FIELD=VALUE ...      "A408" of the last id started: enabled=MASK
//                             completed=MASK intent=N options=N
//                             target_ms=N (ms from now, host time) and per
//                             layer L (0-2) L.surface=ID|pattern|translucent
//                             L.src=X,Y,W,H L.dst=X,Y,W,H L.size=W,H
//                             L.format=FOURCC L.alpha=0|1 L.rotation=N
//                             L.planes=N (the record's plane count)
//   signal L                  "A409" layer L of the last id
//   wait [MODE] [MS]          "A466" on the last id (mode 1, 200 ms)
//   brightness NITS           "A446" parameter 1, NITS (decimal, may be
//                             negative) in 16.16
//   call SEL [HEX] [out=N]    any selector, its input in hex bytes
//   av CLIENT[@LOCATION] COMMAND|code=N [FIELD=VALUE ...]
//                             an AV endpoint client's command ("OPUXName",
//                             location Embedded unless named), by name or
//                             code, its payload fields by name (numbers, or
//                             hex bytes for byte fields) or TYPE@OFF=VALUE
//                             (u8, u16, u32, u64, hex); payload=N and
//                             flags=N change its header, report sends it
//                             as a report
//   block NAME|TYPE [get|set|buffered] [size=N] [args=A,B,...]
//         [FIELD=VALUE ...] [bytes=N]
//                             a data block by name or type number: "A443"
//                             get, "A442" set, "A444" buffered get (the
//                             type's own by default), its record's fields
//                             by name or TYPE@OFF=VALUE; size=N states
//                             another record length, bytes=N cuts the
//                             request itself to N bytes
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/host/glazon_av_commands.h"
#include "sim/host/glazon_framebuffer_client.h"

namespace sim {

struct GlazonScriptLine {
    enum class Kind { kStart, kSwap, kSignal, kWait, kBrightness, kCall, kAv, kBlock };
    enum class Picture { kNone, kPattern, kTranslucent };
    Kind kind = Kind::kStart;
    std::string text;
    // swap: the record as far as the line gives it; a layer's picture is
    // placed in host memory when played, its target time taken then.
    GlazonFramebufferClient::Swap swap;
    Picture pictures[3] = {Picture::kNone, Picture::kNone, Picture::kNone};
    bool timed = false;
    uint64_t target_ms = 0;
    // signal, wait, brightness
    uint32_t layer = 0, mode = 1, ms = 200;
    uint32_t nits16 = 0;  // a signed 16.16 value's bits
    // call, block: the request as sent
    GlazonFramebufferClient::Request request;
    // av: the client, its command and the message as sent
    const GlazonAVClient* client = nullptr;
    std::string location = "Embedded";
    const GlazonAVCommand* command = nullptr;  // null for a code the host's table lacks
    uint32_t code = 0;
    std::vector<uint8_t> message;
    bool report = false;
    // block: what the request asks, for its answer's reading
    const char* block = nullptr;
    bool get = false;
};

// One line; false with why for a line the host cannot send. A blank or
// comment line gives true and no record (`*empty` set).
bool glazon_parse_script_line(const std::string& line, GlazonScriptLine* out, bool* empty, std::string* why);
// The file's bytes as lines of commands: false with "line N: why", or
// "holds no command" when there is none.
bool glazon_check_script(const std::vector<uint8_t>& bytes, std::vector<GlazonScriptLine>* out, std::string* why);

}  // namespace sim
