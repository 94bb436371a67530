// The send queue's size and its low-water mark, against a peer whose reading
// the test holds back and then lets go.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "icq/net/my_socket.h"
#include "socket_recorder.h"

namespace icq {
namespace {

using pelnor::testing::AllSocketThreadsEnded;
using pelnor::testing::ProcessPendingEvents;
using pelnor::testing::WaitUntil;

constexpr std::size_t kChunk = 65535;

// Byte `i` of the stream, so that a lost, doubled or reordered chunk shows.
char PatternAt(std::size_t i) {
  return static_cast<char>((i * 7 + i / 65535) & 0xFF);
}

std::string PatternChunk(std::size_t offset, std::size_t length) {
  std::string out(length, '\0');
  for (std::size_t i = 0; i < length; ++i) out[i] = PatternAt(offset + i);
  return out;
}

// The far end of a socket pair with small buffers: it reads nothing until let
// go, then everything until the other end closes.
class SlowPeer {
 public:
  // A socket pair; with `tcp`, a loopback TCP connection instead.
  explicit SlowPeer(bool tcp = false) {
    int fds[2];
    if (!(tcp ? TcpPair(fds) : ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0)) {
      return;
    }
    const int small = 64 * 1024;
    for (int fd : fds) {
      ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
      ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    ours_ = fds[0];
    theirs_ = fds[1];
    reader_ = std::thread([this] { Read(); });
  }
  ~SlowPeer() {
    LetGo();
    reader_.join();
    ::close(theirs_);
  }

  // The handle for the socket under test, which then owns it.
  int Ours() const { return ours_; }
  void LetGo() {
    std::lock_guard lock(mutex_);
    go_ = true;
    changed_.notify_all();
  }
  std::size_t Received() const { return received_; }
  bool Intact() const { return intact_; }

 private:
  void Read() {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return go_; });
    }
    std::vector<char> buffer(256 * 1024);
    for (;;) {
      const ssize_t got = ::read(theirs_, buffer.data(), buffer.size());
      if (got <= 0) return;
      const std::size_t at = received_;
      for (ssize_t i = 0; i < got; ++i) {
        if (buffer[i] != PatternAt(at + i)) intact_ = false;
      }
      received_ = at + static_cast<std::size_t>(got);
    }
  }

  static bool TcpPair(int (&fds)[2]) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    const auto* any = reinterpret_cast<sockaddr*>(&address);
    bool ok = listener >= 0 && ::bind(listener, any, size) == 0 && ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0;
    fds[0] = ok ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    ok = ok && fds[0] >= 0 && ::connect(fds[0], any, size) == 0;
    fds[1] = ok ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (listener >= 0) ::close(listener);
    return ok && fds[1] >= 0;
  }

  int ours_ = -1;
  int theirs_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool go_ = false;
  std::atomic<std::size_t> received_{0};
  std::atomic<bool> intact_{true};
  std::thread reader_;
};

class SendLowWater : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(AllSocketThreadsEnded()); }
};

TEST_F(SendLowWater, CrossingTheMarkIsReportedOnceThenTheDrainedQueue) {
  constexpr std::size_t kTotal = 4 * 1024 * 1024;
  constexpr std::size_t kMark = 1024 * 1024;
  SlowPeer peer;
  ASSERT_GE(peer.Ours(), 0);
  std::vector<std::size_t> reports;
  {
    TMySocket socket;
    socket.SetSendLowWater(kMark);
    EXPECT_EQ(socket.GetSendLowWater(), kMark);
    socket.OnDataSent = [&](void*) { reports.push_back(socket.QueuedBytes()); };
    // Queued before the start, so that the queue cannot run empty before the
    // peer reads: the drained report of a fresh connection does not come.
    for (std::size_t at = 0; at < kTotal; at += kChunk) {
      const std::string chunk = PatternChunk(at, std::min(kChunk, kTotal - at));
      socket.SendData(chunk.data(), chunk.size());
    }
    EXPECT_EQ(socket.QueuedBytes(), kTotal);
    bool connected = false;
    socket.OnConnectProc = [&](void*) { connected = true; };
    socket.SetClientSocket(peer.Ours());
    ASSERT_TRUE(WaitUntil([&] { return connected; }));
    // The peer reads nothing: far more than the mark stays queued, and nothing
    // has crossed it.
    EXPECT_GT(socket.QueuedBytes(), kMark);
    ProcessPendingEvents();
    EXPECT_GT(socket.QueuedBytes(), kMark);
    EXPECT_TRUE(reports.empty());

    peer.LetGo();
    ASSERT_TRUE(WaitUntil([&] { return reports.size() >= 2; }));
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_LE(reports[0], kMark);
    EXPECT_GT(reports[0], kMark - kChunk);
    EXPECT_EQ(reports[1], 0u);
    EXPECT_EQ(socket.QueuedBytes(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return peer.Received() == kTotal; }));
  }
  EXPECT_TRUE(peer.Intact());
}

// The pattern of a file sender: refill whenever the queue is back at the mark.
// What is queued never exceeds the mark by more than a chunk, and every byte
// arrives in order.
TEST_F(SendLowWater, RefillingAtEachReportStreamsWithABoundedQueue) {
  constexpr std::size_t kTotal = 24 * 1024 * 1024;
  constexpr std::size_t kMark = 256 * 1024;
  SlowPeer peer;
  peer.LetGo();
  std::size_t queuedAt = 0, highest = 0;
  int reports = 0;
  {
    TMySocket socket;
    socket.SetSendLowWater(kMark);
    auto refill = [&] {
      while (socket.QueuedBytes() <= kMark && queuedAt < kTotal) {
        const std::size_t length = std::min(kChunk, kTotal - queuedAt);
        const std::string chunk = PatternChunk(queuedAt, length);
        socket.SendData(chunk.data(), length);
        queuedAt += length;
        highest = std::max(highest, socket.QueuedBytes());
      }
    };
    socket.OnConnectProc = [&](void*) { refill(); };
    socket.OnDataSent = [&](void*) {
      ++reports;
      refill();
    };
    socket.SetClientSocket(peer.Ours());
    ASSERT_TRUE(WaitUntil([&] { return peer.Received() == kTotal; }));
  }
  EXPECT_TRUE(peer.Intact());
  EXPECT_LE(highest, kMark + kChunk);
  EXPECT_GE(reports, static_cast<int>(kTotal / (kMark + kChunk)));
}

// What the peer has not acknowledged counts the system's part as well: while
// the peer reads nothing it stays above the queue, once the peer has read all
// it is 0.
TEST_F(SendLowWater, UnacknowledgedBytesCountWhatThePeersSystemHasNotTaken) {
  constexpr std::size_t kTotal = 1024 * 1024;
  SlowPeer peer(true);
  ASSERT_GE(peer.Ours(), 0);
  {
    TMySocket socket;
    for (std::size_t at = 0; at < kTotal; at += kChunk) {
      const std::string chunk = PatternChunk(at, std::min(kChunk, kTotal - at));
      socket.SendData(chunk.data(), chunk.size());
    }
    EXPECT_EQ(socket.UnackedBytes(), kTotal);
    socket.SetClientSocket(peer.Ours());
    EXPECT_TRUE(WaitUntil([&] { return socket.UnackedBytes() > socket.QueuedBytes(); }));
    peer.LetGo();
    EXPECT_TRUE(WaitUntil([&] { return peer.Received() == kTotal; }));
    EXPECT_TRUE(WaitUntil([&] { return socket.UnackedBytes() == 0; }));
    EXPECT_TRUE(peer.Intact());
  }
  ProcessPendingEvents();
}

}  // namespace
}  // namespace icq
