// The display pipe's timing microcontroller, modelled by what it does
// behind its register block (0x18000 of the display register space; writes
// also arrive through the 0x800000 mirror). Its program memory is the
// window 0x0-0xBFFF and its data memory 0xC000-0x17FFF; both live in the
// register file, which keeps what the firmware loads and what the model
// writes for the firmware to read.
//
// Registers (offsets from the block): 0x00 version (0x400); 0x08 run
// control, written 2 (disabled), 3 (enabled, held in reset), 1 (run) and
// read back 2, 3 or 1; 0x48 interrupt enable; 0x4C interrupt status (bit 0
// inbox empty, bit 3 outbox not empty, as levels; the write-back that
// acknowledges them changes nothing); mailbox pair 0: inbox control 0x50,
// write data 0x54, read data 0x58, outbox control 0x5C, write data 0x60,
// read data 0x64. A mailbox status reads bit 0 holding data, bit 16 full,
// bit 17 empty, bit 18 overflow, bit 19 underflow (both sticky until the
// next control write), bits 12-14 the words held and bits 8-10 the free
// slots. Each FIFO holds 4 words.
//
// Released from reset it runs only when both memories were written since
// it was last disabled (a program that was never loaded does not start:
// run control then keeps reading 3). Running, it takes the firmware's
// words from its inbox as the OutCmdQ items given back and posts items a
// test asks for: log lines and fatal messages in the message area, events
// in the event slots, each signalled by its index in the outbox.
//
// The timestamp queue's entries (0x44814 time low, 0x44818 high, 0x4481C
// parameter a, 0x44824 parameter b, committed by the control word 0x44828)
// are the running program's frames: at the entry's time on the queue's
// clock it kicks the register-DMA engine with the frame's command (a the
// command's device address, below 4 GiB; b the kick command word, 0 for
// none), then posts the frame's ActiveQ entry (its time; state the frame
// id from control bits 0-3; flags bit 7 commands retired and bit 10 swap
// presented) and an InfoQ entry of the same time. While the scan-out runs
// (it tells each frame's end) a frame is posted instead at the end of the
// scan-out frame that showed it, the first to start after the replay, with
// that frame's start as its time.
//
// Running, it takes the white point's direct matrix at each frame it
// replays and at each scan-out frame's end: a slot s whose ready word
// (0xE3D0 + 4s) is non-zero gives its pre-offsets (0xE3D8 + 0xC s),
// coefficients (0xE3F0 + 0x24 s) and post-offsets (0xE438 + 0xC s) to the
// white-point block's registers (0x100010, 0x10001C, 0x100040), and its
// ready word goes back to 0; the slots are taken alternately from 0.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/clock.h"
#include "sim/devices/glazon_mcu_fifo.h"

namespace sim {

class GlazonTimingMcu {
public:
    using Read = std::function<uint32_t(uint64_t offset)>;
    using Write = std::function<void(uint64_t offset, uint32_t value)>;
    using Line = std::function<void(bool level)>;
    // The queue's time now; the engine's kick (address low, command).
    using QueueTime = std::function<uint64_t()>;
    using Kick = std::function<void(uint32_t address, uint32_t command)>;

    static constexpr uint64_t kBlock = 0x18000, kBlockBytes = 0x100, kMirror = 0x800000;
    static constexpr uint64_t kImem = 0x0, kImemBytes = 0xC000, kDmem = 0xC000, kDmemBytes = 0xC000;
    static constexpr uint32_t kVersion = 0x400;
    static constexpr uint32_t kVersionReg = 0x00, kRunControl = 0x08, kIntEnable = 0x48, kIntStatus = 0x4C;
    static constexpr uint32_t kInboxControl = 0x50, kInboxWrite = 0x54, kInboxRead = 0x58;
    static constexpr uint32_t kOutboxControl = 0x5C, kOutboxWrite = 0x60, kOutboxRead = 0x64;
    static constexpr unsigned kDepth = GlazonMcuFifo::kDepth;
    // The shared area in data memory.
    static constexpr uint64_t kItems = 0xE4F8, kMessages = 0xE6F8, kDrops = 0xE8F8;
    static constexpr uint64_t kEventHigh = 0xEA88, kEventLow = 0xEB08, kEventInfo = 0xEB88, kEventArgs = 0xEC08,
                              kEventWord = 0xEC88, kEventDrops = 0xED08;
    static constexpr unsigned kItemCount = 128, kMessageWords = 128, kEventSlots = 32;
    static constexpr uint64_t kActiveHigh = 0xE900, kActiveLow = 0xE980, kActiveState = 0xEA00;
    static constexpr uint64_t kInfoHigh = 0xF220, kInfoLow = 0xF2A0;
    static constexpr unsigned kQueueSlots = 32;
    static constexpr uint64_t kDirectReady = 0xE3D0, kDirectPre = 0xE3D8, kDirectCoefficients = 0xE3F0,
                              kDirectPost = 0xE438;
    static constexpr uint64_t kWhitePre = 0x100010, kWhiteCoefficients = 0x10001C, kWhitePost = 0x100040;
    static constexpr uint64_t kEntryLow = 0x44814, kEntryHigh = 0x44818, kEntryA = 0x4481C, kEntryB = 0x44824,
                              kEntryControl = 0x44828;
    enum RunState : uint32_t { kDisabled = 0, kInReset = 1, kRunning = 2 };

    GlazonTimingMcu(Clock& clock, Read read, Write store, Line line)
        : clock_(clock), read_(std::move(read)), store_(std::move(store)), line_(std::move(line)) {}
    ~GlazonTimingMcu();
    void set_queue(QueueTime time, Kick kick) { queue_time_ = std::move(time), kick_ = std::move(kick); }
    // Whether the scan-out runs: frames then wait for the one that shows them.
    using Scanning = std::function<bool()>;
    void set_scanning(Scanning scanning) { scanning_ = std::move(scanning); }
    // A committed queue entry (the control word's write), the others read.
    void entry(uint32_t control);
    struct Frame {
        uint64_t time;
        uint32_t a, b, control;
        bool played;
        uint64_t played_at;  // the clock's time
        bool posted;
    };
    // The entries in commit order: at least the latest kFrameKeep.
    static constexpr size_t kFrameKeep = 1024;
    const std::vector<Frame>& frames() const { return frames_; }
    // A scan-out frame that started at `start` (the clock's time) ended.
    void frame_ended(uint64_t start);

    // Offset `offset` (mirror folded) is one of the block's registers.
    static bool in_block(uint64_t offset);
    static uint64_t fold(uint64_t offset) { return offset >= kMirror ? offset - kMirror : offset; }
    // The firmware's accesses to the block; `read` answers every register.
    uint32_t read(uint64_t offset);
    void write(uint64_t offset, uint32_t value);
    // Every word written anywhere in the space: memory loads are noted.
    void written(uint64_t offset);

    // The microcontroller's interrupt to the display coprocessor.
    void set_line(Line line) { line_ = std::move(line); }
    bool line_level() const { return lineLevel_; }

    RunState run_state() const { return state_; }
    bool loaded() const { return imemLoaded_ && dmemLoaded_; }
    // A release from reset does nothing (a microcontroller that never starts).
    void set_never_starts(bool on) { neverStarts_ = on; }

    // ---- what a test asks of the running microcontroller ----
    // Items are posted only while it runs; false when it does not, when no
    // item is free or the outbox is full. `reset` asks for the reset flag.
    bool post_log(const std::string& text);
    bool post_fatal(const std::string& text, bool reset = false);
    bool post_event(uint32_t id, uint64_t timestamp, uint32_t info_rest, uint32_t args, uint32_t word);
    // Words the firmware wrote into the inbox, in order (the items it gave back).
    const std::vector<uint32_t>& given_back() const { return given_back_; }
    size_t items_in_use() const;
    // Pushes to a full FIFO and reads of an empty one, both directions.
    uint32_t overflows() const { return inbox_.overflows + outbox_.overflows; }
    uint32_t underflows() const { return inbox_.underflows + outbox_.underflows; }

private:
    struct Fifo : GlazonMcuFifo {
        uint32_t control = 0;
    };
    void update_line();
    void take_inbox();
    int free_item();
    bool post_item(uint32_t header, unsigned index);
    bool post_text(uint32_t type, const std::string& text, bool reset);
    uint32_t interrupt_status() const;
    void play(uint64_t entry);
    void forget_oldest();
    void post_active(const Frame& f, uint64_t time);
    void take_direct_matrix();
    Clock& clock_;
    QueueTime queue_time_;
    Kick kick_;
    std::vector<Frame> frames_;
    std::vector<Clock::EventId> events_;  // each entry's replay, beside it
    uint64_t first_ = 0;                  // the commit number of frames_[0]
    unsigned nextActive_ = 0, nextInfo_ = 0;
    Scanning scanning_;

    Read read_;
    Write store_;
    Line line_;
    RunState state_ = kDisabled;
    bool imemLoaded_ = false, dmemLoaded_ = false, neverStarts_ = false, lineLevel_ = false;
    uint32_t enable_ = 0;
    Fifo inbox_, outbox_;
    std::vector<bool> in_use_ = std::vector<bool>(kItemCount, false);
    std::vector<uint32_t> given_back_;
    unsigned nextMessage_ = 0, nextEvent_ = 0, nextDirect_ = 0;
};

}  // namespace sim
