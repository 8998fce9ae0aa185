// Cuts a received byte stream into lines ended by CR LF. A lone CR or LF is
// part of the line. The unfinished tail is carried over to the next feed;
// the carry grows geometrically and the scan resumes where it stopped, so a
// long line costs linear time.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace derur {

class LineAssembler {
 public:
  // A line longer than this ends the session ("ﾒﾓﾘ確保に失敗しました").
  static constexpr std::size_t kMaxLine = std::size_t{32} << 20;

  enum class Result { Ok, Stopped, TooLong };
  // Receives a line without its CR LF; false stops delivery.
  using LineSink = std::function<bool(std::string_view line)>;

  // Delivers every line completed by bytes, in order. Stopped: the sink
  // returned false and the rest of bytes was dropped. TooLong: the unfinished
  // line passed kMaxLine and was dropped.
  Result Feed(std::string_view bytes, const LineSink& sink);

  // While a line is being delivered: bytes have arrived after it (in the same
  // feed or carried over). Outside delivery: an unfinished line is held.
  bool HasBytesAfterCurrentLine() const;
  std::size_t carried() const { return carry_.size(); }
  void Clear();

 private:
  Result Scan(std::string_view text, std::size_t from, std::size_t& consumed, const LineSink& sink);

  std::string carry_;
  std::size_t scanned_ = 0;       // bytes of carry_ known to hold no CR LF
  std::size_t afterCurrent_ = 0;  // bytes after the line being delivered
  bool delivering_ = false;
};

}  // namespace derur
