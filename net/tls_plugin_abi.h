// The calls between the program and the secure-transport plug-in
// ("dudazid.so"). File names and the pass phrase are NUL-terminated UTF-8,
// like every path of the program. The message buffer holds kTlsMessageSize
// bytes, starts empty and gets ASCII text.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Connection handle, null on failure, kTlsRejected when the server's
// certificate failed verification. The caller sets SO_RCVTIMEO and
// SO_SNDTIMEO on the socket; the plug-in bounds the whole handshake by
// SO_RCVTIMEO, not each read. type: 0 automatic, 1 TLS (both TLS 1.2 or newer); 2 and 3 (the
// old SSL versions) are refused. depth -1 = not set.
typedef void* (*TlsInitFn)(int socket, int type, int verify, int depth, const char* caFile, const char* caPath,
                           const char* certFile, const char* keyFile, const char* passPhrase, char* message);
// Bytes sent; kTlsWouldBlock when nothing could be sent yet; -1 on error.
// After kTlsWouldBlock the caller repeats the call with the same bytes.
typedef int (*TlsSendFn)(void* handle, const char* data, int count);
// Bytes received; 0 when the peer closed; -1 on error; kTlsWouldBlock when
// no application data is there yet (a partial record, a session ticket).
typedef int (*TlsRecvFn)(void* handle, char* buffer, int size);
typedef void (*TlsCloseFn)(void* handle, int socket);
typedef void (*TlsFreeFn)(void* handle);

// Optional. The server name for SNI and host-name verification of the next
// ssl_init (a dotted IPv4 or IPv6 literal is checked as an address).
typedef void (*TlsSetHostFn)(const char* host);
// Optional. Decrypted bytes waiting inside the plug-in.
typedef int (*TlsPendingFn)(void* handle);
// Optional. After ssl_send or ssl_recv gave -1: why, as the peer's alert or
// the system error, in message; its length, 0 when no reason is known.
typedef int (*TlsErrorFn)(void* handle, char* message);

#ifdef __cplusplus
}
#endif

#define DERUR_TLS_PLUGIN_FILE "dudazid.so"
enum { kTlsMessageSize = 256, kTlsWouldBlock = -2 };
#define DERUR_TLS_REJECTED ((void*)-1)
