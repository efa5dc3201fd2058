// How many properties a node's store holds in all: the ids it carries
// from construction plus the new ids a host can add once it opens the
// node (property 5), the first id past the pool refused as not found.
#pragma once
#include <gtest/gtest.h>

#include "alwayson/audio/framework/node.h"

namespace audio_test {

inline uint32_t storeRoom(af::Node& node) {
    uint32_t carried = 0, added = 0, status = af::kOk;
    for (uint32_t id = 0; id < 1024; ++id) {
        uint8_t out[1024];
        size_t size = sizeof out;
        carried += node.getProperty(id, out, &size) != af::kNotFound;
    }
    uint32_t open = 1;
    EXPECT_EQ(node.setProperty(af::kPropOpen, &open, sizeof open), af::kOk);
    for (uint32_t id = 2000; status == af::kOk && id < 2100; ++id) {
        status = node.setProperty(id, &id, sizeof id);
        added += status == af::kOk;
    }
    EXPECT_EQ(status, af::kNotFound);
    return carried + added;
}

}  // namespace audio_test
