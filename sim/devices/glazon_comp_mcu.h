// One of the panel-compensation microcontrollers (LTM, BLM, LED) as the
// display firmware sees it through its control block and the shared area
// of its data memory. Run control (block + 0x08) stays in the register
// file (GlazonCompBanks checks the program load); this model answers the
// interrupt registers (0x48 enable, 0x4C status) and the mailbox FIFOs:
// set 0 inbox 0x50 control, 0x54 write, 0x58 read and outbox 0x5C, 0x60,
// 0x64; the BLM core also has set 1 (inbox 0x68, 0x6C, 0x70; outbox 0x74,
// 0x78, 0x7C). Interrupt status levels: bit 0 inbox 0 empty, bit 3 outbox
// 0 not empty, bit 4 inbox 1 empty, bit 7 outbox 1 not empty.
//
// Shared area (offsets from the data memory's base): EventQ words A, B,
// control and D of 32 entries at 0x41C, 0x49C, 0x51C, 0x61C and its drop
// counter at 0x69C; 128 OutCmdQ descriptors at 0x82C, the 128-word print
// buffer at 0xA2C, the OutCmdQ drop counters at 0xC2C. A descriptor is
// taken while posted and free again once given back: the firmware sets
// its consumed bit (3) and sends its slot number through inbox 0. Event
// ids are bits 0-4 of the control word, the argument bits 5-9 (BLM) or
// 8-15 (LTM, LED).
//
// Diagnostics (BLM, set 1): a code sent through inbox 1 is answered from
// the command words at 0x42D0 (code), 0x42D4 and 0x42D8: the answer goes
// into bits 16-31 of 0x42D0, the value into 0x42D8, and the code back
// through outbox 1.
//
// A test posts items as the microcontroller would, well formed or not,
// while the core runs (run control 1); the words the firmware gives back
// are kept with whether each came consumed.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/devices/glazon_mcu_fifo.h"

namespace sim {

class GlazonCompMcu {
public:
    using Read = std::function<uint32_t(uint64_t offset)>;
    using Write = std::function<void(uint64_t offset, uint32_t value)>;
    using Line = std::function<void(bool level)>;

    static constexpr uint64_t kMirror = 0x800000;
    static constexpr uint32_t kRunControl = 0x08, kIntEnable = 0x48, kIntStatus = 0x4C;
    static constexpr uint32_t kSetBase[2] = {0x50, 0x68};
    static constexpr unsigned kDepth = GlazonMcuFifo::kDepth, kDescriptors = 128, kPrintWords = 128, kEvents = 32;
    static constexpr uint32_t kEventA = 0x41C, kEventB = 0x49C, kEventControl = 0x51C, kEventD = 0x61C,
                              kEventStatus = 0x69C, kDescriptorBase = 0x82C, kPrintBase = 0xA2C, kOutStatus = 0xC2C;
    static constexpr uint32_t kDiagCode = 0x42D0, kDiagArg0 = 0x42D4, kDiagArg1 = 0x42D8;

    struct Config {
        const char* name;
        uint64_t control, dmem;
        bool has_set1;
        unsigned argument_shift, argument_bits;
    };
    static const Config kLtm, kBlm, kLed;

    GlazonCompMcu(const Config& config, Read read, Write store)
        : c_(config), read_(std::move(read)), store_(std::move(store)) {}
    void set_line(Line line) { line_ = std::move(line); }
    bool line_level() const { return lineLevel_; }

    // The registers this model answers (mirror folded).
    bool in_block(uint64_t offset) const;
    uint32_t read(uint64_t offset);
    void write(uint64_t offset, uint32_t value);
    // A write through the 0x800000 mirror of the control block or the data memory.
    bool in_mirror(uint64_t offset) const;

    bool running() const { return read_(c_.control + kRunControl) == 1; }

    // ---- what a test asks of the running microcontroller (false when it is
    // not running, no descriptor is free or the outbox is full) ----
    bool post_print(const std::string& text, bool fatal = false, bool reset = false);
    bool post_event(uint32_t id, uint32_t argument, uint32_t a, uint32_t b, uint32_t d);
    // Any descriptor word in `slot`, as a faulty program might post it.
    bool post_descriptor(unsigned slot, uint32_t descriptor);
    // Words of the print buffer from `first` (wrapping), for raw descriptors.
    void write_print_words(unsigned first, const std::vector<uint32_t>& words);
    // Names `slot` again without rewriting its descriptor (a repeat).
    bool post_slot_only(unsigned slot);
    // An answer on outbox 1 that no command asked for.
    bool post_diag_answer(uint32_t word);
    // The drop counters the firmware should report once and reset.
    void set_drops(uint32_t outcmdq, uint32_t eventq);
    uint32_t outcmdq_drops() const { return read_(c_.dmem + kOutStatus); }
    uint32_t eventq_drops() const { return read_(c_.dmem + kEventStatus); }

    struct GivenBack {
        uint32_t word;
        bool consumed;  // the slot's descriptor carried bit 3
    };
    const std::vector<GivenBack>& given_back() const { return given_back_; }
    size_t in_use() const;
    // Diagnostics: the answer (bits 16-31 of the code word) and value the
    // next commands get; `silent` leaves commands unanswered.
    void set_diag_answer(uint32_t answer, uint32_t value, bool silent = false) {
        diagAnswer_ = answer, diagValue_ = value, diagSilent_ = silent;
    }
    struct Command {
        uint32_t code, arg0, arg1;
    };
    // What the core's program makes of a command (a peripheral behind it):
    // {answer, value}. Unset, every command gets set_diag_answer's pair.
    struct DiagAnswer {
        uint32_t answer, value;
    };
    using DiagResponder = std::function<DiagAnswer(const Command&)>;
    void set_diag_responder(DiagResponder responder) { diagResponder_ = std::move(responder); }
    const std::vector<Command>& commands() const { return commands_; }
    uint32_t overflows() const {
        return sets_[0].in.overflows + sets_[0].out.overflows + sets_[1].in.overflows + sets_[1].out.overflows;
    }

private:
    using Fifo = GlazonMcuFifo;
    struct Set {
        Fifo in, out;
    };
    uint32_t interrupt_status() const;
    void update_line();
    void take_inboxes();
    int free_descriptor() const;
    bool post(unsigned slot, uint32_t descriptor);
    uint32_t area(uint32_t offset) const { return read_(c_.dmem + offset); }
    void put(uint32_t offset, uint32_t value) { store_(c_.dmem + offset, value); }

    Config c_;
    Read read_;
    Write store_;
    Line line_;
    bool lineLevel_ = false;
    uint32_t enable_ = 0;
    Set sets_[2];
    std::vector<bool> in_use_ = std::vector<bool>(kDescriptors, false);
    std::vector<GivenBack> given_back_;
    std::vector<Command> commands_;
    unsigned nextPrint_ = 0, nextEvent_ = 0;
    uint32_t diagAnswer_ = 0, diagValue_ = 0;
    bool diagSilent_ = false;
    DiagResponder diagResponder_;
};

}  // namespace sim
