/*
 * Derives the slower, rotated and tilt views of the accelerometer rings and hands their spectra to
 * linked listeners. preprocessBatch() must run once for each new batch, since it takes the newest
 * 32 source samples whether or not it has seen them. It fills the 50 Hz ring first, and
 * refreshTilt() and distributeSpectra() read what it left there. Angles and the rotate flag come
 * from outside and take effect with the next batch.
 */
#include "alwayson/motion/activity/sample_preprocessor.h"

#include <math.h>

namespace {

constexpr uint32_t kNew = kMtqBatch / 2;
constexpr float kTiltLevelKeep = 0.995f;

// The ring's values oldest first; returns how many.
uint32_t inOrder(const MtqAxisRing& ring, float out[kMtqViewSamples]) {
    for (uint32_t i = 0; i < ring.count(); ++i) out[i] = ring[i];
    return ring.count();
}

// The variance divides by 16, not 15. Until the ring holds 16 samples the former statistics stand,
// so callers never see a partial window.
MtqAxisStats newestStats(const MtqAxisRing& ring, MtqAxisStats old) {
    const uint32_t n = ring.count();
    if (n < kMtqShortWindow) return old;
    double total = 0, squares = 0;
    for (uint32_t i = n - kMtqShortWindow; i < n; ++i) total += ring[i];
    const double mean = total / kMtqShortWindow;
    for (uint32_t i = n - kMtqShortWindow; i < n; ++i) squares += (ring[i] - mean) * (ring[i] - mean);
    return {static_cast<float>(mean), static_cast<float>(squares / kMtqShortWindow)};
}

}  // namespace

void MtqSamplePreprocessor::start(const MtqAxesRing* ring) {
    source = ring;
    ring50.rate = 50;
    ring25.rate = 25;
}

// The list runs through the listener itself, so it must outlive this object's use of it. Linking
// one twice would close the list into a loop.
void MtqSamplePreprocessor::link(MtqSpectrumListener* listener) {
    listener->next = listeners_;
    listeners_ = listener;
}

void MtqSamplePreprocessor::decimate(float out[3][kNew]) const {
    const MtqAxisRing* axes[3] = {&source->x, &source->y, &source->z};
    float linear[kMtqViewSamples];
    // The whole ring is laid out, not just the batch, because each filtered value reaches 40
    // inputs back.
    for (int a = 0; a < 3; ++a) mtq_decimate_batch(linear, inOrder(*axes[a], linear), out[a]);
}

void MtqSamplePreprocessor::preprocessBatch() {
    if (source == nullptr || source->x.count() < kMtqBatch) return;
    newest = source->timestamp;
    float fresh[3][kNew];
    decimate(fresh);
    for (uint32_t k = 0; k < kNew; ++k) ring50.push(fresh[0][k], fresh[1][k], fresh[2][k]);
    ring50.timestamp = source->timestamp;
    // Position of the first new sample. At least 16 have just been pushed, so this cannot wrap.
    const uint32_t first = ring50.x.count() - kNew;
    sampleCounter += static_cast<int32_t>(kNew);
    MtqAxisRing* axes[3] = {&ring50.x, &ring50.y, &ring50.z};
    for (int a = 0; a < 3; ++a) window[a] = {axes[a]->mean(), axes[a]->variance()};
    // Without a frame the rotated statistics mirror the plain ones, so their readers need no
    // separate case.
    if (rotate) rotateNew(fresh);
    else
        for (int a = 0; a < 3; ++a) rotatedWindow[a] = window[a];
    // Must follow rotateNew(), whose samples it reads while rotation is on. A batch adds exactly
    // the 16 it needs, so a freshly cleared rotated ring is usable at once.
    shortStats();
    for (uint32_t k = 0; k < kNew; ++k) {
        const float x = fresh[0][k], y = fresh[1][k], z = fresh[2][k];
        // Every second 50 Hz sample goes on to the 25 Hz ring, with no further filtering.
        if ((first + k) % 2 == 0) {
            ring25.push(x, y, z);
            ring25.timestamp = newest;
        }
        magnitude.push(sqrtf(x * x + y * y + z * z));
    }
}

// With the quiescence machine's angles the mean gravity ends on y'.
void MtqSamplePreprocessor::rotateNew(const float in[3][kNew]) {
    const float ca = cosf(angleA), sa = sinf(angleA), cb = cosf(angleB), sb = sinf(angleB);
    for (uint32_t k = 0; k < kNew; ++k) {
        const float x = in[0][k], y = in[1][k], z = in[2][k];
        const float t = x * sa + z * ca;
        rotated[0].push(x * ca - z * sa);
        rotated[1].push(t * sb + y * cb);
        rotated[2].push(t * cb - y * sb);
    }
    for (int a = 0; a < 3; ++a) rotatedWindow[a] = {rotated[a].mean(), rotated[a].variance()};
}

void MtqSamplePreprocessor::shortStats() {
    const MtqAxisRing* axes[3] = {&ring50.x, &ring50.y, &ring50.z};
    for (int a = 0; a < 3; ++a) stats16[a] = newestStats(rotate ? rotated[a] : *axes[a], stats16[a]);
}

void MtqSamplePreprocessor::refreshTilt() {
    // Each call appends the whole 50 Hz ring, not just the new samples. Once that ring is full,
    // the tilt ring is therefore emptied and rebuilt every time.
    if (tilt.count() == kMtqViewSamples) tilt.clear();
    const uint32_t n = ring50.x.count();
    for (uint32_t i = n > kMtqViewSamples ? n - kMtqViewSamples : 0; i < n; ++i) {
        const float x = ring50.x[i], y = ring50.y[i], z = ring50.z[i];
        tilt.push(atan2f(sqrtf(x * x + y * y), -z));
    }
    tiltStats = {tilt.mean(), tilt.variance()};
    // A slow follower: a level of 0.40 with a mean of 0.60 moves to 0.401.
    tiltLevel = kTiltLevelKeep * tiltLevel + (1.0f - kTiltLevelKeep) * tiltStats.mean;
}

void MtqSamplePreprocessor::spectra(const MtqAxesRing& ring, bool windowed) {
    const MtqAxisRing* axes[3] = {&ring.x, &ring.y, &ring.z};
    float linear[kMtqViewSamples];
    for (int a = 0; a < 3; ++a) {
        const uint32_t n = inOrder(*axes[a], linear);
        if (windowed) mtq_windowed_spectrum(linear, n, spectra_[a]);
        else mtq_spectrum(linear, n, spectra_[a]);
    }
    // The sum adds magnitudes bin by bin, so axes in opposite phase do not cancel.
    for (uint32_t k = 0; k < kMtqSpectrumBins; ++k) spectra_[3][k] = spectra_[0][k] + spectra_[1][k] + spectra_[2][k];
}

// Each form is computed once and shared by every listener that takes it.
void MtqSamplePreprocessor::deliver(const MtqAxesRing& ring, bool windowed) {
    bool computed = false;
    for (MtqSpectrumListener* l = listeners_; l; l = l->next) {
        if (l->wantsWindowed(ring.rate) != windowed) continue;
        if (!computed) spectra(ring, windowed);
        computed = true;
        // The arrays are overwritten for the next form or rate, so a listener must take what it
        // needs before returning.
        l->onSpectra(ring, spectra_[0], spectra_[1], spectra_[2], spectra_[3]);
    }
}

void MtqSamplePreprocessor::distributeSpectra() {
    const MtqAxesRing* sources[3] = {&ring25, &ring50, source};
    for (const MtqAxesRing* ring : sources) {
        if (ring == nullptr) continue;
        bool accepted = false;
        // One accepting listener is enough for a rate to be delivered. A form nobody wants costs
        // no spectrum, because deliver() computes on first use.
        for (MtqSpectrumListener* l = listeners_; l && !accepted; l = l->next) accepted = l->acceptsRate(ring->rate);
        if (!accepted) continue;
        deliver(*ring, true);
        deliver(*ring, false);
    }
}
