// The test builds' check that no nested event loop starts while the thread holds one of the
// program's locks: the record of the locks held follows every way a lock is taken and let
// go, and every entry of the window layer that runs a loop, dispatches a message or waits
// for another thread ends the program under a held lock, naming the lock, and runs as usual
// without one.
#include <stdlib.h>

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ax/axhost.h"
#include "platform/mutex.h"
#include "platform/net/local_datagram.h"
#include "tests/platform/win/win_test_support.h"

#ifndef VMS_LOCK_CHECKS
#error "the test builds check the locks held (VMS_LOCK_CHECKS)"
#endif

namespace {

// ---------------------------------------------------------------------------------------
// The record

enum class Op { TakeA, TakeB, DropA, DropB, UnlockA, LockA, WaitA, Read, DropRead, Write, DropWrite };

struct Locks {
  Mutex a;
  Mutex b;
  SharedMutex s;
  std::condition_variable cv;
  std::optional<MutexLock> heldA;
  std::optional<MutexLock> heldB;
  std::optional<ReaderLock> reader;
  std::optional<WriterLock> writer;

  void Apply(Op op) {
    switch (op) {
      case Op::TakeA: heldA.emplace(a); break;
      case Op::TakeB: heldB.emplace(b); break;
      case Op::DropA: heldA.reset(); break;
      case Op::DropB: heldB.reset(); break;
      case Op::UnlockA: heldA->Unlock(); break;
      case Op::LockA: heldA->Lock(); break;
      // The condition variable lets the mutex go while it waits, and takes it back.
      case Op::WaitA: heldA->WaitFor(cv, std::chrono::milliseconds(0), [] { return true; }); break;
      case Op::Read: reader.emplace(s); break;
      case Op::DropRead: reader.reset(); break;
      case Op::Write: writer.emplace(s); break;
      case Op::DropWrite: writer.reset(); break;
    }
  }
};

TEST(LockRecordTest, CountsEveryWayALockIsTakenAndLetGo) {
  struct Step {
    Op op;
    int held;  // after the step
  };
  const std::vector<std::vector<Step>> sequences = {
      {{Op::TakeA, 1}, {Op::TakeB, 2}, {Op::DropB, 1}, {Op::DropA, 0}},
      // Let go, and taken again once B is held: A is now the inner one.
      {{Op::TakeA, 1}, {Op::UnlockA, 0}, {Op::TakeB, 1}, {Op::LockA, 2}, {Op::DropB, 1}, {Op::DropA, 0}},
      // A scope that ends with its lock let go does not let it go twice.
      {{Op::TakeA, 1}, {Op::TakeB, 2}, {Op::UnlockA, 1}, {Op::DropA, 1}, {Op::DropB, 0}},
      {{Op::TakeA, 1}, {Op::UnlockA, 0}, {Op::LockA, 1}, {Op::UnlockA, 0}, {Op::LockA, 1}, {Op::DropA, 0}},
      {{Op::TakeA, 1}, {Op::WaitA, 1}, {Op::TakeB, 2}, {Op::DropA, 1}, {Op::DropB, 0}},
      {{Op::Read, 1}, {Op::TakeA, 2}, {Op::DropRead, 1}, {Op::DropA, 0}, {Op::Write, 1}, {Op::TakeA, 2},
       {Op::DropWrite, 1}, {Op::DropA, 0}},
  };
  // Each sequence has mutexes of its own, so that no two orders meet on one pair.
  std::vector<std::unique_ptr<Locks>> all;
  for (size_t i = 0; i < sequences.size(); ++i) {
    SCOPED_TRACE("sequence " + std::to_string(i));
    Locks& locks = *all.emplace_back(std::make_unique<Locks>());
    for (size_t k = 0; k < sequences[i].size(); ++k) {
      locks.Apply(sequences[i][k].op);
      EXPECT_EQ(lockcheck::HeldCount(), sequences[i][k].held) << "after step " << k;
    }
  }
}

TEST(LockRecordTest, DeepNestingAndOtherThreadsLocks) {
  // More locks than the record names: the deeper ones are still counted.
  constexpr int kDepth = 40;
  std::vector<std::unique_ptr<Mutex>> mutexes;
  std::vector<std::unique_ptr<MutexLock>> held;
  for (int i = 0; i < kDepth; ++i) {
    mutexes.push_back(std::make_unique<Mutex>());
    held.push_back(std::make_unique<MutexLock>(*mutexes.back()));
    EXPECT_EQ(lockcheck::HeldCount(), i + 1);
  }
  // Another thread sees none of them, and its own lock is not counted here. (No wait for
  // it runs under these locks: the taking is watched, and the end awaited once they go.)
  Event taken;
  Mutex own;
  std::condition_variable released;
  bool release = false;
  int otherSaw = -1;
  auto other = Thread::CreateSuspended([&]() -> unsigned {
    otherSaw = lockcheck::HeldCount();
    MutexLock lock(own);
    taken.Set();
    lock.Wait(released, [&] { return release; });
    return 0;
  });
  ASSERT_NE(other, nullptr);
  other->Resume();
  while (!taken.IsSet()) std::this_thread::yield();
  EXPECT_EQ(lockcheck::HeldCount(), kDepth);
  {
    MutexLock lock(own);
    release = true;
  }
  released.notify_all();
  // Let go out of order.
  for (int i = 0; i < kDepth; i += 2) held[i].reset();
  EXPECT_EQ(lockcheck::HeldCount(), kDepth / 2);
  held.clear();
  EXPECT_EQ(lockcheck::HeldCount(), 0);
  ASSERT_EQ(other->Join(kLongWait), WaitResult::Signaled);
  EXPECT_EQ(otherSaw, 0);
}

// ---------------------------------------------------------------------------------------
// The entries that run a nested loop

int g_argc = 1;
char g_arg0[] = "platform_lock_check_tests";
char* g_argv[] = {g_arg0, nullptr};

// This thread with a window of its own (so it has a message queue, hooked to Qt's loop),
// and a worker thread with a window that answers WM_USER with 7.
class NestedLoopCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // Death tests run the test again in a new process: threads are safe there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (QCoreApplication::instance() == nullptr) new QCoreApplication(g_argc, g_argv);
    own_ = std::make_unique<TestWindow>([this](UINT msg, WPARAM, LPARAM) -> LRESULT {
      if (msg == WM_USER) ++posted_;
      return 0;
    });
    ASSERT_NE(own_->Create(nullptr, kRect), nullptr);
    worker_ = std::make_unique<WindowThread>([](UINT msg, WPARAM, LPARAM) -> LRESULT { return msg == WM_USER ? 7 : 0; });
  }
  void TearDown() override {
    worker_.reset();
    own_.reset();
  }

  struct Entry {
    const char* refused;  // what the refusal calls it
    std::function<void(NestedLoopCheck&)> run;  // runs it, and checks what it did
  };

  static Entry SendEntry() {
    return {"a message sent to another thread's window",
            [](NestedLoopCheck& t) { EXPECT_EQ(SendMessage(t.worker_->hwnd(), WM_USER, 0, 0), 7); }};
  }

  static std::vector<Entry> Entries() {
    return {
        {"a message pump",
         [](NestedLoopCheck& t) {
           ASSERT_TRUE(PostMessage(t.own_->Handle(), WM_USER, 0, 0));
           EXPECT_TRUE(PumpPendingMessages());
           EXPECT_EQ(t.posted_, 1);
         }},
        {"a message pump",
         [](NestedLoopCheck& t) {
           ASSERT_TRUE(PostMessage(t.own_->Handle(), WM_USER, 0, 0));
           PumpMessagesFor(0);
           EXPECT_EQ(t.posted_, 1);
         }},
        SendEntry(),
        {"a pumping wait",
         [](NestedLoopCheck&) {
           Event ready(true, true);
           EXPECT_EQ(ready.Wait(0), WaitResult::Signaled);
         }},
        {"a message loop",
         [](NestedLoopCheck&) {
           PostQuitMessage(3);
           EXPECT_EQ(RunMessageLoop(), 3);
         }},
        // A loop that is not ours (Qt's, as a menu or a drag runs it): refused when it
        // dispatches one of the thread's messages.
        {"a posted message's dispatch",
         [](NestedLoopCheck& t) {
           ASSERT_TRUE(PostMessage(t.own_->Handle(), WM_USER, 0, 0));
           QCoreApplication::processEvents();
           EXPECT_EQ(t.posted_, 1);
         }},
    };
  }

  // The waits for another thread or process, run on a thread without a message queue.
  static std::vector<Entry> Waits() {
    return {
        {"a wait for an event",
         [](NestedLoopCheck&) {
           Event ready(true, true);
           EXPECT_EQ(ready.Wait(kLongWait), WaitResult::Signaled);
         }},
        {"a wait for a thread's end",
         [](NestedLoopCheck&) {
           auto t = Thread::CreateSuspended([] { return 0u; });
           ASSERT_NE(t, nullptr);
           t->Resume();
           EXPECT_EQ(t->Join(kLongWait), WaitResult::Signaled);
         }},
        {"a send that waits for room",
         [](NestedLoopCheck&) {
           char folder[] = "/tmp/vms-lockcheck-XXXXXX";
           ASSERT_NE(mkdtemp(folder), nullptr);
           setenv("VMS_INSTANCE_DIR", folder, 1);
           net::LocalDatagramPort from, to;
           ASSERT_NE(to.Bind(30000, 30010, 0), 0);
           ASSERT_NE(from.Bind(30000, 30010, 0), 0);
           EXPECT_EQ(from.SendTo(to.Port(), "x", 1, true), net::LocalDatagramPort::Sent::Yes);
         }},
        {"a wait for the control's calls under way",
         [](NestedLoopCheck&) {
           AxHost host;
           host.Destroy();
           EXPECT_FALSE(host.Exists());
         }},
    };
  }

  std::unique_ptr<TestWindow> own_;
  std::unique_ptr<WindowThread> worker_;
  int posted_ = 0;
};

// The ways a thread can hold a lock when it reaches an entry; each names its function in
// the refusal.
void UnderMutex(const std::function<void()>& entry) {
  Mutex m;
  MutexLock held(m);
  entry();
}
void UnderReaderLock(const std::function<void()>& entry) {
  SharedMutex m;
  ReaderLock held(m);
  entry();
}
void UnderWriterLock(const std::function<void()>& entry) {
  SharedMutex m;
  WriterLock held(m);
  entry();
}
void UnderRetakenMutex(const std::function<void()>& entry) {
  Mutex m;
  MutexLock held(m);
  held.Unlock();
  held.Lock();
  entry();
}
void UnderMutexAfterAWait(const std::function<void()>& entry) {
  Mutex m;
  std::condition_variable cv;
  MutexLock held(m);
  held.WaitFor(cv, std::chrono::milliseconds(0), [] { return true; });
  entry();
}
// The inner lock is let go before the entry: the refusal names only the outer one.
void UnderOuterMutex(const std::function<void()>& entry) {
  Mutex outer;
  Mutex inner;
  MutexLock held(outer);
  {
    MutexLock innerHeld(inner);
  }
  entry();
}

TEST_F(NestedLoopCheck, EveryEntryRunsWithoutALock) {
  // A lock held by another thread meanwhile is none of this thread's.
  Mutex othersLock;
  std::condition_variable released;
  bool release = false;
  Event taken;
  auto other = Thread::CreateSuspended([&]() -> unsigned {
    MutexLock held(othersLock);
    taken.Set();
    held.Wait(released, [&] { return release; });
    return 0;
  });
  ASSERT_NE(other, nullptr);
  other->Resume();
  ASSERT_EQ(taken.Wait(kLongWait), WaitResult::Signaled);

  for (const Entry& e : Entries()) {
    SCOPED_TRACE(e.refused);
    posted_ = 0;
    e.run(*this);
  }
  // A lock let go before the entry, in each of the ways it can be let go.
  for (const Entry& e : Entries()) {
    SCOPED_TRACE(e.refused);
    Mutex m;
    MutexLock held(m);
    held.Unlock();
    posted_ = 0;
    e.run(*this);
  }
  {
    MutexLock held(othersLock);
    release = true;
  }
  released.notify_all();
  ASSERT_EQ(other->Join(kLongWait), WaitResult::Signaled);
}

TEST_F(NestedLoopCheck, EveryEntryIsRefusedUnderALockNamingIt) {
  for (const Entry& e : Entries()) {
    SCOPED_TRACE(e.refused);
    const std::string expected = std::string("Refused: ") + e.refused +
                                 " while this thread holds 1 lock\\(s\\):\n"
                                 "  the lock taken in UnderMutex at [^\n]*lock_check_test\\.cpp:[0-9]+\n";
    EXPECT_DEATH(UnderMutex([&] { e.run(*this); }), expected);
  }
}

// Every wait for another thread or process runs without a lock, and is refused under one
// (only the lock that a wait's own work needs may be held, see the statement's check).
TEST_F(NestedLoopCheck, EveryWaitForAnotherIsRefusedUnderALock) {
  for (const Entry& e : Waits()) {
    SCOPED_TRACE(e.refused);
    e.run(*this);
    const std::string expected = std::string("Refused: ") + e.refused +
                                 " while this thread holds 1 lock\\(s\\):\n"
                                 "  the lock taken in UnderMutex at [^\n]*lock_check_test\\.cpp:[0-9]+\n";
    EXPECT_DEATH(UnderMutex([&] { e.run(*this); }), expected);
  }
  // The lock that the wait may hold is its own: any other is refused.
  Mutex own;
  {
    MutexLock held(own);
    lockcheck::RefuseWait("a wait", &own);
  }
  EXPECT_DEATH(UnderMutex([&] {
                 MutexLock held(own);
                 lockcheck::RefuseWait("a wait", &own);
               }),
               "Refused: a wait while this thread holds 2 lock\\(s\\):\n"
               "  the lock taken in operator\\(\\) at [^\n]* \\(the wait's own\\)\n"
               "  the lock taken in UnderMutex at ");
}

TEST_F(NestedLoopCheck, EveryKindOfHoldIsRefused) {
  struct Hold {
    void (*under)(const std::function<void()>&);
    const char* name;
  };
  const Hold holds[] = {
      {UnderReaderLock, "UnderReaderLock"},
      {UnderWriterLock, "UnderWriterLock"},
      {UnderRetakenMutex, "UnderRetakenMutex"},
      {UnderMutexAfterAWait, "UnderMutexAfterAWait"},
      {UnderOuterMutex, "UnderOuterMutex"},
  };
  const Entry send = SendEntry();
  for (const Hold& h : holds) {
    SCOPED_TRACE(h.name);
    const std::string expected = std::string("Refused: ") + send.refused + " while this thread holds 1 lock\\(s\\):\n"
                                 "  the lock taken in " + h.name + " at [^\n]*lock_check_test\\.cpp:[0-9]+\n";
    EXPECT_DEATH(h.under([&] { send.run(*this); }), expected);
  }
  // Two held: both named, the inner first.
  EXPECT_DEATH(UnderMutex([&] { UnderWriterLock([&] { send.run(*this); }); }),
               "holds 2 lock\\(s\\):\n  the lock taken in UnderWriterLock at [^\n]*\n"
               "  the lock taken in UnderMutex at ");
}

}  // namespace
