#include "runtime/tls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <mutex>

namespace veskar::runtime {
namespace {

std::mutex& TlsMu() {
  static auto* mu = new std::mutex();
  return *mu;
}

std::shared_ptr<asio::ssl::context>& Current() {
  static auto* current = new std::shared_ptr<asio::ssl::context>();  // Guarded by TlsMu().
  return *current;
}

}  // namespace

std::shared_ptr<asio::ssl::context> MakeTlsContext(const std::string& cert, const std::string& key,
                                                   std::string* error) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX* native = ctx->native_handle();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(
      native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  boost::system::error_code ec;
  ctx->use_certificate_chain_file(cert, ec);
  if (ec) {
    *error = "certificate " + cert + ": " + ec.message();
    return nullptr;
  }
  ctx->use_private_key_file(key, asio::ssl::context::pem, ec);
  if (ec) {
    *error = "key " + key + ": " + ec.message();
    return nullptr;
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    *error = "key " + key + " does not match certificate " + cert;
    return nullptr;
  }
  return ctx;
}

std::string LoadTls(const std::string& cert, const std::string& key) {
  std::string error;
  std::shared_ptr<asio::ssl::context> ctx = MakeTlsContext(cert, key, &error);
  if (!ctx) return error;
  std::lock_guard lock(TlsMu());
  Current() = std::move(ctx);
  return "";
}

std::shared_ptr<asio::ssl::context> CurrentTls() {
  std::lock_guard lock(TlsMu());
  return Current();
}

}  // namespace veskar::runtime
