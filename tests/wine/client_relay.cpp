// The tests' clients as a Windows process, for the service under Wine.
//
// The service answers /js_request only for clients of its own user, which on
// Windows it learns from the process that owns the client's end of the
// connection. Wine knows only the processes of its own prefix: for a Linux
// process it reports owner 0, which no Windows process is, so a test client
// written in Python would be refused. This relay is a Windows process of the
// same prefix: it takes each connection on 127.0.0.1:<listen port> and
// forwards it, from the source address 127.0.0.2, to 127.0.0.1:<target port>,
// byte for byte in both directions, passing on a half-close as a half-close
// and a reset as a reset. tests/wine_kit.py routes the test user's
// connections to the service through it.
//
//     client_relay.exe LISTEN_PORT TARGET_PORT
//
// One thread per connection; it prints "ready" once it listens.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

u_short target_port = 0;

// Closes with a reset, so that the other side sees the failure.
void reset(SOCKET socket) {
    const linger abort{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    ::closesocket(socket);
}

bool send_all(SOCKET socket, const char* data, int size) {
    while (size > 0) {
        const int sent = ::send(socket, data, size, 0);
        if (sent <= 0) return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// Moves what `from` has to `to`. False on a failure of either; `open` turns
// false when `from` has finished sending, which is passed on.
bool pump(SOCKET from, SOCKET to, bool& open) {
    static thread_local char buffer[64 * 1024];
    const int got = ::recv(from, buffer, sizeof buffer, 0);
    if (got < 0) return false;
    if (got == 0) {
        open = false;
        ::shutdown(to, SD_SEND);
        return true;
    }
    return send_all(to, buffer, got);
}

DWORD WINAPI forward(void* argument) {
    const auto client = static_cast<SOCKET>(reinterpret_cast<std::uintptr_t>(argument));
    const SOCKET upstream = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7f000002);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.sin_port = htons(target_port);
    if (upstream == INVALID_SOCKET || ::bind(upstream, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(upstream, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        if (upstream != INVALID_SOCKET) ::closesocket(upstream);
        reset(client);
        return 0;
    }
    bool client_open = true;
    bool upstream_open = true;
    bool failed = false;
    while (!failed && (client_open || upstream_open)) {
        fd_set readable;
        FD_ZERO(&readable);
        if (client_open) FD_SET(client, &readable);
        if (upstream_open) FD_SET(upstream, &readable);
        if (::select(0, &readable, nullptr, nullptr, nullptr) <= 0) break;
        if (client_open && FD_ISSET(client, &readable)) failed = !pump(client, upstream, client_open);
        if (!failed && upstream_open && FD_ISSET(upstream, &readable)) failed = !pump(upstream, client, upstream_open);
    }
    if (failed || client_open || upstream_open) {
        reset(client);
        reset(upstream);
    } else {
        ::closesocket(client);
        ::closesocket(upstream);
    }
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: client_relay LISTEN_PORT TARGET_PORT\n");
        return 2;
    }
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
    target_port = static_cast<u_short>(std::wcstol(argv[2], nullptr, 10));
    const SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(std::wcstol(argv[1], nullptr, 10)));
    if (listener == INVALID_SOCKET || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0) {
        std::fprintf(stderr, "client_relay: cannot listen: %d\n", ::WSAGetLastError());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        const SOCKET client = ::accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            ::Sleep(10);
            continue;
        }
        // A small stack: the tests hold a thousand connections at a time.
        const HANDLE thread = ::CreateThread(nullptr, 128 * 1024, forward,
                                             reinterpret_cast<void*>(static_cast<std::uintptr_t>(client)),
                                             STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread) {
            ::CloseHandle(thread);
        } else {
            reset(client);
        }
    }
}
