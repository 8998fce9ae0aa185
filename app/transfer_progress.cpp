#include <app/transfer_progress.h>

#include <algorithm>
#include <string>

#include <dialogs/new_mail_position_dialog.h>

namespace derur {

namespace {

WStr Decimal(long long n) {
  std::string digits = std::to_string(n);
  return WStr(digits.begin(), digits.end());
}

}  // namespace

WStr TransferText(const TransferProgress& p, bool withAccount) {
  WStr text;
  if (withAccount && !p.account.empty()) text = u"[" + p.account + u"] ";
  text += Decimal(p.done) + u" / " + MailCountText(p.total);
  if (p.totalBytes > 0) {
    text += u" (" + MailSizeText(p.bytes) + u" / " + MailSizeText(p.totalBytes) + u")";
  } else if (p.bytes > 0) {
    text += u" (" + MailSizeText(p.bytes) + u")";
  }
  return text;
}

int TransferPermille(const TransferProgress& p) {
  if (p.total <= 0) return 0;
  if (p.done >= p.total) return 1000;
  if (p.totalBytes > 0) {
    // Line ends and dot-stuffing make the count differ a little from the sizes.
    std::int64_t bytes = std::clamp<std::int64_t>(p.bytes, 0, p.totalBytes);
    return static_cast<int>(std::min<std::int64_t>(bytes * 1000 / p.totalBytes, 999));
  }
  return static_cast<int>(static_cast<std::int64_t>(std::max(p.done, 0)) * 1000 / p.total);
}

bool TransferGate::Pass(const TransferProgress& p) {
  const int permille = TransferPermille(p);
  const bool changed = !passed_ || p.done != last_.done || p.total != last_.total ||
                       p.totalBytes != last_.totalBytes || permille != lastPermille_ ||
                       p.bytes / kByteStep != last_.bytes / kByteStep || p.bytes < last_.bytes;
  if (!changed) return false;
  passed_ = true;
  last_ = p;
  lastPermille_ = permille;
  return true;
}

}  // namespace derur
