#pragma once
// Whether an address belongs to the public Internet: files that a service names
// are fetched only from such addresses, so that a reply can never make the engine
// read this machine or its network.
#include <sys/socket.h>

namespace tw {

// False for every range that the IANA special-purpose address registries (IPv4
// and IPv6) do not mark globally reachable (loopback, private, shared, link-local,
// unique-local, documentation, benchmarking, translation prefixes for local use,
// identifiers that are never routed...), for multicast, for IPv6 outside global
// unicast, and for any other family. An IPv4 address inside an IPv6 one that
// reaches it (mapped, or behind the NAT64 well-known prefix) is judged as itself.
bool public_address(const sockaddr* address);

// Whether the first `bits` bits of two addresses' bytes are the same.
bool same_prefix(const void* bytes, const void* prefix, int bits);

}  // namespace tw
