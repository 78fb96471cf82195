#include "engine/public_address.h"

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace tw {
namespace {

struct Range {
  std::array<std::uint8_t, 16> prefix;
  int bits;
};

bool in_range(const std::uint8_t* bytes, const Range& r) {
  const int whole = r.bits / 8;
  if (std::memcmp(bytes, r.prefix.data(), whole) != 0) return false;
  const int rest = r.bits % 8;
  if (rest == 0) return true;
  const std::uint8_t mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (bytes[whole] & mask) == (r.prefix[whole] & mask);
}

bool public_v4(const std::uint8_t* b) {
  static const Range kNotPublic[] = {
      {{0}, 8},                 // "this network"
      {{10}, 8},                // private
      {{100, 64}, 10},          // shared address space (CGNAT)
      {{127}, 8},               // loopback
      {{169, 254}, 16},         // link-local
      {{172, 16}, 12},          // private
      {{192, 0, 0}, 24},        // protocol assignments
      {{192, 0, 2}, 24},        // documentation
      {{192, 88, 99}, 24},      // 6to4 relay
      {{192, 168}, 16},         // private
      {{198, 18}, 15},          // benchmarking
      {{198, 51, 100}, 24},     // documentation
      {{203, 0, 113}, 24},      // documentation
      {{224}, 4},               // multicast
      {{240}, 4},               // reserved, broadcast
  };
  for (const Range& r : kNotPublic)
    if (in_range(b, r)) return false;
  return true;
}

bool public_v6(const std::uint8_t* b) {
  static const Range kMapped = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96};
  static const Range kNat64 = {{0x00, 0x64, 0xFF, 0x9B}, 96};
  // An IPv4 address inside an IPv6 one is judged as itself.
  if (in_range(b, kMapped) || in_range(b, kNat64)) return public_v4(b + 12);
  static const Range kNotPublic[] = {
      {{0}, 96},                 // unspecified, loopback, IPv4-compatible
      {{0x01, 0x00}, 64},        // discard-only
      {{0x20, 0x01, 0x0D, 0xB8}, 32},  // documentation
      {{0x20, 0x01, 0x00, 0x00}, 32},  // Teredo
      {{0x20, 0x02}, 16},        // 6to4: the IPv4 inside may be anything
      {{0xFC}, 7},               // unique-local
      {{0xFE, 0x80}, 10},        // link-local
      {{0xFE, 0xC0}, 10},        // site-local (deprecated)
      {{0xFF}, 8},               // multicast
  };
  for (const Range& r : kNotPublic)
    if (in_range(b, r)) return false;
  return true;
}

}  // namespace

bool public_address(const sockaddr* address) {
  if (!address) return false;
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return public_v4(reinterpret_cast<const std::uint8_t*>(&in->sin_addr));
  }
  if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    return public_v6(in6->sin6_addr.s6_addr);
  }
  return false;
}

}  // namespace tw
