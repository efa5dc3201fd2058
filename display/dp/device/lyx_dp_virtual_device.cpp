/*
 * Answers DPCD and EDID accesses from memory in place of a sink. Reads and writes go byte by byte
 * through _readDPCD and _writeDPCD to a dictionary keyed by address, where an address that is not
 * held reads as 0. With passThrough_ at 1, readDPCD and writeDPCD first ask overrides() and hand
 * the access to the controller if the start address is not held. The EDID is one static image
 * shared by all instances. writeDPCD also imitates sink reactions, such as bits cleared by writing
 * 1 and the event that follows new capabilities.
 */
#include "display/dp/device/lyx_dp_virtual_device.h"

#include <string.h>

#include <utility>

#include "display/dp/controller/lyx_dp_controller.h"
#include "display/runtime/object/qumb_values.h"

QUMB_DEFINE_CLASS(LyxDPVirtualDevice, LyxDPDevice)

namespace {

constexpr uint32_t kTraceDPCD = 0x40000;
constexpr uint32_t kStatusBeyondEDID = 0xe00002e7, kStatusTooLong = 0xe00002db, kStatusNoNumber = 0xe00002ca;

// In these registers a written 1 clears the stored bit and a written 0 leaves it: with 0x06
// stored, writing 0x02 leaves 0x04.
bool writeOneToClear(uint32_t a) { return a == 0x201 || a == 0x2003 || a == 0x2004 || a == 0x2005 || a == 0x3004; }

// Sets the last byte so that all 128 bytes add up to 0 modulo 256: if the first 127 sum to 0xf0,
// byte 127 becomes 0x10. It must run after every other change to the block.
void checksum(uint8_t* block) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < 127; ++i) sum = uint8_t(sum + block[i]);
    block[127] = uint8_t(-sum);
}

// An external monitor "GLZ" 0x0400: 3840x2160 at 533.25 MHz preferred,
// a CTA-861 extension with basic audio, a DisplayID 2.0 extension with
// the same timing.
void buildEDID(uint8_t* e) {
    memset(e, 0, LyxDPVirtualDevice::kEDIDBytes);
    static constexpr uint8_t kHeader[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    static constexpr uint8_t kDTD[18] = {0x4d, 0xd0, 0x00, 0xa0, 0xf0, 0x70, 0x3e, 0x80, 0x30,
                                         0x20, 0x35, 0x00, 0x58, 0x54, 0x21, 0x00, 0x00, 0x1e};
    memcpy(e, kHeader, 8);
    e[8] = 0x1d;  // "GLZ"
    e[9] = 0x9a;
    e[10] = 0x00;
    e[11] = 0x04;
    e[16] = 1;
    e[17] = 34;
    e[18] = 1;
    e[19] = 4;
    e[20] = 0xb5;  // digital, 10 bits, DisplayPort
    e[21] = 60;
    e[22] = 34;
    e[23] = 120;
    e[24] = 0x06;
    static constexpr uint8_t kChroma[10] = {0xee, 0x91, 0xa3, 0x54, 0x4c, 0x99, 0x26, 0x0f, 0x50, 0x54};
    memcpy(e + 25, kChroma, 10);
    e[35] = 0x20;  // 640x480 at 60 Hz
    // Bytes 38 to 53 are the eight standard timing slots; the pair 01 01 marks a slot as unused.
    for (uint32_t i = 38; i < 54; ++i) e[i] = 0x01;
    memcpy(e + 54, kDTD, 18);
    static constexpr uint8_t kName[18] = {0,   0,   0,   0xfc, 0,   'G',  'l', 'a', 'z',
                                          'o', 'n', ' ', '4',  'K', '\n', ' ', ' ', ' '};
    memcpy(e + 72, kName, 18);
    // Touches offsets 90 and 108, the two descriptors left over, and tags them as dummies.
    for (uint32_t d = 90; d < 126; d += 18) e[d + 3] = 0x10;
    // Has to equal the number of extension blocks that follow, here the two at 128 and 256, and
    // has to be set before the checksum.
    e[126] = 2;
    checksum(e);
    uint8_t* cta = e + 128;
    static constexpr uint8_t kCTA[] = {0x02, 0x03, 13,   0x40,  // basic audio, blocks up to byte 13
                                       0x23, 0x09, 0x04, 0x01,  // 2-channel LPCM, 48 kHz, 16 bits
                                       0x41, 0x01,              // VIC 1: 640x480 at 60 Hz
                                       0xe2, 0x00, 0x40};       // VCDB: RGB range selectable
    memcpy(cta, kCTA, sizeof kCTA);
    checksum(cta);
    uint8_t* did = e + 256;
    did[0] = 0x70;
    // Version 2.0, a desktop monitor: product identification and one type VII timing.
    static constexpr uint8_t kProduct[3 + 18] = {0x20, 0x00, 18, 0x5c, 0x3a, 0x91, 0x00, 0x04, 1,   0,  0,
                                                 0,    1,    24, 6,    'G',  'l',  'a',  'z',  'o', 'n'};
    // 600 x 340 mm (in 0.1 mm), 3840 x 2160 native, sRGB primaries, 10 bits.
    static constexpr uint8_t kParameters[3 + 29] = {0x21, 0x00, 29,   0x70, 0x17, 0x48, 0x0d, 0x00, 0x0f, 0x70, 0x08,
                                                    0x00, 0xa3, 0x84, 0x54, 0x33, 0x99, 0x99, 0x9a, 0xf9, 0x0f, 0x00,
                                                    0x05, 0x55, 0x00, 0x2c, 0x01, 0xc8, 0x00, 0x00, 0x02, 0x78};
    // RGB at 8 and 10 bits, sRGB.
    static constexpr uint8_t kInterface[3 + 9] = {0x26, 0x00, 9, 0x06, 0, 0, 0, 0, 0, 0x01, 0, 0};
    static constexpr uint8_t kType7[3 + 20] = {0x22, 0x00, 20,   0x01, 0x23, 0x08, 0x84, 0xff, 0x0e, 0x9f, 0x00, 0x2f,
                                               0x80, 0x1f, 0x00, 0x6f, 0x08, 0x3d, 0x00, 0x02, 0x80, 0x04, 0x00};
    // 21 + 32 + 23 + 12 = 88 bytes, so the section with its 4-byte header takes 92. A further
    // block must be added both to this sum and to the copy loop, and the total must still fit the
    // one-byte length and the 128-byte extension.
    constexpr uint32_t kBlocks = sizeof kProduct + sizeof kParameters + sizeof kType7 + sizeof kInterface;
    uint8_t section[4 + kBlocks] = {0x20, uint8_t(kBlocks), 0x04, 0};
    uint8_t* at = section + 4;
    for (const auto& b : {std::pair<const uint8_t*, uint32_t>{kProduct, sizeof kProduct},
                          {kParameters, sizeof kParameters},
                          {kType7, sizeof kType7},
                          {kInterface, sizeof kInterface}}) {
        memcpy(at, b.first, b.second);
        at += b.second;
    }
    uint8_t sum = 0;
    for (uint8_t v : section) sum = uint8_t(sum + v);
    memcpy(did + 1, section, sizeof section);
    // The section has its own checksum at byte 93, which leaves out the extension tag in did[0].
    // The block checksum in byte 127 covers this one too, so it comes last.
    did[1 + sizeof section] = uint8_t(-sum);
    checksum(did);
}

}  // namespace

const uint8_t* LyxDPVirtualDevice::builtInEDID() {
    static uint8_t edid[kEDIDBytes];
    // The initializer of a static local runs once, on the first call, even when threads race for
    // it. Later calls return the same finished buffer.
    static bool built = (buildEDID(edid), true);
    (void)built;
    return edid;
}

bool LyxDPVirtualDevice::init(QumbDictionary* properties) {
    if (!LyxDPDevice::init(properties)) return false;
    dpcd_ = properties ? QumbDictionary::create(properties) : QumbDictionary::create();
    return dpcd_ != nullptr;
}

void LyxDPVirtualDevice::free() {
    qumb_release(dpcd_);
    LyxDPDevice::free();
}

// Only mode 1 counts as pass-through, here and in the other methods; any other value keeps the
// device in memory.
uint32_t LyxDPVirtualDevice::getLocation() { return passThrough_ == 1 ? LyxDPDevice::getLocation() : 0; }

uint32_t LyxDPVirtualDevice::ddcRead(uint32_t address, uint32_t offset, uint8_t* buffer, uint32_t length) {
    if (address != 0x50) return kQumbUnsupported;
    if (!buffer) return kQumbBadArgument;
    // Checking the offset first keeps the subtraction below from wrapping. Offset 380 with length
    // 8 fails as too long because 4 bytes remain, while offset 384 with length 0 succeeds.
    if (offset > kEDIDBytes) return kStatusBeyondEDID;
    if (length > kEDIDBytes - offset) return kStatusTooLong;
    memcpy(buffer, builtInEDID() + offset, length);
    return 0;
}

uint8_t LyxDPVirtualDevice::_readDPCD(uint32_t address) {
    QumbNumber* key = QumbNumber::create(address);
    if (!key) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to allocate QumbNumber");
        return 0;
    }
    QumbNumber* value = dpcd_ ? qumb_cast<QumbNumber>(dpcd_->getObject(key)) : nullptr;
    key->release();
    // An address that is not held, or a value that is not a number, reads as 0; a larger number is
    // cut to its low byte.
    uint8_t byte = value ? uint8_t(value->getValue()) : 0;
    LYX_AV_DEBUG(log_, kTraceDPCD, this, "addr=%08x data=%08x", address, byte);
    return byte;
}

uint32_t LyxDPVirtualDevice::_writeDPCD(uint32_t address, uint32_t value) {
    QumbNumber* v = QumbNumber::create(value);
    QumbNumber* key = QumbNumber::create(address);
    uint32_t status = 0;
    if (!v || !key || !dpcd_) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Unable to allocate QumbNumber");
        status = kStatusNoNumber;
    } else {
        // Replaces the byte or adds the address. An added address counts as held from then on, so
        // overrides() reports it in pass-through mode.
        dpcd_->setObject(key, v);
        LYX_AV_DEBUG(log_, kTraceDPCD, this, "addr=%08x data=%08x", address, value);
    }
    qumb_release(v);
    qumb_release(key);
    return status;
}

bool LyxDPVirtualDevice::overrides(uint32_t address) {
    QumbNumber* key = QumbNumber::create(address);
    // Presence alone decides, so a stored 0 overrides the sink as well.
    bool held = key && dpcd_ && dpcd_->getObject(key);
    qumb_release(key);
    return held;
}

// In pass-through the sink's own answer is returned: a failed read is
// not reported as bytes that were never read.
uint32_t LyxDPVirtualDevice::readDPCD(uint32_t address, void* buffer, uint32_t length, uint32_t retryBudgetMs) {
    if (!buffer) return kQumbBadArgument;
    // The start address decides for the whole transfer; the range is not split between sink and
    // dictionary. writeDPCD follows the same rule.
    if (passThrough_ == 1 && !overrides(address))
        return dpController() ? dpController()->readDPCD(this, address, buffer, length, retryBudgetMs) : kQumbNotReady;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i) out[i] = _readDPCD(address + i);
    return 0;
}

uint32_t LyxDPVirtualDevice::writeDPCD(uint32_t address, const void* buffer, uint32_t length, uint32_t retryBudgetMs) {
    if (!buffer) return kQumbBadArgument;
    if (passThrough_ == 1 && !overrides(address))
        return dpController() ? dpController()->writeDPCD(this, address, buffer, length, retryBudgetMs) : kQumbNotReady;
    auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t status = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t a = address + i;
        uint8_t old = _readDPCD(a);
        status = _writeDPCD(a, writeOneToClear(a) ? uint8_t(old & ~in[i]) : in[i]);
        // Stops at the first byte that cannot be stored; the bytes before it stay written.
        if (status) return status;
        // Setting bit 0 of 0x120 makes 0x280 read 1, and clearing it leaves 0x280 as it was. The
        // status of this extra write is not passed on.
        if (a == 0x120 && (in[i] & 1)) _writeDPCD(0x280, 1);
    }
    if (address != 0) return status;
    // New receiver capabilities: the sink says so as a real one would.
    status = _writeDPCD(0x2005, 1);
    if (status) return status;
    // The event bit in 0x2005 is stored before the callback, so a handler that reads it finds it
    // set. It is stored with _writeDPCD because writeDPCD would treat the 1 as a request to clear
    // the bit.
    invokeRegisteredCallback();
    return 0;
}

uint32_t LyxDPVirtualDevice::readDeviceID(uint32_t which, QumbString** out) {
    if (passThrough_ == 1) return LyxDPDevice::readDeviceID(which, out);
    // Outside pass-through, `which` makes no difference, and a null `out` is accepted.
    if (out) *out = QumbString::withCString("Virtual Device");
    return 0;
}
