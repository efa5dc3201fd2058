// The sink's EDID as one copy of all its blocks: block 0 first, its
// extension count, checksum retries, and a filler for an extension block
// that cannot be read. A virtual EDID takes the same path.
#include <string.h>

#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/service/lyx_dp_service.h"
#include "display/runtime/object/qumb_values.h"

namespace {
constexpr uint32_t kBlock = 128, kTries = 3;
constexpr uint32_t kTraceEdid = 0x8, kTraceDump = 0x40;
constexpr uint32_t kGeneralFailure = 0xe0000001;

// An EDID block is intact when its 128 bytes add up to 0 modulo 256: a byte total of 0x3300 gives
// 0, and 0x3301 gives 1.
uint8_t blockSum(const uint8_t* bytes) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < kBlock; ++i) sum = uint8_t(sum + bytes[i]);
    return sum;
}

}  // namespace

uint32_t LyxDPService::readEDIDBlock(uint32_t block, QumbData** out) {
    if (!out) return kQumbBadArgument;
    *out = nullptr;
    uint32_t count = 0;
    uint32_t status = dpDevice_->getSinkCount(&count);
    if (status) return status;
    if (count == 0) return kLyxAVStatusNoDevice;
    return dpDevice_->copyEDIDBlock(block, out);
}

// One block from the virtual data or the sink. A virtual block beyond the
// end of the data fails like an unreadable one.
uint32_t LyxDPService::getEDIDBlock(uint32_t block, QumbData** out) {
    *out = nullptr;
    if (!virtualEDIDMode_) return readEDIDBlock(block, out);
    if (!virtualEDIDData_) return kLyxDPStatusInternal;
    uint32_t length = virtualEDIDData_->getLength();
    // Only whole blocks count: 300 bytes of data hold blocks 0 and 1, and the last 44 bytes are
    // out of reach.
    if (block >= length / kBlock) return kQumbBadArgument;
    const uint8_t* bytes = static_cast<const uint8_t*>(virtualEDIDData_->getBytesNoCopy());
    *out = QumbData::withBytes(bytes + block * kBlock, kBlock);
    return *out ? 0 : kQumbNoMemory;
}

uint32_t LyxDPService::copyEDID(QumbData** out) {
    uint32_t count = 0;
    // A sink must be present even in virtual mode, since this test comes before the mode is looked
    // at.
    uint32_t status = dpDevice_ ? dpDevice_->getSinkCount(&count) : kLyxAVStatusNoDevice;
    if (status) return status;
    if (count == 0) return kLyxAVStatusNoDevice;
    if (!out) return kQumbBadArgument;
    *out = nullptr;
    LYX_AV_DEBUG(log_, kTraceEdid, this, "_virtualEDIDMode=%d", int(virtualEDIDMode_));
    QumbMutableData* result = QumbMutableData::create();
    if (!result) return kQumbNoMemory;
    uint8_t filler[kBlock];
    // The filler sums to 127 * 0x77 = 0x09 modulo 256, so it cannot pass for a block with a good
    // checksum.
    memset(filler, 0x77, sizeof filler);
    filler[0] = 0;
    static constexpr uint8_t kZero[kBlock] = {};
    // The bound stays 1 until block 0 has been read, then grows by its extension count, to 256
    // blocks at most.
    uint32_t blocks = 1;
    for (uint32_t block = 0; block < blocks; ++block) {
        uint8_t bytes[kBlock];
        bool good = false, skipped = false;
        for (uint32_t attempt = 0; attempt < kTries && !good; ++attempt) {
            QumbData* data = nullptr;
            status = getEDIDBlock(block, &data);
            if (status || !data || data->getLength() < kBlock) {
                // A short or absent block with status 0 must still become an error, or the abort
                // below would report success with no data.
                if (!status) status = kGeneralFailure;
                qumb_release(data);
                LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to read EDID blockID=%d ret=0x%08x, %s", int(block),
                           status, block == 0 ? "aborting" : "skipping");
                if (block == 0) {
                    result->release();
                    return status;
                }
                memcpy(bytes, filler, kBlock);
                skipped = true;
                break;
            }
            memcpy(bytes, data->getBytesNoCopy(), kBlock);
            // An all-zero block adds up to 0 and would pass the checksum, so it is caught
            // separately and read again.
            bool zero = data->getLength() == kBlock && memcmp(bytes, kZero, kBlock) == 0;
            data->release();
            uint8_t sum = blockSum(bytes);
            if (zero) {
                LYX_AV_LOG(log_, kLyxAVLogError, this, "EDID read all zeros blockID=%d retry_count=%u", int(block),
                           attempt);
            } else if (sum != 0) {
                LYX_AV_LOG(log_, kLyxAVLogError, this,
                           "EDID had bad checksum blockID=%d checksum=0x%02x retry_count=%u", int(block), sum, attempt);
                LYX_AV_DEBUG_DUMP(log_, kTraceDump, this, bytes, kBlock, "EDID block %d:", int(block));
                // An extension block still bad after the third try is kept as last read, but with
                // its first byte, the extension tag, cleared.
                bytes[0] = 0;
            } else {
                good = true;
            }
        }
        if (!good && !skipped && block == 0) {
            result->release();
            return kGeneralFailure;
        }
        // Block 0 gets here only with a good checksum, so a corrupted extension count never sets
        // the loop bound.
        if (good && block == 0) blocks = 1 + bytes[126];
        // A filler takes 128 bytes too, which keeps block n at offset n * 128.
        if (!result->appendBytes(bytes, kBlock)) {
            result->release();
            return kQumbNoMemory;
        }
    }
    *out = result;
    return 0;
}
