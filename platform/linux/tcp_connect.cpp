/*
 * Checks that a TCP connection to a host can be opened before a deadline, without sending any
 * data. The name is resolved on a detached thread, then the addresses are tried one after another,
 * and the first that connects ends the search. Lookup and attempts all count against one fixed
 * point in time, so their waits don't add up.
 */
#include "platform/tcp_connect.h"

#include "platform/file_ops.h"

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace vy::platform {
namespace {

using Steady = std::chrono::steady_clock;

struct AddressList {
    addrinfo* head = nullptr;
    ~AddressList() {
        if (head != nullptr) ::freeaddrinfo(head);
    }
};

// getaddrinfo has no timeout of its own: it runs on a thread of its own, and a lookup that outlives the
// deadline finishes there unobserved and frees its own answer.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    int code = 0;
    std::shared_ptr<AddressList> addresses = std::make_shared<AddressList>();
};

Result<std::shared_ptr<AddressList>> resolve(const std::string& host, std::uint16_t port, Steady::time_point until) {
    // Caller and thread share ownership, so whichever finishes last frees the state. The thread
    // captures its own copies of host and service because the caller may have returned by then.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host, service = std::to_string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const int code = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        std::lock_guard lock(lookup->mutex);
        lookup->code = code;
        lookup->addresses->head = found;
        lookup->done = true;
        lookup->done_cv.notify_all();
    }).detach();
    std::unique_lock lock(lookup->mutex);
    // The predicate covers an answer that arrives before the wait begins, as well as spurious
    // wakeups.
    if (!lookup->done_cv.wait_until(lock, until, [&] { return lookup->done; })) {
        return Error("name lookup timed out");
    }
    if (lookup->code != 0) return Error(std::string("name lookup failed: ") + ::gai_strerror(lookup->code));
    return lookup->addresses;
}

// One non-blocking connect, waited for until `until`.
Result<void> connect_one(const addrinfo& address, Steady::time_point until) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return os_error(errno);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return ok();
    if (errno != EINPROGRESS) return os_error(errno);
    for (;;) {
        // Rounded up: with 0.3 ms left, poll waits 1 ms instead of spinning on a zero timeout. An
        // interrupted or expired poll comes back here, where the remaining time is worked out
        // anew.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Steady::now());
        if (left.count() <= 0) return os_error(ETIMEDOUT);
        pollfd waiting{fd, POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return os_error(errno);
        }
        if (ready == 0) continue;
        int failure = 0;
        socklen_t length = sizeof failure;
        // A socket turns writable when the connect fails too; only SO_ERROR tells the two apart.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) != 0) return os_error(errno);
        if (failure != 0) return os_error(failure);
        return ok();
    }
}

}  // namespace

Result<void> tcp_reach(const std::string& host, std::uint16_t port, std::chrono::milliseconds deadline) {
    const Steady::time_point until = Steady::now() + deadline;
    auto addresses = resolve(host, port, until);
    if (!addresses) return std::move(addresses).error();
    // Returned as it stands only if the address list is empty; otherwise the last attempt's error
    // replaces it.
    Error last("no address to connect to");
    for (const addrinfo* a = (*addresses)->head; a != nullptr; a = a->ai_next) {
        auto made = connect_one(*a, until);
        if (made) return ok();
        last = std::move(made).error();
        // One silent address can use up all the time: with 3000 ms given and 1000 spent on the
        // lookup, it may wait the other 2000, and later addresses go untried.
        if (Steady::now() >= until) break;
    }
    return last;
}

}  // namespace vy::platform
