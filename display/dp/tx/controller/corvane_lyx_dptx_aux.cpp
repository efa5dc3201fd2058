// The AUX engine: one owner device at a time reserves the channel; each
// transaction is loaded into the registers, started, and slept on (gate
// released) until the reply interrupt stores its status. NACKs end at
// once; DEFERs and I/O errors are retried with a back-off growing by
// 200 µs up to 5 ms until the retry time-out, and up to seven consecutive
// native DEFERs past it. Data requests of an I2C transfer are never
// retried destructively: the whole start-data-stop attempt is repeated.
#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_controller.h"
#include "display/dp/tx/controller/corvane_lyx_dptx_regs.h"
#include "display/dp/tx/nub/corvane_lyx_dptx_nub.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "ziv/syslog.h"

using namespace dptx;

namespace {
constexpr uint32_t kTraceI2C = 1u << 6, kTraceAux = 1u << 17, kTraceAuxData = 1u << 18;
// Limit of a single sleep, used both for getting hold of the channel and for the reply to a
// started request.
constexpr uint64_t kAuxWaitUs = 5000000;
constexpr uint32_t kBusyPolls = 30, kBusyPollUs = 50;
constexpr uint32_t kBackoffStepUs = 200, kBackoffMaxUs = 5000;
constexpr uint32_t kExtraDefers = 7;
constexpr uint32_t kChunk = 16;
constexpr uint32_t kEmptyReplies = 6;
constexpr uint32_t kI2CAttempts = 6, kI2CAttemptGapUs = 200;
// Largest I2C read accepted in one call. The issue functions take at most kChunk bytes, so longer
// transfers are split by their callers.
constexpr uint32_t kI2CMaxLength = 256;
// I2C address of the E-DDC segment pointer, which selects the 256-byte block that the following
// offset byte refers to.
constexpr uint32_t kSegmentPointer = 0x30;

// The I2C and AUX codes are kept apart because auxAttemptEnds treats them differently: a NACK of
// either kind ends the transaction, a native DEFER is counted, and an I2C DEFER or partial ACK may
// change the command before the retry.
enum : uint32_t {
    kI2CNack = 0xe0114000,
    kI2CDefer = 0xe0114001,
    kI2CPartial = 0xe0114002,
    kAuxNack = 0xe0114100,
    kAuxDefer = 0xe0114101,
    kAuxStatus5 = 0xe0114102,
    kShortReceive = 0xe0114103,
    kUnexpected = 0xe00002c9,
    kBadStatus = 0xe00002ca,
    kOverrun = 0xe00002e8,
    kNoResponse = 0xe00002ed,
};
// Posted to the device at most once per transaction, from its final status and not from each
// failed attempt.
enum : uint32_t { kAuxNoResponseEvent = 0xe0115022, kAuxDeferEvent = 0xe0115024 };
// Stop clears the MOT bit of the command, and data forbids repeating a request whose reply was
// lost. Start needs no handling of its own: it is a zero-length request with MOT still set.
enum : uint32_t { kKindStart = 1, kKindStop = 2, kKindData = 4 };
// Command bits as they go into the upper half of kAuxChCtl1: 0x80 marks a native request, 0x10 a
// read, and 0x40 is MOT, which keeps the I2C transaction open after the request.
enum : uint32_t {
    kNativeWrite = 0x80,
    kNativeRead = 0x90,
    kI2CWrite = 0x00,
    kI2CWriteMot = 0x40,
    kI2CRead = 0x10,
    kI2CReadMot = 0x50,
};

uint32_t min32(uint32_t a, uint32_t b) { return a < b ? a : b; }
// Waits that keep the gate: nothing else of the controller runs meanwhile.
void busyWaitUs(uint32_t us) {
    if (us) QumbDelay(us, 1000);
}
}  // namespace

// Claims the channel for the device. A return of 0 means it is owned and must be given back with
// signalForAuxAvailability; on any other result nothing was claimed. The claim does not nest: a
// device that already owns the channel would sleep here like any other waiter.
uint32_t CorvaneLyxDPTXController::waitForAuxAvailability(QumbService* device, const char* name) {
    if (!device) return kQumbBadArgument;
    if (device != static_cast<QumbService*>(_device)) return kQumbNotReady;
    if (!_powered) return kQumbLowPower;
    LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] _auxTransactionPending=%p", name,
                 static_cast<void*>(_auxTransactionPending));
    // This is the result when power goes away during the sleep, since the loop condition then ends
    // the loop without setting another one.
    uint32_t status = kQumbLowPower;
    while (_powered) {
        if (!_auxTransactionPending) {
            _auxTransactionPending = device;
            return 0;
        }
        LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] sleeping on _auxTransactionPending", name);
        // The gate is open while this sleeps, so power, owner and attached device may all have
        // changed. Being woken is no grant: the loop tests the owner again before it claims.
        uint32_t slept = _workloop->sleep(&_auxTransactionPending, kAuxWaitUs);
        LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] waking on _auxTransactionPending, ret=0x%08x", name, slept);
        if (slept) {
            status = kQumbTimeout;
            break;
        }
        // runAuxAttempt zeroes the status once it has read it. A non-zero value here was never
        // consumed, as can happen after an abort, so the waiter gives up instead of claiming the
        // channel.
        if (_auxTransactionStatus) {
            status = kNoResponse;
            break;
        }
        if (device != static_cast<QumbService*>(_device)) {
            status = kQumbNotReady;
            break;
        }
        status = kQumbLowPower;
    }
    LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] ret=0x%08x", name, status);
    return status;
}

void CorvaneLyxDPTXController::signalForAuxAvailability(QumbService* device, const char* name) {
    if (!device) {
        _ziv_log(3, "CorvaneLyxDPTXController", __LINE__, "[%s] logic error: called with device == NULL", name);
        return;
    }
    // Only the current owner can release, so a call from another device leaves the running
    // transaction alone. The owner is cleared before the wakeup so that a woken waiter finds the
    // channel free.
    if (_auxTransactionPending != device) return;
    _auxTransactionPending = nullptr;
    _workloop->wakeup(&_auxTransactionPending, 0);
    LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] waking pending _auxTransactionPending", name);
}

// Loads a request without starting it. The length register holds the length minus one, so 16 is
// written as 15. The 20-bit address is split over three registers: a native write to 0x68000 gives
// 0x00, 0x80 and, joined with the command, 0x86.
void CorvaneLyxDPTXController::setupAuxRequest(uint32_t address, uint32_t length, uint32_t command) {
    setReg(kAuxReqLen, (length - 1) & 0xFF);
    setReg(kAuxAddr0, address & 0xFF);
    setReg(kAuxAddr1, (address >> 8) & 0xFF);
    setReg(kAuxChCtl1, (command & 0xF0) | ((address >> 16) & 0xF));
    // A length of 0 would be stored as 0xFF, so the address-only bit is what marks such a request.
    // It has to be written every time, or a data request after an I2C start or stop would still go
    // out without its data.
    writeField(kAuxChCtl2, 1, kAuxAddressOnly, length == 0 ? 1 : 0);
}

// Returns 0 when the engine is idle. The last poll is not followed by a wait, so a busy engine
// holds the gate for 29 waits of 50 µs, about 1.5 ms, before the time-out is reported.
uint32_t CorvaneLyxDPTXController::isAuxBusy() {
    for (uint32_t i = 0; i < kBusyPolls; ++i) {
        if (!(reg(kAuxChSta) & kAuxBusy)) return 0;
        if (i + 1 < kBusyPolls) busyWaitUs(kBusyPollUs);
    }
    return kQumbTimeout;
}

// One attempt of the loaded request: started, slept on until the reply
// path stores its status, the interrupts acknowledged again.
uint32_t CorvaneLyxDPTXController::runAuxAttempt(const char* name, bool* unpowered) {
    // With AUX disabled nothing is started and no sleep is needed. auxAttemptEnds has no case for
    // this status, so the request is tried again until the retry time runs out.
    if (reg(kFuncEn2) & kAuxDisabled) {
        setReg(kDpIntSta, kAuxErr | kReplyReceived);
        clearBits(kDpIntEn, kAuxErr | kReplyReceived);
        return kQumbNotConnected;
    }
    // Old status bits are acknowledged before the interrupts are enabled, and the start bit is set
    // last. Otherwise a leftover bit could be taken for the reply to this request.
    setReg(kDpIntSta, kAuxErr | kReplyReceived);
    setBits(kDpIntEn, kAuxErr | kReplyReceived);
    setBits(kAuxChCtl2, kAuxStart);
    if (!_workloop) QumbPanic("lyxav");
    LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] sleeping on _auxTransactionStatus", name);
    // Sleeping opens the gate so that the interrupt action can store the reply. The channel stays
    // reserved meanwhile through _auxTransactionPending.
    uint32_t slept = _workloop->sleep(&_auxTransactionStatus, kAuxWaitUs);
    LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] waking on _auxTransactionStatus=0x%08x", name, _auxTransactionStatus);
    // Power is checked before any register is touched again. The flag makes the caller stop
    // without auxAttemptEnds, which may read registers too.
    if (!_powered) {
        *unpowered = true;
        return kQumbLowPower;
    }
    uint32_t status;
    if (!slept) {
        status = _auxTransactionStatus;
        // Must be cleared once read: waitForAuxAvailability takes a non-zero value after its sleep
        // as a failure.
        _auxTransactionStatus = 0;
    } else if (reg(kFuncEn2) & kAuxDisabled) {
        kernelError("commitAuxTransactionWithRetries", "AUX Disabled");
        status = kQumbNotConnected;
    } else {
        kernelError("commitAuxTransactionWithRetries",
                    "STATE=%x STA=%x AUX_CH_STA=%x AUX_RX_COMM=%x AUX_DEBUG_STATUS=%x FUNC_EN_2=%x", reg(kState),
                    reg(kDpIntSta), reg(kAuxChSta), reg(kAuxRxComm), reg(kAuxDebugStatus), reg(kFuncEn2));
        // No reply came within the whole wait. The start bit is withdrawn so the request does not
        // stay in flight, and kUnexpected ends the transaction without a retry.
        clearBits(kAuxChCtl2, kAuxStart);
        status = kUnexpected;
    }
    setReg(kDpIntSta, kAuxErr | kReplyReceived);
    clearBits(kDpIntEn, kAuxErr | kReplyReceived);
    return status;
}

// Whether an attempt's status ends the transaction (it may become the
// result: a short receive that brought every byte is a success). The
// count of consecutive native DEFERs is kept in `defers`.
bool CorvaneLyxDPTXController::auxAttemptEnds(const char* name, uint32_t* status, uint32_t length,
                                              bool nondestructiveOnly, uint32_t* defers) {
    // Returning true ends the transaction. A case that breaks asks for a retry and resets the
    // DEFER count below; a native DEFER returns by itself so that its count survives.
    switch (*status) {
        case kQumbNotReady:
        case kUnexpected:
        case kQumbLowPower: return true;
        case kBadStatus:
        case kNoResponse:
            // A lost or bad reply leaves open whether the sink took the data. Repeating an I2C
            // data request could then move the sink's position twice, so the caller has to restart
            // from a known offset.
            if (nondestructiveOnly) {
                LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] aborting due to nondestructiveRetryOnly, ret=0x%08x", name,
                             *status);
                return true;
            }
            break;
        case kAuxNack:
        case kAuxStatus5:
            LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] aborting due to AUX_NACK, ret=0x%08x", name, *status);
            return true;
        case kAuxDefer:
            LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] AUX_DEFER", name);
            ++*defers;
            return false;
        case kShortReceive: {
            uint32_t received = reg(kAuxErrNum), total = reg(kAuxBufCtl) & 0x1FF;
            LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] short RX: received=%u, total=%u, length=%u, ret=0x%08x", name,
                         received, total, length, *status);
            // For a length of 16, a total of 16 becomes success, 17 becomes kOverrun, and 12 is
            // tried again. The first two end the transaction.
            if (total >= length) {
                *status = total == length ? 0u : uint32_t(kOverrun);
                return true;
            }
            break;
        }
        case kI2CDefer:
        case kI2CPartial: {
            uint32_t ctl1 = reg(kAuxChCtl1);
            LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] %s, AUX_CH_CTL_1=0x%08x", name,
                         *status == kI2CDefer ? "I2C_DEFER" : "I2C_ACK+M", ctl1);
            // The mask leaves MOT out, so both I2C write commands match, while reads and native
            // requests do not. 0x40 becomes 0x60 with MOT kept; on a further retry 0x60 no longer
            // matches and stays as it is.
            if ((ctl1 & 0xB0) == 0) {
                // An I2C write: the retry asks the sink for the write's status.
                LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] switching from WRITE to I2C_WRITE_STATUS_UPDATE command",
                             name);
                setReg(kAuxChCtl1, (ctl1 & ~0x30u) | 0x20u);
            }
            break;
        }
        case kI2CNack:
            LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] aborting due to I2C_NACK, ret=0x%08x", name, *status);
            return true;
        case 0:
            // A good reply ends the transaction only when the engine has gone idle, as the next
            // request would be loaded into the same registers.
            if (!isAuxBusy()) return true;
            LYX_AV_LOG(log_, kLyxAVLogWarning, this,
                       "[%s] warning: AUX busy after successful AUX transaction, ret=0x%08x", name, *status);
            break;
        default: break;
    }
    *defers = 0;
    return false;
}

// Expects the channel to be owned and the request already loaded. The registers are not loaded
// again between attempts, so each retry sends the same request, except where auxAttemptEnds has
// changed its command.
uint32_t CorvaneLyxDPTXController::commitAuxTransactionWithRetries(const char* name, uint32_t length,
                                                                   uint32_t retryTimeoutMs, bool nondestructiveOnly) {
    const uint64_t start = QumbSystemTimeMicroseconds();
    uint64_t elapsed = 0;
    // The DEFER count covers the whole unbroken run, including those before the time-out. A run
    // that has reached 8 by then gets no extension; one that stands at 3 may go on until the count
    // exceeds 7.
    uint32_t retry = 0, backoff = 0, defers = 0, status = 0;
    for (bool again = false;; again = true) {
        // Past the time-out only a run of 1 to 7 native DEFERs goes on.
        if (!(elapsed < uint64_t(retryTimeoutMs) * 1000 || (defers >= 1 && defers <= kExtraDefers))) {
            LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] retry timeout (%uus) expired", name, retryTimeoutMs * 1000);
            break;
        }
        if (again) {
            LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] waiting %dus for retry #%u, total time waited = %lluus", name,
                         int(backoff), retry, (unsigned long long)elapsed);
            busyWaitUs(backoff);
            // Raised after the wait, so the first retry follows at once, the second after 200 µs,
            // the third after 400 µs, and from the 26th on after 5 ms each.
            backoff = min32(backoff + kBackoffStepUs, kBackoffMaxUs);
        }
        uint64_t attempt = QumbSystemTimeMicroseconds();
        // A busy engine uses up a retry without starting anything; status and DEFER count stay as
        // the last real attempt left them.
        if (isAuxBusy()) {
            LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] AUX busy", name);
        } else {
            bool unpowered = false;
            status = runAuxAttempt(name, &unpowered);
            if (unpowered || auxAttemptEnds(name, &status, length, nondestructiveOnly, &defers)) break;
            LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] need retry, ret=0x%08x", name, status);
        }
        // Measured to the start of the attempt, not its end. With a 500 ms limit, a first attempt
        // that takes 600 ms still counts as about 0, so a second one follows.
        elapsed = attempt - start;
        ++retry;
    }
    LYX_AV_DEBUG(log_, kTraceAux, this, "[%s] ret=0x%08x", name, status);
    // The device is tested again because it may have gone while the gate was open.
    if (status == kAuxDefer && _device) post(kAuxDeferEvent, _device);
    if (status == kNoResponse && _device) post(kAuxNoResponseEvent, _device);
    return status;
}

// Interrupt action, in the gate: the reply of the transaction in flight.
void CorvaneLyxDPTXController::completeAuxReply(uint32_t dpIntSta) {
    // The start bit is still set while the request is in flight, so nothing is stored until it has
    // cleared.
    if (reg(kAuxChCtl2) & kAuxStart) return;
    // If the error bit is set as well, the code below replaces this 0 before the sleeper can run,
    // since the gate is still held.
    if (dpIntSta & kReplyReceived) {
        _auxTransactionStatus = 0;
        LYX_AV_DEBUG(log_, kTraceAux, this, "RPLY_RECEIV: waking pending _auxTransactionStatus");
        _workloop->wakeup(&_auxTransactionStatus, 0);
    }
    if (!(dpIntSta & kAuxErr)) return;
    uint32_t sta = reg(kAuxChSta) & 0xF, rx = reg(kAuxRxComm);
    LYX_AV_DEBUG(log_, kTraceAux, this,
                 "AUX_ERR: AUX_CH_STA=0x%08x AUX_ERR_NUM=0x%08x AUX_RX_COMM=0x%08x AUX_DEBUG_STATUS=0x%08x", sta,
                 reg(kAuxErrNum), rx, reg(kAuxDebugStatus));
    uint32_t status = kBadStatus;
    switch (sta) {
        case 0: status = 0; break;
        case 1:
        case 7: status = kAuxNack; break;
        case 2:
            status = kNoResponse;
            ++_auxTimeoutCount;
            break;
        case 4: {
            // The low two bits are the native reply and the next two the I2C reply, which counts
            // only when the native part is an ACK (0). So 0x2 is a native DEFER and 0x8 an I2C
            // DEFER.
            uint32_t native = rx & 3, i2c = (rx >> 2) & 3;
            if (native == 2) {
                status = kAuxDefer;
            } else if (native != 0) {
                kernelError(__func__,
                            "DEFER_ERROR: Unexpected Native AUX Reply, AUX_RX_COMM=0x%08x AUX_DEBUG_STATUS=0x%08x", rx,
                            reg(kAuxDebugStatus));
                status = kUnexpected;
            } else if (i2c == 0) {
                LYX_AV_DEBUG(log_, kTraceAux, this, "DEFER_ERROR: Received I2C_ACK + M reply, M = %d",
                             int(reg(kAuxBuffer) & 0xFF));
                status = kI2CPartial;
            } else if (i2c == 2) {
                status = kI2CDefer;
            } else {
                kernelError(__func__,
                            "DEFER_ERROR: Unexpected I2C-over-AUX Reply, AUX_RX_COMM=0x%08x AUX_DEBUG_STATUS=0x%08x",
                            rx, reg(kAuxDebugStatus));
                status = kUnexpected;
            }
            break;
        }
        case 5: status = kAuxStatus5; break;
        case 6: status = kShortReceive; break;
        case 8: status = kI2CNack; break;
        default: status = kBadStatus; break;
    }
    _auxTransactionStatus = status;
    _workloop->wakeup(&_auxTransactionStatus, 0);
}

// The status is stored before the wakeup because the sleeper reads it as its result. It should be
// non-zero for a failure, as 0 reads as a good reply.
void CorvaneLyxDPTXController::completeAuxTransaction(uint32_t status) {
    _auxTransactionStatus = status;
    _workloop->wakeup(&_auxTransactionStatus, 0);
}

// Registers are touched only while powered. The channel is not released here; the owner does that
// as its call returns. The reason also steers the retry: kQumbNotReady and kQumbLowPower end the
// transaction at once, while a code unknown to auxAttemptEnds is tried again.
void CorvaneLyxDPTXController::abortAuxTransaction(uint32_t reason) {
    if (_powered) clearBits(kAuxChCtl2, kAuxStart);
    LYX_AV_DEBUG(log_, kTraceAux, this, "aborting _auxTransactionPending=%p _auxTransactionStatus=0x%08x reason=0x%08x",
                 static_cast<void*>(_auxTransactionPending), _auxTransactionStatus, reason);
    completeAuxTransaction(reason);
}

// Sends the data in pieces of up to 16 bytes: 20 bytes for 0x100 go as 16 at 0x100 and 4 at 0x110.
// Pieces before a failure have already reached the sink and are not undone.
uint32_t CorvaneLyxDPTXController::writeDPCDGated(QumbService* device, const DPCDRequest& request) {
    const char* name = "writeDPCDGated";
    uint32_t status = waitForAuxAvailability(device, name);
    if (status) return status;
    LYX_AV_DEBUG(log_, kTraceAux, this, "addr=0x%08x data=%p length=%d", request.address, request.buffer,
                 int(request.length));
    const auto* bytes = static_cast<const uint8_t*>(request.buffer);
    for (uint32_t offset = 0; offset < request.length;) {
        uint32_t chunk = min32(kChunk, request.length - offset);
        setupAuxRequest(request.address + offset, chunk, kNativeWrite);
        setReg(kAuxBufCtl, 0x200);
        LYX_AV_DEBUG(log_, kTraceAuxData, this, "writing %d bytes @ DPCD 0x%05x:", int(chunk),
                     request.address + offset);
        for (uint32_t i = 0; i < chunk; ++i) setReg(kAuxBuffer + 4 * i, bytes[offset + i]);
        status = commitAuxTransactionWithRetries(name, chunk, request.retryTimeoutMs, false);
        // auxAttemptEnds always retries this status, so it arrives here only after the retry time
        // has run out. If 5 of 16 bytes were taken, the next piece starts 5 bytes further on.
        if (status == kI2CPartial) {
            // The sink took only part of the chunk: go on after what it took.
            uint32_t accepted = reg(kAuxErrNum);
            // Nothing taken would never progress: that stays a failure.
            if (accepted) {
                if (accepted < chunk) chunk = accepted;
                status = 0;
            }
        }
        // Leaves the loop instead of returning, so that the channel is released on failure too.
        if (status) break;
        offset += chunk;
    }
    signalForAuxAvailability(device, name);
    return status;
}

uint32_t CorvaneLyxDPTXController::readDPCDGated(QumbService* device, const DPCDRequest& request) {
    const char* name = "readDPCDGated";
    uint32_t status = waitForAuxAvailability(device, name);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "AUX unavailable ret=%x", status);
        return status;
    }
    LYX_AV_DEBUG(log_, kTraceAux, this, "addr=0x%08x data=%p length=%d", request.address, request.buffer,
                 int(request.length));
    auto* bytes = static_cast<uint8_t*>(request.buffer);
    // Counts empty replies over the whole request, not in a row; the sixth one fails the read.
    uint32_t empty = 0;
    for (uint32_t offset = 0; offset < request.length;) {
        uint32_t chunk = min32(kChunk, request.length - offset);
        setupAuxRequest(request.address + offset, chunk, kNativeRead);
        setReg(kAuxBufCtl, 0x200);
        status = commitAuxTransactionWithRetries(name, chunk, request.retryTimeoutMs, false);
        if (status) break;
        uint32_t count = reg(kAuxBufCtl) & 0x1FF;
        LYX_AV_DEBUG(log_, kTraceAux, this, "Aux data length %d, expecting %d", int(count), int(chunk));
        if (count == 0) {
            if (++empty == kEmptyReplies) {
                status = kShortReceive;
                break;
            }
            // The offset has not moved, so the same piece is requested again.
            continue;
        }
        // The sink may send less than asked, and the rest is then requested from where it stopped:
        // 10 of 16 bytes move the offset by 10. The limit to the piece size keeps a larger count
        // from running past the caller's buffer.
        uint32_t n = min32(chunk, count);
        for (uint32_t i = 0; i < n; ++i) bytes[offset + i] = uint8_t(reg(kAuxBuffer + 4 * i));
        LYX_AV_DEBUG(log_, kTraceAuxData, this, "read %d bytes @ DPCD 0x%05x:", int(n), request.address + offset);
        offset += n;
    }
    signalForAuxAvailability(device, name);
    return status;
}

uint32_t CorvaneLyxDPTXController::issueI2CWriteRequest(uint32_t kind, uint32_t address, const uint8_t* data,
                                                        uint32_t length) {
    // The chunk size is the tighter limit, so callers must split longer data. They must also own
    // the channel, which is not checked here.
    if (length > kI2CMaxLength || length > kChunk) return kQumbBadArgument;
    // Tested for every request, because the sleep inside the previous one opened the gate and
    // power may have gone since.
    if (!_powered) return kQumbLowPower;
    setReg(kAuxBufCtl, 0x200);
    LYX_AV_DEBUG(log_, kTraceI2C, this, "writing %d bytes @ I2C 0x%02x:", int(length), address);
    for (uint32_t i = 0; i < length; ++i) setReg(kAuxBuffer + 4 * i, data[i]);
    setupAuxRequest(address, length, (kind & kKindStop) ? kI2CWrite : kI2CWriteMot);
    // Address 0x52 gets 50 ms of retries, the others 500 ms. The last argument makes a data
    // request end at the first lost reply.
    uint32_t status = commitAuxTransactionWithRetries("issueI2CWriteRequest", length, address == 0x52 ? 50 : 500,
                                                      (kind & kKindData) != 0);
    if (status) LYX_AV_DEBUG(log_, kTraceI2C, this, "ret=0x%08x", status);
    return status;
}

uint32_t CorvaneLyxDPTXController::issueI2CReadRequest(uint32_t kind, uint32_t address, uint8_t* data,
                                                       uint32_t length) {
    if (length > kI2CMaxLength || length > kChunk) return kQumbBadArgument;
    if (!_powered) return kQumbLowPower;
    setupAuxRequest(address, length, (kind & kKindStop) ? kI2CRead : kI2CReadMot);
    setReg(kAuxBufCtl, 0x200);
    uint32_t status = commitAuxTransactionWithRetries("issueI2CReadRequest", length, address == 0x52 ? 50 : 500,
                                                      (kind & kKindData) != 0);
    // Anything but the exact count is a failure, and the bytes are copied only afterwards, so the
    // caller's buffer is untouched unless the whole piece arrived. A zero-length start or stop
    // never uses the data pointer, which may be null.
    if (!status && (reg(kAuxBufCtl) & 0x1FF) != length) status = kShortReceive;
    if (status) {
        LYX_AV_DEBUG(log_, kTraceI2C, this, "ret=0x%08x", status);
        return status;
    }
    for (uint32_t i = 0; i < length; ++i) data[i] = uint8_t(reg(kAuxBuffer + 4 * i));
    LYX_AV_DEBUG(log_, kTraceI2C, this, "read %d bytes @ I2C 0x%02x:", int(length), address);
    return 0;
}

// Offset 0x180 sends segment 1 to the segment pointer and then 0x80 to the device; below 0x100 the
// segment write is left out. Only the low 16 bits of the offset are used. MOT stays set in both
// requests, so the caller's data follows in the same I2C transaction.
uint32_t CorvaneLyxDPTXController::writeI2COffset(uint32_t address, uint32_t offset) {
    if (uint8_t segment = uint8_t(offset >> 8)) {
        if (uint32_t status = issueI2CWriteRequest(0, kSegmentPointer, &segment, 1)) return status;
    }
    uint8_t low = uint8_t(offset);
    return issueI2CWriteRequest(0, address, &low, 1);
}

uint32_t CorvaneLyxDPTXController::writeI2CGated(QumbService* device, const I2CRequest& request) {
    if (!device || device != static_cast<QumbService*>(_device)) return kQumbNotReady;
    if (!_powered) return kQumbLowPower;
    const char* name = "writeI2CGated";
    uint32_t written = 0, result = 0;
    // Each attempt claims and releases the channel by itself and resumes after the bytes already
    // sent. If 40 bytes for offset 0x10 fail after 32, the next attempt sets offset 0x30 and sends
    // the last 8.
    for (uint32_t attempt = 0; attempt < kI2CAttempts; ++attempt) {
        if (attempt) {
            LYX_AV_DEBUG(log_, kTraceI2C, this, "waiting %dus till next attempt", int(kI2CAttemptGapUs));
            busyWaitUs(kI2CAttemptGapUs);
        }
        LYX_AV_DEBUG(log_, kTraceI2C, this, "retry=%d i2cAddr=0x%08x addr=0x%08x data=%p length=%d", int(attempt),
                     request.address, request.offset, static_cast<void*>(request.buffer), int(request.length));
        if (uint32_t status = waitForAuxAvailability(device, name)) return status;
        uint32_t phase;
        if (request.offset == kNoOffset) {
            // Without an offset the device cannot be told where to resume, so every attempt sends
            // the data from the beginning.
            written = 0;
            phase = issueI2CWriteRequest(kKindStart, request.address, nullptr, 0);
        } else {
            phase = writeI2COffset(request.address, request.offset + written);
        }
        // Set when the device or the power has gone during the data phase; a stop could not be
        // delivered then.
        bool skipStop = false;
        while (!phase && written < request.length) {
            uint32_t n = min32(kChunk, request.length - written);
            LYX_AV_DEBUG(log_, kTraceI2C, this, "offset=%d requesting=%d bytes", int(written), int(n));
            phase = issueI2CWriteRequest(kKindData, request.address, request.buffer + written, n);
            if (!phase) written += n;
            else if (phase == kQumbNotReady || phase == kQumbLowPower) skipStop = true;
        }
        result = phase;
        // The stop is also sent after a failed phase, since the earlier requests left MOT set and
        // the I2C transaction open.
        if (!skipStop) {
            uint32_t stop = issueI2CWriteRequest(kKindStop, request.address, nullptr, 0);
            // A failed stop replaces the result only if a phase had failed before it. When all the
            // data went through, the result stays 0.
            if (stop && phase) result = stop;
        }
        signalForAuxAvailability(device, name);
        if (!result || result == kQumbNotReady || result == kQumbLowPower) break;
    }
    LYX_AV_DEBUG(log_, kTraceI2C, this, "result=0x%08x", result);
    return result;
}

// Bytes read by an earlier attempt stay in the buffer and only the missing ones are fetched: if 48
// of 128 bytes arrived, the next attempt sets the offset 48 higher and reads 80. With kNoOffset
// each attempt starts over. Running out of attempts returns the last failure.
uint32_t CorvaneLyxDPTXController::readI2CInternal(QumbService* device, uint32_t address, uint32_t offset,
                                                   uint8_t* data, uint32_t length) {
    const char* name = "readI2CInternal";
    uint32_t done = 0, result = 0;
    for (uint32_t attempt = 0; attempt < kI2CAttempts; ++attempt) {
        if (attempt) {
            LYX_AV_DEBUG(log_, kTraceI2C, this, "waiting %dus till next attempt", int(kI2CAttemptGapUs));
            busyWaitUs(kI2CAttemptGapUs);
        }
        LYX_AV_DEBUG(log_, kTraceI2C, this, "retry=%d i2cAddr=0x%08x addr=0x%08x data=%p length=%d", int(attempt),
                     address, offset, static_cast<void*>(data), int(length));
        if (uint32_t status = waitForAuxAvailability(device, name)) return status;
        uint32_t phase;
        if (offset == kNoOffset) {
            done = 0;
            phase = issueI2CReadRequest(kKindStart, address, nullptr, 0);
        } else {
            // The offset goes out as a write with MOT set, and the reads that follow continue the
            // same I2C transaction from there.
            phase = writeI2COffset(address, offset + done);
        }
        bool skipStop = false;
        while (!phase && done < length) {
            uint32_t n = min32(kChunk, length - done);
            LYX_AV_DEBUG(log_, kTraceI2C, this, "offset=%d requesting=%d bytes", int(done), int(n));
            phase = issueI2CReadRequest(kKindData, address, data + done, n);
            if (!phase) done += n;
            else if (phase == kQumbNotReady || phase == kQumbLowPower) skipStop = true;
        }
        result = phase;
        if (!skipStop) {
            uint32_t stop = issueI2CReadRequest(kKindStop, address, nullptr, 0);
            if (stop && phase) result = stop;
        }
        // Released before the next attempt's gap, and on every path that got past the claim.
        signalForAuxAvailability(device, name);
        if (!result || result == kQumbNotReady || result == kQumbLowPower) break;
    }
    LYX_AV_DEBUG(log_, kTraceI2C, this, "result=0x%08x", result);
    return result;
}

uint32_t CorvaneLyxDPTXController::readI2CGated(QumbService* device, const I2CRequest& request) {
    if (!device || device != static_cast<QumbService*>(_device)) return kQumbNotReady;
    if (!_powered) return kQumbLowPower;
    if (request.length > kI2CMaxLength) return kQumbBadArgument;
    uint32_t status = readI2CInternal(device, request.address, request.offset, request.buffer, request.length);
    LYX_AV_DEBUG(log_, kTraceI2C, this, "full read result=0x%08x", status);
    // Smaller reads need an offset to place each piece, so a read without one ends here with its
    // failure.
    if (!status || request.offset == kNoOffset) return status;
    LYX_AV_DEBUG(log_, kTraceI2C, this, "retrying with segmented reads");
    // Starts again from the first byte, with a full readI2CInternal for each piece: 128 bytes
    // become 8 reads, each with its own offset, stop and six attempts. If the device or the power
    // has gone, the first piece fails on its claim. A later failure leaves the earlier pieces in
    // the buffer.
    for (uint32_t done = 0; done < request.length;) {
        uint32_t n = min32(kChunk, request.length - done);
        status = readI2CInternal(device, request.address, request.offset + done, request.buffer + done, n);
        LYX_AV_DEBUG(log_, kTraceI2C, this, "segmented read result=0x%08x", status);
        if (status) return status;
        done += n;
    }
    return 0;
}
