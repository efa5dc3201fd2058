// The fill blocks through which a processing path writes the per-unit
// register blocks of the image: each converts the stage's computed
// parameters into its unit's fields (read-modify-write, rounded half away
// from zero, masked to the field).
#pragma once
#include <stdint.h>

#include "camera/hardware/depth_engine/stage_params.h"
#include "camera/hardware/depth_engine/zuriri_regs.h"

namespace zuriri {
// The register block at `offset` of an image, as words.
class RegBlock {
public:
    RegBlock(zuririRegs_t* image, uint32_t offset) : mImage(image), mOffset(offset) {}
    uint32_t& operator[](uint32_t byteOffset) const { return mImage->at(mOffset + byteOffset); }
    uint16_t Half(uint32_t byteOffset) const;
    void SetHalf(uint32_t byteOffset, uint16_t value) const;
    void SetByte(uint32_t byteOffset, uint8_t value) const;
    uint32_t Offset() const { return mOffset; }

private:
    zuririRegs_t* mImage;
    uint32_t mOffset;
};
}  // namespace zuriri

struct FillContext {
    const PceStageParams* stageParams;
    const RUUserParams* userParams;
    const CalcParams* calc;
};

class IsclBlock {
public:
    IsclBlock(const FillContext& c, zuririRegs_t* image, uint32_t offset, const double* coeff)
        : ctx(c), regBlock(image, offset), params(coeff) {}
    virtual ~IsclBlock() = default;
    virtual uint32_t FillBlock();
    virtual uint32_t FillDisabledBlock();
    FillContext ctx;
    zuriri::RegBlock regBlock;
    const double* params;
};

class DrBlock {
public:
    DrBlock(const FillContext& c, zuririRegs_t* image, uint32_t offset) : ctx(c), regBlock(image, offset) {}
    virtual ~DrBlock() = default;
    virtual uint32_t FillBlock();
    FillContext ctx;
    zuriri::RegBlock regBlock;
};

class RgsBlock {
public:
    RgsBlock(const FillContext& c, zuririRegs_t* image, uint32_t offset, const RgsPerBlockParams* p)
        : ctx(c), regBlock(image, offset), params(p) {}
    virtual ~RgsBlock() = default;
    // Nonzero when a look-up table could not be built (no memory).
    virtual uint32_t FillBlock();
    FillContext ctx;
    zuriri::RegBlock regBlock;
    const RgsPerBlockParams* params;
};

class RmaBlock {
public:
    RmaBlock(const FillContext& c, zuririRegs_t* image, uint32_t offset, const RmaParams* p)
        : ctx(c), regBlock(image, offset), params(p) {}
    virtual ~RmaBlock() = default;
    virtual uint32_t FillBlock();
    uint32_t FillBlock(unsigned address);
    FillContext ctx;
    zuriri::RegBlock regBlock;
    const RmaParams* params;
};

// Both write-channel kinds: the tiled one also carries its tiled bit.
class WmaBlock {
public:
    WmaBlock(const FillContext& c, zuririRegs_t* image, uint32_t offset, const WmaParams* p, bool tiledKind)
        : ctx(c), regBlock(image, offset), params(p), tiledKind(tiledKind) {}
    virtual ~WmaBlock() = default;
    virtual uint32_t FillBlock();
    uint32_t FillBlock(unsigned address);
    FillContext ctx;
    zuriri::RegBlock regBlock;
    const WmaParams* params;
    bool tiledKind;
};

// Distortion extents of a camera: its principal point in pixels and the
// larger distance from it to an image edge, per axis.
struct sExtents {
    double cx, cy, rx, ry;
};
sExtents ExtentsOf(const CamParams& cam);
