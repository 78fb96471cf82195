#pragma once
// Whether an address belongs to the public Internet: files that a service names
// are fetched only from such addresses, so that a reply can never make the engine
// read this machine or its network.
#include <sys/socket.h>

#include <string_view>

namespace tw {

// False for loopback, private, shared (CGNAT), link-local, unique-local,
// multicast, reserved and documentation ranges, and for any other family.
bool public_address(const sockaddr* address);

// The same for a numeric address text ("127.0.0.1", "::1"); false for a name.
bool public_address_text(std::string_view text);

}  // namespace tw
