/*
 * Starts helpers with CreateProcessW, detached from any console. Only the null device and the log
 * are handed down, as standard handles, and each helper's process handle and ID are kept. The
 * process handle tells whether the helper has ended and gives its exit code. The ID is matched
 * against the owners in the system's TCP table and names the stop event. Stopping signals that
 * event and posts WM_CLOSE to the helper's windows, then waits out the patience before terminating
 * the helper.
 */
#include "platform/helper_process.h"

#include <stdexcept>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "platform/socket_owner_windows.h"
#include "platform/stop_event_windows.h"
#include "platform/wide_text_windows.h"
#include "platform/windows_command_line.h"

namespace gridkey::platform {

struct HelperProcess {
    HANDLE process = nullptr;
    DWORD id = 0;
};

void HelperProcessDeleter::operator()(HelperProcess* helper) const {
    if (helper->process) ::CloseHandle(helper->process);
    delete helper;
}

namespace {

class Handle {
public:
    // Defaults to INVALID_HANDLE_VALUE, which CreateFileW returns on failure. nullptr, which
    // CreateEventW returns on failure, also counts as no handle.
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// The error defaults to GetLastError, read at the call. A caller that has made other system calls
// since then passes the saved error in.
[[noreturn]] void fail(const std::string& what, DWORD error = ::GetLastError()) {
    throw std::runtime_error(what + ": " + system_error_text(error));
}

// Inheritable, so that the helper gets it as a standard handle.
HANDLE open_inheritable(const std::wstring& path, DWORD access, DWORD disposition) {
    // bInheritHandle is TRUE. The share modes let other programs read, write or delete the log
    // while the helper holds it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Owns the list that limits what the helper inherits to its standard handles.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list_, 1, 0, &size)) fail("cannot prepare the helper's handles");
        // The list refers to the handle array's memory until the list is deleted, so the vector is
        // kept as a member for the object's lifetime.
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            // The error is saved before DeleteProcThreadAttributeList can change it. The
            // destructor does not run when a constructor throws, so the list is deleted here.
            const DWORD error = ::GetLastError();
            ::DeleteProcThreadAttributeList(list_);
            fail("cannot prepare the helper's handles", error);
        }
    }
    ~InheritedHandles() { ::DeleteProcThreadAttributeList(list_); }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

BOOL CALLBACK close_if_owned(HWND window, LPARAM process_id) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    // Posted, not sent, so the enumeration does not wait for the helper's windows to respond.
    if (owner == static_cast<DWORD>(process_id)) ::PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

}  // namespace

Helper start_helper(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& working_folder, const std::string& log_path) {
    const Handle input(open_inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING));
    if (!input.valid()) fail("cannot open the null device for " + program);
    const Handle log(open_inheritable(wide_text(log_path), FILE_APPEND_DATA, OPEN_ALWAYS));
    if (!log.valid()) fail("cannot open " + log_path);
    // Although inheritance is switched on in CreateProcessW, only these two handles reach the
    // helper.
    const InheritedHandles inherited({input.get(), log.get()});

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = log.get();
    startup.StartupInfo.hStdError = log.get();
    startup.lpAttributeList = inherited.list();

    // CreateProcessW may write into the command line, so it is kept in a mutable wstring.
    std::wstring command_line = wide_text(windows_command_line(program, arguments));
    const std::wstring application = wide_text(program);
    const std::wstring folder = wide_text(working_folder);
    PROCESS_INFORMATION started{};
    // Detached: no console, so Ctrl-C at ours reaches only us, and the
    // helpers are stopped in order by stop_helper.
    if (!::CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                          DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                          folder.c_str(), &startup.StartupInfo, &started)) {
        fail("cannot start " + program);
    }
    ::CloseHandle(started.hThread);
    // The null and log handles close when this function returns; the helper holds its own
    // inherited copies.
    return Helper{new HelperProcess{started.hProcess, started.dwProcessId}};
}

std::uint32_t helper_id(const HelperProcess& helper) { return helper.id; }

bool helper_has_ended(HelperProcess& helper) { return ::WaitForSingleObject(helper.process, 0) == WAIT_OBJECT_0; }

namespace {

enum class Listener { helper, other, unknown };

// Who listens on 127.0.0.1:`port` by the system's TCP table. `unknown`
// when the table cannot be read, lists no such socket, or names no owner
// (Wine keeps every socket in its server and fills in no owner).
Listener listener_of(std::uint16_t port, DWORD helper_id) {
    Listener found = Listener::unknown;
    for (const MIB_TCPROW_OWNER_PID& row : tcp_table(TCP_TABLE_OWNER_PID_LISTENER)) {
        // dwLocalAddr and dwLocalPort are in network order, with the port in the low 16 bits.
        if (::ntohl(row.dwLocalAddr) != INADDR_LOOPBACK || ::ntohs(static_cast<u_short>(row.dwLocalPort)) != port)
            continue;
        if (row.dwOwningPid == helper_id) return Listener::helper;
        // A row with owner 0 leaves the result unknown, and a named other owner makes it other. A
        // later row owned by the helper still returns helper.
        if (row.dwOwningPid != 0) found = Listener::other;
    }
    return found;
}

bool port_accepts(std::uint16_t port) {
    // Winsock is started and cleaned up around each probe, so callers need no setup of their own.
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    bool accepted = false;
    if (probe != INVALID_SOCKET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = ::htons(port);
        address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
        // A blocking connect: the result is true only if something accepts at the port on
        // loopback.
        accepted = ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::closesocket(probe);
    }
    ::WSACleanup();
    return accepted;
}

}  // namespace

bool helper_listens_on(HelperProcess& helper, std::uint16_t port) {
    switch (listener_of(port, helper.id)) {
        case Listener::helper: return true;
        case Listener::other: return false;
        case Listener::unknown: break;
    }
    // Without an owner to go by, a connection accepted while the helper
    // runs is taken as the helper's (the caller has seen the port free
    // before it started the helper).
    return !helper_has_ended(helper) && port_accepts(port);
}

int stop_helper(HelperProcess& helper, std::chrono::milliseconds patience) {
    if (::WaitForSingleObject(helper.process, 0) == WAIT_TIMEOUT) {
        // Held open until it has ended, so that the helper still finds the
        // request if it opens its event only now.
        const Handle request(::CreateEventW(nullptr, TRUE, FALSE, stop_event_name(helper.id).c_str()));
        if (request.get()) ::SetEvent(request.get());
        ::EnumWindows(close_if_owned, static_cast<LPARAM>(helper.id));
        // Patience is counted in milliseconds, the unit WaitForSingleObject takes.
        if (::WaitForSingleObject(helper.process, static_cast<DWORD>(patience.count())) != WAIT_OBJECT_0) {
            ::TerminateProcess(helper.process, 1);
            ::WaitForSingleObject(helper.process, INFINITE);
            // A forced end gives -1, whatever exit code TerminateProcess set.
            return -1;
        }
    }
    DWORD status = 0;
    if (!::GetExitCodeProcess(helper.process, &status)) return -1;
    return static_cast<int>(status);
}

std::string own_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // A path that fills the buffer may have been cut off, so the buffer doubles and the call
        // is repeated.
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) fail("cannot find this program's own file");
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // With no separator, the current folder is returned.
    const std::size_t separator = path.find_last_of(L"\\/");
    return utf8_from_wide(separator == std::wstring::npos ? L"." : path.substr(0, separator));
}

std::string executable_file_name(std::string_view name) { return std::string(name) + ".exe"; }

}  // namespace gridkey::platform
