// The launcher's pieces that need no installation: who holds a port, what
// that means for the person, and the working folder it prepares.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "platform/port_holder.h"
#include "temp_folder.h"
#include "tools/launch/port_report.h"
#include "tools/launch/working_folder.h"

namespace gridkey::tool {
namespace {

namespace fs = std::filesystem;

// The tests drop a child to this user and group ID and then expect the port holder to be named
// "nobody".
constexpr uid_t kNobody = 65534;

// A socket listening on `address` and a free port.
class Listener {
public:
    // The port is left at zero, so bind picks a free port and getsockname reads back which one.
    explicit Listener(std::uint32_t address) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = htonl(address);
        socklen_t size = sizeof bound;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&bound), size), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size), 0);
        port_ = ntohs(bound.sin_port);
    }
    // Closing the socket frees the port, which the first PortHolder test relies on when it checks
    // that nothing holds the port any more.
    ~Listener() { ::close(fd_); }
    std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

TEST(PortHolder, FindsOurOwnListenerWithItsProcess) {
    // A listener on the wildcard address counts as holding the loopback port too.
    for (const std::uint32_t address : {INADDR_LOOPBACK, INADDR_ANY}) {
        std::uint16_t port = 0;
        {
            const Listener listener(address);
            port = listener.port();
            const auto holder = platform::loopback_port_holder(port);
            ASSERT_TRUE(holder) << address;
            EXPECT_TRUE(holder->same_user);
            EXPECT_EQ(holder->process, static_cast<std::uint32_t>(::getpid()));
            // The holder's program is the file name of the running executable, read from its /proc
            // link.
            EXPECT_EQ(holder->program, fs::read_symlink("/proc/self/exe").filename().string());
        }
        // Once the listener's scope ends the port is free and no holder is reported.
        EXPECT_FALSE(platform::loopback_port_holder(port)) << "closed again";
    }
}

TEST(PortHolder, NamesAnotherUsersListener) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
    int announced[2];
    ASSERT_EQ(::pipe(announced), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // Supplementary groups and the group ID are dropped before the user ID, because a process
        // that is no longer root can no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(2);
        const Listener listener(INADDR_LOOPBACK);
        const std::uint16_t port = listener.port();
        // The port travels through the pipe so the parent learns it only after the child is
        // listening.
        if (::write(announced[1], &port, sizeof port) != sizeof port) ::_exit(3);
        ::pause();
        ::_exit(0);
    }
    ::close(announced[1]);
    std::uint16_t port = 0;
    // Blocks until the child has announced its port; a short read means the child failed before
    // listening.
    ASSERT_EQ(::read(announced[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    ::close(announced[0]);

    // The holder is looked up while the child still sleeps in pause with its listener open, and
    // only then is the child killed and reaped.
    const auto holder = platform::loopback_port_holder(port);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(holder);
    EXPECT_FALSE(holder->same_user);
    EXPECT_EQ(holder->user, "nobody");
    EXPECT_EQ(holder->process, static_cast<std::uint32_t>(child)) << "root sees every process";

    const PortReport report = describe_port(holder);
    EXPECT_EQ(report.state, PortState::other_user);
    EXPECT_NE(report.sentence.find("user nobody's"), std::string::npos) << report.sentence;
    EXPECT_NE(report.sentence.find("will be refused until nobody quits"), std::string::npos) << report.sentence;
}

TEST(PortReport, TellsOwnGridkeyFromOtherPrograms) {
    // Builds a holder for user alice, process 42, with the given program name and user flag.
    const auto holder = [](bool same_user, const char* program) {
        return platform::PortHolder{same_user, "alice", 42u, program};
    };
    const struct {
        std::optional<platform::PortHolder> holder;
        PortState state;
        const char* said;
    } cases[] = {
        {std::nullopt, PortState::free, "not running"},
        {holder(true, "gridkey-service"), PortState::ours, "running for you (process 42)"},
        {holder(true, "GRIDKEY-SERVICE.EXE"), PortState::ours, "running for you"},
        {holder(true, ""), PortState::ours, "running for you"},
        {holder(true, "python3"), PortState::other_program, "another program of yours, python3 (process 42)"},
        {holder(false, ""), PortState::other_user, "held by a program of user alice"},
        {holder(false, "gridkey-service"), PortState::other_user, "held by user alice's gridkey-service"},
        {platform::PortHolder{}, PortState::unknown_holder, "does not say by whom"},
    };
    for (const auto& c : cases) {
        const PortReport report = describe_port(c.holder);
        EXPECT_EQ(report.state, c.state) << c.said;
        EXPECT_NE(report.sentence.find(c.said), std::string::npos) << report.sentence;
    }
}

// Reads the whole file in binary mode, so the comparisons see the exact bytes.
std::string bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(WorkingFolder, IsMadeForItsOwnerAndHoldsTheInstalledIcon) {
    const testing::TempFolder temp;
    const std::string icon = temp.write("share/icon.ico", "icon version 1");
    const std::string state = temp.path() + "/state";

    const std::string folder = prepare_working_folder(state, icon);
    EXPECT_EQ(folder, state + "/gridkey");
    // Both the state folder and the gridkey folder inside it are created with owner-only read,
    // write and execute permissions.
    EXPECT_EQ(fs::status(state).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(bytes(folder + "/icon.ico"), "icon version 1");

    // An upgrade's icon replaces the old copy; the service's own file stays.
    temp.write("state/gridkey/path.txt", "/media/store");
    temp.write("share/icon.ico", "icon version 2");
    // A second call reuses the same folder and copies the icon again.
    EXPECT_EQ(prepare_working_folder(state, icon), folder);
    EXPECT_EQ(bytes(folder + "/icon.ico"), "icon version 2");
    EXPECT_EQ(bytes(folder + "/path.txt"), "/media/store");
    // No leftover icon.new copy may stay behind after the icon is replaced.
    EXPECT_FALSE(fs::exists(folder + "/icon.ico.new"));

    // Without an installed icon the service still gets its folder.
    const std::string bare = temp.path() + "/bare";
    // A missing icon is not an error: the folder is still made and returned.
    EXPECT_EQ(prepare_working_folder(bare, temp.path() + "/missing.ico"), bare + "/gridkey");
    EXPECT_FALSE(fs::exists(bare + "/gridkey/icon.ico"));
}

}  // namespace
}  // namespace gridkey::tool
