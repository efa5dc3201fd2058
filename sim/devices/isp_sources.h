// The ISP's back-end data sources 24 to 36, as the front end starts them.
// The configuration block hands each go (0x308 + 4 s: bit 0 go, bit 1
// bank) of a back-end source to go(); the word keeps bit 0 set while the
// source runs (200 us), then the source takes a snapshot of the bank's
// registers of its sections, clears bit 0 and reports done through the
// configuration block: trigger done bit (s - 5) at 0x070 and back-end
// source done bit (s - 24) at 0x0A0, whose lines (38, 82) that block keeps.
// A go while the source runs (the other bank's) waits and starts when the
// running one is done; one waits at most (a later go replaces it).
// The single-block operation sources (computer-vision pipes 16 and 17,
// vision pipe 1 19, key detection 20, NCC 23) run the same way but report
// only source done bit s at 0x09C (line 82, interrupt source 61); what a
// block computes is its model's, run through set_block() before the done.
// An observer sees every run's snapshot; go_line() is the host model's
// line of a source-24 run: the white-balance stage it was given.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "sim/core/clock.h"
#include "sim/devices/fe_config_block.h"
#include "sim/devices/neural/register_file.h"

namespace sim {

class IspSources {
public:
    static constexpr unsigned kSources = 37, kFirstBackEnd = 24;
    static constexpr uint64_t kRunUs = 200;
    static bool is_operation(unsigned source) {
        return source == 16 || source == 17 || source == 19 || source == 20 || source == 23;
    }

    IspSources(Clock& clock, RegisterFile& space, FeConfigBlock& config)
        : clock_(clock), space_(space), config_(config) {}
    ~IspSources();
    // A go of source s; false: not taken at once (a back-end source stays
    // busy until done, other sources are not modelled here).
    bool go(unsigned source, uint32_t word);

    unsigned runs(unsigned source) const { return runs_[source]; }
    unsigned last_bank(unsigned source) const { return bank_[source]; }
    // The registers of the source's sections as its last run read them.
    const std::map<uint32_t, uint32_t>& snapshot(unsigned source) const { return snapshot_[source]; }
    // Holds a source's completion (a stuck source) until released.
    void set_hold(unsigned source, bool on);
    using Observer = std::function<void(unsigned source, unsigned bank, const std::map<uint32_t, uint32_t>& snap)>;
    void set_observer(Observer fn) { observer_ = std::move(fn); }
    // The blocks' model: called at the end of each run of an operation
    // source, before its done.
    using Block = std::function<void(unsigned source, unsigned bank)>;
    void set_block(Block fn) { block_ = std::move(fn); }
    // Called after the blocks' model, before the done: a test sets here the
    // results the model would not leave (its reads of pictures outside the
    // SoC's memory find nothing, and what it then writes depends on where
    // the host put them).
    void set_after_block(Block fn) { after_block_ = std::move(fn); }
    // "engine: go N: source S bank B WBG on|off R gain G shift H offsets I O
    // clips L U, B ..., Gr ..., Gb ..." (channels 1, 2, 0, 3, as written):
    // the n-th run's gains (16 bits), shifts (bits 20-22), offsets and low
    // clips (17-bit two's complement, signed) and high clips.
    static std::string go_line(unsigned run, unsigned source, unsigned bank, const std::map<uint32_t, uint32_t>& snap);
    // "NAME on|off R gain ..., Gb ...": a gain/offset/clip stage at `block`
    // of the snapshot, as above.
    static std::string gain_stage(const char* name, uint32_t block, const std::map<uint32_t, uint32_t>& snap);

private:
    void finish(unsigned source);
    void start(unsigned source, uint32_t word);

    Clock& clock_;
    RegisterFile& space_;
    FeConfigBlock& config_;
    bool running_[kSources] = {}, held_[kSources] = {}, pending_[kSources] = {}, queued_[kSources] = {};
    uint32_t queued_word_[kSources] = {};
    unsigned runs_[kSources] = {}, bank_[kSources] = {};
    std::map<uint32_t, uint32_t> snapshot_[kSources];
    Clock::EventId events_[kSources] = {};
    Observer observer_;
    Block block_, after_block_;
};

}  // namespace sim
