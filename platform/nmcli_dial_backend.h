// Dial-up through NetworkManager's command-line client: the entries are the
// connection profiles, dialling brings one up, hanging up takes it down.
// nmcli runs without a shell, its input on /dev/null, and a password reaches
// it only through a pipe it reads as its passwd-file. Every call that waits
// for nmcli is bounded in time and its child is always reaped; bringing a
// profile up runs alongside the event loop.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <platform/dial_backend.h>
#include <platform/event_loop.h>

namespace derur {

struct NmcliOptions {
  // What nmcli itself waits for a profile to come up (its --wait); the
  // program gives up on it a little later.
  int dialWaitSeconds = 90;
  // Bound of every call the program waits for, and of reaping a child.
  int callTimeoutMs = 5000;
};

class NmcliDialBackend : public DialBackend {
 public:
  // Null when program (a path, or a name looked up on PATH) is not an
  // executable file: the dial-up functions then count as missing.
  static std::unique_ptr<NmcliDialBackend> Find(EventLoop& loop, const std::string& program = "nmcli",
                                                NmcliOptions options = {});

  // program is run as it is (a name is looked up on PATH at each call).
  NmcliDialBackend(EventLoop& loop, std::string program, NmcliOptions options = {});
  ~NmcliDialBackend() override;
  NmcliDialBackend(const NmcliDialBackend&) = delete;
  NmcliDialBackend& operator=(const NmcliDialBackend&) = delete;

  std::vector<WStr> entries(std::size_t max) override;
  std::optional<std::vector<DialConnection>> connections() override;
  DialHandle dial(const WStr& entry, const WStr& user, const WStr& password, int& error) override;
  void hangUp(DialHandle handle) override;
  std::optional<WStr> errorText(int code) override;
  void setEventHandler(std::function<void(int state, int error)> handler) override { handler_ = std::move(handler); }

  const std::string& program() const { return program_; }

 // The profile types that stand for a dial-up entry (PPPoE, mobile, VPN,
  // ...); other profiles are neither offered nor counted as dial-up.
  static bool DialLikeType(const std::string& type);

 private:
  struct Dial;

  // The stable handle of a profile name.
  DialHandle HandleOf(const WStr& name);
  const WStr* NameOf(DialHandle handle) const;
  int KeepError(WStr text);
  void OnDialOutput(DialHandle handle);
  // The dial child is over (finished, or given up on): its events go out.
  void EndDial(DialHandle handle, bool timedOut);
  // Ends a running dial of that handle without an event.
  void StopDial(DialHandle handle);
  // The dial of the handle, out of the table with its timer and watches.
  std::unique_ptr<Dial> TakeDial(DialHandle handle);
  void Deliver(int state, int error);

  EventLoop& loop_;
  std::string program_;
  NmcliOptions options_;
  std::function<void(int, int)> handler_;
  std::map<WStr, DialHandle> handles_;
  DialHandle nextHandle_ = 1;
  std::map<DialHandle, std::unique_ptr<Dial>> dials_;
  // Profiles the program brought up (or began to): the only ones it takes down.
  std::set<DialHandle> dialled_;
  std::map<int, WStr> errors_;
  int nextError_ = 1;
  // Lets posted work see that the backend is gone.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace derur
