// The host side of an image executable: boots the image linked into this
// process under the simulated SoC's kernel board and plays the host.
//
//   --host auto     the host driver model holds the conversation (see
//                   host_driver.h) and prints it decoded, with the image's
//                   console lines and the virtual time of each, until the
//                   image halts, its scenario is complete (without
//                   --run-us) or --run-us passes. Its exit code is the
//                   outcome (RunOutcome, exit_code in option_table.h): 0
//                   the scenario complete and clean, 1 a WRONG line, 2 a
//                   fault option that had nothing to act on, 3 the image
//                   halted (other than a test image's main returning, or
//                   the stop the host asked for: a crash whose log came, a
//                   core dump), 4 the run ended before its scenario was
//                   complete. --misbehave MODE makes its management peer
//                   break the protocol; --crash-at-us US makes the host ask
//                   for a crash then (the run goes on until it has);
//                   --heap-at-us US prints the host process's heap in use
//                   at US and at the end (a long run's models keep only
//                   what their checks need).
//   --pair-with PATH  (an image that pairs) --host auto with a second image
//                   in the same simulation: this side leads and starts PATH
//                   as its follower (--pair-fds), both sharing one DRAM and
//                   the cross-core doorbell, run turn by turn (--quantum-us)
//                   as sim/host/pair_runner.h describes; --peer-arg ARG
//                   hands the follower one more argument. Each line carries
//                   its side's name.
//   --host console  the mailbox's host side is standard input and output.
//                   Input, one command a line (blank lines and lines that
//                   begin with '#' are skipped):
//                     EP 0xPAYLOAD       write a message for endpoint EP (decimal)
//                     run US             advance virtual time by US microseconds
//                     alloc BYTES        host memory in DRAM: answers "# alloc 0xPHYS"
//                     peek 0xPHYS BYTES  answers "# peek HEX"
//                     poke 0xPHYS HEX    writes the bytes HEX spells
//                     help               the commands, the image's own among them
//                     quit
//                   An image's board extension may take further commands
//                   (BoardExtension::console_command, listed by its
//                   console_help).
//                   The SoC runs until idle at start and after every line,
//                   then "# idle US" says the step is done. Every message the
//                   firmware sends is a line "EP 0xPAYLOAD" (16 hex digits);
//                   every other line begins with "# ". A rejected line
//                   answers "# error ...". A halt prints "# halt REASON
//                   MESSAGE" and exits 2; end of input or quit exits 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/board/board_extension.h"
#include "sim/host/host_peer.h"
#include "sim/host/loader.h"
#include "sim/host/management_peer.h"
#include "sim/host/option_table.h"

namespace sim {

class Dram;
class HostLink;
class KernelBoard;

// One console input line, checked.
struct ConsoleCommand {
    enum class Kind { kNone, kMessage, kRun, kAlloc, kPeek, kPoke, kHelp, kQuit };
    Kind kind = Kind::kNone;  // kNone: a blank or comment line
    uint32_t endpoint = 0;
    uint64_t payload = 0;       // kMessage
    uint64_t us = 0;            // kRun
    uint64_t address = 0;       // kPeek, kPoke
    uint64_t bytes = 0;         // kAlloc, kPeek
    std::vector<uint8_t> data;  // kPoke
};

struct ConsoleParse {
    bool ok = false;
    ConsoleCommand command;
    std::string error;  // why the line was refused, when !ok
};

// Limits of host input: endpoints are the mailbox's 8-bit numbers, a run is
// at most a virtual day, and a peek or poke moves at most kMaxTransfer bytes
// so one answer stays one reasonable line (and one line at most
// kMaxLineBytes).
inline constexpr uint32_t kMaxEndpoint = 255;
inline constexpr uint64_t kMaxRunUs = 86400ull * 1000000;
inline constexpr uint64_t kMaxTransfer = 4096;
inline constexpr size_t kMaxLineBytes = 2 * kMaxTransfer + 64;  // a full poke and some space

// The console's own commands, one "FORM  meaning" line each, as "help"
// answers them.
extern const char* const kConsoleHelp[];

// Parses one line (without its newline). Checks syntax and the limits
// above; address ranges are checked against the DRAM when the command runs.
ConsoleParse parse_console_command(std::string_view line);

// Host memory in DRAM: a bump allocator handing out page-aligned blocks
// from the bottom of the arena (the image itself lives outside DRAM). The
// first page is never handed out, so no block has physical address 0.
class DramBumpAllocator {
public:
    // Blocks never overlap [reserved_base, reserved_base + reserved_bytes)
    // (the firmware's own RAM in DRAM, when it has some there).
    DramBumpAllocator(uint64_t dram_bytes, uint64_t page_bytes, uint64_t reserved_base = 0,
                      uint64_t reserved_bytes = 0);
    // Blocks from [base, base + bytes) only (a pair's side).
    void restrict(uint64_t base, uint64_t bytes);
    // False when `bytes` is zero or the rounded block does not fit.
    bool allocate(uint64_t bytes, uint64_t* phys);
    uint64_t free_bytes() const { return limit_ - next_; }

private:
    uint64_t page_;
    uint64_t next_;
    uint64_t limit_;
    uint64_t reserved_base_, reserved_end_;
};

// A patch record's value as the host sets it: `bytes` little-endian bytes,
// or, when `text` is not empty, the string's characters (a string record).
struct ImagePatch {
    std::string tag;
    uint64_t value;
    unsigned bytes = 4;
    std::string text = {};
    // When not empty: these bytes as they stand (printed in hex).
    std::vector<uint8_t> raw = {};
};

// What an auto run came to; outcome_exit_code tells it by the codes of
// exit_code (option_table.h): an unasked halt first, then a wrong answer,
// then a scenario cut off before it was complete, then a fault option that
// had nothing to act on.
struct RunOutcome {
    bool complete = false;    // the scenario was complete
    bool as_expected = true;  // the host's verdict on it
    bool wrong = false;       // a line said WRONG
    bool halted = false;      // the image halted, not as the host asked
    bool refused = false;     // --misbehave or --crash-at-us had nothing to act on
};
int outcome_exit_code(const RunOutcome& outcome);

class HostDriver;

class ImageRunner {
public:
    struct Image {
        ImageSpan span;
        void (*entry)(uint64_t loader_argument);
        const char* name;  // for messages
        uint64_t page_bytes = 4096;
        // The image's pklog format strings (empty when it has none): the host
        // decodes log-transport entries through them.
        std::span<const uint8_t> pklog_strings = {};
        // An image's own board models (both modes) and its own protocol peer
        // (--host auto), given the board's extension; either may be empty.
        std::function<std::unique_ptr<BoardExtension>(KernelBoard&)> extend_board = {};
        std::function<std::unique_ptr<HostPeer>(HostLink&, BoardExtension*)> make_peer = {};
        // Cores of the image's build: secondaries start at `entry` when CPU 0's
        // start-up releases them.
        unsigned cpus = 1;
        // --host auto only: patch records set before the load (each printed),
        // the least report buffer the host grants (0: what the firmware asks
        // for), and the report updates printed one line per group.
        std::vector<ImagePatch> patches = {};
        uint64_t ioreport_grant_bytes = 0;
        bool ioreport_summary = false;
        // --host console too: the patches above are set before the load (an
        // image whose loader places memory the firmware cannot start without).
        bool console_patches = false;
        // --host console: "# image 0xPHYS BYTES" (where the loader placed the
        // image) before anything runs.
        bool console_image_line = false;
        // --host console: how long a step may run busy before "# idle" (0: the
        // SoC's default); a firmware that polls its host spins until then.
        uint64_t console_busy_limit_us = 0;
        // Where the loader places the image (both modes); the default is the
        // kernel board's KernelBoard::kImageLoadAddress.
        uint64_t load_address = 0x800000000ull;
        // The firmware's own RAM in DRAM, which the host never hands out (both
        // modes), and the DRAM arena's size (0: the SoC's default).
        uint64_t ram_base = 0, ram_bytes = 0;
        uint64_t dram_bytes = 0;
        // --help: one line on what the image's run shows, the image's own
        // options (their targets outlive the run), and what follows from
        // them once they are read: "" or why they do not go together (a
        // usage error).
        std::string summary = {};
        std::vector<Option> options = {};
        std::function<std::string(Image&)> configure = {};
        // --run-us when it is not given.
        uint64_t run_us = 1000000;
        // --parallel: the SoC's cores run on host threads at once.
        bool parallel = false;
        // The seed of the cores' interleaving (SocConfig::interleave_seed).
        uint64_t interleave_seed = 1;
        // A test image: its main's return (or the stop its host asked for) is
        // the end of its scenario, "# scenario complete" under --host auto.
        bool main_ends_scenario = false;
        // When set, why the host cannot ask this image for a crash (it has no
        // crash-log endpoint): --crash-at-us is refused with it.
        const char* no_crash_request = nullptr;
        // The image runs paired (--pair-with, --pair-fds): its host takes its
        // DRAM blocks from [pair_heap_base, +pair_heap_bytes), apart from the
        // peer's. `paired` is set before `configure` and `extend_board` run.
        bool pairable = false;
        uint64_t pair_heap_base = 0, pair_heap_bytes = 0;
        // The image's own options that only a pair run takes: refused alone.
        std::vector<std::string> pair_options = {};
        bool paired = false;
    };

    explicit ImageRunner(const Image& image) : image_(image) {}

    // Parses the executable's options (the runner's and the image's, one
    // table) and runs the chosen mode; answers the process's exit status
    // (OptionTable::kExitUsage for a bad option, 0 after --help).
    int main(int argc, char** argv);
    int run_auto(uint64_t run_us, ManagementMode mode = ManagementMode::kFaithful, uint64_t crash_at_us = 0);
    int run_console(std::FILE* in, std::FILE* out);

private:
    Image image_;
    // --run-us not given: --host auto ends when the host's scenario is complete.
    bool end_with_scenario_ = false;
    // A pair run: the peer's executable (leading) or the descriptors the
    // leader handed over (following).
    std::string pair_with_;
    std::vector<std::string> peer_args_;
    uint64_t pair_dram_fd_ = 0, pair_sock_ = 0, quantum_us_ = 20;
    bool follow_ = false;
    int run_fd_ = -1, run_sock_ = -1;  // the pair run's shared DRAM and socket; -1: alone
    bool leading_ = false;
    int run_paired(uint64_t run_us);
    int judge_run(const HostDriver& host, const BoardExtension* extension, bool stopped, bool halted, bool wrong,
                  std::optional<bool> verdict, std::optional<uint64_t> done_at, uint64_t run_us, ManagementMode mode,
                  uint64_t crash_at_us) const;
    uint64_t heap_at_us_ = 0;
};

}  // namespace sim
