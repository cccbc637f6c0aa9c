#include "requests/session.h"

namespace gridkey::requests {

Session signed_out_session() { return Session{}; }

}  // namespace gridkey::requests
