/*
 * Throws Abandoned carrying the diagnostic, so abandon never returns normally.
 */
#include "common/abandoned.h"

namespace gridkey {

void abandon(const std::string& diagnostic) { throw Abandoned(diagnostic); }

}  // namespace gridkey
