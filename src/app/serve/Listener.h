#pragma once
// OpenListener: the one way the development servers take their address on this machine. A stream
// socket is bound and listening, a datagram socket bound; the error names the address and the
// system's reason ("cannot listen on 127.0.0.1:80: Permission denied").
#include <string>

#include "platform/sys/Result.h"

namespace serve {

// type: SOCK_STREAM or SOCK_DGRAM. port 0 takes any free port. The socket is close-on-exec;
// a stream socket reuses an address in TIME_WAIT but never shares a port another socket holds.
sys::Result<int> OpenListener(const std::string& host, int port, int type);

// The port a bound socket holds.
int BoundPort(int fd);

}  // namespace serve
