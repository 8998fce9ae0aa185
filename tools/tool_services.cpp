#include <tools/tool_services.h>

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <app/transfer_progress.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {

namespace {

// Erases the line the cursor is on and goes to its start.
constexpr const char* kWipeLine = "\r\033[K";

// A byte-only change of the progress line is drawn at most this often; a
// message done is drawn at once.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

void PrintLine(const std::string& text) {
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::fputs(line.c_str(), stderr);
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Columns a UTF-16 unit takes on a terminal: East Asian wide and
// full-width forms two, half-width katakana and the rest one.
int Columns(char32_t c) {
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
      (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x10000)
    return 2;
  return 1;
}

}  // namespace

std::string FitToColumns(const WStr& text, int columns) {
  // The last column stays free: a line that fills it wraps on some terminals.
  int room = columns - 1;
  std::size_t end = 0;
  while (end < text.size()) {
    char32_t c = text[end];
    std::size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && end + 1 < text.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[end + 1] - 0xDC00);
      units = 2;
    }
    room -= Columns(c);
    if (room < 0) break;
    end += units;
  }
  return WideToUtf8(text.substr(0, end));
}

bool StderrStatus::StderrIsTerminal() {
  // A dumb terminal (an editor's shell buffer) cannot wipe a line.
  const char* term = std::getenv("TERM");
  return isatty(STDERR_FILENO) == 1 && !(term != nullptr && std::string_view(term) == "dumb");
}

StderrStatus::StderrStatus(bool terminal) : terminal_(terminal) {}

StderrStatus::~StderrStatus() { Pause(); }

void StderrStatus::Write(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

MessageAnswer StderrMessages::show(const MessageRequest& request) {
  status_.Pause();  // what led up to the box comes before it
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

void StderrStatus::showProgress(const TransferProgress& progress) {
  if (!terminal_) return;
  // Names come from the settings; no control character reaches the terminal.
  std::string text = FitToColumns(MaskControls(TransferText(progress, true), false), TerminalColumns());
  if (text == progress_ && progressDrawn_) return;
  progress_ = std::move(text);
  progressChanged_ = true;
  const bool counted = progress.done != drawnDone_ || progress.total != drawnTotal_;
  if (counted || std::chrono::steady_clock::now() - lastDraw_ >= kRedrawInterval) {
    drawnDone_ = progress.done;
    drawnTotal_ = progress.total;
    Flush();
  }
}

void StderrStatus::endProgress() {
  Pause();
  progress_.clear();
  progressChanged_ = false;
  drawnDone_ = drawnTotal_ = -1;
}

void StderrStatus::FlushLines() {
  lastFlush_ = std::chrono::steady_clock::now();
  if (pending_.empty()) return;
  // The lines go where the progress line was; it is drawn again below them.
  std::string out = progressDrawn_ ? kWipeLine : "";
  progressDrawn_ = false;
  out += pending_;
  pending_.clear();
  Write(out);
}

void StderrStatus::Flush() {
  FlushLines();
  if (terminal_ && !progress_.empty() && (!progressDrawn_ || progressChanged_)) DrawProgress();
}

void StderrStatus::Pause() {
  FlushLines();
  WipeProgress();
}

void StderrStatus::DrawProgress() {
  Write(kWipeLine + progress_);
  progressDrawn_ = true;
  progressChanged_ = false;
  lastDraw_ = std::chrono::steady_clock::now();
}

void StderrStatus::WipeProgress() {
  if (!progressDrawn_) return;
  Write(kWipeLine);
  progressDrawn_ = false;
}

}  // namespace derur
