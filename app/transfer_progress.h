// What the progress bar of a session shows, and when a report is worth
// drawing: the window and the tool's terminal line read the same.
#pragma once

#include <cstdint>

#include <platform/ui_services.h>
#include <text/strings.h>

namespace derur {

// "12 / 2000 通 (345 KB)", or with the server's sizes known
// "12 / 2000 通 (345 KB / 12,345 KB)"; "[Name] " before it when asked.
WStr TransferText(const TransferProgress& p, bool withAccount);

// How full the bar is, 0 to 1000: by bytes when their total is known,
// else by messages; full once every message is done.
int TransferPermille(const TransferProgress& p);

// Lets through the reports that change what is seen: the messages, a
// thousandth of the bar, or another step of bytes (which moves nothing
// else when their total is not known). A session reports every line; this
// keeps the drawing bounded.
class TransferGate {
 public:
  static constexpr std::int64_t kByteStep = 256 * 1024;
  bool Pass(const TransferProgress& p);
  void Reset() { passed_ = false; }

 private:
  bool passed_ = false;
  TransferProgress last_;
  int lastPermille_ = 0;
};

}  // namespace derur
