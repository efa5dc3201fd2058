// Logs models keep for tests: at least the latest `keep` entries and never
// twice that, so a long run does not grow them (the oldest half goes at
// once, the copy paid once per `keep` entries).
#pragma once
#include <cstddef>
#include <vector>

namespace sim {

// What a model's access log keeps at least (a model that needs another
// figure names its own).
constexpr size_t kModelLogKeep = size_t{1} << 16;

template <typename T>
void bound_log(std::vector<T>& log, size_t keep) {
    if (log.size() < 2 * keep) return;
    log.erase(log.begin(), log.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace sim
