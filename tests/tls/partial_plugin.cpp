// A plug-in that lacks ssl_free, which the loader must refuse.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT void* ssl_init(int, int, int, int, const char*, const char*, const char*, const char*, const char*, char*) {
  return nullptr;
}
EXPORT int ssl_send(void*, const char*, int) { return -1; }
EXPORT int ssl_recv(void*, char*, int) { return -1; }
EXPORT void ssl_close(void*, int) {}
