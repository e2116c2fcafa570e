/*
 * Turns a host and port into an open, bound descriptor, or into an error text built from errno. A
 * caller that passed port 0 asks BoundPort afterwards which port the system chose.
 */
#include "app/serve/Listener.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/IPEndPoint.h"

namespace serve {

sys::Result<int> OpenListener(const std::string& host, int port, int type) {
    const auto ep = Base::IPEndPoint::Parse(host, port);
    if (!ep) return sys::Fail("cannot use the address " + host + ":" + std::to_string(port));
    const bool stream = type == SOCK_STREAM;
    const std::string what = (stream ? "cannot listen on " : "cannot bind ") + ep->ToString() + ": ";
    const int fd = socket(ep->Family(), type | SOCK_CLOEXEC, stream ? IPPROTO_TCP : IPPROTO_UDP);
    if (fd < 0) return sys::Fail(what + std::strerror(errno));
    if (stream) {
        const int one = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&ep->addr), ep->length) != 0 ||
        (stream && listen(fd, SOMAXCONN) != 0)) {
        // close may overwrite errno, so the reason is saved before the descriptor is released.
        const int error = errno;
        close(fd);
        return sys::Fail(what + std::strerror(error));
    }
    return fd;
}

int BoundPort(int fd) {
    Base::IPEndPoint bound;
    // getsockname reads this length as the room available and then writes back the address's real
    // size, so it starts at the whole buffer.
    bound.length = sizeof bound.addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound.addr), &bound.length) != 0) return 0;
    return bound.Port();
}

}  // namespace serve
