/*
 * Puts a session's progress and message boxes on stderr. Progress gathers in pending_ until size,
 * time or a Flush sends it out, and a box flushes first to keep the order.
 */
#include <tools/tool_services.h>

#include <cstdio>
#include <string>

#include <text/utf8.h>

namespace derur {

namespace {

void PrintLine(const std::string& text) {
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace

MessageAnswer StderrMessages::show(const MessageRequest& request) {
  status_.Flush();  // what led up to the box comes before it
  PrintLine(WideToUtf8(request.caption) + ": " + WideToUtf8(request.text));
  return request.defaultAnswer;
}

void StderrStatus::setStatus(int part, const WStr& text) {
  if (part != 1 || text.empty()) return;
  pending_ += WideToUtf8(text);
  if (pending_.back() != '\n') pending_ += '\n';
  auto now = std::chrono::steady_clock::now();
  if (pending_.size() >= 65536 || now - lastFlush_ >= std::chrono::milliseconds(50)) Flush();
}

void StderrStatus::Flush() {
  lastFlush_ = std::chrono::steady_clock::now();
  if (pending_.empty()) return;
  std::fwrite(pending_.data(), 1, pending_.size(), stderr);
  pending_.clear();
}

}  // namespace derur
