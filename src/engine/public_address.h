#pragma once
// Whether an address belongs to the public Internet: files that a service names
// are fetched only from such addresses, so that a reply can never make the engine
// read this machine or its network.
#include <sys/socket.h>

namespace tw {

// False for loopback, private, shared (CGNAT), link-local, unique-local,
// multicast, reserved and documentation ranges, and for any other family.
bool public_address(const sockaddr* address);

}  // namespace tw
