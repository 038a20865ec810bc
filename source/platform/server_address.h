// server_address.h: a database address as it may be shown or logged: without its password.
#pragma once

#include <string>
#include <string_view>

namespace kavor {

// The address with every password replaced by "***": the user information of a URI
// ("postgresql://user:pw@host/db", also when the password holds "@", ":", "/" or "?"), a
// "password=" parameter of its query, and a "password=" keyword of a "key=value" connection
// text (quoted or not). A data folder and an address without a password come back unchanged.
std::string MaskedAddress(std::string_view address);

// A message of the database client about a connection to `address`, without any piece of the
// address's password. The client ends the user information at its first "@" (and at a "/"
// before it), so a password written with an unencoded "@" or "/" reaches its messages as part
// of the host, port or database name ("could not translate host name »heim@db«"): every piece
// of the password between those characters is masked wherever it stands as a word of its own,
// and an address quoted whole is masked as MaskedAddress masks it.
std::string MaskedClientText(std::string_view text, std::string_view address);

} // namespace kavor
