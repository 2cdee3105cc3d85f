// The clock of interaction updates, replaceable for tests.
#pragma once

namespace zem::internal {

/// Makes `ZemInteraction_update` read the time from `now` (null: `ZemLogGetTime` again).
void setInteractionClock(double (*now)());

}  // namespace zem::internal
