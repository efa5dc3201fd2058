// Storing computed values into the calibration records: a value that is
// not finite, or past its integer field's range, leaves the field as it
// was (never an infinity or a wrapped integer in a record).
#pragma once
#include <math.h>

#include <limits>

namespace recordfield {

inline void keepOr(float& field, double v) {
    if (isfinite(v)) field = static_cast<float>(v);
}

// `v` truncated toward zero into an integer field.
template <class T>
void truncOr(T& field, double v) {
    const double t = trunc(v);
    if (isfinite(t) && t >= static_cast<double>(std::numeric_limits<T>::min()) &&
        t <= static_cast<double>(std::numeric_limits<T>::max()))
        field = static_cast<T>(t);
}

}  // namespace recordfield
