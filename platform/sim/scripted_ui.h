// Scripted doubles of the questions the core asks the user: each answer
// comes from a queue the test fills, and every request is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <platform/event_loop.h>
#include <platform/ui_services.h>

namespace derur {

// The queue of replies behind each double. A reply is a function, so a test
// can look at the request, change state, or run the loop while "open".
template <class Request, class Answer>
class ReplyScript {
 public:
  using Reply = std::function<Answer(const Request&)>;

  void push(Reply reply) { replies_.push_back(std::move(reply)); }
  // Records the request and takes the next reply; with none left, fallback.
  Answer next(const Request& request, const Answer& fallback) {
    requests_.push_back(request);
    ++open_;
    struct Close {
      int& n;
      ~Close() { --n; }
    } close{open_};
    if (replies_.empty()) {
      ++unscripted_;
      return fallback;
    }
    Reply reply = std::move(replies_.front());
    replies_.pop_front();
    return reply(request);
  }

  const std::vector<Request>& requests() const { return requests_; }
  // Requests that found the script empty.
  int unscripted() const { return unscripted_; }
  // Replies not used yet.
  std::size_t pending() const { return replies_.size(); }
  // Requests being answered right now (more than one when nested).
  int open() const { return open_; }
  void clear() {
    replies_.clear();
    requests_.clear();
    unscripted_ = 0;
  }

 private:
  std::deque<Reply> replies_;
  std::vector<Request> requests_;
  int unscripted_ = 0;
  int open_ = 0;
};

// Runs a nested loop for ms of loop time, the way a box stays open while
// the user thinks. Other timers and posted work go on meanwhile.
LoopResult StayOpen(EventLoop& loop, std::int64_t ms);

// With an empty script a box returns its default answer.
class ScriptedMessageBox : public MessageBoxService {
 public:
  MessageAnswer show(const MessageRequest& request) override {
    return script_.next(request, request.defaultAnswer);
  }

  void answer(MessageAnswer a) {
    script_.push([a](const MessageRequest&) { return a; });
  }
  // The box stays open for ms of loop time, then answers a.
  void answerAfter(EventLoop& loop, std::int64_t ms, MessageAnswer a) {
    script_.push([&loop, ms, a](const MessageRequest&) {
      StayOpen(loop, ms);
      return a;
    });
  }
  void answerWith(ReplyScript<MessageRequest, MessageAnswer>::Reply reply) { script_.push(std::move(reply)); }

  const std::vector<MessageRequest>& requests() const { return script_.requests(); }
  int unscripted() const { return script_.unscripted(); }
  std::size_t pending() const { return script_.pending(); }
  int open() const { return script_.open(); }
  void clear() { script_.clear(); }

 private:
  ReplyScript<MessageRequest, MessageAnswer> script_;
};

// With an empty script the prompt is cancelled.
class ScriptedPasswordPrompt : public PasswordPrompt {
 public:
  std::optional<PasswordAnswer> ask(const PasswordRequest& request) override {
    return script_.next(request, std::nullopt);
  }

  void answer(const WStr& password, bool remember = false) {
    PasswordAnswer a{password, remember};
    script_.push([a](const PasswordRequest&) { return std::optional<PasswordAnswer>(a); });
  }
  void cancel() {
    script_.push([](const PasswordRequest&) { return std::optional<PasswordAnswer>(); });
  }
  void answerWith(ReplyScript<PasswordRequest, std::optional<PasswordAnswer>>::Reply reply) {
    script_.push(std::move(reply));
  }

  const std::vector<PasswordRequest>& requests() const { return script_.requests(); }
  int unscripted() const { return script_.unscripted(); }
  std::size_t pending() const { return script_.pending(); }
  void clear() { script_.clear(); }

 private:
  ReplyScript<PasswordRequest, std::optional<PasswordAnswer>> script_;
};

// With an empty script the chooser is cancelled.
class ScriptedFileChooser : public FileChooser {
 public:
  std::optional<WStr> choose(const FileChoice& choice) override { return script_.next(choice, std::nullopt); }

  void choosePath(const WStr& path) {
    script_.push([path](const FileChoice&) { return std::optional<WStr>(path); });
  }
  void cancel() {
    script_.push([](const FileChoice&) { return std::optional<WStr>(); });
  }
  void answerWith(ReplyScript<FileChoice, std::optional<WStr>>::Reply reply) { script_.push(std::move(reply)); }

  const std::vector<FileChoice>& requests() const { return script_.requests(); }
  int unscripted() const { return script_.unscripted(); }
  std::size_t pending() const { return script_.pending(); }
  void clear() { script_.clear(); }

 private:
  ReplyScript<FileChoice, std::optional<WStr>> script_;
};

}  // namespace derur
