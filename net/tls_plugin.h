// Loads the secure-transport plug-in with dlopen on first need and keeps it
// until Unload (the program's teardown).
#pragma once

#include <string>
#include <vector>

#include <net/tls_plugin_abi.h>

namespace derur {

class TlsPlugin {
 public:
  TlsPlugin() = default;
  ~TlsPlugin();
  TlsPlugin(const TlsPlugin&) = delete;
  TlsPlugin& operator=(const TlsPlugin&) = delete;

  // The places the program looks: beside the executable, then lib/derur/
  // beside the executable's folder. The folder may end in "/"; empty means
  // the current one.
  static std::vector<std::string> DefaultCandidates(const std::string& executableDir);

  // Tries the candidates in order (a missing file is skipped); true when a
  // library with all five required functions is loaded. Loading again after
  // success does nothing and returns true.
  bool Load(const std::vector<std::string>& candidates);
  bool loaded() const { return handle_ != nullptr; }
  // The file that was loaded, or the file name when none was.
  const std::string& fileName() const { return fileName_; }
  // Why the last Load failed (for the log), empty after a success.
  const std::string& lastError() const { return lastError_; }
  void Unload();

  // The plug-in's functions; call only when loaded(). The optional ones are
  // null when the library lacks them.
  TlsInitFn init = nullptr;
  TlsSendFn send = nullptr;
  TlsRecvFn recv = nullptr;
  TlsCloseFn close = nullptr;
  TlsFreeFn free = nullptr;
  TlsSetHostFn setHost = nullptr;
  TlsPendingFn pending = nullptr;
  TlsErrorFn error = nullptr;

 private:
  void* handle_ = nullptr;
  std::string fileName_ = DERUR_TLS_PLUGIN_FILE;
  std::string lastError_;
};

}  // namespace derur
