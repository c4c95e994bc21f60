// Which pages may open the player's WebSocket, and what a WebSocket key must look
// like.
//
// A browser sends the Origin of the page that opens a WebSocket, and a page of any
// site can try to open one to this server. The Host header proves nothing: a page
// reached through a name that its owner points at 127.0.0.1 (DNS rebinding) sends
// its own name as both Host and Origin. So the policy compares the Origin with what
// the operator configured, never with the request: the web listener's own address
// and port, and the origins listed in Server.WebOrigins (a public name, a proxy).
//
// Thread safety: an OriginPolicy is immutable once built; any thread may ask it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veskar::web {

// An origin: a scheme, a host and a port, as a browser sends them.
struct Origin {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // lower case; an IPv6 address in square brackets
  uint16_t port = 0;   // the scheme's default when the text names none

  bool operator==(const Origin&) const = default;
};

// Parses "scheme://host" or "scheme://host:port", the form of an Origin header.
// The scheme is http or https (any case); nothing may follow the port (no path, no
// user name). Returns the origin, or nothing with *error saying what is wrong.
std::optional<Origin> ParseOrigin(std::string_view text, std::string* error);

class OriginPolicy {
 public:
  // Allows the pages of the listener itself, served from host:port (host as the
  // listener was opened on: a name or an address), and the origins of extra. A
  // loopback or wildcard host also allows the loopback names, 127.0.0.1, localhost
  // and [::1], at that port: no other site's page can carry those. Entries of extra
  // that do not parse are left out, each with a message in *errors.
  OriginPolicy(std::string_view host, uint16_t port, const std::vector<std::string>& extra,
               std::vector<std::string>* errors);

  // Whether a WebSocket upgrade with this Origin header may proceed. An empty
  // header, sent by programs that are not browsers, is allowed: they are not led by
  // another site's page.
  bool Allows(std::string_view origin) const;

  // The origins allowed, for the log.
  const std::vector<Origin>& Allowed() const { return allowed_; }

 private:
  std::vector<Origin> allowed_;
};

// Whether key is a valid Sec-WebSocket-Key: 16 bytes in Base64, which is 22
// characters of the Base64 alphabet and "==", the last of the 22 with its padding
// bits zero (one of A, Q, g and w).
bool ValidWebSocketKey(std::string_view key);

}  // namespace veskar::web
