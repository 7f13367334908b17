// Windows and messages between threads.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/win/win_test_support.h"

namespace {

// One entry of the lifecycle log: which window heard the message ('P' parent, 'C' child), the
// message, and whether IsWindow held for that window's own handle inside the handler; the
// defaulted == lets whole logs be compared.
struct Logged {
  char window;
  UINT msg;
  bool aliveInHandler;
  bool operator==(const Logged&) const = default;
};

// Covers creation with a parent, geometry and resizing, the owner-thread rule for Destroy, and the
// order of WM_DESTROY between a parent and its child.
TEST(WindowTest, LifecycleMessagesLinksAndHandles) {
  std::vector<Logged> log;
  HWND parentHwnd = nullptr;
  HWND childHwnd = nullptr;
  LPARAM sizeParam = 0;
  TestWindow parent([&](UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
    if (msg == WM_SIZE) sizeParam = lParam;
    // During Create the handle variables are still nullptr, so entries logged then say false; the
    // log is cleared before the destruction, so only the destruction's entries are compared.
    log.push_back({'P', msg, IsWindow(parentHwnd)});
    return 0;
  });
  TestWindow child([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    log.push_back({'C', msg, IsWindow(childHwnd)});
    return 0;
  });

  // The rect {10, 20, 110, 70} is 110 - 10 = 100 wide and 70 - 20 = 50 high; the client rect
  // checked below starts at 0 with exactly that size.
  parentHwnd = parent.Create(nullptr, RECT{10, 20, 110, 70});
  ASSERT_NE(parentHwnd, nullptr);
  EXPECT_EQ(parent.Handle(), parentHwnd);
  // Create on a window that already has a handle fails with nullptr.
  EXPECT_EQ(parent.Create(nullptr, kRect), nullptr);  // already created
  childHwnd = child.Create(parentHwnd, kRect);
  ASSERT_NE(childHwnd, nullptr);
  EXPECT_NE(childHwnd, parentHwnd);
  EXPECT_EQ(GetParent(childHwnd), parentHwnd);
  EXPECT_EQ(child.Parent(), parentHwnd);
  EXPECT_EQ(parent.Parent(), nullptr);
  EXPECT_EQ(child.OwnerThreadId(), GetCurrentThreadId());
  const RECT client = parent.ClientRect();
  EXPECT_EQ(client.left, 0);
  EXPECT_EQ(client.right, 100);
  EXPECT_EQ(client.bottom, 50);

  // The new rect is 645 - 5 = 640 by 485 - 5 = 480; WM_SIZE carries the width in the low word of
  // lParam and the height in the high word.
  parent.Move(RECT{5, 5, 645, 485});
  EXPECT_EQ(LOWORD(sizeParam), 640);
  EXPECT_EQ(HIWORD(sizeParam), 480);
  EXPECT_EQ(parent.ClientRect().right, 640);

  // Only the owner thread destroys a window.
  auto other = Thread::CreateSuspended([&]() -> unsigned { return parent.Destroy() ? 1 : 0; });
  ASSERT_NE(other, nullptr);
  other->Resume();
  // The other thread's Destroy returns false (exit code 0), and the window survives it.
  ASSERT_EQ(other->Join(kLongWait), WaitResult::Signaled);
  EXPECT_EQ(other->ExitCode(), 0u);
  EXPECT_TRUE(IsWindow(parentHwnd));

  // Cleared so that only the messages of the destruction itself are compared.
  log.clear();
  ASSERT_TRUE(parent.Destroy());
  // The window itself hears WM_DESTROY first, still valid; then its children.
  const std::vector<Logged> expected{{'P', WM_DESTROY, true}, {'C', WM_DESTROY, true}};
  EXPECT_EQ(log, expected);
  EXPECT_FALSE(IsWindow(parentHwnd));
  EXPECT_FALSE(IsWindow(childHwnd));
  EXPECT_EQ(parent.Handle(), nullptr);
  EXPECT_EQ(child.Handle(), nullptr);
  // A second Destroy, and Destroy of the child already taken down with its parent, both return
  // false.
  EXPECT_FALSE(parent.Destroy());
  EXPECT_FALSE(child.Destroy());
  // A dead handle answers a send with 0 and refuses a post.
  EXPECT_EQ(SendMessage(parentHwnd, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessage(parentHwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetParent(childHwnd), nullptr);

  TestWindow orphan;
  // Creating under a destroyed parent handle fails.
  EXPECT_EQ(orphan.Create(parentHwnd, kRect), nullptr);  // the parent is gone
}

// A handler that answers WM_CREATE with -1 makes Create fail and leaves no handle; the handler
// still hears WM_DESTROY, and nothing else besides the two.
TEST(WindowTest, CreateFailsWhenWmCreateReturnsMinusOne) {
  std::vector<UINT> seen;
  TestWindow window([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    seen.push_back(msg);
    return msg == WM_CREATE ? -1 : 0;
  });
  EXPECT_EQ(window.Create(nullptr, kRect), nullptr);
  EXPECT_EQ(window.Handle(), nullptr);
  EXPECT_EQ(seen, (std::vector<UINT>{WM_CREATE, WM_DESTROY}));
}

// Two posts are queued; the first one's handler destroys the window, and the second is dropped
// instead of reaching the handler.
TEST(WindowTest, HandlerDestroyingItsWindowDropsItsPendingPosts) {
  int handled = 0;
  TestWindow* self = nullptr;
  TestWindow window([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg != WM_USER) return 0;
    ++handled;
    EXPECT_TRUE(self->Destroy());
    return 0;
  });
  self = &window;
  const HWND hwnd = window.Create(nullptr, kRect);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(PostMessage(hwnd, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessage(hwnd, WM_USER, 2, 0));
  EXPECT_TRUE(PumpPendingMessages());
  EXPECT_EQ(handled, 1);
  EXPECT_FALSE(IsWindow(hwnd));
  // False: no message was pending, because the second post went away with the window.
  EXPECT_FALSE(PumpPendingMessages());
}

// ---------------------------------------------------------------------------------------

TEST(SendMessageTest, CrossThreadCallRunsOnTheOwnerAndReturnsTheHandlersResult) {
  // The handler runs on the owner's thread, not the sender's, and InSendMessage is true there.
  std::atomic<uint32_t> handlerThread{0};
  std::atomic<bool> handlerInSend{false};
  WindowThread owner([&](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (msg != WM_USER) return 0;
    handlerThread = GetCurrentThreadId();
    handlerInSend = InSendMessage();
    return static_cast<LRESULT>(wParam) * 3 + lParam;
  });
  // 14 * 3 + (-2) = 40 comes back to the sending thread unchanged.
  EXPECT_EQ(SendMessage(owner.hwnd(), WM_USER, 14, -2), 40);
  EXPECT_EQ(handlerThread, owner.id());
  EXPECT_TRUE(handlerInSend);

  // On the owner's own thread SendMessage is a plain call: nothing to reply to.
  bool inSend = true;
  bool replied = true;
  TestWindow local([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg != WM_USER) return 0;
    inSend = InSendMessage();
    // A same-thread send has no waiting sender, so ReplyMessage returns false and the handler's 5
    // is the result.
    replied = ReplyMessage(1);
    return 5;
  });
  ASSERT_NE(local.Create(nullptr, kRect), nullptr);
  EXPECT_EQ(SendMessage(local.Handle(), WM_USER, 0, 0), 5);
  EXPECT_FALSE(inSend);
  EXPECT_FALSE(replied);
  // A send to a null handle returns 0.
  EXPECT_EQ(SendMessage(nullptr, WM_USER, 0, 0), 0);

  // The code given to Quit ends the owner's message loop, and RunMessageLoop's result becomes the
  // thread's exit code.
  EXPECT_EQ(owner.Quit(9), 9u);
}

// The first ReplyMessage hands its value to the sender at once; a second one in the same handler
// returns false, and the handler's own return value is not delivered to anyone.
TEST(ReplyMessageTest, ReleasesTheSenderBeforeTheHandlerReturns) {
  Event senderReleased;
  Event handlerDone;
  std::atomic<bool> firstReply{false};
  std::atomic<bool> secondReply{true};
  std::atomic<bool> postedReply{true};
  std::atomic<WaitResult> handlerWait{WaitResult::Failed};
  WindowThread owner([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) {
      firstReply = ReplyMessage(7);
      secondReply = ReplyMessage(8);
      // Returns only once the sender, already released, says so.
      handlerWait = senderReleased.Wait(kLongWait);
      handlerDone.Set();
      return 99;
    }
    if (msg == WM_USER + 1) {
      postedReply = ReplyMessage(3);
      handlerDone.Set();
    }
    return 0;
  });

  // 7 is the first reply; the 8 and the handler's 99 are never seen.
  EXPECT_EQ(SendMessage(owner.hwnd(), WM_USER, 0, 0), 7);
  senderReleased.Set();
  ASSERT_EQ(handlerDone.Wait(kLongWait), WaitResult::Signaled);
  EXPECT_TRUE(firstReply);
  EXPECT_FALSE(secondReply);
  EXPECT_EQ(handlerWait, WaitResult::Signaled);

  // Reset so that the wait below is satisfied only by the posted message's handler.
  handlerDone.Reset();
  ASSERT_TRUE(PostMessage(owner.hwnd(), WM_USER + 1, 0, 0));
  ASSERT_EQ(handlerDone.Wait(kLongWait), WaitResult::Signaled);
  // A posted message has no sender, so ReplyMessage returns false.
  EXPECT_FALSE(postedReply);
}

TEST(PostMessageTest, KeepsEachSendersOrderAcrossManyMessages) {
  constexpr int kPerSender = 5000;
  constexpr UINT kDone = WM_USER + 1;
  // Written by the owner thread only, read here after it has been joined.
  std::vector<std::vector<LPARAM>> received(2);
  int foreign = 0;
  WindowThread owner([&](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
    // wParam names the sender (0 or 1); any other WM_USER message is counted as foreign.
    if (msg == WM_USER && wParam < 2) {
      received[wParam].push_back(lParam);
    } else if (msg == WM_USER) {
      ++foreign;
    } else if (msg == kDone) {
      // kDone is posted only after both senders were joined, so it comes after every one of their
      // posts; ending the loop here makes Quit's own quit message redundant, and Quit still joins.
      PostQuitMessage(0);
    }
    return 0;
  });
  const HWND hwnd = owner.hwnd();

  std::vector<std::unique_ptr<Thread>> senders;
  for (WPARAM sender = 0; sender < 2; ++sender) {
    senders.push_back(Thread::CreateSuspended([hwnd, sender]() -> unsigned {
      unsigned failed = 0;
      for (int i = 0; i < kPerSender; ++i) {
        // i goes in lParam, so each sender's sequence must read 0, 1, 2 and so on up to 4999.
        if (!PostMessage(hwnd, WM_USER, sender, i)) ++failed;
      }
      return failed;
    }));
    ASSERT_NE(senders.back(), nullptr);
  }
  for (auto& s : senders) s->Resume();
  for (auto& s : senders) {
    ASSERT_EQ(s->Join(kLongWait), WaitResult::Signaled);
    EXPECT_EQ(s->ExitCode(), 0u);
  }
  ASSERT_TRUE(PostMessage(hwnd, kDone, 0, 0));
  owner.Quit(0);

  EXPECT_EQ(foreign, 0);
  for (const auto& seq : received) {
    ASSERT_EQ(seq.size(), static_cast<size_t>(kPerSender));
    // Messages from the two senders may interleave, but each sender's own messages arrive in
    // posting order and none is lost.
    for (int i = 0; i < kPerSender; ++i) ASSERT_EQ(seq[static_cast<size_t>(i)], i);
  }
}

// ---------------------------------------------------------------------------------------
// A sender blocked on a window is released with 0 when the window goes away.

enum class Teardown { DestroyWindow, OwnerThreadEnds };

// A one-time signal waited for with a plain future wait (never serving messages); opened at
// the latest when it goes out of scope.
struct Gate {
  // Copies of the shared signal, not the Gate itself, are captured by the threads.
  std::promise<void> promise;
  std::shared_future<void> signal = promise.get_future().share();
  bool opened = false;
  // The opened flag makes Open idempotent; a second set_value on a std::promise would throw
  // std::future_error.
  void Open() {
    if (!opened) promise.set_value();
    opened = true;
  }
  // Opening on destruction releases a thread still blocked in wait when an ASSERT leaves the test
  // early, before the Thread destructors join it.
  ~Gate() { Open(); }
};

void PrintTo(Teardown t, std::ostream* os) {
  *os << (t == Teardown::DestroyWindow ? "DestroyWindow" : "OwnerThreadEnds");
}

class BlockedSenderTest : public ::testing::TestWithParam<Teardown> {};

TEST_P(BlockedSenderTest, IsReleasedAtOnceWithZero) {
  const Teardown teardown = GetParam();
  constexpr UINT kProbe = WM_USER + 5;
  std::atomic<bool> targetHandled{false};
  Event senderReady;
  Event sendReturned;
  std::atomic<HWND> senderHwnd{nullptr};
  std::atomic<HWND> probeHwnd{nullptr};
  std::atomic<LRESULT> sendResult{-1};
  // The handler answers 1, so a result of 0 shows the sender was released without the handler
  // running.
  auto target = std::make_unique<TestWindow>([&](UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == WM_USER) targetHandled = true;
    return 1;
  });

  // The owner creates the window, then blocks without serving any message (a plain
  // future wait) until told to tear down.
  Event created;
  std::atomic<bool> destroyed{false};
  std::unique_ptr<Thread> owner;
  std::unique_ptr<Thread> sender;
  Gate go;  // declared after the threads: opened first when the test ends early
  Gate finish;
  owner = Thread::CreateSuspended(
      [&, goSignal = go.signal, finishSignal = finish.signal]() -> unsigned {
        if (target->Create(nullptr, kRect) == nullptr) return 1;
        created.Set();
        // Blocks without pumping, so the sender's message stays queued and unserved.
        goSignal.wait();
        // In DestroyWindow mode the thread destroys the window and then stays alive; in
        // OwnerThreadEnds mode it just returns, and the window goes with the thread.
        if (teardown == Teardown::DestroyWindow) {
          destroyed = target->Destroy();
          finishSignal.wait();
        }
        return 0;
      });
  ASSERT_NE(owner, nullptr);
  owner->Resume();
  ASSERT_EQ(created.Wait(kLongWait), WaitResult::Signaled);
  const HWND hwnd = target->Handle();
  // Stored in an atomic because the sender thread reads it.
  senderHwnd = hwnd;

  // The sender owns a window too: a probe sent to it is served only by the pumping wait
  // inside its SendMessage to the target, which proves that send is queued and blocked.
  sender = Thread::CreateSuspended([&]() -> unsigned {
    TestWindow probe([](UINT msg, WPARAM, LPARAM) -> LRESULT { return msg == kProbe ? 1 : 0; });
    probeHwnd = probe.Create(nullptr, kRect);
    senderReady.Set();
    sendResult = SendMessage(senderHwnd, WM_USER, 0, 0);
    sendReturned.Set();
    return 0;
  });
  ASSERT_NE(sender, nullptr);
  sender->Resume();
  ASSERT_EQ(senderReady.Wait(kLongWait), WaitResult::Signaled);
  // Answered with 1 only once the sender is inside its SendMessage to the target, whose wait pumps
  // its own window's messages.
  ASSERT_EQ(SendMessage(probeHwnd, kProbe, 0, 0), 1);

  go.Open();
  ASSERT_EQ(sendReturned.Wait(kLongWait), WaitResult::Signaled);
  EXPECT_EQ(sendResult, 0);
  EXPECT_FALSE(targetHandled);
  if (teardown == Teardown::DestroyWindow) {
    // Released while the owner thread still lives (and still serves nothing).
    EXPECT_FALSE(owner->Finished());
  }
  finish.Open();
  ASSERT_EQ(owner->Join(kLongWait), WaitResult::Signaled);
  // destroyed is true only when the owner itself called Destroy.
  EXPECT_EQ(destroyed, teardown == Teardown::DestroyWindow);
  ASSERT_EQ(sender->Join(kLongWait), WaitResult::Signaled);

  // Afterwards the handle is dead for everybody.
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(target->Handle(), nullptr);
  EXPECT_EQ(SendMessage(hwnd, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
  // Destroying the TestWindow after its handle is already dead runs Destroy on nothing, and no
  // handler call follows.
  target.reset();
  EXPECT_FALSE(targetHandled);
}

INSTANTIATE_TEST_SUITE_P(Teardowns, BlockedSenderTest,
                         ::testing::Values(Teardown::DestroyWindow, Teardown::OwnerThreadEnds),
                         [](const ::testing::TestParamInfo<Teardown>& info) {
                           return info.param == Teardown::DestroyWindow ? "DestroyWindow"
                                                                        : "OwnerThreadEnds";
                         });

// ---------------------------------------------------------------------------------------
// The classic teardown: the owner of a window waits for a worker that is blocked in
// SendMessage to that window. Every wait of the owner serves the message, so none hangs.

enum class OwnerWait { Join, Destructor, EventWait };

void PrintTo(OwnerWait w, std::ostream* os) {
  *os << (w == OwnerWait::Join ? "Join" : w == OwnerWait::Destructor ? "Destructor" : "EventWait");
}

class TeardownTest : public ::testing::TestWithParam<OwnerWait> {};

// Each variant waits for the worker in a different way on the thread that owns the window; each
// wait must pump for the worker's send to finish.
TEST_P(TeardownTest, OwnerWaitingForAWorkerBlockedInSendToItsWindowCompletes) {
  std::atomic<int> handled{0};
  std::atomic<uint32_t> handlerThread{0};
  TestWindow window([&](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
    if (msg != WM_USER) return 0;
    ++handled;
    handlerThread = GetCurrentThreadId();
    // The worker sends 41, so every path must see 41 + 1 = 42.
    return static_cast<LRESULT>(wParam) + 1;
  });
  const HWND hwnd = window.Create(nullptr, kRect);
  ASSERT_NE(hwnd, nullptr);

  Event workerDone;
  std::atomic<LRESULT> result{0};
  auto worker = Thread::CreateSuspended([&]() -> unsigned {
    result = SendMessage(hwnd, WM_USER, 41, 0);
    workerDone.Set();
    return static_cast<unsigned>(result.load());
  });
  ASSERT_NE(worker, nullptr);
  worker->Resume();

  switch (GetParam()) {
    case OwnerWait::Join:
      ASSERT_EQ(worker->Join(kLongWait), WaitResult::Signaled);
      EXPECT_EQ(worker->ExitCode(), 42u);
      break;
    case OwnerWait::Destructor:
      // The Thread destructor joins, and its wait serves the send as Join does.
      worker.reset();
      break;
    case OwnerWait::EventWait:
      // Event::Wait pumps too; the worker may still be running when it returns.
      ASSERT_EQ(workerDone.Wait(kLongWait), WaitResult::Signaled);
      break;
  }
  EXPECT_EQ(result, 42);
  EXPECT_EQ(handled, 1);
  // The handler ran on this thread, inside its waits.
  EXPECT_EQ(handlerThread, GetCurrentThreadId());
}

INSTANTIATE_TEST_SUITE_P(Waits, TeardownTest,
                         ::testing::Values(OwnerWait::Join, OwnerWait::Destructor,
                                           OwnerWait::EventWait),
                         [](const ::testing::TestParamInfo<OwnerWait>& info) {
                           switch (info.param) {
                             case OwnerWait::Join:
                               return "Join";
                             case OwnerWait::Destructor:
                               return "Destructor";
                             case OwnerWait::EventWait:
                               return "EventWait";
                           }
                           // Reached only for a value outside the enum.
                           return "Unknown";
                         });

// Two threads send to each other's window at the same time, and each handler sends back
// to the other thread before returning: every blocked sender serves the other's messages.
TEST(SendMessageTest, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  constexpr UINT kPing = WM_USER + 1;
  constexpr UINT kEcho = WM_USER + 2;
  constexpr int kRounds = 200;

  // One thread's state; each thread reads its peer's hwnd, ready and done while running.
  struct Side {
    Event ready;
    Event done;
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<int> wrong{0};
    std::unique_ptr<Thread> thread;
  };
  Side sides[2];

  for (int me = 0; me < 2; ++me) {
    Side& self = sides[me];
    Side& peer = sides[1 - me];
    self.thread = Thread::CreateSuspended([&self, &peer, me]() -> unsigned {
      TestWindow window([&peer](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
        // Called while the peer is blocked in its own send of kPing; the peer's pumping wait
        // serves this kEcho. Echo returns token * 10 and ping adds 1: round 3 on side 1 gives
        // token 7, 70, then 71.
        if (msg == kPing) return SendMessage(peer.hwnd, kEcho, wParam, 0) + 1;
        if (msg == kEcho) return static_cast<LRESULT>(wParam) * 10;
        return 0;
      });
      self.hwnd = window.Create(nullptr, kRect);
      self.ready.Set();
      // Waiting for ready ensures the peer's hwnd is set before the first send to it.
      if (peer.ready.Wait(kLongWait) != WaitResult::Signaled) return 1;
      for (int round = 0; round < kRounds; ++round) {
        // Tokens are unique per side and round: even for side 0, odd for side 1.
        const WPARAM token = static_cast<WPARAM>(round * 2 + me);
        if (SendMessage(peer.hwnd, kPing, token, 0) != static_cast<LRESULT>(token) * 10 + 1) {
          ++self.wrong;
        }
      }
      self.done.Set();
      // Keeps serving the peer until it is done too.
      return peer.done.Wait(kLongWait) == WaitResult::Signaled ? 0 : 1;
    });
    ASSERT_NE(self.thread, nullptr);
  }
  // Both threads are created before either starts, so each Side's thread pointer is set.
  for (Side& s : sides) s.thread->Resume();
  for (Side& s : sides) {
    ASSERT_EQ(s.thread->Join(kLongWait), WaitResult::Signaled);
    EXPECT_EQ(s.thread->ExitCode(), 0u);
    EXPECT_EQ(s.wrong, 0);
  }
}

}  // namespace
