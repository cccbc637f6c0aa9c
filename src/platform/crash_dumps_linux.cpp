/*
 * Clears the process's dumpable flag; the prctl result is ignored.
 */
#include "platform/crash_dumps.h"

#include <sys/prctl.h>

namespace gridkey::platform {

void keep_out_of_crash_dumps() { (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace gridkey::platform
