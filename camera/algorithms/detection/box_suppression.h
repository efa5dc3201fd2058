// In-place clean-up of candidate boxes (AcDetRect lists): weighted merging,
// non-maximum suppression (by IoU or by overlap of the smaller box), one
// class suppressing another, small boxes inside larger ones, suppression by
// merge count, and pairwise overlap removal. Each returns the new count;
// survivors are packed to the front in their previous order (after the
// routine's own sort, where it has one).
#pragma once
#include <stdint.h>

#include "camera/algorithms/detection/ac_records.h"

// Comparisons for bmHeapsort: non-zero when the first belongs after the second.
extern "C" {
int acDetRectScoreCompare(const void* a, const void* b);         // score, highest first
int acDetRectClassCompare(const void* a, const void* b);         // classId, highest first
int acDetRectMergeCountCompare(const void* a, const void* b);    // mergeCount, largest first
int acDetBboxCoderRectKeyCompare(const void* a, const void* b);  // sortKey, smallest first

unsigned acDetRectWeightedMerge(AcDetRect* r, unsigned n, float threshold, float distanceWeight);
unsigned acNonMaxSuppression(AcDetRect* r, unsigned n, float iouThreshold);
unsigned acNonMaxSuppressionSmallbox(AcDetRect* r, unsigned n, float overlapThreshold);
unsigned acCrossClassSuppression(AcDetRect* r, unsigned classA, unsigned classB, unsigned n, float iouThreshold);
unsigned acDetRectSmallRectSuppression(AcDetRect* r, unsigned n, float overlapThreshold, float areaRatio);
unsigned acDetRectLowMergeCountSuppression(AcDetRect* r, unsigned n, float iouThreshold, unsigned countMargin,
                                           unsigned countMinimum);
unsigned acRemoveOverlapBoxes(AcDetRect* r, unsigned n, float iouThreshold, uint8_t* flags, unsigned flagCapacity);
}

// Sorts in place, highest score first.
void acSortByScore(AcDetRect* r, unsigned n);
