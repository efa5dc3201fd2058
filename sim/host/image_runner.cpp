/*
 * Runs a firmware image on a simulated board, driven either by command lines on standard input or
 * by a host driver in the same process, alone or in turns with a second image in another process.
 * ImageRunner::main parses the options, lets the image adjust itself, then picks the console, the
 * auto run or the pair run; a pair run is the auto run on both ends of a socket over one shared
 * DRAM. Each way builds its board from board_config and hooks up its callbacks before
 * load_and_start, so that no early output or halt is missed. The auto run's callbacks gather what
 * judge_run turns into an exit code.
 */
#include "sim/host/image_runner.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <exception>
#include <optional>
#include <string>

#include "sim/board/kernel_board.h"
#include "sim/devices/cross_doorbell.h"
#include "sim/host/host_driver.h"
#include "sim/host/pair_runner.h"
#include "sim/host/pair_wire.h"

namespace sim {

namespace {

// --host console: a halt ends the session (its own code: the console has no
// scenario to judge).
constexpr int kExitConsoleHalted = 2;
// A test image's main that returned ends its run as planned, not a fault.
constexpr unsigned kHaltMainReturned = 2;
// Without --run-us, a crash asked for after the default run's end is given
// this much more time to be logged and reported.
constexpr uint64_t kCrashServeUs = 100000;

// The words are views into `line`, so its characters must outlive them. Carriage return counts as
// a blank, which lets input with CRLF line ends parse like any other. Runs of blanks yield no
// empty words: " run  5\r" gives "run" and "5".
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

// Whole-word numbers only: from_chars alone would accept "12abc" as 12.
bool parse_decimal(std::string_view s, uint64_t* out) {
    // The value is meaningful only when true comes back. A number too large for 64 bits fails
    // through `ec`, and a sign fails because from_chars takes no '-' for an unsigned type and no
    // '+' at all.
    if (s.empty()) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out, 10);
    return ec == std::errc() && end == s.data() + s.size();
}

bool parse_hex64(std::string_view s, uint64_t* out) {
    // 3 to 18 characters is the prefix plus 1 to 16 digits, so the value cannot overflow 64 bits.
    // The prefix is mandatory and is skipped by hand below, because from_chars in base 16 does not
    // accept "0x".
    if (s.size() < 3 || s.size() > 18 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
    auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), *out, 16);
    return ec == std::errc() && end == s.data() + s.size();
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two digits make one byte, in the order written: "0x0aFF" and "0aFF" both give 0x0a, 0xff. The
// prefix is optional here, unlike in parse_hex64. A bad digit midway returns false with the
// earlier bytes already in `out`, so callers must drop it on failure.
bool parse_hex_bytes(std::string_view s, std::vector<uint8_t>* out) {
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    // Tested after the prefix is gone, so a bare "0x" is refused as empty.
    if (s.empty() || s.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = hex_digit(s[i]), lo = hex_digit(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return true;
}

// Leaves `ok` and `command` at their defaults; the session prints `error` after "# error ".
ConsoleParse refuse(std::string why) {
    ConsoleParse p;
    p.error = std::move(why);
    return p;
}

ConsoleParse accept(ConsoleCommand c) {
    ConsoleParse p;
    p.ok = true;
    p.command = std::move(c);
    return p;
}

// Needs at least one word; parse_console_command deals with blank lines before calling. Each
// branch checks the word count first, so w[1] and w[2] exist by the time they are read, and then
// the values, so that execute() can rely on their ranges.
ConsoleParse parse_words(const std::vector<std::string_view>& w) {
    using Kind = ConsoleCommand::Kind;
    const std::string verb(w[0]);
    // `n` counts the arguments without the verb: "peek 0x1000 16" is three words and passes with n
    // = 2. An empty result means the count is right.
    auto arity = [&](size_t n, const char* form) -> std::string {
        return w.size() == n + 1 ? std::string() : verb + ": expected '" + form + "'";
    };
    ConsoleCommand c;
    // No command name starts with a digit, so a leading digit alone marks a message. A typo such
    // as "12abc 0x1" is therefore reported as a bad endpoint, not as an unknown command.
    if (!verb.empty() && verb[0] >= '0' && verb[0] <= '9') {
        if (w.size() != 2) return refuse("message: expected 'EP 0xPAYLOAD'");
        uint64_t ep;
        // The range is checked on the 64-bit value, before the cast to 32 bits below could cut a
        // huge number down to a valid endpoint.
        if (!parse_decimal(w[0], &ep) || ep > kMaxEndpoint)
            return refuse("endpoint '" + verb + "' is not a decimal number 0.." + std::to_string(kMaxEndpoint));
        if (!parse_hex64(w[1], &c.payload))
            return refuse("payload '" + std::string(w[1]) + "' is not 0x and 1 to 16 hex digits");
        c.kind = Kind::kMessage;
        c.endpoint = static_cast<uint32_t>(ep);
        return accept(c);
    }
    if (verb == "run") {
        if (auto e = arity(1, "run US"); !e.empty()) return refuse(e);
        if (!parse_decimal(w[1], &c.us) || c.us > kMaxRunUs)
            return refuse("run: '" + std::string(w[1]) + "' is not a decimal number of microseconds up to " +
                          std::to_string(kMaxRunUs));
        c.kind = Kind::kRun;
        return accept(c);
    }
    if (verb == "alloc") {
        if (auto e = arity(1, "alloc BYTES"); !e.empty()) return refuse(e);
        if (!parse_decimal(w[1], &c.bytes) || c.bytes == 0)
            return refuse("alloc: '" + std::string(w[1]) + "' is not a positive decimal byte count");
        c.kind = Kind::kAlloc;
        return accept(c);
    }
    if (verb == "peek") {
        if (auto e = arity(2, "peek 0xPHYS BYTES"); !e.empty()) return refuse(e);
        if (!parse_hex64(w[1], &c.address))
            return refuse("peek: address '" + std::string(w[1]) + "' is not 0x and hex");
        // This bound is also what limits the buffer that execute() allocates for a peek.
        if (!parse_decimal(w[2], &c.bytes) || c.bytes == 0 || c.bytes > kMaxTransfer)
            return refuse("peek: length '" + std::string(w[2]) + "' is not a decimal 1.." +
                          std::to_string(kMaxTransfer));
        c.kind = Kind::kPeek;
        return accept(c);
    }
    if (verb == "poke") {
        if (auto e = arity(2, "poke 0xPHYS HEX"); !e.empty()) return refuse(e);
        if (!parse_hex64(w[1], &c.address))
            return refuse("poke: address '" + std::string(w[1]) + "' is not 0x and hex");
        if (!parse_hex_bytes(w[2], &c.data)) return refuse("poke: data is not an even number of hex digits");
        if (c.data.size() > kMaxTransfer) return refuse("poke: more than " + std::to_string(kMaxTransfer) + " bytes");
        c.kind = Kind::kPoke;
        return accept(c);
    }
    if (verb == "help") {
        if (auto e = arity(0, "help"); !e.empty()) return refuse(e);
        c.kind = Kind::kHelp;
        return accept(c);
    }
    if (verb == "quit") {
        if (auto e = arity(0, "quit"); !e.empty()) return refuse(e);
        c.kind = Kind::kQuit;
        return accept(c);
    }
    return refuse("unknown command '" + verb + "'");
}

// Keeps a multi-line halt or console text on one "# " line.
std::string one_line(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\n') {
            while (i + 1 < text.size() && (text[i + 1] == '\t' || text[i + 1] == '\n')) ++i;
            if (i + 1 < text.size()) out += " | ";
        } else if (ch != '\r') {
            out += ch;
        }
    }
    return out;
}

// Wording for halts that bring no message of their own; case 2 is the same code as
// kHaltMainReturned.
const char* reason_text(uint64_t reason) {
    switch (reason) {
        case 2: return "main returned";
        case 3: return "unhandled exception";
        case 4: return "abort";
        case 6: return "crash logged";
        default: return "stopped";
    }
}

// A zero in the image's settings means "not set" and keeps SocConfig's default, except that zero
// CPUs becomes one. run_paired takes its DRAM size from here too, so the shared memory is as large
// as the arena the leader's own board asks for.
SocConfig board_config(const ImageRunner::Image& image) {
    SocConfig config;
    config.cpus = image.cpus ? image.cpus : 1;
    if (image.console_busy_limit_us) config.busy_limit_us = image.console_busy_limit_us;
    if (image.dram_bytes) config.dram_bytes = image.dram_bytes;
    config.parallel = image.parallel;
    config.interleave_seed = image.interleave_seed;
    return config;
}

// One console session: the board, the loader, and the host's DRAM blocks.
class ConsoleSession {
public:
    // The callbacks set below capture `this`, so the session must stay at one address for as long
    // as the board can call them. They are in place before run() starts the image.
    ConsoleSession(const ImageRunner::Image& image, std::FILE* out)
        : out_(out),
          board_(board_config(image)),
          loader_(board_.soc(), image.span, image.load_address),
          heap_(board_.soc().dram().size(), image.page_bytes, image.ram_base, image.ram_bytes),
          entry_(image.entry),
          image_bytes_(image.span.size),
          load_address_(image.load_address),
          image_line_(image.console_image_line) {
        // For each patch the raw bytes win over the text, and the text over the number, the same
        // precedence as in run_auto. A refused patch is reported and the session goes on.
        if (image.console_patches)
            for (const ImagePatch& p : image.patches)
                if (!(!p.raw.empty()   ? loader_.patch(p.tag, p.raw)
                      : p.text.empty() ? loader_.patch_le(p.tag, p.value, p.bytes)
                                       : loader_.patch(p.tag, std::vector<uint8_t>(p.text.begin(), p.text.end()))))
                    say("# error patch %s refused", p.tag.c_str());
        board_.arm_secondaries(image.entry);
        // An image without a board extension leaves extension_ null, so each later use tests it
        // first.
        if (image.extend_board) extension_ = image.extend_board(board_);
        if (extension_)
            extension_->host_memory([this](uint64_t bytes, uint64_t* phys) { return heap_.allocate(bytes, phys); });
        // Goes through "%s" because the line is free text: a '%' in it must not be taken as a
        // format.
        if (extension_) extension_->console_attach([this](const std::string& line) { say("%s", line.c_str()); });
        board_.on_console_line = [this](const std::string& line) {
            say("# [%9llu us] %s", static_cast<unsigned long long>(board_.soc().now_us()), one_line(line).c_str());
        };
        // Mailbox messages go out without the "# " that marks remarks, in the same "EP 0xPAYLOAD"
        // form the input uses. Endpoint 7 with payload 42 prints "7 0x000000000000002a".
        board_.mailbox().on_send = [this](const Mailbox::Message& m) {
            say("%u 0x%016llx", m.endpoint, static_cast<unsigned long long>(m.payload));
        };
        board_.soc().on_halt = [this](const HaltReport& h) {
            say("# halt %llu %s", static_cast<unsigned long long>(h.reason),
                h.message.empty() ? reason_text(h.reason) : one_line(h.message).c_str());
        };
    }

    // Starts the image on CPU 0, lets it settle, then handles one line at a time. The first "#
    // idle" thus comes before any input is read, and a driving program can take it as the sign
    // that the firmware has booted. End of input and "quit" both return 0; a halt ends the session
    // at once with its own code.
    int run(std::FILE* in) {
        if (image_line_) say("# image 0x%llx %zu", static_cast<unsigned long long>(load_address_), image_bytes_);
        loader_.load_and_start(0, entry_);
        if (settle()) return kExitConsoleHalted;
        std::string line;
        while (read_line(in, &line)) {
            // The extension sees the raw line before the parser does, comments and over-long lines
            // included. A line it claims is not parsed again, so a name it takes hides the
            // built-in command of that name.
            if (extension_ && extension_->console_command(line)) {
                if (settle()) return kExitConsoleHalted;
                continue;
            }
            ConsoleParse p = parse_console_command(line);
            if (!p.ok) say("# error %s", p.error.c_str());
            // Leaves before settle(), so "quit" gets no "# idle" answer and runs no further
            // firmware code.
            if (p.ok && p.command.kind == ConsoleCommand::Kind::kQuit) return 0;
            if (!p.ok || !execute(p.command)) {
                // A refused line changes nothing: time stands where it was (a
                // firmware that polls would otherwise spin a busy step on it).
                say("# idle %llu", static_cast<unsigned long long>(board_.soc().now_us()));
                continue;
            }
            if (settle()) return kExitConsoleHalted;
        }
        return 0;
    }

private:
    // Runs until idle and reports the step done; true once the image halted.
    bool settle() {
        // The command just executed may already have halted the core, as "run" can, so the state
        // is tested before running as well as after. A halt gets no "# idle" line; the board's
        // on_halt callback reports it.
        if (!halted()) board_.soc().run_until_idle();
        if (halted()) return true;
        say("# idle %llu", static_cast<unsigned long long>(board_.soc().now_us()));
        return false;
    }

    // CPU 0 decides: a halt of another CPU alone does not end the session.
    bool halted() { return board_.soc().halted(0); }

    // False when the command was refused (its "# error" line said why).
    bool execute(const ConsoleCommand& c) {
        Dram& dram = board_.soc().dram();
        switch (c.kind) {
            case ConsoleCommand::Kind::kMessage:
                // A lost message is reported but still returns true, so the caller settles the
                // board and the firmware gets time to run before the next line.
                if (!board_.mailbox().host_write(c.endpoint, c.payload))
                    say("# error inbox full: the message for endpoint %u was lost", c.endpoint);
                return true;
            case ConsoleCommand::Kind::kRun: board_.soc().run_for(c.us); return true;
            case ConsoleCommand::Kind::kAlloc: {
                uint64_t phys;
                // `phys` is set only on success, hence the early return. The blocks handed out
                // here come from the same heap_ that the extension draws on.
                if (!heap_.allocate(c.bytes, &phys)) {
                    say("# error alloc: %llu bytes do not fit (%llu bytes left)",
                        static_cast<unsigned long long>(c.bytes), static_cast<unsigned long long>(heap_.free_bytes()));
                    return false;
                }
                say("# alloc 0x%llx", static_cast<unsigned long long>(phys));
                return true;
            }
            case ConsoleCommand::Kind::kPeek: {
                std::vector<uint8_t> bytes(c.bytes);
                // The comma reports the range and then yields false, so a refused peek leaves
                // virtual time where it was.
                if (!dram.read(c.address, bytes.data(), bytes.size()))
                    return out_of_range("peek", c.address, c.bytes), false;
                std::string hex;
                static const char kDigits[] = "0123456789abcdef";
                // High digit first, in address order, which is the form "poke" accepts: bytes
                // 0x0a, 0xff print as "0aff".
                for (uint8_t b : bytes) {
                    hex += kDigits[b >> 4];
                    hex += kDigits[b & 15];
                }
                say("# peek %s", hex.c_str());
                return true;
            }
            case ConsoleCommand::Kind::kPoke:
                if (dram.write(c.address, c.data.data(), c.data.size())) return true;
                out_of_range("poke", c.address, c.data.size());
                return false;
            case ConsoleCommand::Kind::kHelp:
                for (const char* const* line = kConsoleHelp; *line; ++line) say("# help %s", *line);
                if (extension_)
                    for (const std::string& line : extension_->console_help()) say("# help %s", line.c_str());
                say("# help lines beginning with '#' and blank lines are skipped; every line is answered by \"# idle "
                    "US\"");
                return true;
            // A blank or comment line arrives here as kNone and does nothing, but true lets the
            // caller settle and answer with "# idle", so each line still gets its reply. run()
            // takes "quit" out before calling, and the case is listed to complete the switch.
            case ConsoleCommand::Kind::kNone:
            case ConsoleCommand::Kind::kQuit: return true;
        }
        return true;
    }

    void out_of_range(const char* verb, uint64_t address, uint64_t bytes) {
        say("# error %s: 0x%llx + %llu bytes lies outside DRAM (0x%llx bytes)", verb,
            static_cast<unsigned long long>(address), static_cast<unsigned long long>(bytes),
            static_cast<unsigned long long>(board_.soc().dram().size()));
    }

    // A final line without a newline still counts. A line longer than any
    // command can be is read to its end but kept short, so the parser
    // refuses it without the host holding all of it.
    static bool read_line(std::FILE* in, std::string* line) {
        line->clear();
        // Must be an int: fgetc's EOF lies outside the range of a byte, and a char could not tell
        // it from 0xFF.
        int ch;
        bool any = false;
        while ((ch = std::fgetc(in)) != EOF && ch != '\n') {
            any = true;
            // The "<=" keeps one byte more than the limit on purpose. That extra byte makes
            // parse_console_command refuse the line; with "<", a long line cut at the limit could
            // pass as a shorter, valid command.
            if (line->size() <= kMaxLineBytes) line->push_back(static_cast<char>(ch));
        }
        // An empty line ends on a newline and returns true. Only end of input with nothing read
        // before it gives false.
        return ch != EOF || any;
    }

    // Flushes after each line because the reader may be a program on a pipe that waits for the
    // answer before it sends more; left in the buffer, the answer would stall both.
    template <typename... Args>
    void say(const char* fmt, Args... args) {
        std::fprintf(out_, fmt, args...);
        std::fputc('\n', out_);
        std::fflush(out_);
    }

    std::FILE* out_;
    // The board is declared before the extension, loader and heap. They are built from it, and
    // members are destroyed in reverse order, so it outlives them. Keep this order.
    KernelBoard board_;
    std::unique_ptr<BoardExtension> extension_;
    Loader loader_;
    DramBumpAllocator heap_;
    void (*entry_)(uint64_t);
    size_t image_bytes_;
    uint64_t load_address_;
    bool image_line_;
};

}  // namespace

// Ends in nullptr, which is how execute() finds the end. The texts are written out by hand, so a
// changed command form or limit in parse_words needs its line here changed as well.
const char* const kConsoleHelp[] = {
    "EP 0xPAYLOAD        write a message for endpoint EP (decimal), 1 to 16 hex digits",
    "run US              advance virtual time by US microseconds",
    "alloc BYTES         host memory in DRAM: answers \"# alloc 0xPHYS\"",
    "peek 0xPHYS BYTES   answers \"# peek HEX\" (at most 4096 bytes)",
    "poke 0xPHYS HEX     writes the bytes HEX spells",
    "help                this list",
    "quit                end the session",
    nullptr,
};

ConsoleParse parse_console_command(std::string_view line) {
    if (line.size() > kMaxLineBytes) return refuse("line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    std::vector<std::string_view> words = split_words(line);
    // A blank or comment line is a valid command that does nothing. The '#' must be the first
    // character that is not a blank, and words[0][0] exists because split_words yields no empty
    // words. The length check comes first, so an over-long comment is refused too.
    if (words.empty() || words[0][0] == '#') return accept({});
    return parse_words(words);
}

// Hands out whole pages upwards and takes none back. It starts one page in, so physical address 0
// is not given out, and the end is rounded down to a full page: 0x10800 bytes with 0x1000 pages
// give blocks from 0x1000 up to 0x10000. A page size of 0 means 4096, and page_ has to be
// initialised first because the other members use it. A reserved size of 0 makes the reserved
// range empty.
DramBumpAllocator::DramBumpAllocator(uint64_t dram_bytes, uint64_t page_bytes, uint64_t reserved_base,
                                     uint64_t reserved_bytes)
    : page_(page_bytes ? page_bytes : 4096),
      next_(page_),
      limit_(dram_bytes / page_ * page_),
      reserved_base_(reserved_base),
      reserved_end_(reserved_bytes ? reserved_base + reserved_bytes : reserved_base) {
    // DRAM smaller than one page puts the limit at 0; this keeps next_ from lying beyond it, and
    // no request can then succeed.
    if (next_ > limit_) next_ = limit_;
}

// Narrows the heap to a window by rounding its start up and its end down, so no page reaches
// outside. With 0x1000 pages, base 0x1800 and 0x3000 bytes leave 0x2000 to 0x4000. Call it before
// the first allocate(): it sets next_ anew and would hand out earlier blocks a second time. A
// window without a full page leaves an empty heap.
void DramBumpAllocator::restrict(uint64_t base, uint64_t bytes) {
    const uint64_t from = std::max<uint64_t>((base + page_ - 1) / page_ * page_, page_);
    const uint64_t to = std::min(limit_, (base + bytes) / page_ * page_);
    next_ = std::min(from, to);
    limit_ = to;
}

// Returns false for zero bytes or when the block does not fit. A failed call moves nothing, so a
// smaller request may still succeed afterwards.
bool DramBumpAllocator::allocate(uint64_t bytes, uint64_t* phys) {
    if (bytes == 0 || bytes > free_bytes()) return false;
    uint64_t rounded = (bytes + page_ - 1) / page_ * page_;  // cannot overflow: bytes <= free_bytes()
    if (rounded > free_bytes()) return false;
    // A block that would reach into the reserved range starts after it.
    if (reserved_end_ > reserved_base_ && next_ < reserved_end_ && reserved_base_ - next_ < rounded) {
        // Example with 0x1000 pages: next_ is 0x1000, the reserved range runs from 0x3000 to
        // 0x4800 and 0x2800 bytes are asked for. That rounds to 0x3000, more than the 0x2000 free
        // below the range, so the block starts at 0x5000. The pages skipped below the range are
        // not used again.
        const uint64_t after = (reserved_end_ + page_ - 1) / page_ * page_;
        // The first test keeps limit_ - after from wrapping below zero.
        if (after >= limit_ || rounded > limit_ - after) return false;
        next_ = after;
    }
    *phys = next_;
    next_ += rounded;
    return true;
}

namespace {

// The options every image executable takes, ahead of the image's own.
OptionTable runner_options(ImageRunner::Image& image, bool* console, uint64_t* run_us, ManagementMode* mode,
                           uint64_t* crash_at_us, uint64_t* heap_at_us, std::string* pair_with,
                           std::vector<std::string>* peer_args, bool* follow, uint64_t* fds, uint64_t* quantum_us) {
    // The options keep pointers to the caller's variables and to `image`, and parsing writes
    // through them, so those must outlive the table. A null `pair_with` marks an image that cannot
    // be paired, and the pair options are then not offered at all.
    OptionTable table(image.summary);
    table.add(choice_option(
        "--host", "who plays the host: its driver model, or standard input and output", {"auto", "console"},
        [console](size_t i) { *console = i == 1; }, "auto"));
    table.add(number_option("--run-us", "US", "virtual time the auto host runs", run_us, 1, kMaxRunUs));
    Option crash = number_option("--crash-at-us", "US", "the auto host asks the firmware for a crash then", crash_at_us,
                                 1, kMaxRunUs);
    // The variable's 0 stands for "not asked for". The range starts at 1, so 0 cannot be typed,
    // and the help shows "none" as the default.
    crash.fallback = "none";
    table.add(std::move(crash));
    // Static because the callback below reads the list while parsing, after this function has
    // returned. Each name must be one that management_mode_from_name knows, since its result is
    // dereferenced without a test.
    static const std::vector<std::string> kModes = {"wrong-version", "repeat-power-state", "unknown-type", "flood",
                                                    "bad-grants"};
    table.add(choice_option(
        "--misbehave", "the auto host breaks the management protocol this way", kModes,
        [mode](size_t i) { *mode = *management_mode_from_name(kModes[i]); }, "none"));
    Option heap = number_option("--heap-at-us", "US", "print the host's malloc heap in use then and at the end",
                                heap_at_us, 1, kMaxRunUs);
    heap.fallback = "none";
    table.add(std::move(heap));
    table.add(
        flag_option("--parallel", "the SoC's cores run on host threads at once (the parallel mode)", &image.parallel));
    if (pair_with) {
        table.add(text_option("--pair-with", "PATH",
                              "--host auto: lead, and start the image executable PATH as the follower in "
                              "the same simulation",
                              pair_with));
        table.add({"--peer-arg", "ARG", "one more argument for the follower (repeatable)", "none", "an argument",
                   [peer_args](const std::vector<std::string>& v, std::string*) {
                       peer_args->push_back(v[0]);
                       return true;
                   }});
        // Taking two values, this stores the descriptors in fds[0] and fds[1]. It marks the
        // process as the follower only if fds_problem finds nothing to object to.
        table.add({"--pair-fds", "DRAM SOCK", "follow: how the leader starts the follower", "", "two open descriptors",
                   [=](const std::vector<std::string>& v, std::string* why) {
                       *why = pair_wire::fds_problem(v, fds, fds + 1);
                       *follow = why->empty();
                       return *follow;
                   }});
        // The minimum of 1 matters: the turn loop in run_auto advances by this amount and would
        // not end with 0.
        table.add(number_option("--quantum-us", "US", "a pair run: the length of a turn", quantum_us, 1, 1000000));
    }
    table.add(image.options);
    return table;
}

// Why the options given do not go with the mode chosen ("" when they do):
// the auto host's options under --host console, a pair's options alone.
std::string mode_refusal(const OptionTable& table, bool console, bool paired,
                         const std::vector<std::string>& pair_only) {
    // table.given() tells an option that was typed from one left at its default, so defaults raise
    // no complaint in the mode they do not belong to.
    if (paired && console) return "a pair run is --host auto";
    if (console)
        for (const char* name : {"--run-us", "--crash-at-us", "--misbehave", "--heap-at-us"})
            if (table.given(name)) return std::string(name) + " is the auto host's: it does not go with --host console";
    std::vector<std::string> names = {"--peer-arg", "--quantum-us"};
    names.insert(names.end(), pair_only.begin(), pair_only.end());
    if (!paired)
        for (const std::string& name : names)
            if (table.given(name)) return name + " is a pair run's: it goes with --pair-with PATH";
    return {};
}

// Why a crash at `at_us` cannot be asked for ("" when it can): the image
// has no crash-log endpoint, or --run-us ends the run first.
std::string crash_refusal(const ImageRunner::Image& image, uint64_t at_us, bool run_given, uint64_t run_us) {
    if (image.no_crash_request) return image.no_crash_request;
    // The crash must come strictly before the end: with --run-us 1000, a crash at 999 is accepted
    // and one at 1000 is refused. Without --run-us there is nothing to compare, as main()
    // lengthens the run instead.
    if (run_given && at_us >= run_us)
        return std::to_string(at_us) + " us is not before the run's end (--run-us " + std::to_string(run_us) + ")";
    return {};
}

}  // namespace

int ImageRunner::main(int argc, char** argv) {
    if (argc > 0) image_.name = argv[0];
    bool console = false;
    uint64_t run_us = image_.run_us, crash_at_us = 0;
    ManagementMode mode = ManagementMode::kFaithful;
    uint64_t fds[2] = {};
    OptionTable table =
        runner_options(image_, &console, &run_us, &mode, &crash_at_us, &heap_at_us_,
                       image_.pairable ? &pair_with_ : nullptr, &peer_args_, &follow_, fds, &quantum_us_);
    // Any status but kRun means parsing has already settled the process's exit code.
    if (int status = table.parse(argc, argv); status != OptionTable::kRun) return status;
    pair_dram_fd_ = fds[0];
    pair_sock_ = fds[1];
    // Set before configure() is called, so the image's own configuration can depend on whether it
    // runs in a pair.
    image_.paired = !pair_with_.empty() || follow_;
    if (const std::string why = mode_refusal(table, console, image_.paired, image_.pair_options); !why.empty()) {
        std::fprintf(stderr, "%s: %s\n", image_.name, why.c_str());
        return exit_code::kUsage;
    }
    // The image may change its own settings here, after its options are known; a non-empty text
    // refuses the run.
    if (const std::string why = image_.configure ? image_.configure(image_) : ""; !why.empty()) {
        std::fprintf(stderr, "%s: %s\n", image_.name, why.c_str());
        return OptionTable::kExitUsage;
    }
    // A typed --run-us still wins. Otherwise the value copied before configure() may be out of
    // date and is read again.
    if (!table.given("--run-us")) run_us = image_.run_us;  // as the image's configuration left it
    // 0 means no crash was asked for. Without --run-us the run is stretched to cover it: a default
    // of 50000 us and a crash at 80000 us give max(50000, 180000) = 180000 us.
    if (crash_at_us) {
        if (const std::string why = crash_refusal(image_, crash_at_us, table.given("--run-us"), run_us); !why.empty()) {
            std::fprintf(stderr, "%s: --crash-at-us: %s\n", image_.name, why.c_str());
            return exit_code::kUsage;
        }
        // The default run covers the crash asked for.
        if (!table.given("--run-us")) run_us = std::max(run_us, crash_at_us + kCrashServeUs);
    }
    try {
        // Without --run-us a run ends once its scenario is complete. With it, the time asked for
        // is run even after the verdict is in.
        end_with_scenario_ = !table.given("--run-us");
        if (image_.paired) return run_paired(run_us);
        return console ? run_console(stdin, stdout) : run_auto(run_us, mode, crash_at_us);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", image_.name, e.what());
        return 1;
    }
}

namespace {

// The host process's malloc heap in use, the long runs' measure of what the
// models keep.
void say_heap(const char* when, uint64_t at_us) {
    // glibc counts blocks it maps directly with mmap in hblkhd, not in uordblks, so both are
    // needed for large buffers to show up in the total.
    struct mallinfo2 info = mallinfo2();
    std::printf("# host heap: %zu bytes in use %s %llu us\n", info.uordblks + info.hblkhd, when,
                static_cast<unsigned long long>(at_us));
}

}  // namespace

// Every line carries the virtual time; the image's console lines are
// printed as they are, the host's conversation as the driver words it.
int ImageRunner::run_auto(uint64_t run_us, ManagementMode mode, uint64_t crash_at_us) {
    SocConfig config = board_config(image_);
    // run_paired sets run_sock_ on both sides before it calls here, so the socket alone tells a
    // pair run from a single one.
    const bool paired = run_sock_ >= 0;
    if (paired) {
        struct stat st {};
        if (fstat(run_fd_, &st) != 0) throw std::runtime_error("pair: the shared DRAM's descriptor cannot be read");
        // The arena may be larger than this image needs but not smaller. The board then takes the
        // full shared size, so both sides work on the same arena.
        if (static_cast<uint64_t>(st.st_size) < config.dram_bytes)
            throw std::runtime_error("pair: the shared DRAM is smaller than this image's");
        config.dram_fd = run_fd_;
        config.dram_bytes = static_cast<uint64_t>(st.st_size);
    }
    KernelBoard board(config);
    board.arm_secondaries(image_.entry);
    bool wrong = false;
    // A pair's lines name their side: both print on one output.
    std::string label;
    if (paired) {
        const char* slash = std::strrchr(image_.name, '/');
        label = std::string("[") + (slash ? slash + 1 : image_.name) + "] ";
    }
    // Collects as well as prints: "WRONG" in any line, from the firmware's console or the host
    // driver, marks the whole run as wrong. It holds references to locals of this function, so
    // nothing may call it after the function returns.
    auto print = [&board, &wrong, &label](const std::string& line) {
        if (line.find("WRONG") != std::string::npos) wrong = true;
        std::printf("[%9llu us] %s%s\n", static_cast<unsigned long long>(board.soc().now_us()), label.c_str(),
                    line.c_str());
        std::fflush(stdout);
    };
    board.on_console_line = print;
    bool halted = false, main_returned = false;
    // Null until the HostDriver exists further down. The halt callback is installed before that,
    // which is why it tests the pointer.
    HostDriver* driver = nullptr;
    Soc& soc = board.soc();
    const bool main_ends = image_.main_ends_scenario;
    board.soc().on_halt = [&print, &halted, &main_returned, &driver, &soc, main_ends](const HaltReport& h) {
        // Remembers a fault-like halt from any CPU. A returned main is kept apart in
        // main_returned, because for a test image it is the planned end.
        halted = halted || h.reason != kHaltMainReturned;
        // main's thread runs where the scheduler puts it: on two CPUs it may
        // return on the second, whose halt ends a test image's scenario too.
        if (h.reason == kHaltMainReturned) {
            main_returned = true;
            if (main_ends) soc.return_when_idle();
        }
        std::string text = "# halt " + std::to_string(h.reason) + " (" + reason_text(h.reason) + ")";
        if (!h.message.empty()) text += " " + one_line(h.message);
        print(text);
        if (driver) driver->on_halt(h.reason);
    };
    std::unique_ptr<BoardExtension> extension = image_.extend_board ? image_.extend_board(board) : nullptr;
    DramBumpAllocator heap(board.soc().dram().size(), image_.page_bytes, image_.ram_base, image_.ram_bytes);
    // Both sides allocate from the same physical memory, so each is held to the window its image
    // names; otherwise their blocks could overlap.
    if (paired) heap.restrict(image_.pair_heap_base, image_.pair_heap_bytes);
    // The peer's rings arrive through the extension, which raises the lines
    // they stand for; this side's rings of the window go to the peer.
    CrossDoorbell bell([](bool) {});
    if (paired) board.soc().bus().map(PairRunner::kDoorbellBase, CrossDoorbell::kWindowBytes, &bell);
    if (extension)
        extension->host_memory([&heap](uint64_t bytes, uint64_t* phys) { return heap.allocate(bytes, phys); });
    HostDriver host(board, heap, mode, print,
                    std::vector<uint8_t>(image_.pklog_strings.begin(), image_.pklog_strings.end()));
    host.set_image(image_.span, image_.load_address);
    // From here on halts reach the driver. The peer is made after it, since it is built on the
    // driver and on the extension, which may be null.
    driver = &host;
    std::unique_ptr<HostPeer> peer = image_.make_peer ? image_.make_peer(host, extension.get()) : nullptr;
    host.set_peer(peer.get());
    if (crash_at_us) host.request_crash_at(crash_at_us);
    // Both stay empty until the scenario finishes, and they are set together. That lets judge_run
    // tell "never finished" from "finished with a wrong answer".
    std::optional<bool> verdict;
    std::optional<uint64_t> done_at;
    host.on_finished = [&](bool as_expected) {
        verdict = as_expected;
        done_at = board.soc().now_us();
        // A crash still due keeps the run going until it is asked for.
        if (end_with_scenario_ && !host.crash_pending()) board.soc().return_when_idle();
    };
    host.ioreport().set_grant_bytes(image_.ioreport_grant_bytes);
    host.ioreport().set_summary(image_.ioreport_summary);
    Loader loader(board.soc(), image_.span, image_.load_address);
    // Patches must be in place before load_and_start. Here each one is listed with its outcome,
    // and a refused one does not stop the run.
    for (const ImagePatch& p : image_.patches) {
        bool ok = !p.raw.empty()   ? loader.patch(p.tag, p.raw)
                  : p.text.empty() ? loader.patch_le(p.tag, p.value, p.bytes)
                                   : loader.patch(p.tag, std::vector<uint8_t>(p.text.begin(), p.text.end()));
        std::string value = p.text.empty() ? std::to_string(p.value) : "\"" + p.text + "\"";
        // Raw bytes are the form applied when present, so they replace the text or number in the
        // printed line as well: 0x0a, 0xff shows as "0aff".
        if (!p.raw.empty()) {
            value.clear();
            for (uint8_t b : p.raw) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", b);
                value += hex;
            }
        }
        std::printf("# patch %s = %s%s\n", p.tag.c_str(), value.c_str(),
                    ok ? "" : ": refused (no such record, or too long for it)");
    }
    std::printf("# loading %s: %zu bytes at 0x%llx; host driver %s\n", image_.name, image_.span.size,
                static_cast<unsigned long long>(image_.load_address), management_mode_name(mode));
    // Both sides go through this check before either loads its image or takes its first turn.
    if (paired && pair_wire::peer_is_this_image(run_sock_, pair_wire::image_identity(image_.name, image_.span.size)))
        throw std::runtime_error(leading_ ? "pair: the peer is this same image; a pair takes two different images"
                                          : "pair: refused, paired with this same image");
    if (paired && leading_)
        std::printf("# pair: %s leads, quantum %llu us\n", image_.name, static_cast<unsigned long long>(quantum_us_));
    loader.load_and_start(0, image_.entry);
    // One run: time jumps from event to event, and the run ends at a halt.
    board.soc().set_return_on_halt(true);
    // Splits a single run in two so the heap can be printed in between: with run_us 1000 and
    // heap_at_us_ 300 it runs 300 us, prints, then runs the remaining 700. A time at or past the
    // end leaves only the final heap line.
    const uint64_t first_us = heap_at_us_ && heap_at_us_ < run_us ? heap_at_us_ : 0;
    if (first_us && !paired) {
        board.soc().run_for(first_us);
        say_heap("at", board.soc().now_us());
    }
    // The scenario may have been completed in that first part. Its request to return stopped that
    // call alone, so without this flag the second run_for would carry on.
    const bool ended = verdict && end_with_scenario_ && !host.crash_pending();  // in the first run, at the heap line
    if (paired) {
        // Turn by turn (sim/host/pair_runner.h): a side is done once its core
        // halted or, without --run-us, its scenario is complete; both done
        // ends the run.
        auto turn = [&] {
            if (!board.soc().halted(0)) board.soc().run_for(quantum_us_);
            // The two processes share one output, so buffered lines must be out before the other
            // side takes its turn, or the log would not follow the order of the turns.
            std::fflush(stdout);
            // The leader counts its verdict only if --run-us was not given, the follower counts
            // its own in either case. The leader thus decides whether the pair runs out its full
            // time.
            const bool done =
                board.soc().halted(0) || (verdict && (end_with_scenario_ || !leading_) && !host.crash_pending());
            // Rings can come from the mapped doorbell window or from the extension; the peer gets
            // them merged in one mask.
            const uint32_t rung = bell.take_rung() | (extension ? extension->pair_take_rung() : 0u);
            return pair_wire::Turn{rung, done ? 1u : 0u};
        };
        // Leader and follower send and receive in opposite order, so one side runs while the other
        // waits. Turns are not cut short: a run of 1000 us with a quantum of 300 takes four turns,
        // 1200 us in all. Both sides must use the same run length and quantum, or one would wait
        // for a turn that does not come; that is why run_paired passes both on to the follower.
        for (uint64_t t = 0; t < run_us; t += quantum_us_) {
            pair_wire::Turn mine{}, theirs{};
            if (leading_) {
                mine = turn();
                pair_wire::send_turn(run_sock_, mine);
                theirs = pair_wire::receive_turn(run_sock_);
            } else {
                theirs = pair_wire::receive_turn(run_sock_);
                mine = turn();
                pair_wire::send_turn(run_sock_, mine);
            }
            // Done after this side's own turn on both sides, so a ring takes effect in the
            // receiver's next turn whichever side sent it.
            if (theirs.rung && extension) extension->pair_rung(theirs.rung);
            // Both sides hold the same two flags at this point and so leave after the same turn. A
            // side that is done keeps exchanging turns until the other is done too.
            if (mine.halted && theirs.halted) break;
        }
    } else if (!board.soc().halted(0) && !ended) {
        board.soc().run_for(run_us - first_us);
    }
    if (heap_at_us_) say_heap("at the end,", board.soc().now_us());
    // The bell is a local declared after the board and is destroyed before it, so the bus must let
    // go of it first.
    if (paired) board.soc().bus().unmap(&bell);
    // A test image's main that returned on either CPU stops its scenario
    // as CPU 0's halt does.
    const bool stopped = board.soc().halted(0) || (main_ends && main_returned);
    return judge_run(host, extension.get(), stopped, halted, wrong, verdict, done_at, run_us, mode, crash_at_us);
}

// The one definition of a run's outcome, for every image: its lines and
// its exit code (RunOutcome). The scenario is complete when the host's
// verdict came (its peer or board extension said so, and the driver's own
// power cycle was done), when a test image's main returned, or when the
// image stopped as the host asked (a crash whose log came, a core dump).
int ImageRunner::judge_run(const HostDriver& host, const BoardExtension* extension, bool stopped, bool halted,
                           bool wrong, std::optional<bool> verdict, std::optional<uint64_t> done_at, uint64_t run_us,
                           ManagementMode mode, uint64_t crash_at_us) const {
    const uint64_t now = host.now_us();
    const bool asked = host.crash_answered() || (extension && extension->halt_requested());
    // Without a verdict from the driver, a stop still completes the scenario if the host asked for
    // it, or if a test image's main returned and no CPU halted for another reason.
    if (stopped && !verdict && (asked || (image_.main_ends_scenario && !halted))) {
        verdict = true;
        done_at = now;
    }
    RunOutcome outcome;
    // A halt that was asked for, such as a requested crash, is the expected end and not a fault.
    outcome.halted = halted && !asked;
    outcome.complete = verdict.has_value();
    // A missing verdict is not counted as a wrong answer; the run then shows up as incomplete
    // instead.
    outcome.as_expected = verdict.value_or(true);
    outcome.wrong = wrong;
    const bool cut_off = !outcome.complete && !outcome.halted;
    if (mode == ManagementMode::kFlood && host.management().flood_sent())
        std::printf("# host: --misbehave flood: %u echo requests sent, %u answered, %u dropped by the firmware\n",
                    host.management().flood_sent(), host.management().flood_answered(),
                    host.management().flood_sent() - host.management().flood_answered());
    if (mode != ManagementMode::kFaithful && !host.misbehaviour_acted()) {
        // A run cut short may simply have ended before the misbehaviour came due, so that is only
        // noted. If the run ended otherwise, the option had no effect on this image and counts as
        // refused.
        if (cut_off) {
            std::printf("# host: --misbehave %s had not acted when the run ended\n", management_mode_name(mode));
        } else {
            std::printf("# host: --misbehave %s had nothing to act on in %s: refused\n", management_mode_name(mode),
                        image_.name);
            outcome.refused = true;
        }
    }
    // The request was never made, so the option did nothing and counts as refused. The branch
    // after it covers a request that was made but did not stop the image in time.
    if (crash_at_us && !host.crash_requested()) {
        std::printf("# host: --crash-at-us %llu had nothing to act on: %s stopped at %llu us: refused\n",
                    ull(crash_at_us), image_.name, ull(now));
        outcome.refused = true;
    } else if (crash_at_us && !stopped) {
        std::printf("# host: the crash asked for at %llu us was not served\n", ull(crash_at_us));
    }
    // done_at may be read here because it is set wherever the verdict is. The time printed is that
    // of the verdict, which can lie well before the end of a run given --run-us.
    if (outcome.complete && !outcome.halted)
        std::printf("# scenario complete at %llu us: %s\n", ull(*done_at),
                    outcome.as_expected && !wrong ? "every answer as expected" : "WRONG answers seen");
    else if (!stopped)
        std::printf("# still running after %llu us: the run ended before its scenario was complete\n", ull(run_us));
    else if (cut_off) std::printf("# stopped at %llu us before its scenario was complete\n", ull(now));
    return outcome_exit_code(outcome);
}

// The order is the ranking, worst first: a run that both halted and gave wrong answers reports the
// halt, and a refused option shows only if the run was otherwise complete and right.
int outcome_exit_code(const RunOutcome& o) {
    if (o.halted) return exit_code::kHalted;
    if (o.wrong || !o.as_expected) return exit_code::kWrong;
    if (!o.complete) return exit_code::kCutOff;
    if (o.refused) return exit_code::kUsage;
    return exit_code::kDone;
}

// The leader makes the shared DRAM (its own arena's size: the follower's
// must fit in it) and the socket, and starts the follower with them.
int ImageRunner::run_paired(uint64_t run_us) {
    // The follower got its descriptors through --pair-fds and goes straight to the run; all the
    // setup below is the leader's.
    if (follow_) {
        run_fd_ = static_cast<int>(pair_dram_fd_);
        run_sock_ = static_cast<int>(pair_sock_);
        return run_auto(run_us);
    }
    const uint64_t bytes = board_config(image_).dram_bytes;
    // Memory made this way has no file name and starts with length 0, so ftruncate has to size it
    // before either side checks it with fstat. The close-on-exec flags here and on the sockets
    // mean start_follower has to see to it that the follower keeps its two descriptors.
    const int memfd = memfd_create("pair-dram", MFD_CLOEXEC);
    int fds[2];
    if (memfd < 0 || ftruncate(memfd, static_cast<off_t>(bytes)) != 0 ||
        socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("pair: no shared DRAM or socket");
    // Extra arguments for the follower, ended by a null pointer like an argv. The pointers refer
    // to the strings in peer_args_, which must not change until start_follower has returned.
    std::vector<const char*> extra = {"--host", "auto"};
    for (const std::string& a : peer_args_) extra.push_back(a.c_str());
    extra.push_back(nullptr);
    pid_t child = -1;
    const int exec_error =
        pair_wire::start_follower(pair_with_.c_str(), memfd, fds[1], run_us, quantum_us_, &child, extra.data());
    // The leader must drop its copy of the follower's end. While it held one, the socket would not
    // report end of file if the follower died, and the leader could wait for a turn forever.
    close(fds[1]);
    if (exec_error) {
        // A child that could not start the program still has to be waited for, or it would stay
        // behind as a zombie.
        waitpid(child, nullptr, 0);
        throw std::runtime_error("pair: cannot start " + pair_with_ + ": " + std::strerror(exec_error));
    }
    run_fd_ = memfd;
    run_sock_ = fds[0];
    leading_ = true;
    int rc;
    try {
        rc = run_auto(run_us);
    } catch (...) {
        // Closing the socket first lets a follower that is waiting for a turn see the end of the
        // stream and stop. With waitpid first, the two processes could wait for each other.
        close(fds[0]);
        waitpid(child, nullptr, 0);
        throw;
    }
    close(fds[0]);
    close(memfd);
    int status = 0;
    waitpid(child, &status, 0);
    // 128 stands for a follower that did not exit by itself, for example one ended by a signal, so
    // it too counts as a failure.
    const int peer_rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (peer_rc != 0) std::printf("# pair: the follower exited with %d\n", peer_rc);
    // The leader's own failure wins. The follower's code is passed on only if the leader ended
    // with 0, so the pair succeeds only when both did.
    return rc != 0 ? rc : peer_rc;
}

int ImageRunner::run_console(std::FILE* in, std::FILE* out) {
    ConsoleSession session(image_, out);
    return session.run(in);
}

}  // namespace sim
