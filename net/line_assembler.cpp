/*
 * Turns chunks of received bytes into whole lines and passes them to a sink. Feed scans a new
 * chunk in place when no tail is held, and otherwise appends it to the carry and scans there. The
 * sink's view points into that buffer, so it is good only during the call.
 */
#include <net/line_assembler.h>

#include <cstring>

namespace derur {

// The last byte is left unsearched, as a CR there cannot be judged yet. For "a\rb\r\n" the CR at 1
// is skipped, the one at 3 ends the line "a\rb", and consumed becomes 5.
LineAssembler::Result LineAssembler::Scan(std::string_view text, std::size_t from, std::size_t& consumed,
                                          const LineSink& sink) {
  consumed = 0;
  std::size_t pos = from;
  while (pos + 1 < text.size()) {
    const void* hit = std::memchr(text.data() + pos, '\r', text.size() - pos - 1);
    if (hit == nullptr) break;
    std::size_t cr = static_cast<const char*>(hit) - text.data();
    if (text[cr + 1] != '\n') {
      pos = cr + 1;
      continue;
    }
    std::string_view line = text.substr(consumed, cr - consumed);
    consumed = cr + 2;
    pos = consumed;
    afterCurrent_ = text.size() - consumed;
    delivering_ = true;
    bool go = sink(line);
    delivering_ = false;
    if (!go) return Result::Stopped;
  }
  return Result::Ok;
}

LineAssembler::Result LineAssembler::Feed(std::string_view bytes, const LineSink& sink) {
  std::size_t consumed = 0;
  Result result;
  if (carry_.empty()) {
    result = Scan(bytes, 0, consumed, sink);
    if (result == Result::Stopped) {
      Clear();
      return result;
    }
    carry_.assign(bytes.substr(consumed));
  } else {
    carry_.append(bytes);
    // A CR at the end of the last feed may pair with an LF at the start of this one.
    std::size_t from = scanned_ > 0 ? scanned_ - 1 : 0;
    result = Scan(carry_, from, consumed, sink);
    if (result == Result::Stopped) {
      Clear();
      return result;
    }
    carry_.erase(0, consumed);
  }
  scanned_ = carry_.size();
  // Checked after delivery, so the lines completed by this feed have already reached the sink.
  if (carry_.size() > kMaxLine) {
    Clear();
    return Result::TooLong;
  }
  return Result::Ok;
}

bool LineAssembler::HasBytesAfterCurrentLine() const {
  return delivering_ ? afterCurrent_ > 0 : !carry_.empty();
}

void LineAssembler::Clear() {
  carry_.clear();
  carry_.shrink_to_fit();
  scanned_ = 0;
  afterCurrent_ = 0;
}

}  // namespace derur
