// server_address.h: a database address, and any message about it, as it may be shown or logged:
// without any piece of a password.
#pragma once

#include <string>
#include <string_view>

namespace kavor {

// Whether `text` is a connection text in the database client's "key=value" form ("host=db
// dbname=kavor"): not a "postgresql://" address, and it begins with one of the client's option
// names (in any case) and "=". A data folder or an alias name is none.
bool IsConnectionText(std::string_view text);

// The address as it may be shown.
// - A server address ("postgresql://…" or "postgres://…", the scheme in any case) that the
//   database client reads (its own parser decides, and every port is a number) is rebuilt from
//   what the client read: a password as "user:***@", every other option the client marks secret
//   as "key=***", user, host, port and database in the address, the rest as parameters. A piece
//   of a password the client reads as something else (an unencoded "@" or "/" in it ends the
//   client's user information early: "kavor:Ge@heim@db" is the host "heim@db" to the client)
//   is "***" there too.
// - One the client cannot read is shown as written, with every part that may be a password
//   under any reading as "***": from the first ":" after the scheme to the last "@"; the value
//   of a password parameter (its name percent-encoded or in any case) on to the next parameter
//   the client knows ("password=Ge&heim7" is one value); without an "@", everything after the
//   first ":" ("postgresql://kavor:geheim").
// - Without an "@", a port that is empty or no number ("postgresql://kavor:/geheim") is taken
//   for a password in either case, and all that follows it; but where the client reads a port
//   that is no number ("postgresql://kavor:geheim/kavor?host=/srv/pg&port=5432") and the
//   parameters only name the server and the login (host, hostaddr, port, user), only up to
//   the query: the database name is hidden, the server's host, port or socket folder and the
//   login show as the client read them. Digits there are a port, as the client reads them: a
//   password that begins with digits, in an address with neither "@" nor host
//   ("postgresql://kavor:1234/x"), cannot be told from one and shows as a port.
// - A connection text is shown as written, every value of a secret option (in any case; an
//   unquoted one on to the next option the client knows) as "***": "host=db password=***".
// - Anything else (a data folder, an alias name, server-type letters) comes back unchanged.
std::string MaskedAddress(std::string_view address);

// A message about `address` (from the database client, the server or the program) without any
// piece of its password: the address quoted whole is shown as MaskedAddress shows it; a quoted
// token that comes from a part of the address that may hold a password is dropped for "***"
// (the client quotes what it could not read: "invalid percent-encoded token: "50%Rabatt7"");
// every secret value the client read, every part that may be a password under any reading,
// each piece of those between the characters that split an address ("@", "/", ":", "?", "&",
// "=", ",", blanks, ...) and each piece percent-decoded, is "***" wherever it stands as a word
// of its own, also where the server cut a name it quotes to 63 bytes. A message about a data
// folder comes back unchanged.
std::string MaskedClientText(std::string_view text, std::string_view address);

} // namespace kavor
