// server_address.h: a database address as it may be shown or logged: without its password.
#pragma once

#include <string>
#include <string_view>

namespace kavor {

// The address with every password replaced by "***": the user information of a URI
// ("postgresql://user:pw@host/db", also when the password holds "@", ":" or "/"), a
// "password=" parameter of its query, and a "password=" keyword of a "key=value" connection
// text (quoted or not). A data folder and an address without a password come back unchanged.
std::string MaskedAddress(std::string_view address);

} // namespace kavor
