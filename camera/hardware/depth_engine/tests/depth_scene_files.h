// The depth scene's files (tools/camera/depth_scene.py writes them into
// kSceneDir, which depth_scene/depth_scene.inc names): `count` values of
// T, empty when the file is missing or short.
#pragma once
#include <stdio.h>

#include <vector>

namespace camtest {

template <typename T>
std::vector<T> LoadSceneFile(const char* dir, const char* name, size_t count) {
    std::vector<T> v(count);
    char path[512];
    snprintf(path, sizeof(path), "%s/%s", dir, name);
    FILE* f = fopen(path, "rb");
    if (!f) return {};
    const size_t got = fread(v.data(), sizeof(T), count, f);
    fclose(f);
    if (got != count) return {};
    return v;
}

}  // namespace camtest
