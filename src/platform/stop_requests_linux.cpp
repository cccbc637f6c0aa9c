#include "platform/stop_requests.h"

#include <csignal>

#include <boost/asio/signal_set.hpp>

namespace gridkey::platform {

struct StopRequests {
    explicit StopRequests(boost::asio::io_context& control) : signals(control, SIGINT, SIGTERM) {}
    boost::asio::signal_set signals;
};

void StopRequestsDeleter::operator()(StopRequests* watch) const { delete watch; }

StopRequestsHandle stop_on_request(boost::asio::io_context& control) {
    StopRequestsHandle watch{new StopRequests(control)};
    watch->signals.async_wait([&control](const boost::system::error_code& ec, int) {
        if (ec != boost::asio::error::operation_aborted) control.stop();
    });
    return watch;
}

}  // namespace gridkey::platform
