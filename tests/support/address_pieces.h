#pragma once
// Addresses that parsers are known to read differently: backslashes, "@" in several places, tabs
// and newlines inside, spaces and controls at the ends, encoded and upper-case hosts, IPv4
// number forms, IPv6, default ports, empty hosts. Built around a host that a check wants and
// one it must refuse.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace testsupport {

// `want` and `evil` are host[:port] texts.
std::vector<std::string> tricky_addresses(const std::string& want, const std::string& evil);

// One address made of tricky pieces around `want` and `evil`; valid UTF-8.
std::string random_tricky_address(std::mt19937_64& rng, const std::string& want,
                                  const std::string& evil);

// The seed of a randomized run: TELVO_ADDRESS_SEED when set (to replay a run), else a fixed one.
std::uint64_t address_seed();

}  // namespace testsupport
