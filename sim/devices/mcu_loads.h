// The back end's three microcontrollers as their loaders drive them, on the
// writes to their window (0x22C080000, offsets from it): the warp core
// (memory +0x00000, control +0x10008), the multi-scale warp core (+0x20000,
// +0x30008) and the sensor core (+0x40000, +0x50008). A load is, in this
// order: zeros into memory words 0 to 1,022 (4,094 for the sensor core),
// the program from word 0 (589 words, 446 for the sensor core), control
// 14, a pause of at least 1,000 ticks, control 1; a stop is control 14 on
// a running core. Each complete load is noted "engine: <core> loaded N
// words, running", a stop "engine: <core> stopped", and a write out of
// that order "engine: <core> load out of sequence: <why>" (the core is
// then taken as stopped, and a zero into word 0 starts a new load).
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace sim {

class McuLoads {
public:
    using Note = std::function<void(const std::string&)>;
    using Now = std::function<uint64_t()>;
    static constexpr uint64_t kPauseTicks = 1000;
    static constexpr uint32_t kReset = 14, kRun = 1;

    explicit McuLoads(Now now, Note note = nullptr) : now_(std::move(now)), note_(std::move(note)) {}
    void set_note(Note note) { note_ = std::move(note); }
    void on_write(uint64_t offset, uint32_t value);

    enum class Phase { kStopped, kClearing, kLoading, kReset, kRunning };
    struct Core {
        const char* name;
        uint64_t memory, memory_bytes, control;
        uint32_t clear_words, program_words;
        Phase phase = Phase::kStopped;
        uint32_t next = 0;  // the word the phase expects next
        uint64_t reset_at = 0;
    };
    const Core& core(unsigned k) const { return cores_[k]; }
    static constexpr unsigned kCores = 3;

private:
    void fault(Core& c, const std::string& why);
    void memory_write(Core& c, uint32_t word, uint32_t value);
    void control_write(Core& c, uint32_t value);
    Now now_;
    Note note_;
    Core cores_[kCores] = {{"warp core", 0x00000, 0x1000, 0x10008, 1023, 589},
                           {"multi-scale warp core", 0x20000, 0x1000, 0x30008, 1023, 589},
                           {"sensor core", 0x40000, 0x4000, 0x50008, 4095, 446}};
};

}  // namespace sim
