// The structured-light path's host data: the projector-pattern references
// (five slots by projector sub-mode set, 27 references each, kept in host
// memory and never copied), the active depth calibration (used in place)
// and the reference selection by projector temperature. The controller's
// data-file loads write it; the depth filter reads it.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct sCPDEProcZuririSingleRef {
    uint32_t identifier;  // the data-file type it came in (256 to 511)
    const uint8_t* data;  // the file in host memory
    uint32_t size;        // file size less the trailer
    uint32_t extra;       // the trailer's last word
    uint8_t index;
    float temperature;
    uint8_t valid;
};

class CZuririData {
public:
    static constexpr uint32_t kSlots = 5, kRefsPerSlot = 27, kTrailerBytes = 20;
    static constexpr uint32_t kCalibrationBytes = 13128, kDecodeBytes = 797696, kNoFixedIndex = 255;
    static constexpr uint32_t kFirstRefType = 256, kLastRefType = 511;

    CZuririData() = default;
    ~CZuririData();
    CZuririData(const CZuririData&) = delete;
    CZuririData& operator=(const CZuririData&) = delete;

    // A file's trailer {u32 index, u32 slot, f64 temperature, u32 extra}
    // places it; a trailer naming no place refuses the file (-1).
    int SetRef(uint32_t type, const uint8_t* data, uint32_t size, const char* owner);
    // Exactly 13128 bytes become the active calibration; any other size
    // leaves none active (-1).
    int SetCalib(const uint8_t* data, uint32_t size, const char* owner);
    const uint8_t* Calibration() const { return mCalibration; }
    // The host's calibration by command: copied into the filter's own
    // record, which becomes the active one (-1 when it cannot be made).
    int SetCalibCopy(const uint8_t* data);
    // The active calibration to rewrite: the filter's own record, made a
    // copy of the active one first when that is the host's file (which
    // stays as the host wrote it). Null without a calibration or memory.
    uint8_t* WritableCalibration();

    const sCPDEProcZuririSingleRef& Ref(uint32_t slot, uint32_t index) const;
    uint8_t Count(uint32_t slot) const { return slot < kSlots ? mCount[slot] : 0; }
    // The reference index for a projector temperature (the fixed one when
    // `fixed` and one is set); remembers the slot and index.
    uint32_t SelectRef(uint32_t slot, float temperature, bool fixed);
    void FixRef(uint32_t index) { mFixedIndex = index; }
    uint32_t LastSlot() const { return mLastSlot; }
    uint32_t LastIndex() const { return mLastIndex; }

    // The data the read channel takes for a reference: decoded into the
    // filter's buffer when compressed (kept while the same reference is
    // asked again), the raw data past any wrapper when not. False when it
    // does not decode: the caller keeps what the channel last held, which
    // stays intact.
    bool SmartRef(const sCPDEProcZuririSingleRef& ref, const uint8_t*& data, uint32_t& size, const char* owner);
    uint32_t DecodedIdentifier() const { return mDecodedId; }

    // Power down and channel stop: no fixed reference, no decoded one kept.
    void Clear();

private:
    sCPDEProcZuririSingleRef mRefs[kSlots][kRefsPerSlot] = {};
    const sCPDEProcZuririSingleRef mNone{};  // what a place outside the table holds
    uint8_t mCount[kSlots] = {};
    const uint8_t* mCalibration = nullptr;
    uint32_t mFixedIndex = kNoFixedIndex, mLastSlot = 0, mLastIndex = 0;
    uint32_t mDecodedId = 0, mDecodedSize = 0;
    // Two decode buffers: a reference is decoded into the one the read
    // channel is not using, so one that fails halfway leaves the last
    // good reference intact.
    uint8_t* mDecoded[2] = {};
    uint8_t* mOwnCalibration = nullptr;
    uint32_t mActive = 0;
};
