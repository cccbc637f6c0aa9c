#include "requests/session.h"

#include <utility>

namespace gridkey::requests {

Session signed_out_session() { return Session{}; }

void sign_out(Session& session) {
    // The old state comes back as a temporary and dies at the semicolon.
    std::exchange(session, signed_out_session());
}

}  // namespace gridkey::requests
