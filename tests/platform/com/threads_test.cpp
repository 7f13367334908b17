/*
 * Stress tests that run the COM layer on several threads at once. They cover Advise and Unadvise
 * racing with event firing, concurrent RegistryFile writers, CoCreateInstance from four threads
 * followed by unloading the server, and switching the ANSI code page while conversions run. Each
 * test then checks that nothing was lost or left over: sink reference counts back at 1, empty
 * slots, every written name present, 80 correct calls with the library gone, and no unexpected
 * conversion result.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/cocreate.h"
#include "platform/com/registry.h"
#include "platform/com/text.h"
#include "tests/platform/com/event_helpers.h"
#include "tests/platform/com/temp_registry.h"
#include "tests/platform/com/test_server_ids.h"

namespace {

TEST(ComConnectionPointThreads, AdviseAndUnadviseWhileFiring) {
  TestContainer container;
  constexpr int kSinks = 4;
  TestSink sinks[kSinks];
  std::atomic<bool> stop{false};
  std::atomic<int> fired{0};

  std::thread firer([&] {
    const LONG args[] = {1, 2};
    while (!stop.load()) {
      // Fires DISPID 1 with two LONG arguments at whatever sinks are advised at that moment.
      FireDispatchEvent(container.point, 1, args, 2);
      fired.fetch_add(1);
    }
  });
  std::vector<std::thread> advisers;
  for (int t = 0; t < 2; ++t) {
    advisers.emplace_back([&, t] {
      // The sinks come and go while events are being fired: wait for the first one.
      while (fired.load() == 0) std::this_thread::yield();
      for (int round = 0; round < 200; ++round) {
        // Thread 0 starts at sink 0 and thread 1 at sink 2, so the two threads keep meeting on the
        // same sinks: round 0 uses sinks 0 and 2, round 1 uses 1 and 3.
        TestSink& sink = sinks[(t * 2 + round) % kSinks];
        DWORD cookie = 0;
        // Only an accepted Advise is undone.
        if (container.point.Advise(&sink, &cookie) == S_OK) {
          EXPECT_EQ(container.point.Unadvise(cookie), S_OK);
        }
      }
    });
  }
  for (std::thread& t : advisers) t.join();
  stop.store(true);
  firer.join();
  EXPECT_GT(fired.load(), 0);
  // Every reference taken by Advise or during firing must have been released.
  for (TestSink& sink : sinks) EXPECT_EQ(sink.refs.load(), 1u);
  // After all the Unadvise calls every slot must be empty.
  for (size_t i = 0; i < container.point.SlotCount(); ++i) EXPECT_EQ(container.point.SinkAt(i), nullptr);
}

using ComRegistryThreads = TempRegistryTest;

TEST_F(ComRegistryThreads, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 4, kRounds = 8;
  std::vector<std::thread> writers;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        RegistryFile reg;
        const std::string name = std::to_string(t) + "-" + std::to_string(round);
        // Every round loads a fresh snapshot, adds one unique name and saves, so a Save that
        // dropped other writers' changes would lose names.
        if (!reg.Load(RegScope::User) || !reg.SetValue("Writers", name, "x") || !reg.Save()) failures.fetch_add(1);
      }
    });
  }
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(failures.load(), 0);
  RegistryFile reg;
  ASSERT_TRUE(reg.Load(RegScope::User));
  // All 4 × 8 = 32 names must be present.
  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(reg.GetValue("Writers", std::to_string(t) + "-" + std::to_string(round)), "x");
    }
  }
}

using ComCoCreateThreads = TempRegistryTest;

TEST_F(ComCoCreateThreads, ConcurrentCreationThenUnload) {
  RegistryFile user;
  ASSERT_TRUE(user.Load(RegScope::User));
  ASSERT_TRUE(user.SetValue("CLSID\\" + GuidToString(CLSID_ComTestObject) + "\\InprocServer32", "",
                            VMS_COM_TEST_SERVER));
  ASSERT_TRUE(user.Save());

  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        IDispatch* object = nullptr;
        if (FAILED(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                    reinterpret_cast<void**>(&object)))) {
          continue;
        }
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = args[1].vt = VT_I4;
        // Arguments go last first: args[1] is a = t and args[0] is b = round, so t = 3, round = 5
        // expects -2.
        args[0].lVal = round;
        args[1].lVal = t;
        DISPPARAMS params{args, nullptr, 2, 0};
        VARIANT result;
        if (SUCCEEDED(object->Invoke(kDispidSubtract, IID_NULL, 1024, DISPATCH_METHOD, &params, &result, nullptr,
                                     nullptr)) &&
            result.lVal == t - round) {
          good.fetch_add(1);
        }
        object->Release();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // 4 threads × 20 rounds = 80, and a skipped creation or a wrong result lowers the count.
  EXPECT_EQ(good.load(), 80);
  CoFreeUnusedLibraries();
  // RTLD_NOLOAD returns a handle only if the library is still loaded, and a returned handle holds
  // a reference that dlclose gives back.
  void* handle = dlopen(VMS_COM_TEST_SERVER, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(handle, nullptr);
  if (handle) dlclose(handle);
}

TEST(ComAnsiCodePageThreads, SwitchingWhileConverting) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> converters;
  for (int t = 0; t < 2; ++t) {
    converters.emplace_back([&] {
      while (!stop.load()) {
        const std::string bytes = Utf16ToAnsi(u"\u20AC");
        // Each result must match one of the two encodings expected for the two settings; anything
        // else counts as wrong.
        if (bytes != "\x80" && bytes != "\xE2\x82\xAC") wrong.fetch_add(1);
        const std::u16string back = AnsiToUtf16("A");
        if (back != u"A") wrong.fetch_add(1);
      }
    });
  }
  // Alternates 100 times between CP1252 and the default, chosen by nullptr, while the converters
  // run.
  for (int i = 0; i < 200; ++i) SetAnsiCodePage(i % 2 ? "CP1252" : nullptr);
  stop.store(true);
  for (std::thread& t : converters) t.join();
  // Restores the default for later tests.
  SetAnsiCodePage(nullptr);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
