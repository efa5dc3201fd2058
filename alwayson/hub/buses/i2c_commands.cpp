/*
 * Checks, walks and builds lists of I2C command words, keeping no state between calls. The low
 * byte of a word is an address, a data byte or a read count, depending on its flags.
 * i2c_list_check judges a whole list, i2c_next_transaction takes it apart up to one stop per call
 * through the caller's index, and i2c_build_transfer produces words of the same form.
 */
#include "alwayson/hub/buses/i2c_commands.h"

#include "alwayson/hub/service/qel_types.h"

bool i2c_list_check(const I2CCommandList& list, uint32_t receiveCapacity, I2CListShape* shape) {
    I2CListShape s;
    if (!list.words || list.count == 0 || !(list.words[0] & kI2CStart)) return false;
    bool afterStop = false;
    for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t w = list.words[i];
        if (w >> 24) return false;
        if (afterStop && !(w & kI2CStart)) return false;
        afterStop = (w & kI2CStop) != 0;
        if (w & kI2CStart) {
            // The direction of a start is the low bit of its address byte, so the read flag has no
            // place here.
            if (w & kI2CRead) return false;
        } else if (w & kI2CRead) {
            s.readTotal += w & 0xFF;
            s.byteTotal += w & 0xFF;
        } else {
            s.byteTotal += 1;
        }
        if (w & kI2CStop) {
            s.transactions += 1;
            s.endsWithRead = (w & kI2CRead) != 0;
        }
    }
    // The list must end on a stop, and its reads share one buffer: two reads of 4 need a capacity
    // of 8. `shape` is written only on success.
    if (!afterStop || s.readTotal > receiveCapacity) return false;
    if (shape) *shape = s;
    return true;
}

// The supported shape is a write, a read, or a write and then a read after a repeated start, all
// at one address. Anything else is still consumed up to its stop and only marked, so the walk can
// go on.
bool i2c_next_transaction(const I2CCommandList& list, uint32_t* at, I2CTransaction* t) {
    if (*at >= list.count) return false;
    t->writeCount = t->readCount = 0;
    t->shapeSupported = true;
    t->address = uint8_t(list.words[*at] & 0xFE);
    uint32_t starts = 0;
    bool readPhase = false;
    while (*at < list.count) {
        uint32_t w = list.words[(*at)++];
        if (w & kI2CStart) {
            ++starts;
            readPhase = (w & 1) != 0;
            if (uint8_t(w & 0xFE) != t->address || starts > 2 || (starts == 2 && !readPhase)) t->shapeSupported = false;
        } else if (w & kI2CRead) {
            if (!readPhase || t->readCount) t->shapeSupported = false;
            t->readCount += w & 0xFF;
        } else {
            if (readPhase || t->writeCount >= kI2CMaxWrite) t->shapeSupported = false;
            else t->write[t->writeCount++] = uint8_t(w);
        }
        if (w & kI2CStop) break;
    }
    // A lone read address with no count asks for nothing.
    if (starts == 1 && readPhase && t->readCount == 0) t->shapeSupported = false;
    return true;
}

uint32_t i2c_build_transfer(uint8_t addressByte, const uint8_t* transmit, uint32_t transmitLength,
                            uint32_t receiveLength, uint32_t* words) {
    // `words` needs room for transmitLength + 3 entries when both parts are present. One byte out
    // and two in give four: address, byte, address with the read bit, count with stop.
    // receiveLength must fit 8 bits, as the readers above mask it.
    uint32_t n = 0;
    uint8_t a = addressByte & 0xFE;
    if (transmitLength) {
        words[n++] = a | kI2CStart;
        for (uint32_t i = 0; i < transmitLength; ++i) words[n++] = transmit[i];
        // With a read to follow the stop is left off, so the second start is a repeated one.
        if (!receiveLength) words[n - 1] |= kI2CStop;
    }
    if (receiveLength) {
        words[n++] = a | 1 | kI2CStart;
        words[n++] = receiveLength | kI2CRead | kI2CStop;
    }
    return n;
}

uint32_t i2c_status_from_kernel(uint32_t s) {
    switch (s) {
        case 0: return 0;
        case 0x8000000C: return kQelNoDevice;       // no acknowledge
        case 0x8000000A: return kQelIoError;        // bus or FIFO fault
        case 0x8000000F: return kQelInternalError;  // the list did not complete
        case 0x80000001: return kQelBadArgument;
        default: return kI2CDeviceError;
    }
}
