// Stand-ins for objects the stream controller of this generation makes
// that later work brings: the ISP engine's sanity checker. Each keeps its
// name and constructor arguments only and is replaced whole by its own
// work. The neural-engine client is the real one.
#pragma once
#include <stdint.h>

#include "camera/neural_vision/vekt/vekt_client.h"
#include "framework/object/object.h"

class CIspEngineSanityCheckRidez {
public:
    CIspEngineSanityCheckRidez() { instance = this; }
    ~CIspEngineSanityCheckRidez() {
        if (instance == this) instance = nullptr;
    }
    static inline CIspEngineSanityCheckRidez* instance = nullptr;
};
