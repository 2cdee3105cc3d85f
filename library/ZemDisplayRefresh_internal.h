// Parts of display refresh that tests reach directly.
#pragma once

#include <cstdint>
#include <string>

namespace zem::internal {

/// The latency line of the debug log: "Latency: %g frame%s (%d/%lld)" (the plural unless
/// the count lies within 0.00001 of 1), or "Latency: unknown" when `latencyScale` is 0.
std::string displayRefreshLatencyText(int64_t latencyValue, int32_t latencyScale, int64_t refreshValue,
                                      int32_t refreshScale);

}  // namespace zem::internal
