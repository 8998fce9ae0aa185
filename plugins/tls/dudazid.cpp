// The secure-transport plug-in: TLS on a socket the program has already
// connected, with OpenSSL. The program drives one connection at a time from
// one thread.
#include <net/tls_plugin_abi.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#define DERUR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Connection {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  // After a fatal error OpenSSL must not be asked to shut down.
  bool broken = false;
  // Why the connection broke (an alert of the peer, a system error).
  std::string error;
};

// Set by ssl_set_host for the next ssl_init only.
std::string pendingHost;

// Null and the rejected marker both stand for "no connection". The marker does not point at a
// Connection, so the entry points that take a handle pass it through here before they use it.
Connection* Live(void* handle) {
  if (handle == nullptr || handle == DERUR_TLS_REJECTED) return nullptr;
  return static_cast<Connection*>(handle);
}

bool Given(const char* s) { return s != nullptr && *s != '\0'; }

// The message is shown as CP932 after a Japanese heading: only printable
// ASCII goes in, and it never overflows.
void Put(char* message, const std::string& text) {
  if (message == nullptr) return;
  std::size_t n = 0;
  for (char c : text) {
    // Leaves room for the terminator: at most kTlsMessageSize - 1 characters are copied.
    if (n + 1 >= kTlsMessageSize) break;
    unsigned char u = static_cast<unsigned char>(c);
    message[n++] = (u >= 0x20 && u < 0x7F) ? c : '?';
  }
  message[n] = '\0';
}

// The reasons OpenSSL queued, or fallback when none is. A system error (a
// missing file) is the cause, and the library's own reasons after it only
// repeat it.
std::string OpenSslError(const std::string& fallback) {
  std::string text;
  // ERR_get_error hands out the oldest entry first and removes it, so the loop ends with the queue
  // empty unless a system error stops it early.
  while (unsigned long code = ERR_get_error()) {
    if (ERR_SYSTEM_ERROR(code)) {
      text = std::strerror(ERR_GET_REASON(code));
      break;
    }
    const char* reason = ERR_reason_error_string(code);
    char buf[160];
    if (reason == nullptr) {
      ERR_error_string_n(code, buf, sizeof buf);
      reason = buf;
    }
    // OpenSSL often queues the same reason at several levels; one already contained in the text is
    // not added again.
    if (text.find(reason) != std::string::npos) continue;
    if (!text.empty()) text += ", ";
    text += reason;
  }
  ERR_clear_error();
  return text.empty() ? fallback : text;
}

// OpenSSL takes the returned length as the length of the pass phrase, so no terminator is copied.
int PassPhraseCallback(char* buf, int size, int /*rwflag*/, void* userdata) {
  const std::string* pass = static_cast<const std::string*>(userdata);
  if (pass == nullptr || size <= 0) return 0;
  int n = static_cast<int>(pass->size());
  if (n > size) return 0;  // truncating would only give a wrong pass phrase
  std::memcpy(buf, pass->data(), n);
  return n;
}

// Decides how ssl_init treats the host: a literal is compared with the certificate's IP addresses,
// a name with its DNS names.
bool IsAddressLiteral(const std::string& host) {
  unsigned char addr[16];
  return inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1;
}

// Accepts a half-built connection, since both OpenSSL free functions ignore null.
void Destroy(Connection* c) {
  if (c == nullptr) return;
  SSL_free(c->ssl);
  SSL_CTX_free(c->ctx);
  delete c;
}

// The text is a finished string before Destroy runs, so callers may build it from c->ssl. The null
// result suits a plain failure; the rejection paths ignore it and return their marker instead.
void* Fail(Connection* c, char* message, const std::string& text) {
  Put(message, text);
  Destroy(c);
  ERR_clear_error();
  return nullptr;
}

// True also when neither file is given. On failure the message is filled in, but the connection is
// left for the caller to destroy.
bool LoadClientCertificate(Connection* c, const char* certFile, const char* keyFile, const char* passPhrase,
                           char* message) {
  if (!Given(certFile)) {
    if (!Given(keyFile)) return true;
    Put(message, "private key given without a client certificate");
    return false;
  }
  if (SSL_CTX_use_certificate_chain_file(c->ctx, certFile) != 1) {
    Put(message, std::string("cannot load client certificate ") + certFile + ": " + OpenSslError("unknown error"));
    return false;
  }
  // Without a key file the key is looked for in the certificate file.
  const char* keyPath = Given(keyFile) ? keyFile : certFile;
  BIO* file = BIO_new_file(keyPath, "r");
  if (file == nullptr) {
    Put(message, std::string("cannot open private key ") + keyPath + ": " + OpenSslError("unknown error"));
    return false;
  }
  std::string pass = passPhrase != nullptr ? passPhrase : "";
  // The callback is passed even for an empty pass phrase; without callback and userdata OpenSSL
  // would ask on the terminal.
  EVP_PKEY* key = PEM_read_bio_PrivateKey(file, nullptr, PassPhraseCallback, &pass);
  // The copy is wiped as soon as the key has been read, whether or not that worked.
  OPENSSL_cleanse(pass.data(), pass.size());
  BIO_free(file);
  if (key == nullptr) {
    Put(message, std::string("cannot load private key ") + keyPath + " (wrong pass phrase?): " +
                     OpenSslError("unknown error"));
    return false;
  }
  int used = SSL_CTX_use_PrivateKey(c->ctx, key);
  // The context holds its own reference to the key, so ours is given back at once.
  EVP_PKEY_free(key);
  if (used != 1 || SSL_CTX_check_private_key(c->ctx) != 1) {
    Put(message, "private key does not match the client certificate");
    ERR_clear_error();
    return false;
  }
  return true;
}

// Must run before the error queue is cleared, because SSL_get_error and ERR_peek_error both look
// at it. savedErrno is the value right after SSL_connect, before other calls could change it.
std::string HandshakeError(SSL* ssl, int rc, int savedErrno) {
  int err = SSL_get_error(ssl, rc);
  if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    if (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK) return "handshake timed out";
    if (savedErrno == 0) return "connection closed during handshake";
    return std::string("handshake failed: ") + std::strerror(savedErrno);
  }
  // A want still pending here means that ConnectWithin stopped waiting before the handshake was
  // done.
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) return "handshake timed out";
  return OpenSslError("handshake failed");
}

// A read or write failed for good: keeps the reason. A refused client
// certificate arrives so, as an alert after the handshake (TLS 1.3).
void Broke(Connection* c, int err, int savedErrno) {
  c->broken = true;
  if (err == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) {
    c->error = savedErrno != 0 ? std::strerror(savedErrno) : "";
  } else {
    c->error = OpenSslError("");
  }
  ERR_clear_error();
}

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The caller's SO_RCVTIMEO bounds the whole handshake, not each read: a
// peer that drips one byte at a time must not keep it going.
int ConnectWithin(SSL* ssl, int socket, int& savedErrno) {
  timeval bound{};
  socklen_t length = sizeof bound;
  // In milliseconds: a timeout of 30 s and 500000 us gives 30500. It stays 0 when the socket has
  // no receive timeout; the socket then keeps its mode and SSL_connect is called just once.
  std::int64_t budget = 0;
  if (getsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &bound, &length) == 0)
    budget = static_cast<std::int64_t>(bound.tv_sec) * 1000 + bound.tv_usec / 1000;
  int flags = fcntl(socket, F_GETFL, 0);
  bool switched = budget > 0 && flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
  std::int64_t deadline = NowMs() + budget;
  int rc;
  for (;;) {
    // SSL_connect need not set errno, so an older value must not pass for the cause of this
    // failure.
    errno = 0;
    rc = SSL_connect(ssl);
    savedErrno = errno;
    if (rc == 1 || !switched) break;
    int err = SSL_get_error(ssl, rc);
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) break;
    std::int64_t left = deadline - NowMs();
    if (left <= 0) break;
    pollfd p{socket, static_cast<short>(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    // The cap keeps the wait within an int. When a capped wait ends early, the loop tries again
    // and works out the time left anew.
    int n = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
    if (n < 0 && errno != EINTR) break;
  }
  // Later sends and receives find the socket in the mode the caller chose.
  if (switched) fcntl(socket, F_SETFL, flags);
  return rc;
}

}  // namespace

DERUR_EXPORT void ssl_set_host(const char* host) { pendingHost = host != nullptr ? host : ""; }

DERUR_EXPORT void* ssl_init(int socket, int type, int verify, int depth, const char* caFile, const char* caPath,
                            const char* certFile, const char* keyFile, const char* passPhrase, char* message) {
  std::string host;
  // The swap empties pendingHost before any check below can return, so even a refused call uses
  // the name up and the next connection cannot inherit it.
  host.swap(pendingHost);
  if (message != nullptr) message[0] = '\0';
  ERR_clear_error();

  if (type == 2 || type == 3) {
    Put(message, "SSL 3.0 and SSL 2.0 are not supported: choose automatic or TLS");
    return nullptr;
  }
  if (type != 0 && type != 1) {
    char text[64];
    std::snprintf(text, sizeof text, "unknown secure connection type %d", type);
    Put(message, text);
    return nullptr;
  }
  if (socket < 0) {
    Put(message, "no socket");
    return nullptr;
  }

  Connection* c = new Connection;
  c->ctx = SSL_CTX_new(TLS_client_method());
  if (c->ctx == nullptr) return Fail(c, message, OpenSslError("cannot create the TLS context"));
  SSL_CTX_set_min_proto_version(c->ctx, TLS1_2_VERSION);
  // A peer that drops the connection without close_notify is a close to the
  // line protocols on top, which end with their own QUIT.
  // No renegotiation: a write never has to wait for the peer's data.
  SSL_CTX_set_options(c->ctx, SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_NO_RENEGOTIATION);
  // A send may take just part of the data, and a retry after "would block" may pass the same bytes
  // from another address.
  SSL_CTX_set_mode(c->ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);

  if (verify) {
    SSL_CTX_set_verify(c->ctx, SSL_VERIFY_PEER, nullptr);
    // A given file or folder takes the place of the system's certificates; it is not added to
    // them.
    if (Given(caFile) || Given(caPath)) {
      const char* file = Given(caFile) ? caFile : nullptr;
      const char* path = Given(caPath) ? caPath : nullptr;
      if (SSL_CTX_load_verify_locations(c->ctx, file, path) != 1)
        return Fail(c, message,
                    std::string("cannot load CA certificates from ") + (file ? file : path) + ": " +
                        OpenSslError("unknown error"));
    } else if (SSL_CTX_set_default_verify_paths(c->ctx) != 1) {
      return Fail(c, message, "cannot load the system CA certificates: " + OpenSslError("unknown error"));
    }
    // A negative depth keeps OpenSSL's default limit.
    if (depth >= 0) SSL_CTX_set_verify_depth(c->ctx, depth);
  } else {
    SSL_CTX_set_verify(c->ctx, SSL_VERIFY_NONE, nullptr);
  }

  if (!LoadClientCertificate(c, certFile, keyFile, passPhrase, message)) {
    Destroy(c);
    ERR_clear_error();
    return nullptr;
  }

  c->ssl = SSL_new(c->ctx);
  if (c->ssl == nullptr || SSL_set_fd(c->ssl, socket) != 1)
    return Fail(c, message, OpenSslError("cannot create the TLS connection"));

  // The server name extension carries DNS names, so an address literal is not sent in it.
  bool literal = !host.empty() && IsAddressLiteral(host);
  if (!host.empty() && !literal && SSL_set_tlsext_host_name(c->ssl, host.c_str()) != 1)
    return Fail(c, message, OpenSslError("invalid server name"));
  // The name check needs ssl_set_host before this call; with an empty host the certificate chain
  // alone is checked.
  if (verify && !host.empty()) {
    bool ok = literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(c->ssl), host.c_str()) == 1
                      : SSL_set1_host(c->ssl, host.c_str()) == 1;
    if (!ok) return Fail(c, message, "invalid server name for verification: " + host);
    // "f*.example.com" no longer matches foo.example.com, while "*.example.com" still does. The
    // flag must be set before the handshake, which does the matching.
    SSL_set_hostflags(c->ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  }

  int savedErrno = 0;
  int rc = ConnectWithin(c->ssl, socket, savedErrno);
  // Looked at before rc: a refused certificate also makes SSL_connect fail, and testing rc first
  // would report a plain handshake error instead of DERUR_TLS_REJECTED.
  long result = SSL_get_verify_result(c->ssl);
  if (verify && result != X509_V_OK) {
    std::string text = X509_verify_cert_error_string(result);
    if (result == X509_V_ERR_HOSTNAME_MISMATCH || result == X509_V_ERR_IP_ADDRESS_MISMATCH)
      text += " (expected " + host + ")";
    Fail(c, message, text);
    return DERUR_TLS_REJECTED;
  }
  if (rc != 1) return Fail(c, message, HandshakeError(c->ssl, rc, savedErrno));
  // The verify result stays X509_V_OK when no certificate came at all, so that case needs its own
  // test.
  if (verify && SSL_get0_peer_certificate(c->ssl) == nullptr) {
    Fail(c, message, "the server sent no certificate");
    return DERUR_TLS_REJECTED;
  }

  Put(message, verify ? "ok" : "not verified");
  return c;
}

DERUR_EXPORT int ssl_send(void* handle, const char* data, int count) {
  Connection* c = Live(handle);
  if (c == nullptr || count < 0 || (data == nullptr && count > 0)) return -1;
  if (count == 0) return 0;
  ERR_clear_error();
  errno = 0;
  int n = SSL_write(c->ssl, data, count);
  if (n > 0) return n;
  int savedErrno = errno;
  int err = SSL_get_error(c->ssl, n);
  if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
    ERR_clear_error();
    return kTlsWouldBlock;
  }
  Broke(c, err, savedErrno);
  return -1;
}

DERUR_EXPORT int ssl_recv(void* handle, char* buffer, int size) {
  Connection* c = Live(handle);
  if (c == nullptr || buffer == nullptr || size <= 0) return -1;
  ERR_clear_error();
  errno = 0;
  int n = SSL_read(c->ssl, buffer, size);
  if (n > 0) return n;
  int savedErrno = errno;
  int err = SSL_get_error(c->ssl, n);
  switch (err) {
    case SSL_ERROR_ZERO_RETURN:
      ERR_clear_error();
      return 0;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      ERR_clear_error();
      return kTlsWouldBlock;
    default:
      Broke(c, err, savedErrno);
      return -1;
  }
}

DERUR_EXPORT int ssl_error(void* handle, char* message) {
  if (message != nullptr) message[0] = '\0';
  Connection* c = Live(handle);
  if (c == nullptr) return 0;
  Put(message, c->error);
  return static_cast<int>(std::min<std::size_t>(c->error.size(), kTlsMessageSize - 1));
}

// Counts bytes already decrypted and held by OpenSSL. Polling the socket does not show them, so a
// reader should ask here before it waits.
DERUR_EXPORT int ssl_pending(void* handle) {
  Connection* c = Live(handle);
  if (c == nullptr) return -1;
  return SSL_pending(c->ssl);
}

// Does not free the handle; ssl_free has to follow, and the handle is dead after that.
DERUR_EXPORT void ssl_close(void* handle, int /*socket*/) {
  Connection* c = Live(handle);
  if (c == nullptr || c->broken) return;
  // One close_notify; the socket is closed next, so the peer's is not awaited.
  SSL_shutdown(c->ssl);
  ERR_clear_error();
}

DERUR_EXPORT void ssl_free(void* handle) { Destroy(Live(handle)); }
