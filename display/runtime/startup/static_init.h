// The image's ordered static initialisers: one slot per part of the display
// firmware, run in slot order before main (the built-in service tree first).
// Each subsystem registers its node classes and driver-table entries from
// its own slot; the image's table names the function of each slot.
#pragma once

enum QumbStaticInitSlot {
    kQumbInitServiceTree = 0,  // the built-in tree and its driver-table entries
    kQumbInitFramework,        // the framework's constant keys
    kQumbInitFramebuffer,      // subsystem 28
    kQumbInitPipeline,         // 29
    kQumbInitPipeBlocks,       // 30
    kQumbInitPlatformPipe,     // 31
    kQumbInitAudioVideo,       // 32
    kQumbInitOutputs,          // 33
    kQumbInitImage,            // the image's own, last
    kQumbInitSlots,
};

using QumbStaticInitializer = void (*)();

// Defined by the image: null slots are skipped.
extern const QumbStaticInitializer gQumbStaticInitializers[kQumbInitSlots];

void qumb_run_static_initializers();
