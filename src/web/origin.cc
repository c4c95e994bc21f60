/*
 * Turns origin texts into scheme, host and port values that compare exactly, and checks the form
 * of WebSocket keys. The policy's constructor builds its list from the listener's address and runs
 * the configured extras through the same parser that Allows later runs on each header. Both sides
 * therefore meet in one normal form, lower case with the port filled in, and a lookup is plain
 * equality. Nothing changes the list after construction.
 */
#include "web/origin.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>
#include <boost/asio/ip/address.hpp>

namespace veskar::web {
namespace {

// The cast to unsigned char matters because tolower is undefined for negative char values.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A host name or IPv4 address: letters, digits, '-' and '.'.
bool ValidName(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.';
  });
}

}  // namespace

std::optional<Origin> ParseOrigin(std::string_view text, std::string* error) {
  Origin origin;
  const size_t sep = text.find("://");
  if (sep == std::string_view::npos) {
    *error = "no scheme:// in it";
    return std::nullopt;
  }
  origin.scheme = Lower(text.substr(0, sep));
  if (origin.scheme == "http") {
    origin.port = 80;
  } else if (origin.scheme == "https") {
    origin.port = 443;
  } else {
    *error = "the scheme is neither http nor https";
    return std::nullopt;
  }
  std::string_view rest = text.substr(sep + 3);
  std::string_view host = rest, port;
  bool has_port = false;
  // Brackets are handled first because an IPv6 address contains colons itself, which the search
  // for the port's colon would take for the separator.
  if (!rest.empty() && rest.front() == '[') {
    const size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      *error = "an IPv6 address without its ']'";
      return std::nullopt;
    }
    host = rest.substr(0, close + 1);
    boost::system::error_code ec;
    // Only ec is used. The host keeps its spelling apart from case, so "[0:0::1]" parses but does
    // not equal "[::1]".
    boost::asio::ip::make_address_v6(std::string(host.substr(1, host.size() - 2)), ec);
    if (ec) {
      *error = "not an IPv6 address in the brackets";
      return std::nullopt;
    }
    rest.remove_prefix(close + 1);
    if (!rest.empty() && rest.front() != ':') {
      *error = "something after the host";
      return std::nullopt;
    }
    has_port = !rest.empty();
    if (has_port) port = rest.substr(1);
  } else {
    if (const size_t colon = rest.find(':'); colon != std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
      has_port = true;
    }
    // A path or user name before the first colon lands in host, where '/' or '@' fails the check.
    if (!ValidName(host)) {
      *error = "no valid host (a path or user name is not allowed)";
      return std::nullopt;
    }
  }
  if (has_port) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is not a digit, so "80x" yields 80 with end
    // short of the text's end. A number too large for unsigned is reported through ec.
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 ||
        value > 65535) {
      *error = "the port is not a number from 1 to 65535";
      return std::nullopt;
    }
    origin.port = static_cast<uint16_t>(value);
  }
  origin.host = Lower(host);
  return origin;
}

OriginPolicy::OriginPolicy(std::string_view host, uint16_t port,
                           const std::vector<std::string>& extra,
                           std::vector<std::string>* errors) {
  std::string own = Lower(host);
  bool loopback = own == "localhost" || own.empty();
  boost::system::error_code ec;
  // A host name is no address and sets ec, which leaves own as the lower-cased name.
  const boost::asio::ip::address address = boost::asio::ip::make_address(own, ec);
  if (!ec) {
    loopback = loopback || address.is_loopback() || address.is_unspecified();
    // to_string gives the short form in which browsers send an address: "0:0::1" becomes "[::1]".
    if (address.is_v6()) own = "[" + address.to_string() + "]";
    if (address.is_unspecified()) own.clear();  // no page is served from 0.0.0.0
  }
  std::vector<std::string> hosts;
  if (!own.empty()) hosts.push_back(own);
  if (loopback) {
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) hosts.emplace_back(name);
  }
  for (const std::string& h : hosts) {
    // A wildcard listener ends up with six entries here, three loopback names under two schemes.
    for (const char* scheme : {"http", "https"}) allowed_.push_back({scheme, h, port});
  }
  for (const std::string& entry : extra) {
    std::string error;
    if (std::optional<Origin> origin = ParseOrigin(entry, &error)) {
      allowed_.push_back(std::move(*origin));
    } else if (errors) {
      errors->push_back(fmt::format("{}: {}", entry, error));
    }
  }
}

bool OriginPolicy::Allows(std::string_view origin) const {
  if (origin.empty()) return true;
  std::string error;
  std::optional<Origin> parsed = ParseOrigin(origin, &error);
  return parsed && std::find(allowed_.begin(), allowed_.end(), *parsed) != allowed_.end();
}

bool ValidWebSocketKey(std::string_view key) {
  // The length is tested first because substr throws when the key is shorter than 22 characters.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  // The last character carries the sixteenth byte's low two bits and four bits of
  // padding, which must be zero.
  if (std::string_view("AQgw").find(key[21]) == std::string_view::npos) return false;
  // These 21 characters carry 126 bits; the two from the character checked above make 128, or 16
  // bytes.
  return std::all_of(key.begin(), key.begin() + 21, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
  });
}

}  // namespace veskar::web
