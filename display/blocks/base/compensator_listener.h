// A block's entries in the pipe's temperature compensators' listener
// lists. A block listens to two compensators whose listener operations
// share their names, so each entry is a sub-object that sends every
// operation on to the block member named for it (a null member does
// nothing). The entry knows its compensator's kind, and `listen_to` is
// the only way it is linked, so `attach` hands the block that kind.
// A listener is linked once: the compensators keep it for the pipe's life.
//
// ZoneGrid is the 2D compensator's zone grid and axes as the blocks read
// them: the compensator answers them only as its record, so the grid
// keeps a copy, taken again at the first read after a notification.
#pragma once
#include <stdint.h>

#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/table_compensator.h"

namespace GLB {

// A null member does nothing. Tested at run time: the sanitizer build
// cannot fold a member pointer's comparison in a constant expression.
template <class Block>
inline void call_member(Block* block, void (Block::*member)()) {
    if (member) (block->*member)();
}

template <class Block, class Source, void (Block::*OnAttach)(Source*), void (Block::*OnTable)(), void (Block::*OnKey)()>
class BlockCompensatorListener final : public CompensatorListener {
public:
    explicit BlockCompensatorListener(Block* block) : block_(block) {}
    void listen_to(Source* compensator) {
        if (!compensator || linked_) return;
        linked_ = true;
        compensator->add_listener(this);
    }
    void attach(TableCompensator* c) override { (block_->*OnAttach)(static_cast<Source*>(c)); }
    void table_changed() override { call_member(block_, OnTable); }
    void key_changed() override { call_member(block_, OnKey); }

private:
    Block* block_;
    bool linked_ = false;
};

template <class Block, void (Block::*OnAttach)(TemperatureCompensator2D*), void (Block::*OnTable)(),
          void (Block::*OnKey)(), void (Block::*OnPanelSize)(uint32_t*, uint32_t*)>
class BlockCompensator2DListener final : public Compensator2DListener {
public:
    explicit BlockCompensator2DListener(Block* block) : block_(block) {}
    // Linked at the head: the last block linked answers the panel size.
    void listen_to(TemperatureCompensator2D* compensator) {
        if (!compensator || linked_) return;
        linked_ = true;
        compensator->add_2d_listener(this);
    }
    void attach(TableCompensator* c) override { (block_->*OnAttach)(static_cast<TemperatureCompensator2D*>(c)); }
    void table_changed() override { (block_->*OnTable)(); }
    void key_changed() override { (block_->*OnKey)(); }
    void get_panel_size(uint32_t* width, uint32_t* height) override { (block_->*OnPanelSize)(width, height); }

private:
    Block* block_;
    bool linked_ = false;
};

class ZoneGrid {
public:
    static constexpr uint32_t kZones = record_2d::kZones, kAxis = record_2d::kAxis;
    // The compensator read from now on (null: none, never valid).
    void follow(const TemperatureCompensator2D* compensator) { source_ = compensator, stale_ = true; }
    // The compensator told its listeners: copy again at the next read.
    void changed() { stale_ = true; }
    const TemperatureCompensator2D* source() const { return source_; }
    // The compensator holds zone values.
    bool valid() const { return fresh().valid_; }
    // Axis 0 (x) or 1 (y): 17 positions once the axes were set, else 0.
    uint32_t axis(uint32_t k, int32_t out[kAxis]) const;
    // Zone (column, row), each clamped to 17; 16.16 degrees.
    int32_t temperature_at(uint32_t column, uint32_t row) const;

private:
    const ZoneGrid& fresh() const;
    const TemperatureCompensator2D* source_ = nullptr;
    mutable uint8_t record_[record_2d::kBytes] = {};
    mutable bool valid_ = false, stale_ = true;
};

// The four sensor temperatures the compensator reports (16.16, clamped
// into its table's keys); zeros without a compensator.
void sensor_temperatures(const TemperatureCompensator* compensator, int32_t out[4]);

}  // namespace GLB
