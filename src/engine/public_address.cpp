#include "engine/public_address.h"

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace tw {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

enum class Reach {
  global,
  local,      // not globally reachable: refused
  ipv4_inside,  // translated to the IPv4 address in its last four bytes: judged as that one
};

struct Range {
  Bytes prefix;
  int bits;
  Reach reach;
};

// IPv4 ranges live in the table as IPv4-mapped IPv6 ones, so that both families
// share one table (a socket to "::ffff:a.b.c.d" reaches a.b.c.d).
constexpr Range v4(std::array<std::uint8_t, 4> p, int bits, Reach reach) {
  return {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, p[0], p[1], p[2], p[3]}, 96 + bits, reach};
}

constexpr Reach G = Reach::global;
constexpr Reach L = Reach::local;

// The IANA special-purpose address registries (IPv4 and IPv6), with multicast and
// the space outside IPv6 global unicast added. The longest matching prefix decides.
constexpr Range kRanges[] = {
    {{}, 0, L},                                           // IPv6 outside the rows below: reserved
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96, G},  // IPv4 (mapped): judged by the IPv4 rows
    v4({0}, 8, L),                                        // "this network"
    v4({10}, 8, L),                                       // private
    v4({100, 64}, 10, L),                                 // shared address space (CGNAT)
    v4({127}, 8, L),                                      // loopback
    v4({169, 254}, 16, L),                                // link-local
    v4({172, 16}, 12, L),                                 // private
    v4({192, 0, 0}, 24, L),                               // IETF protocol assignments
    v4({192, 0, 0, 9}, 32, G),                            // port control protocol anycast
    v4({192, 0, 0, 10}, 32, G),                           // TURN anycast
    v4({192, 0, 2}, 24, L),                               // documentation
    v4({192, 88, 99}, 24, L),                             // 6to4 relay anycast (deprecated)
    v4({192, 168}, 16, L),                                // private
    v4({198, 18}, 15, L),                                 // benchmarking
    v4({198, 51, 100}, 24, L),                            // documentation
    v4({203, 0, 113}, 24, L),                             // documentation
    v4({224}, 4, L),                                      // multicast
    v4({240}, 4, L),                                      // reserved, limited broadcast
    {{}, 128, L},                                         // unspecified
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, L},  // loopback
    {{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96, L},        // IPv4-translated (SIIT)
    {{0x00, 0x64, 0xFF, 0x9B}, 96, Reach::ipv4_inside},   // IPv4/IPv6 translation (NAT64)
    {{0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01}, 48, L},        // local-use IPv4/IPv6 translation
    {{0x01, 0x00}, 64, L},                                // discard-only
    {{0x01, 0x00, 0, 0, 0, 0, 0, 1}, 64, L},              // dummy prefix
    {{0x20}, 3, G},                                       // global unicast
    {{0x20, 0x01}, 23, L},                                // IETF protocol assignments
    {{0x20, 0x01}, 32, L},                                // Teredo
    {{0x20, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, G},  // port control protocol anycast
    {{0x20, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 128, G},  // TURN anycast
    {{0x20, 0x01, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, 128, G},  // DNS-SD service registration anycast
    {{0x20, 0x01, 0, 2, 0, 0}, 48, L},                    // benchmarking
    {{0x20, 0x01, 0, 3}, 32, G},                          // automatic multicast tunnelling
    {{0x20, 0x01, 0, 4, 0x01, 0x12}, 48, G},              // AS112
    {{0x20, 0x01, 0, 0x10}, 28, L},                       // ORCHID (deprecated)
    {{0x20, 0x01, 0, 0x20}, 28, L},                       // ORCHIDv2: identifiers, never routed
    {{0x20, 0x01, 0, 0x30}, 28, L},                       // drone remote ID tags: identifiers, never routed
    {{0x20, 0x01, 0x0D, 0xB8}, 32, L},                    // documentation
    {{0x20, 0x02}, 16, L},                                // 6to4: the IPv4 inside may be anything
    {{0x3F, 0xFF, 0x00}, 20, L},                          // documentation
    {{0x5F, 0x00}, 16, L},                                // segment routing (SRv6) identifiers
    {{0xFC}, 7, L},                                       // unique-local
    {{0xFE, 0x80}, 10, L},                                // link-local
    {{0xFE, 0xC0}, 10, L},                                // site-local (deprecated)
    {{0xFF}, 8, L},                                       // multicast
};

bool in_range(const Bytes& bytes, const Range& r) { return same_prefix(bytes.data(), r.prefix.data(), r.bits); }

Reach reach_of(const Bytes& bytes) {
  const Range* best = &kRanges[0];
  for (const Range& r : kRanges)
    if (r.bits > best->bits && in_range(bytes, r)) best = &r;
  return best->reach;
}

Bytes mapped(const std::uint8_t* v4_bytes) {
  Bytes b{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  std::memcpy(b.data() + 12, v4_bytes, 4);
  return b;
}

bool public_bytes(const Bytes& bytes) {
  const Reach reach = reach_of(bytes);
  if (reach == Reach::ipv4_inside) return reach_of(mapped(bytes.data() + 12)) == Reach::global;
  return reach == Reach::global;
}

}  // namespace

bool public_address(const sockaddr* address) {
  if (!address) return false;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return public_bytes(mapped(reinterpret_cast<const std::uint8_t*>(&in->sin_addr)));
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    Bytes bytes;
    std::memcpy(bytes.data(), in6->sin6_addr.s6_addr, 16);
    return public_bytes(bytes);
  }
  return false;
}

bool same_prefix(const void* bytes, const void* prefix, int bits) {
  const auto* a = static_cast<const std::uint8_t*>(bytes);
  const auto* b = static_cast<const std::uint8_t*>(prefix);
  const int whole = bits / 8, rest = bits % 8;
  if (std::memcmp(a, b, whole) != 0) return false;
  if (rest == 0) return true;
  const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace tw
