#include "alwayson/hub/service/iir_filter.h"

bool IIRFilter::configure(IIRFilter* f, const float* b, uint32_t bCount, const float* a, uint32_t order) {
    if (order >= 5 || bCount != order + 1 || !b || (order && !a)) return false;
    f->b = b;
    f->a = a;
    f->order = order;
    reset(f);
    return true;
}

void IIRFilter::reset(IIRFilter* f) {
    for (float& v : f->input) v = 0.0f;
    for (float& v : f->output) v = 0.0f;
    f->count = 0;
}

int32_t IIRFilter::step(IIRFilter* f, int32_t x) {
    if (f->count < 0xFFFFFFFEu) ++f->count;
    for (uint32_t i = f->order; i > 0; --i) f->input[i] = f->input[i - 1];
    f->input[0] = static_cast<float>(x) * (1.0f / 65536.0f);
    float y = 0.0f;
    for (uint32_t i = 0; i <= f->order; ++i) y += f->b[i] * f->input[i];
    for (uint32_t i = 0; i < f->order; ++i) y -= f->a[i] * f->output[i];
    for (uint32_t i = f->order; i > 1; --i) f->output[i - 1] = f->output[i - 2];
    if (f->order > 0) f->output[0] = y;
    return static_cast<int32_t>(y * 65536.0f);
}
