#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <platform/sim/sim_event_loop.h>
#include <platform/single_instance.h>
#include <text/utf8.h>

#include "temp_folder.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the helper
// sees the XDG_RUNTIME_DIR set in SetUp.
extern char** environ;

namespace derur {
namespace {

using Status = HandOverFrame::Status;

// Takes ints because values such as 0xFE do not fit a signed char and would be rejected as
// narrowing in a braced list of char.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST(HandOverFrameTest, EncodesLengthThenUtf16LeWithTerminator) {
  // The length counts the text and its terminator but not the four header bytes: two units and a
  // zero unit make 6. U+3042 goes out low byte first, as 42 30.
  EXPECT_EQ(EncodeHandOverFrame(u"あa"), Bytes({6, 0, 0, 0, 0x42, 0x30, 'a', 0, 0, 0}));
  EXPECT_EQ(EncodeHandOverFrame(u""), Bytes({2, 0, 0, 0, 0, 0}));
  // Outside the basic plane a character takes two units: U+1F363 becomes D83C DF63, so the length
  // is again 6.
  EXPECT_EQ(EncodeHandOverFrame(u"\U0001F363"), Bytes({6, 0, 0, 0, 0x3C, 0xD8, 0x63, 0xDF, 0, 0}));
  // With the terminator this text is two bytes over the bound, and one character less just fits.
  // An empty result can only mean refusal, since even empty text encodes to six bytes.
  EXPECT_TRUE(EncodeHandOverFrame(WStr(kMaxHandOverBytes / 2, u'x')).empty());
  EXPECT_FALSE(EncodeHandOverFrame(WStr(kMaxHandOverBytes / 2 - 1, u'x')).empty());
}

TEST(HandOverFrameTest, DecodeTable) {
  struct Case {
    const char* name;
    std::string bytes;
    Status status;
    WStr text;
  };
  const std::string big = EncodeHandOverFrame(WStr(kMaxHandOverBytes / 2 - 1, u'x'));
  // NeedMore means that more bytes could still complete the frame; Invalid means that none could.
  // A bad length is therefore settled by the header alone: 02 00 10 00 is 1048578, over the bound,
  // and FE FF FF FF is 4294967294, or -2 if read as signed.
  const std::vector<Case> cases = {
      {"nothing yet", "", Status::NeedMore, u""},
      {"half a header", Bytes({4, 0}), Status::NeedMore, u""},
      {"header only", Bytes({4, 0, 0, 0}), Status::NeedMore, u""},
      {"part of the text", Bytes({4, 0, 0, 0, 'a', 0}), Status::NeedMore, u""},
      {"show request", Bytes({2, 0, 0, 0, 0, 0}), Status::Complete, u""},
      {"text", Bytes({6, 0, 0, 0, 0x42, 0x30, 'a', 0, 0, 0}), Status::Complete, u"あa"},
      {"bytes after the frame", Bytes({4, 0, 0, 0, 'a', 0, 0, 0, 'z'}), Status::Complete, u"a"},
      {"the largest frame", big, Status::Complete, WStr(kMaxHandOverBytes / 2 - 1, u'x')},
      {"zero length", Bytes({0, 0, 0, 0}), Status::Invalid, u""},
      {"odd length", Bytes({3, 0, 0, 0}), Status::Invalid, u""},
      {"over the bound, seen from the header", Bytes({2, 0, 0x10, 0}), Status::Invalid, u""},
      {"negative as signed", Bytes({0xFE, 0xFF, 0xFF, 0xFF}), Status::Invalid, u""},
      {"no terminator", Bytes({4, 0, 0, 0, 'a', 0, 'b', 0}), Status::Invalid, u""},
      {"zero inside", Bytes({6, 0, 0, 0, 'a', 0, 0, 0, 0, 0}), Status::Invalid, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandOverFrame f = DecodeHandOverFrame(c.bytes);
    EXPECT_EQ(f.status, c.status);
    // Checked for each row, so an unfinished or invalid frame must not give out partial text.
    EXPECT_EQ(f.text, c.text);
    if (c.status == Status::Complete) {
      // The size covers the frame alone: with the stray 'z' there are 9 bytes, but the frame is 4
      // + 4 = 8.
      EXPECT_EQ(f.size, EncodeHandOverFrame(c.text).size());
    }
  }
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(runtime_.path().empty());
    // An optional keeps "not set" apart from "set to nothing", so TearDown can restore either
    // state.
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) savedXdg_ = old;
    ::setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
  }
  void TearDown() override {
    // Ends helpers that a test left running, such as one in "hold" or one whose test stopped at an
    // assertion. The wait after the kill keeps them from staying behind as zombies.
    for (int pid : children_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (savedXdg_)
      ::setenv("XDG_RUNTIME_DIR", savedXdg_->c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
  }

  // Starts the helper; with out, its stdout comes through a pipe.
  int spawnHelper(const std::vector<std::string>& args, int* out = nullptr) {
    std::vector<std::string> all = {DERUR_SINGLE_INSTANCE_HELPER};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of "all", which must not change until posix_spawn has
    // returned.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int p[2] = {-1, -1};
    if (out) {
      // Close-on-exec keeps both pipe ends out of the helper; the copy that dup2 puts on
      // descriptor 1 does not carry the flag and stays open as its stdout.
      EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
      posix_spawn_file_actions_adddup2(&actions, p[1], 1);
    }
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(rc, 0);
    // The parent gives up its writing end, so that reading meets end of stream once the helper is
    // gone. The reading end passes to the caller, who has to close it.
    if (out) {
      ::close(p[1]);
      *out = p[0];
    }
    if (rc == 0) children_.push_back(pid);
    return rc == 0 ? pid : -1;
  }

  // Exit code of a helper, or -1 when it did not end within a minute (it
  // gives up on its own after 30 s).
  int exitCode(int pid) {
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < bound) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(children_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  // Runs the loop until the helper has ended and its line (if any) arrived.
  void handOver(SimEventLoop& loop, const std::string& utf8, const std::vector<WStr>& got, std::size_t want) {
    int pid = spawnHelper({"send", program_.path(), utf8});
    loop.runWithRealDescriptors([&] { return got.size() >= want; }, 3000, 20);
    EXPECT_EQ(exitCode(pid), 0) << "the sender got no ACK";
  }

  TempFolder runtime_, program_;
  std::optional<std::string> savedXdg_;
  std::vector<int> children_;
};

// Two real processes: the second start's command line arrives exactly,
// Japanese text and all; an empty one arrives as the show request.
TEST_F(SingleInstanceTest, SecondStartHandsItsCommandLineOver) {
  SimEventLoop loop;  // outlives the instance that watches on it
  SingleInstance me = SingleInstance::acquire(program_.path());
  ASSERT_TRUE(me.primary()) << me.error();
  std::vector<WStr> got;
  ASSERT_TRUE(me.listen(loop, [&](const WStr& text) { got.push_back(text); }));

  // The last line has 20001 units, which with terminator and header makes a frame of 40008 bytes,
  // far longer than the others.
  const std::vector<std::string> lines = {
      "/a:\"仕事 用\" mailto:太郎@example.jp?subject=件名%20テスト&body=ｶﾀｶﾅ 🍣",
      "",
      std::string(20000, 'x') + "ー",
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    handOver(loop, lines[i], got, i + 1);
    ASSERT_EQ(got.size(), i + 1);
    EXPECT_EQ(got[i], Utf8ToWide(lines[i]));
  }
  // Compared with a literal as well, because an error in Utf8ToWide could show up alike on both
  // sides of the check in the loop.
  EXPECT_EQ(got[0], u"/a:\"仕事 用\" mailto:太郎@example.jp?subject=件名%20テスト&body=ｶﾀｶﾅ \U0001F363");
  EXPECT_TRUE(got[1].empty());
}

// A primary killed outright leaves its socket file behind; the next start
// still becomes the primary and receives hand-overs.
TEST_F(SingleInstanceTest, StaleSocketFromACrashedPrimaryIsRecovered) {
  int out = -1;
  int pid = spawnHelper({"hold", program_.path()}, &out);
  pollfd p{out, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 60000), 1);
  char buf[16] = {};
  ASSERT_GT(::read(out, buf, sizeof buf - 1), 0);
  ::close(out);
  EXPECT_STREQ(buf, "primary\n");

  EXPECT_EQ(SingleInstance::acquire(program_.path()).role(), SingleInstance::Role::Secondary);

  ::kill(pid, SIGKILL);
  EXPECT_EQ(exitCode(pid), -1);
  const std::string sock = SingleInstance::RuntimeFolderFor(program_.path()) + "/sock";
  struct stat st {};
  ASSERT_EQ(::lstat(sock.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));

  SimEventLoop loop;  // outlives the instance that watches on it
  SingleInstance me = SingleInstance::acquire(program_.path());
  ASSERT_TRUE(me.primary()) << me.error();
  std::vector<WStr> got;
  ASSERT_TRUE(me.listen(loop, [&](const WStr& text) { got.push_back(text); }));
  handOver(loop, "after the crash", got, 1);
  EXPECT_EQ(got, std::vector<WStr>{u"after the crash"});
}

// What a later start learns of the copy that holds the folder: a window,
// or derur-tool (which takes no hand-over and is told apart by its lock).
TEST_F(SingleInstanceTest, ALaterStartTellsTheToolFromTheWindow) {
  using Holder = SingleInstance::Holder;
  for (Holder holder : {Holder::Window, Holder::Tool}) {
    const bool tool = holder == Holder::Tool;
    SCOPED_TRACE(tool ? "tool" : "window");
    int out = -1;
    int pid = spawnHelper({tool ? "hold-tool" : "hold", program_.path()}, &out);
    pollfd p{out, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char buf[16] = {};
    ASSERT_GT(::read(out, buf, sizeof buf - 1), 0);
    ::close(out);
    ASSERT_STREQ(buf, "primary\n");

    EXPECT_EQ(SingleInstance::ToolHolds(program_.path()), tool);
    for (Holder later : {Holder::Window, Holder::Tool}) {
      SingleInstance other = SingleInstance::acquire(program_.path(), later);
      EXPECT_EQ(other.role(), SingleInstance::Role::Secondary);
      EXPECT_EQ(other.heldByTool(), tool);
    }
    // The tool never listens: a window start could only wait for an answer.
    const std::string sock = SingleInstance::RuntimeFolderFor(program_.path()) + "/sock";
    struct stat st {};
    EXPECT_EQ(::lstat(sock.c_str(), &st) == 0, !tool);

    ::kill(pid, SIGKILL);
    EXPECT_EQ(exitCode(pid), -1);
    EXPECT_FALSE(SingleInstance::ToolHolds(program_.path()));
    SingleInstance next = SingleInstance::acquire(program_.path());
    EXPECT_TRUE(next.primary()) << next.error();
    EXPECT_FALSE(next.heldByTool());
  }
  // A tool that holds the folder itself is no other tool.
  SingleInstance me = SingleInstance::acquire(program_.path(), Holder::Tool);
  ASSERT_TRUE(me.primary()) << me.error();
  EXPECT_TRUE(SingleInstance::ToolHolds(program_.path()));
}

// Connects without SingleInstance, so that a test can send bytes that send() would not produce.
// The address starts out zeroed and one byte is held back from the copy, which keeps the path
// terminated. The caller closes the descriptor.
int ConnectRaw(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// What the peer got back: the answer byte, 'E' for end of stream, 0 for
// nothing yet.
char Reply(int fd) {
  pollfd p{fd, POLLIN, 0};
  // The timeout of 0 makes this a mere look, so it can be called from a loop condition. A closed
  // connection also polls as ready; recv then returns no byte and the result is 'E'.
  if (::poll(&p, 1, 0) != 1) return 0;
  char c = 0;
  ssize_t n = ::recv(fd, &c, 1, 0);
  return n == 1 ? c : 'E';
}

// A malformed frame gets NAK, a sender that stalls mid-frame is dropped
// after the read window, and neither holds up a good sender.
TEST_F(SingleInstanceTest, BadAndStalledSendersDoNotHoldUpGoodOnes) {
  SimEventLoop loop;  // outlives the instance that watches on it
  SingleInstance me = SingleInstance::acquire(program_.path());
  ASSERT_TRUE(me.primary()) << me.error();
  std::vector<WStr> got;
  ASSERT_TRUE(me.listen(loop, [&](const WStr& text) { got.push_back(text); }));
  const std::string sock = me.folder() + "/sock";

  int stalled = ConnectRaw(sock);
  // Two of the four header bytes: the receiver cannot know the length yet and has to wait.
  ASSERT_EQ(::send(stalled, "\x04\0", 2, MSG_NOSIGNAL), 2);
  int bad = ConnectRaw(sock);
  // The length 3 is odd, so the header alone makes the frame invalid. The explicit 7 is needed
  // because of the zero bytes in the literal.
  ASSERT_EQ(::send(bad, "\x03\0\0\0abc", 7, MSG_NOSIGNAL), 7);
  int good = ConnectRaw(sock);
  const std::string frame = EncodeHandOverFrame(u"ok");
  // The loop has not run yet. The kernel holds connections and data for a listening socket, so all
  // three senders are already waiting when it starts, the stalled one first.
  ASSERT_EQ(::send(good, frame.data(), frame.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.size()));

  char badReply = 0, goodReply = 0;
  loop.runWithRealDescriptors(
      [&] {
        // Reply takes the byte off the socket, so it is not called again once there is an answer;
        // a second call could replace it with 'E'.
        if (!badReply) badReply = Reply(bad);
        if (!goodReply) goodReply = Reply(good);
        return badReply && goodReply && !got.empty();
      },
      500, 20);
  EXPECT_EQ(badReply, kHandOverNak);
  EXPECT_EQ(goodReply, kHandOverAck);
  EXPECT_EQ(got, std::vector<WStr>{u"ok"});
  // 0 means still connected and unanswered: the read window has not run out for this sender.
  EXPECT_EQ(Reply(stalled), 0);

  // Moves the virtual clock only; the overdue timeout takes effect when the loop runs again below.
  loop.advance(SingleInstance::kReadWindowMs);
  char stalledReply = 0;
  loop.runWithRealDescriptors([&] { return (stalledReply = Reply(stalled)) != 0; }, 500, 20);
  EXPECT_EQ(stalledReply, 'E');
  EXPECT_EQ(got.size(), 1u);
  for (int fd : {stalled, bad, good}) ::close(fd);
}

// prefix followed by 16 lower-case hex digits and nothing else.
bool NamedWithHash(const std::string& s, const std::string& prefix) {
  // With the size fixed at prefix plus 16, the search for a foreign character need only start
  // behind the prefix.
  if (s.rfind(prefix, 0) != 0 || s.size() != prefix.size() + 16) return false;
  return s.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

TEST_F(SingleInstanceTest, RuntimeFolderIsPrivateAndNamedByTheProgramDirectory) {
  const std::string folder = SingleInstance::RuntimeFolderFor(program_.path());
  EXPECT_TRUE(NamedWithHash(folder, runtime_.path() + "/derur-")) << folder;
  EXPECT_EQ(SingleInstance::RuntimeFolderFor(program_.path() + "/"), folder);
  // Other spellings of the same directory have to give the same folder, or two starts of one
  // program would miss each other.
  EXPECT_EQ(SingleInstance::RuntimeFolderFor(program_.path() + "/./"), folder);
  EXPECT_NE(SingleInstance::RuntimeFolderFor(runtime_.path()), folder);

  SingleInstance me = SingleInstance::acquire(program_.path());
  ASSERT_TRUE(me.primary()) << me.error();
  EXPECT_EQ(me.folder(), folder);
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(ModeOf(folder + "/lock"), 0600u);

  ::unsetenv("XDG_RUNTIME_DIR");
  // Without XDG_RUNTIME_DIR the name also carries the user id, as /tmp is shared by all users.
  EXPECT_TRUE(NamedWithHash(SingleInstance::RuntimeFolderFor(program_.path()),
                            "/tmp/derur-" + std::to_string(::geteuid()) + "-"));
  // A runtime folder too deep for a socket path gives way to /tmp.
  ::setenv("XDG_RUNTIME_DIR", ("/" + std::string(120, 'r')).c_str(), 1);
  // On Linux a socket path has room for 108 bytes, so 120 characters leave none. The directory
  // does not exist; its length alone decides.
  EXPECT_EQ(SingleInstance::RuntimeFolderFor(program_.path()).rfind("/tmp/derur-", 0), 0u);
}

TEST_F(SingleInstanceTest, UnfitRuntimeFolders) {
  const std::string folder = SingleInstance::RuntimeFolderFor(program_.path());
  TempFolder elsewhere;

  // A link in its place is refused, and nothing is made where it points.
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), folder.c_str()), 0);
  SingleInstance linked = SingleInstance::acquire(program_.path());
  EXPECT_EQ(linked.role(), SingleInstance::Role::Failed);
  EXPECT_FALSE(linked.error().empty());
  // The refusal has to come before anything is created, or files would turn up at the far end of
  // the link.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  ASSERT_EQ(::unlink(folder.c_str()), 0);

  // Ours but open to others: made private again.
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // mkdir is subject to the umask, so chmod makes sure the folder really is open to others at the
  // start.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_TRUE(SingleInstance::acquire(program_.path()).primary());
  EXPECT_EQ(ModeOf(folder), 0700u);

  // Only root can give a folder away; the checks above have already run by then and still count.
  if (::geteuid() != 0) GTEST_SKIP() << "handing a folder to another user needs root";
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(SingleInstance::acquire(program_.path()).role(), SingleInstance::Role::Failed);
}

TEST_F(SingleInstanceTest, OnlyTheRightRoleListensOrSends) {
  SimEventLoop loop;
  SingleInstance first = SingleInstance::acquire(program_.path());
  // Both instances live in one process, and the second must still lose; a lock owned per process
  // would let it through.
  SingleInstance second = SingleInstance::acquire(program_.path());
  ASSERT_TRUE(first.primary());
  ASSERT_EQ(second.role(), SingleInstance::Role::Secondary);
  EXPECT_FALSE(second.listen(loop, [](const WStr&) {}));
  EXPECT_FALSE(first.send(u"x", 100));
  // Nobody runs the primary's loop here, so the sender gives up in time.
  EXPECT_FALSE(second.send(u"x", 200));
}

}  // namespace
}  // namespace derur
