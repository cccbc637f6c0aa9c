// Keeping the process's memory, and the secrets in it, out of crash dumps.
#pragma once

namespace gridkey::platform {

// For the rest of the process's life: Linux writes no core file and lets no
// other process of the same user read its memory; Windows leaves the heap out
// of its error reports. Called once at start-up; failure is ignored (the
// secrets are also wiped after use).
void keep_out_of_crash_dumps();

}  // namespace gridkey::platform
