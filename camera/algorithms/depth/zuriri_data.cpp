/*
 * Keeps a table of reference files and one active calibration, and turns a projector temperature
 * into reference bytes for the read channel. SetRef files a reference by its trailer, SelectRef
 * picks an index within a slot, Ref returns that entry and SmartRef decodes it or passes its raw
 * data on. The table and SetCalib store pointers into the caller's memory, which must stay valid
 * while they are in use; the decode buffers and the calibration copy belong to the class. The
 * decoded identifier ties the methods together: it names the reference held in the active buffer,
 * and 0 means none.
 */
#include "camera/algorithms/depth/zuriri_data.h"

#include <math.h>
#include <string.h>

#include "camera/algorithms/depth/reference_decode.h"
#include "framework/heap/ruz_heap.h"
#include "framework/log/logger.h"

namespace {

// Reads through memcpy because a trailer starts wherever the file's size puts it, so its fields
// may be unaligned.
template <typename T>
T At(const uint8_t* d, size_t offset) {
    T v;
    memcpy(&v, d + offset, sizeof v);
    return v;
}

constexpr uint32_t kRawMinimum = 512;

}  // namespace

// Frees what the class allocated. The active calibration pointer is not freed itself: it is either
// the caller's memory or the same block as the own copy.
CZuririData::~CZuririData() {
    for (uint8_t* b : mDecoded) _ruzFree(b);
    _ruzFree(mOwnCalibration);
}

// On null input or failed allocation the calibration active before stays active, unlike SetCalib,
// which clears it.
int CZuririData::SetCalibCopy(const uint8_t* data) {
    if (!data) return -1;
    if (!mOwnCalibration) mOwnCalibration = static_cast<uint8_t*>(_ruzMalloc(kCalibrationBytes));
    if (!mOwnCalibration) return -1;
    // The source may be the own record itself, and memcpy must not be given overlapping ranges.
    if (data != mOwnCalibration) memcpy(mOwnCalibration, data, kCalibrationBytes);
    mCalibration = mOwnCalibration;
    return 0;
}

uint8_t* CZuririData::WritableCalibration() {
    if (!mCalibration) return nullptr;
    // Copies when the host's file is active, even if an own record exists from earlier; its old
    // contents, rewrites included, are then replaced.
    if (mCalibration != mOwnCalibration && SetCalibCopy(mCalibration) != 0) return nullptr;
    return mOwnCalibration;
}

int CZuririData::SetRef(uint32_t type, const uint8_t* data, uint32_t size, const char* owner) {
    if (!data || size < kTrailerBytes) {
        CLogger::Print("[%s] reference type %u: %u bytes hold no trailer\n", owner, type, size);
        return -1;
    }
    const uint8_t* t = data + size - kTrailerBytes;
    const uint32_t index = At<uint32_t>(t, 0), slot = At<uint32_t>(t, 4), extra = At<uint32_t>(t, 16);
    const double temperature = At<double>(t, 8);
    // These bounds protect the table access below and let the index fit its uint8_t field. The
    // temperature must be finite because SelectRef rounds differences of it to an integer.
    if (index >= kRefsPerSlot || slot >= kSlots || !isfinite(temperature)) {
        CLogger::Print("[%s] reference type %u refused: slot %u index %u\n", owner, type, slot, index);
        return -1;
    }
    sCPDEProcZuririSingleRef& r = mRefs[slot][index];
    // A reference loaded again in its place is the same reference: the
    // slot's count stays the number of places filled.
    if (!r.valid) ++mCount[slot];
    // Forgets the decoded copy when its entry is replaced or its file type is loaded again;
    // otherwise SmartRef would go on serving the old contents.
    if (mDecodedId == r.identifier || mDecodedId == type) mDecodedId = 0;
    r = {type, data, size - kTrailerBytes, extra, static_cast<uint8_t>(index), static_cast<float>(temperature), 1};
    return 0;
}

int CZuririData::SetCalib(const uint8_t* data, uint32_t size, const char* owner) {
    // Read before the size is judged so that the failure message can show it; under 4 bytes it is
    // 0.
    const uint32_t version = data && size >= 4 ? At<uint32_t>(data, 0) : 0;
    if (!data || size != kCalibrationBytes) {
        mCalibration = nullptr;
        CLogger::Print("PCE Calibration loading failed! (%x, %d != %lu)", version, static_cast<int>(size),
                       static_cast<unsigned long>(kCalibrationBytes));
        return -1;
    }
    const uint8_t* u = data + 8;
    CLogger::Print(
        "[PDE] PCE Calibration v%d loaded! (UUID: "
        "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X)\n",
        static_cast<int>(version), u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12],
        u[13], u[14], u[15]);
    (void)owner;
    mCalibration = data;
    return 0;
}

// Outside the table this returns the empty record, whose valid flag is 0, so SmartRef refuses it.
const sCPDEProcZuririSingleRef& CZuririData::Ref(uint32_t slot, uint32_t index) const {
    return slot < kSlots && index < kRefsPerSlot ? mRefs[slot][index] : mNone;
}

uint32_t CZuririData::SelectRef(uint32_t slot, float temperature, bool fixed) {
    if (slot >= kSlots) slot = 0;
    int32_t index;
    if (fixed && mFixedIndex != kNoFixedIndex) {
        index = static_cast<int32_t>(mFixedIndex);
    } else {
        const float t0 = mRefs[slot][0].temperature, t1 = mRefs[slot][1].temperature;
        // The first two places set the step for the whole slot, so the selection relies on evenly
        // spaced temperatures. A falling table gives a negative step and works too: with 40 and
        // 35, 36 degrees gives -6 / -5 = 1.
        const int32_t step = static_cast<int32_t>(lroundf(t1 - t0));
        const float at = temperature - t0 + static_cast<float>(step) / 2.0f;  // the nearest reference
        // A temperature far from the table clamps like any other.
        const int32_t offset =
            isfinite(at) && fabsf(at) < 1e6f ? static_cast<int32_t>(at) : (at > 0 ? 1000000 : -1000000);
        // A step of 0, as in an empty slot, must not reach the division.
        index = step ? offset / step : 0;
    }
    // The upper clamp comes first: in an empty slot it gives -1, which the next line lifts to 0.
    // The count serves as the end of the table, so places are expected to be filled from 0 without
    // gaps. A fixed index is clamped as well.
    if (index >= mCount[slot]) index = mCount[slot] - 1;
    if (index < 0) index = 0;
    mLastSlot = slot;
    mLastIndex = static_cast<uint32_t>(index);
    return mLastIndex;
}

bool CZuririData::SmartRef(const sCPDEProcZuririSingleRef& ref, const uint8_t*& data, uint32_t& size,
                           const char* owner) {
    if (!ref.valid || !ref.data) return false;
    if (ref.identifier == mDecodedId && mDecoded[mActive]) {
        data = mDecoded[mActive], size = mDecodedSize;
        return true;
    }
    const uint32_t spare = 1 - mActive;
    if (!mDecoded[spare]) mDecoded[spare] = static_cast<uint8_t*>(_ruzMalloc(kDecodeBytes));
    if (!mDecoded[spare]) return false;
    // A positive result is the decoded size. The active buffer, identifier and size change only
    // after that, so a failure leaves them and the caller's outputs untouched.
    const int r = DecodeLZ4(ref.data, ref.size, mDecoded[spare], kDecodeBytes);
    if (r > 0) {
        mActive = spare;
        mDecodedId = ref.identifier, mDecodedSize = static_cast<uint32_t>(r);
        data = mDecoded[mActive], size = mDecodedSize;
        return true;
    }
    if (r != refcodec::kNotCompressed) {
        CLogger::Print("ZuririSetSmartRef LZ4 Error=%d! (DT=%d IDX=%d %f Size=%d)", r, static_cast<int>(ref.identifier),
                       ref.index, static_cast<double>(ref.temperature), static_cast<int>(ref.size));
        return false;
    }
    // The channel now reads the file itself, so the next request for a compressed reference
    // decodes again.
    mDecodedId = 0;
    if (ref.size < kRawMinimum)
        CLogger::Print("ZuririSetSmartRef size too small (%d %lu)!", static_cast<int>(ref.size),
                       static_cast<unsigned long>(kRawMinimum));
    const uint32_t skip =
        RefHasWrapper(ref.data, ref.size) && ref.size >= refcodec::kWrapperBytes ? refcodec::kWrapperBytes : 0;
    data = ref.data + skip, size = ref.size - skip;
    (void)owner;
    return true;
}

// The table, the calibration and the allocated buffers stay; only the fixed index and the claim to
// a decoded reference go.
void CZuririData::Clear() {
    mFixedIndex = kNoFixedIndex;
    mDecodedId = 0;
}
