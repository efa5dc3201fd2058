// ColorCalibrationState: the transfer curves and colour matrices the pipe's
// colour blocks read, delivered as block types 49 (matrices) and 50
// (curves) by the host or the calibration container. It decides which pipe
// locations (0-2, and 3 the global, post-blend one) have a usable colour
// configuration and tells its listeners when something changed. Set on
// the owner's workloop, where the blocks read it.
#pragma once
#include "display/framebuffer/object/heap_object.h"
#include <stddef.h>
#include <stdint.h>

#include "display/framebuffer/colour/curves.h"
#include "display/framebuffer/colour/matrix.h"

namespace GLB {
class BlockManager;
}

struct ColorMatrixRecord {
    float values[15];  // exchange order
    uint8_t present;
};

class ColorCalibrationState : public GLB::HeapObject {
public:
    static constexpr int32_t kMatrixBlock = 49;
    static constexpr int32_t kCurveBlock = 50;
    static constexpr uint32_t kAllChannels = 7;
    static constexpr uint32_t kMaxSamples = 65536;

    class MatrixSource {
    public:
        virtual void fill(GLB::Matrix3x4* matrix, uint64_t argument, uint32_t location) = 0;

    protected:
        ~MatrixSource() = default;
    };
    class Listener {
    public:
        virtual void locationChanged(uint32_t location) = 0;
        virtual void globalChanged() = 0;
        // Told once, when it joins the state's list.
        virtual void attached(ColorCalibrationState*) {}
        Listener* nextListener = nullptr;

    protected:
        ~Listener() = default;
    };
    struct CurveEntry {
        uint32_t mask;  // bit 0 R, 1 G, 2 B
        GLB::CurveBlock* block;
        float* samples;
        uint32_t sampleCount;
    };
    struct CurveSlot {
        CurveEntry entries[3];
        uint8_t hadPayload;
    };

    ColorCalibrationState() = default;
    ~ColorCalibrationState();

    // Handlers for block types 49 and 50, listed with the manager.
    void registerHandlers(GLB::BlockManager* manager);
    void addListener(Listener* listener);
    // A location's colour is to be applied anew: its listeners hear as
    // they do of a changed location.
    void retell(uint32_t location) { notify(true, location); }

    // params[1] matrix index 0-4, params[2] location 0-2; the payload's
    // first word is its version, then 15 floats. A null payload removes.
    uint32_t setMatrix(const uint8_t* payload, const uint32_t* params);
    // params[1] slot 0-7, params[2] channel mask, params[3] location 0-2;
    // the payload is a curve block, the buffer a type-8 curve's samples.
    uint32_t setCurve(const uint8_t* payload, const uint32_t* params, const void* buffer, uint32_t length);
    void revalidate(bool perLocation, uint32_t location);

    const ColorMatrixRecord& matrix(uint32_t location, uint32_t index) const { return matrices_[location][index]; }
    CurveSlot& slot(uint32_t location, uint32_t slot);

    float D0[9] = {}, D1[9] = {};
    MatrixSource* source = nullptr;
    void* pipe = nullptr;
    float contrast = 0;
    uint8_t invertOutput = 0;
    uint8_t locationValid[4] = {};
    uint8_t globalPQ = 0, slot7Present = 0, slot6Present = 0;
    uint8_t matrixChanged[4] = {};

private:
    void notify(bool perLocation, uint32_t location);
    static uint32_t slotChannels(const CurveSlot& slot);
    ColorMatrixRecord matrices_[4][2] = {};
    ColorMatrixRecord extra_ = {};
    CurveSlot slots_[4][2] = {};
    CurveSlot global_[4] = {};
    Listener* listeners_ = nullptr;
};

// The matrix of one pipe location from its source and the calibration
// matrices; nothing for a location without a usable configuration.
void programColorMatrixRegisters(ColorCalibrationState* state, uint32_t location, GLB::Matrix3x4* matrix,
                                 uint64_t argument);

// The platform pipe's link to the colour manager block: it registers the
// link with the manager, forwards requests and reads two result words of
// the registration.
class ColorManagerLink : public GLB::HeapObject {
public:
    // The colour manager's side of the link, in its slot order.
    class Manager {
    public:
        virtual void recompute() = 0;
        virtual void forward(uint64_t argument) = 0;
        // The handle names at least two u32 result words.
        virtual const uint32_t* registerLink(ColorManagerLink* link, uint64_t registration) = 0;

    protected:
        ~Manager() = default;
    };

    ColorManagerLink(Manager* manager, uint64_t registration);
    // A new rate asks the manager to recompute; 0 or the same rate does not.
    void setRate(float rate);
    void setValue(uint64_t value) { value_ = value; }
    void forward(uint64_t argument) { manager_->forward(argument); }
    void results(uint32_t* a, uint32_t* b) const;
    float rate() const { return rate_; }
    uint64_t value() const { return value_; }

private:
    uint64_t registration_;
    const uint32_t* handle_ = nullptr;
    uint64_t value_ = 0;
    float rate_ = 1.0f;
    Manager* manager_;
};
