// Prints the samples a WAV microphone plays at a rate, for the resampling
// check against scipy: `wakrel_pcm_tool FILE RATE COUNT`.
#include <cstdio>
#include <cstdlib>

#include "sim/devices/wakrel_audio.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    bool ok = false;
    sim::PcmSource source = sim::pcm_wav(argv[1], &ok);
    if (!ok) return 3;
    uint32_t rate = uint32_t(atoi(argv[2]));
    long count = atol(argv[3]);
    for (long n = 0; n < count; ++n) printf("%d\n", source(uint64_t(n), rate));
    return 0;
}
