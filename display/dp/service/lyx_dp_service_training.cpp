// Link training: whether to train, then clock recovery and channel
// equalisation with the sink's adjustment requests. Clock-recovery
// failures lower the rate first and the lane count only at the lowest
// rate; equalisation failures lower the lane count first and the rate
// only when no lower lane count is valid.
#include <string.h>

#include "display/dp/device/lyx_dp_device.h"
#include "display/dp/link/lyx_dp_event_log.h"
#include "display/dp/service/lyx_dp_service.h"
#include "display/runtime/workloop/qumb_workloop.h"

namespace {
constexpr uint32_t kTrace = 0x10000;
constexpr uint32_t kStateIdle = 0, kStateStart = 1, kStateCR = 2, kStateEQ = 3;
constexpr uint32_t kAttempts = 5;
constexpr uint32_t kSameRequestLimit = 5, kCREvaluationLimit = 10, kEQLoopLimit = 5;
constexpr uint32_t kCrDone = 1, kEqDone = 2, kSymbolLocked = 4;

const char* stateName(uint32_t state) {
    static const char* const kNames[] = {"IDLE", "START", "CR", "EQ"};
    return state < 4 ? kNames[state] : "Unknown";
}

void delayUs(uint64_t us) {
    if (us) QumbDelay(us, 1000);
}

uint64_t bps(uint32_t rate) { return rate * kLyxDPLinkRateUnit; }
template <class T>
T smaller(T a, T b) {
    return a < b ? a : b;
}
}  // namespace

// What one attempt started from, and the rate its clock-recovery phase began at.
struct LyxDPService::Attempt {
    uint32_t laneCount;
    uint8_t linkRate;
    uint32_t pattern;
    LyxDPDriveSetting drive[kLyxDPMaxLanes];
    uint8_t crRate;
};

uint8_t LyxDPService::getNextLowerLinkRate(uint8_t rate) {
    static constexpr uint8_t kRates[] = {kLyxDPRateHBR3, kLyxDPRateHBR2, kLyxDPRateHBR, kLyxDPRateRBR};
    for (uint8_t r : kRates)
        if (r < rate) return r;
    return 0;
}

bool LyxDPService::isLinkRateValid(uint32_t rate) {
    return dpDevice_->getMinLinkRate(kLyxDPScopeLink) <= rate && dpDevice_->supportsLinkRate(rate);
}

bool LyxDPService::isLaneCountValid(uint32_t count) {
    return getMinLaneCount() <= count && count <= getMaxLaneCount() && dpDevice_->supportsLaneCount(count);
}

uint8_t LyxDPService::reduceLinkRate(uint8_t rate) {
    do rate = getNextLowerLinkRate(rate);
    while (rate && !isLinkRateValid(rate));
    LYX_AV_DEBUG(log_, kTrace, this, "linkRate=%u", rate);
    return rate;
}

uint32_t LyxDPService::reduceLaneCount(uint32_t count) {
    uint32_t result = 0;
    for (uint32_t c = count > 1 ? count - 1 : 0; c >= 1; --c)
        if (isLaneCountValid(c)) {
            result = c;
            break;
        }
    LYX_AV_DEBUG(log_, kTrace, this, "laneCount=%u", result);
    return result;
}

uint32_t LyxDPService::getMinLaneCount() { return dpDevice_->getMinLaneCount(kLyxDPScopeLink); }
uint32_t LyxDPService::getMaxLaneCount() { return dpDevice_->getMaxLaneCount(kLyxDPScopeLink); }

uint32_t LyxDPService::setTrainingPattern(uint32_t pattern, const LyxDPDriveSetting* drive, uint32_t count) {
    bool scrambled = !(pattern == kLyxDPPatternTPS1 || pattern == kLyxDPPatternTPS2 || pattern == kLyxDPPatternTPS3);
    return dpDevice_->setTrainingPatternAndDriveSettings(pattern, drive, count, scrambled);
}

uint32_t LyxDPService::trainLink(const LyxDPLinkTrainingData* data, uint32_t options) {
    return gated([&] { return trainLinkGated(data, options); });
}

void LyxDPService::getMaxTrainingData(LyxDPLinkTrainingData* out) {
    memset(out, 0, sizeof *out);
    out->laneCount = getMaxLaneCount();
    out->linkRate = uint8_t(dpDevice_->getMaxLinkRate(kLyxDPScopeLink));
    out->trainingPattern = dpDevice_->getMaxLinkTrainingPattern(kLyxDPScopeLink);
    out->fecEnabled = dpDevice_->supportsFEC(kLyxDPScopeLink);
    out->edpASSRMode = dpDevice_->supportsASSR(kLyxDPScopeLink);
    out->enhancedMode = dpDevice_->supportsEnhancedMode(kLyxDPScopeLink);
    out->downspread = dpDevice_->supportsDownspread(kLyxDPScopeLink);
    out->fast = dpDevice_->supportsFastLinkTraining();
}

uint32_t LyxDPService::trainLinkGated(const LyxDPLinkTrainingData* data, uint32_t options) {
    if (!dpDevice_) return kLyxAVStatusNoDevice;
    tiledDisplayLinkFlag_ = getTiledDisplayLinkFlag();
    trainingInProgress_ = true;
    uint32_t status = 0;
    bool powered = false;
    if (dpDevice_->isSinkPoweredOn(&powered) || !powered) status = setPower(true);
    LyxDPLinkTrainingData max, record;
    bool required = false;
    if (status == 0) {
        getMaxTrainingData(&max);
        if (!isLinkRateValid(max.linkRate)) {
            uint8_t reduced = reduceLinkRate(max.linkRate);
            LYX_AV_LOG(log_, kLyxAVLogWarning, this, "Max link rate %llubps failed validation, reducing to %llubps",
                       (unsigned long long)bps(max.linkRate), (unsigned long long)bps(reduced));
            max.linkRate = reduced;
        }
        if (max.linkRate == 0) status = kLyxDPStatusNoBandwidth;
    }
    if (status == 0) status = evaluateNeedForTraining(data, options, max, &record, &required);
    LYX_AV_DEBUG(log_, kTrace, this, "evaluateNeedForTraining ret=0x%08x trainingRequired=%d", status, int(required));
    if (status || !required) {
        trainingInProgress_ = false;
        return status;
    }
    LYX_AV_DEBUG(log_, kTrace, this,
                 "Attempting training with: laneCount=%u linkrate=%llu bps edpASSRMode=%d enhancedMode=%d "
                 "downspread=%d fast=%d",
                 record.laneCount, (unsigned long long)bps(record.linkRate), record.edpASSRMode, record.enhancedMode,
                 record.downspread, record.fast);
    linkTrainingStarting(&record, options);
    uint64_t start = QumbSystemTimeMicroseconds();
    const LyxDPLinkTrainingData request = record;
    uint32_t tries = 0;
    if (record.laneCount > 7 || !isLaneCountValid(record.laneCount)) {
        status = kQumbBadArgument;
    } else {
        for (tries = 1; tries <= kAttempts; ++tries) {
            record = request;
            Attempt attempt{record.laneCount, record.linkRate, record.trainingPattern, {}, record.linkRate};
            memcpy(attempt.drive, record.driveSettings, sizeof attempt.drive);
            LYX_AV_DEBUG(log_, kTrace, this, "Preparing to establish new link");
            status = runLinkTrainingStateMachine(&record, attempt);
            if (status == 0) {
                status = dpDevice_->clearTrainingPattern();
                if (status)
                    LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to clear training pattern and send idle pattern");
            }
            LYX_AV_DEBUG(log_, kTrace, this, "Link training ret=0x%08x", status);
            if (status == 0) {
                status = dpDevice_->clearSymbolErrorCounts();
                if (status == 0) {
                    QumbSleepMilliseconds(20);
                    status = dpDevice_->setFECDecodeEnabled(record.fecEnabled != 0);
                }
                break;
            }
            record.fast = 0;
            if (status == kLyxAVStatusNoDevice || status == kQumbLowPower || tries == kAttempts) break;
        }
    }
    uint64_t elapsedMs = (QumbSystemTimeMicroseconds() - start) / 1000;
    linkTrainingDidFinish(status, &record, options);
    if (status == 0) current_ = record;
    else memset(&current_, 0, sizeof current_);
    LYX_AV_DEBUG(log_, kTrace, this, "Link training ret=0x%08x after %d tries time=%lld ms", status,
                 int(tries > kAttempts ? kAttempts : tries), (long long)elapsedMs);
    trainingInProgress_ = false;
    return status;
}

uint32_t LyxDPService::evaluateNeedForTraining(const LyxDPLinkTrainingData* data, uint32_t options,
                                               const LyxDPLinkTrainingData& max, LyxDPLinkTrainingData* out,
                                               bool* required) {
    LyxDPLinkTrainingData current{};
    bool inactive = dpDevice_->getCurrentTrainingData(&current) != 0;
    const LyxDPLinkTrainingData* source;
    *required = false;
    if ((options & kLyxDPTrainOptionForce) || inactive) {
        LYX_AV_DEBUG(log_, kTrace, this, "Training %s caller-provided training data because %s",
                     data ? "with" : "without",
                     (options & kLyxDPTrainOptionForce) ? "caller forced link training" : "link is inactive");
        source = data ? data : &max;
        *required = true;
    } else {
        LYX_AV_DEBUG(log_, kTrace, this, "Training %s caller-provided training data.", data ? "with" : "without");
        source = data ? data : &current;
        if (data && uint64_t(data->laneCount) * data->linkRate > uint64_t(current.laneCount) * current.linkRate) {
            *required = true;
        } else {
            LYX_AV_DEBUG(log_, kTrace, this, "Sufficient bandwidth available; checking link (linkStatusMask=0x%02x)",
                         0u);
            bool stable = false;
            uint32_t status = checkLink(&stable);
            if (status) return status;
            if (stable) {
                LYX_AV_DEBUG(log_, kTrace, this, "link stable. No need to train");
                return 0;
            }
            LYX_AV_DEBUG(log_, kTrace, this, "Link unstable. Retraining");
            *required = true;
        }
    }
    *out = *source;
    out->laneCount = source->laneCount ? smaller(source->laneCount, max.laneCount) : max.laneCount;
    out->linkRate = source->linkRate ? smaller(source->linkRate, max.linkRate) : max.linkRate;
    out->trainingPattern =
        source->trainingPattern ? smaller(source->trainingPattern, max.trainingPattern) : max.trainingPattern;
    out->edpASSRMode = source->edpASSRMode && max.edpASSRMode;
    out->enhancedMode = source->enhancedMode && max.enhancedMode;
    out->downspread = source->downspread && max.downspread;
    out->fast = (options & kLyxDPTrainOptionFast) && max.fast;
    return 0;
}

uint32_t LyxDPService::runLinkTrainingStateMachine(LyxDPLinkTrainingData* data, Attempt& attempt) {
    uint32_t state = kStateStart;
    for (;;) {
        LYX_AV_DEBUG(log_, kTrace, this, "Beginning %s phase of link training: laneCount=%u linkRate=%llu bps fast=%d",
                     stateName(state), data->laneCount, (unsigned long long)bps(data->linkRate), data->fast);
        uint32_t next = kStateIdle, status;
        switch (state) {
            case kStateStart: status = processStart(data, &next); break;
            case kStateCR: status = processClockRecovery(data, attempt, &next); break;
            case kStateEQ: status = processEQ(data, attempt, &next); break;
            default: status = kLyxDPStatusInternal; break;
        }
        LYX_AV_DEBUG(log_, kTrace, this, "new state=%s (%d) ret=0x%08x", stateName(next), int(next), status);
        if (status) return status;
        if (next == kStateIdle) return 0;
        if (state != kStateCR && next == kStateCR) attempt.crRate = data->linkRate;
        state = next;
    }
}

uint32_t LyxDPService::processStart(LyxDPLinkTrainingData* data, uint32_t* next) {
    crIterations_ = eqIterations_ = 0;
    crAttempts_ = eqAttempts_ = 0;
    struct Step {
        const char* failure;
        std::function<uint32_t()> run;
    };
    const Step steps[] = {
        {"Failed to set device FEC Ready", [&] { return dpDevice_->setFECReady(data->fecEnabled != 0); }},
        {"Failed to set device FEC Symbol", [&] { return data->fecEnabled ? dpDevice_->setFECSymbol(1) : 0u; }},
        {"Failed to set device ASSR mode", [&] { return dpDevice_->setASSREnabled(data->edpASSRMode != 0); }},
        {"Failed to set device downspread", [&] { return dpDevice_->setDownspread(data->downspread != 0); }},
        {"Failed to set device link rate", [&] { return dpDevice_->setLinkRate(data->linkRate); }},
        {"Failed to set device lane count", [&] { return dpDevice_->setLaneCount(data->laneCount); }},
        {"Failed to set device enhanced mode", [&] { return dpDevice_->setEnhancedMode(data->enhancedMode != 0); }},
    };
    for (const Step& step : steps) {
        uint32_t status = step.run();
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "%s", step.failure);
            LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
            return status;
        }
    }
    for (uint32_t i = 0; i < data->laneCount && i < kLyxDPMaxLanes; ++i)
        data->driveSettings[i] = getMinimumDriveSettings(i);
    if (!data->fast) {
        *next = kStateCR;
        return 0;
    }
    LYX_AV_DEBUG(log_, kTrace, this, "Skipping to fast link training");
    uint32_t status = setTrainingPattern(kLyxDPPatternTPS1, data->driveSettings, data->laneCount);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set training pattern TPS1 and levels");
        return status;
    }
    QumbSleepMilliseconds(1);
    status = setTrainingPattern(data->trainingPattern, data->driveSettings, data->laneCount);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set training pattern %s and levels",
                   LyxDPTrainingPatternString(data->trainingPattern));
        return status;
    }
    QumbSleepMilliseconds(1);
    *next = kStateIdle;
    return 0;
}

void LyxDPService::processAdjustmentRequest(const LyxDPDriveSetting* requests, uint32_t count, LyxDPDriveSetting* out) {
    for (uint32_t i = 0; i < count && i < kLyxDPMaxLanes; ++i) {
        LyxDPDriveSetting floor = getMinimumDriveSettings(i);
        LyxDPDriveSetting d = requests[i];
        if (d.voltageSwing < floor.voltageSwing) d.voltageSwing = floor.voltageSwing;
        if (d.preEmphasis < floor.preEmphasis) d.preEmphasis = floor.preEmphasis;
        LyxDPClampDriveSettings(&d);
        LYX_AV_DEBUG(log_, kTrace, this,
                     "ADJUST_REQUEST_LANE%u<voltage,eq>(%d,%d) <minimum>(%d,%d) => <effective>(%d,%d)", i,
                     requests[i].voltageSwing, requests[i].preEmphasis, floor.voltageSwing, floor.preEmphasis,
                     d.voltageSwing, d.preEmphasis);
        out[i] = d;
    }
}

uint32_t LyxDPService::processClockRecovery(LyxDPLinkTrainingData* data, Attempt& attempt, uint32_t* next) {
    for (;;) {  // one pass per entry: fallbacks enter again
        ++crAttempts_;
        uint32_t n = data->laneCount;
        LyxDPDriveSetting previous[kLyxDPMaxLanes] = {};
        memcpy(data->driveSettings, attempt.drive, sizeof attempt.drive);
        uint32_t status = setTrainingPattern(kLyxDPPatternTPS1, data->driveSettings, n);
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set training pattern TPS1 and levels");
            return status;
        }
        ++crIterations_;
        delayUs(dpDevice_->getCRReadInterval());
        status = dpDevice_->updateLinkStatus();
        uint32_t same = 0, leading = 0;
        for (uint32_t evaluation = 1; status == 0; ++evaluation) {
            crEvaluations_ = evaluation;
            uint32_t lanes[kLyxDPMaxLanes] = {};
            LyxDPDriveSetting requests[kLyxDPMaxLanes] = {};
            status = dpDevice_->getLaneStatus(lanes, n);
            if (status == 0) status = dpDevice_->getRequestedDriveSettings(requests, n);
            if (status) break;
            for (uint32_t i = 0; i < n; ++i)
                LYX_AV_DEBUG(log_, kTrace, this, "LANE%d_STATUS=0x%02x: LANE%u_CR_DONE=%d", int(i), lanes[i], i,
                             int(lanes[i] & kCrDone));
            leading = 0;
            while (leading < n && (lanes[leading] & kCrDone)) ++leading;
            if (leading == n) {
                LYX_AV_DEBUG(log_, kTrace, this, "CR DONE @ auxAckCount=%u laneCount=%u linkRate=%llu bps", evaluation,
                             n, (unsigned long long)bps(data->linkRate));
                *next = kStateEQ;
                return 0;
            }
            uint32_t maxSwing = 0;
            for (uint32_t i = 0; i < n; ++i)
                if (!(lanes[i] & kCrDone) &&
                    data->driveSettings[i].voltageSwing + data->driveSettings[i].preEmphasis == 3)
                    ++maxSwing;
            if (maxSwing) {
                LYX_AV_LOG(log_, kLyxAVLogWarning, this,
                           "Max V-swing without LANEx_CR_DONE: maxVSwingCount=%u laneCount=%u linkRate=%llu bps",
                           maxSwing, n, (unsigned long long)bps(data->linkRate));
                break;
            }
            same = (evaluation > 1 && memcmp(requests, previous, sizeof requests) == 0) ? same + 1 : 1;
            memcpy(previous, requests, sizeof previous);
            LYX_AV_DEBUG(log_, kTrace, this, "sameAdjustmentRequestCount=%u", same);
            if (same >= kSameRequestLimit) {
                LYX_AV_LOG(log_, kLyxAVLogWarning, this, "AUX_ACK without LANEx_CR_DONE with the same ADJ_REQ %u times",
                           same);
                break;
            }
            if (evaluation == kCREvaluationLimit) {
                LYX_AV_LOG(log_, kLyxAVLogWarning, this, "AUX_ACK without LANEx_CR_DONE %u times", evaluation);
                break;
            }
            processAdjustmentRequest(requests, n, data->driveSettings);
            LYX_AV_DEBUG(log_, kTrace, this,
                         "CR RETRY with new drive settings @ auxAckCount=%u laneCount=%u linkRate=%llu bps", evaluation,
                         n, (unsigned long long)bps(data->linkRate));
            status = dpDevice_->setDriveSettings(data->driveSettings, n);
            if (status) {
                LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set new levels");
                return status;
            }
            ++crIterations_;
            delayUs(dpDevice_->getCRReadInterval());
            status = dpDevice_->updateLinkStatus();
        }
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
            return status;
        }
        status = crFallback(data, attempt, leading);
        if (status) return status;
    }
}

uint32_t LyxDPService::crFallback(LyxDPLinkTrainingData* data, Attempt& attempt, uint32_t leading) {
    LYX_AV_DEBUG(log_, kTrace, this, "CR incomplete @ auxAckCount=%u laneCount=%u linkRate=%llu bps", crEvaluations_,
                 data->laneCount, (unsigned long long)bps(data->linkRate));
    uint32_t status = dpDevice_->clearTrainingPattern();
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to clear training pattern");
        return status;
    }
    uint8_t rate = reduceLinkRate(data->linkRate);
    if (rate) {
        data->linkRate = rate;
    } else {
        LYX_AV_LOG(log_, kLyxAVLogWarning, this, "CR incomplete - already at minimum link rate");
        if (leading == 0) {
            LYX_AV_LOG(log_, kLyxAVLogError, this,
                       "CR FAIL: no LANEx_CR_DONE on lowest-numbered lane(s) - end training");
            return kLyxDPStatusNoBandwidth;
        }
        LYX_AV_DEBUG(log_, kTrace, this, "have LANEx_CR_DONE for %u lanes", leading);
        data->laneCount = smaller(reduceLaneCount(data->laneCount), leading);
        data->linkRate = attempt.crRate;
    }
    LYX_AV_LOG(log_, kLyxAVLogWarning, this, "CR RETRY @ laneCount=%u linkRate=%llu bps", data->laneCount,
               (unsigned long long)bps(data->linkRate));
    status = dpDevice_->setLinkRate(data->linkRate);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set device link rate");
        return status;
    }
    status = dpDevice_->setLaneCount(data->laneCount);
    if (status) LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set device lane count");
    return status;
}

uint32_t LyxDPService::processEQ(LyxDPLinkTrainingData* data, Attempt& attempt, uint32_t* next) {
    ++eqAttempts_;
    uint32_t n = data->laneCount;
    uint32_t status = setTrainingPattern(data->trainingPattern, data->driveSettings, n);
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set training pattern %s and levels",
                   LyxDPTrainingPatternString(data->trainingPattern));
        return status;
    }
    ++eqIterations_;
    delayUs(dpDevice_->getEQReadInterval());
    status = dpDevice_->updateLinkStatus();
    for (uint32_t loop = 0; status == 0;) {
        uint32_t lanes[kLyxDPMaxLanes] = {};
        LyxDPDriveSetting requests[kLyxDPMaxLanes] = {};
        uint8_t align = 0;
        status = dpDevice_->getLaneStatus(lanes, n);
        if (status == 0) status = dpDevice_->getRequestedDriveSettings(requests, n);
        if (status == 0) status = dpDevice_->getLaneAlignStatus(&align);
        if (status) break;
        LYX_AV_DEBUG(log_, kTrace, this, "LANE_ALIGN_STATUS=0x%02x INTERLANE_ALIGN_DONE=%d", align, int(align & 1));
        uint32_t cr = 0, eq = 0, locked = 0, done = 0;
        for (uint32_t i = 0; i < n; ++i) {
            LYX_AV_DEBUG(log_, kTrace, this,
                         "LANE%d_STATUS=0x%02x: LANE%u_CR_DONE=%d LANE%u_CHANNEL_EQ_DONE=%u, LANE%u_SYMBOL_LOCKED=%u",
                         int(i), lanes[i], i, int(lanes[i] & kCrDone ? 1 : 0), i, lanes[i] & kEqDone ? 1u : 0u, i,
                         lanes[i] & kSymbolLocked ? 1u : 0u);
            if (lanes[i] & kCrDone) ++cr;
            if (lanes[i] & kEqDone) ++eq;
            if (lanes[i] & kSymbolLocked) ++locked;
            if ((lanes[i] & (kEqDone | kSymbolLocked)) == (kEqDone | kSymbolLocked)) ++done;
        }
        LYX_AV_DEBUG(log_, kTrace, this,
                     "loopCount=%d maxCRDone=%d eqDoneCount=%d symbolLockCount=%d interlane_align_done=%d", int(loop),
                     int(cr), int(eq), int(locked), int(align & 1));
        if (cr < n) {
            LYX_AV_LOG(log_, kLyxAVLogWarning, this,
                       cr ? "CR LOST (PARTIALLY) @ loopCount=%u laneCount=%u linkRate=%llu bps"
                          : "CR LOST (COMPLETELY) @ loopCount=%u laneCount=%u linkRate=%llu bps",
                       loop, n, (unsigned long long)bps(data->linkRate));
            status = eqFallback(data, attempt, cr != 0);
            if (status == 0) *next = kStateCR;
            return status;
        }
        if ((align & 1) && done == n) {
            LYX_AV_DEBUG(log_, kTrace, this, "EQ DONE @ loopCount=%u laneCount=%u linkRate=%llu bps", loop, n,
                         (unsigned long long)bps(data->linkRate));
            *next = kStateIdle;
            return 0;
        }
        if (loop == kEQLoopLimit) {
            LYX_AV_LOG(log_, kLyxAVLogWarning, this, "EQ not done (Loop Count > 5) @ laneCount=%u linkRate=%llu bps", n,
                       (unsigned long long)bps(data->linkRate));
            status = eqFallback(data, attempt, true);
            if (status == 0) *next = kStateCR;
            return status;
        }
        ++loop;
        LYX_AV_DEBUG(log_, kTrace, this, "EQ not done @ loopCount=%u laneCount=%u linkRate=%llu bps", loop, n,
                     (unsigned long long)bps(data->linkRate));
        processAdjustmentRequest(requests, n, data->driveSettings);
        LYX_AV_DEBUG(log_, kTrace, this,
                     "EQ RETRY with new drive settings @ loopCount=%u laneCount=%u linkRate=%llu bps", loop, n,
                     (unsigned long long)bps(data->linkRate));
        status = dpDevice_->setDriveSettings(data->driveSettings, n);
        if (status) {
            LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set drive levels");
            return status;
        }
        ++eqIterations_;
        delayUs(dpDevice_->getEQReadInterval());
        status = dpDevice_->updateLinkStatus();
    }
    LYX_AV_LOG(log_, kLyxAVLogError, this, "ret=0x%08x", status);
    return status;
}

// Fewer lanes first when asked, else (or when none is valid) the attempt's
// lanes at the next lower rate.
uint32_t LyxDPService::eqFallback(LyxDPLinkTrainingData* data, Attempt& attempt, bool reduceLanes) {
    uint32_t status = dpDevice_->clearTrainingPattern();
    if (status) {
        LYX_AV_LOG(log_, kLyxAVLogError, this,
                   reduceLanes ? "Failed to clear training pattern"
                               : "Failed to clear training pattern when reducing link rate");
        return status;
    }
    if (reduceLanes) {
        uint32_t lanes = reduceLaneCount(data->laneCount);
        if (lanes) {
            data->laneCount = lanes;
            status = dpDevice_->setLaneCount(lanes);
            if (status) {
                LYX_AV_LOG(log_, kLyxAVLogError, this, "Failed to set device lane count");
                return status;
            }
            LYX_AV_LOG(log_, kLyxAVLogWarning, this, "CR RETRY @ laneCount=%u linkRate=%llu bps", lanes,
                       (unsigned long long)bps(data->linkRate));
            return 0;
        }
    }
    data->laneCount = attempt.laneCount;
    uint8_t rate = reduceLinkRate(data->linkRate);
    if (rate == 0) {
        LYX_AV_LOG(log_, kLyxAVLogError, this, "EQ FAILED: Already at minimum link rate - end training");
        return kLyxDPStatusNoBandwidth;
    }
    data->linkRate = rate;
    status = dpDevice_->setLinkRate(rate);
    if (status == 0) status = dpDevice_->setLaneCount(data->laneCount);
    if (status) return status;
    LYX_AV_LOG(log_, kLyxAVLogWarning, this, "CR RETRY @ laneCount=%u linkRate=%llu bps", data->laneCount,
               (unsigned long long)bps(rate));
    return 0;
}

void LyxDPService::linkTrainingStarting(const LyxDPLinkTrainingData*, uint32_t) {
    messageRelatives(0, kLyxDPMessageTrainingStarting, nullptr);
}

void LyxDPService::linkTrainingDidFinish(uint32_t status, const LyxDPLinkTrainingData* data, uint32_t options) {
    uint32_t command = (options & kLyxDPTrainOptionRetrain) ? kLyxDPCommandRetrainLink : kLyxDPCommandTrainLink;
    if (LyxDPEventLog* log = qumb_cast<LyxDPEventLog>(eventLog())) log->logTrainingCommand(status, command, data);
    messageRelatives(0, kLyxDPMessageTrainingFinished, reinterpret_cast<void*>(uintptr_t(int64_t(int32_t(status)))));
    dpDevice_->logTrainingEvent(status, data);
}
