/*
 * Turns each classifier decision into three scores, keeps them in histories and passes them to
 * both driving machines. start() looks up the class positions in the model and must come first,
 * since update() does nothing until all three are found. update() hands each machine the new
 * scores together with the ones falling out of the window, so running sums need no second pass
 * over the history.
 */
#include "alwayson/motion/activity/driving_scores.h"

#include "alwayson/motion/core/binary_log.h"

bool MtqDrivingScores::start(const MtqGaussianClassModel& model) {
    semiIndex = model.indexOfType(kMtqTypeSemiStationary);
    armIndex = model.indexOfType(kMtqTypeDrivingArm);
    stowedIndex = model.indexOfType(kMtqTypeDrivingStowed);
    if (semiIndex < 0)
        MTQ_LOG0(0,
                 "Assertion failed: indexOfSS >= 0, file Ruvin/MtqMotionClassifierRuvin2, line 636:No motion features "
                 "exist for kTypeSemiStationary.");
    if (armIndex < 0)
        MTQ_LOG0(0,
                 "Assertion failed: indexOfDrivingArm >= 0, file Ruvin/MtqMotionClassifierRuvin2, line 637:No motion "
                 "features exist for kTypeDrivingArm.");
    if (stowedIndex < 0)
        MTQ_LOG0(0,
                 "Assertion failed: indexOfDrivingStowed >= 0, file Ruvin/MtqMotionClassifierRuvin2, line 638:No "
                 "motion features exist for indexOfDrivingStowed.");
    return semiIndex >= 0 && armIndex >= 0 && stowedIndex >= 0;
}

void MtqDrivingScores::update(const float likelihoods[kMtqClasses], bool skipModel, bool a2Vehicular, uint8_t latch,
                              uint32_t lastClassCode, MtqDrivingStateMachine* const machines[2]) {
    // Leaves before the likelihoods are read, because an index of -1 would point in front of the
    // array.
    if ((latch & 1) || semiIndex < 0 || armIndex < 0 || stowedIndex < 0) return;
    float s = likelihoods[semiIndex], a = likelihoods[armIndex], w = likelihoods[stowedIndex];
    // With a newest score of 3 this pushes -3, which cancels it; after class code 2 it pushes 0.
    if (skipModel && !a2Vehicular) {
        const bool still = lastClassCode == 2;
        s = still ? 0.0f : -semi.newest();
        a = still ? 0.0f : -arm.newest();
        w = still ? 0.0f : -stowed.newest();
    }
    // The outgoing values are read before the push: once the histories are
    // full they are the scores that leave the sums' 24-decision window.
    const float outSemi = semi.oldest(), outArm = arm.oldest(), outStowed = stowed.oldest();
    semi.push(s);
    arm.push(a);
    stowed.push(w);
    for (int i = 0; i < 2; ++i) machines[i]->updateScores(a, w, s, outArm, outStowed, outSemi);
}
