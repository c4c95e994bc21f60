// The server's TLS context: the certificate chain and key that the TLS telnet port
// and the https/wss web port present, with the protocol limits every connection
// gets (TLS 1.2 and 1.3 only, no compression, no renegotiation).
//
// The context in use can be replaced while the server runs (a renewed
// certificate): each connection takes the current one when its handshake starts and
// keeps it, so replacing it drops nobody.
//
// Thread safety: every function may be called from any thread. LoadTls reads files:
// call it off the loops.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include "runtime/asio.h"

#include <memory>
#include <string>

namespace veskar::runtime {

// Makes a server context from the PEM files at cert (a chain, the server's
// certificate first) and key. Returns null with *error saying why on failure.
std::shared_ptr<asio::ssl::context> MakeTlsContext(const std::string& cert, const std::string& key,
                                                   std::string* error);

// Makes a context from cert and key and, on success, makes it the current one.
// Returns "" on success, else why it failed (the current context is kept).
std::string LoadTls(const std::string& cert, const std::string& key);

// The current context, or null before a LoadTls has succeeded.
std::shared_ptr<asio::ssl::context> CurrentTls();

}  // namespace veskar::runtime
