// The frame-sync line of one camera group: the sensors' XVS pins wired
// together. A part whose sync control reads 2 (master) drives an edge at
// each of its frame starts; a part whose sync control reads 3 (slave)
// starts its frames at the edges instead of by its own timing. A slave
// still reading out its previous frame misses the edge and takes the next
// one, so a slave frame longer than the master's halves its rate.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/core/clock.h"

namespace sim {

class SensorSyncLine {
public:
    struct Edge {
        uint64_t ticks = 0;
        uint32_t frame = 0;        // the master's frame that drove it
        uint64_t exposure_ns = 0;  // that frame's exposure
        std::string master;
    };
    explicit SensorSyncLine(Clock& clock) : clock_(clock) {}
    Clock& clock() { return clock_; }
    // Told of each edge, in the order the parts were wired.
    void follow(std::function<void(const Edge&)> fn) { followers_.push_back(std::move(fn)); }
    void drive(const std::string& master, uint32_t frame, uint64_t exposure_ns);
    bool driven() const { return edges_ > 0; }
    const Edge& last() const { return last_; }
    unsigned edges() const { return edges_; }

private:
    Clock& clock_;
    std::vector<std::function<void(const Edge&)>> followers_;
    Edge last_;
    unsigned edges_ = 0;
};

// One part's end of the line, by its sync control value.
class SyncPin {
public:
    static constexpr uint8_t kMaster = 2, kSlave = 3;

    // `control` reads the part's sync control register, `start` begins one
    // of its frames; `name` is how the line names the part.
    void wire(SensorSyncLine* line, std::string name, std::function<uint8_t()> control, std::function<void()> start);
    bool wired() const { return line_ != nullptr; }
    // Whether the part's frames wait for the line's edges.
    bool paced() const { return line_ && control_() == kSlave; }
    // At each frame start: a master drives the edge; a paced part is busy
    // for its frame's time.
    void frame_started(uint32_t frame, uint64_t period_ns, uint64_t exposure_ns);
    // A paced part that starts streaming takes the next edge.
    void stream_started() { busy_until_ = 0; }
    void set_streaming(bool on) { streaming_ = on; }
    unsigned missed() const { return missed_; }
    // Told of each edge a paced part missed.
    void set_on_missed(std::function<void(const SensorSyncLine::Edge&)> fn) { on_missed_ = std::move(fn); }

private:
    void edge(const SensorSyncLine::Edge& e);

    SensorSyncLine* line_ = nullptr;
    std::string name_;
    std::function<void()> start_;
    std::function<uint8_t()> control_;
    std::function<void(const SensorSyncLine::Edge&)> on_missed_;
    bool streaming_ = false;
    uint64_t busy_until_ = 0;
    unsigned missed_ = 0;
};

}  // namespace sim
