// workstation.h: what identifies this workstation: host name, IP address, adapter address.
#pragma once

#include <string>

namespace kavor {

struct HostAndIP
{
    std::string hostName;
    std::string ipAddress; // dotted text; empty when the host has no IPv4 address
};

HostAndIP GetHostAndIP();

// The address of the first network adapter that is up and has a non-zero hardware address, as
// six pairs of upper-case hexadecimal digits joined by "-"; else "mac not found".
std::string GetMacAddress();

inline constexpr const char* MacNotFound = "mac not found";

} // namespace kavor
