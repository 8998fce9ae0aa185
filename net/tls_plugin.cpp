#include <net/tls_plugin.h>

#include <dlfcn.h>
#include <unistd.h>

namespace derur {

TlsPlugin::~TlsPlugin() { Unload(); }

std::vector<std::string> TlsPlugin::DefaultCandidates(const std::string& executableDir) {
  std::string dir = executableDir;
  // A lone "/" is kept, since removing it would turn the root into the current folder.
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) dir = ".";
  return {dir + "/" DERUR_TLS_PLUGIN_FILE, dir + "/../lib/derur/" DERUR_TLS_PLUGIN_FILE};
}

bool TlsPlugin::Load(const std::vector<std::string>& candidates) {
  if (handle_ != nullptr) return true;
  lastError_.clear();
  for (const std::string& path : candidates) {
    if (access(path.c_str(), F_OK) != 0) continue;
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      lastError_ = why != nullptr ? why : path + ": cannot be loaded";
      continue;
    }
    auto* i = reinterpret_cast<TlsInitFn>(dlsym(lib, "ssl_init"));
    auto* s = reinterpret_cast<TlsSendFn>(dlsym(lib, "ssl_send"));
    auto* r = reinterpret_cast<TlsRecvFn>(dlsym(lib, "ssl_recv"));
    auto* c = reinterpret_cast<TlsCloseFn>(dlsym(lib, "ssl_close"));
    auto* f = reinterpret_cast<TlsFreeFn>(dlsym(lib, "ssl_free"));
    if (i == nullptr || s == nullptr || r == nullptr || c == nullptr || f == nullptr) {
      lastError_ = path + ": a required function is missing";
      dlclose(lib);
      continue;
    }
    handle_ = lib;
    lastError_.clear();
    fileName_ = path;
    init = i;
    send = s;
    recv = r;
    close = c;
    free = f;
    setHost = reinterpret_cast<TlsSetHostFn>(dlsym(lib, "ssl_set_host"));
    pending = reinterpret_cast<TlsPendingFn>(dlsym(lib, "ssl_pending"));
    error = reinterpret_cast<TlsErrorFn>(dlsym(lib, "ssl_error"));
    return true;
  }
  if (lastError_.empty()) lastError_ = DERUR_TLS_PLUGIN_FILE ": not found";
  return false;
}

void TlsPlugin::Unload() {
  if (handle_ != nullptr) dlclose(handle_);
  handle_ = nullptr;
  fileName_ = DERUR_TLS_PLUGIN_FILE;
  init = nullptr;
  send = nullptr;
  recv = nullptr;
  close = nullptr;
  free = nullptr;
  setHost = nullptr;
  pending = nullptr;
  error = nullptr;
}

}  // namespace derur
