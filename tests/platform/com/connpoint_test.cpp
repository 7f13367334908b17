/*
 * Tests the connection point that a container gives out for its event interface, and the helpers
 * built on it. It covers cookies, the references the point holds, identity passed on to the
 * container, FireDispatchEvent's argument order and result, and AxAdvise and AxUnadvise from the
 * container's side. TestContainer and TestSink count their references and record calls, so each
 * test checks both the HRESULT and who holds a reference. Sinks that stay advised are declared
 * before the container, because the point releases them when the container is destroyed.
 */
#include <gtest/gtest.h>

#include "platform/ax/axhost.h"
#include "tests/platform/com/event_helpers.h"

namespace {

// Cookies count up from 1, and a cookie given back is not handed out again. Its slot is reused,
// though: after A leaves, C takes slot 0 with cookie 3 and the slot count stays 2.
TEST(ComConnectionPoint, CookiesStartAtOneAndAreNeverReused) {
  TestContainer container;
  TestSink a, b, c;
  DWORD cookieA = 0, cookieB = 0, cookieC = 0;
  ASSERT_EQ(container.point.Advise(&a, &cookieA), S_OK);
  ASSERT_EQ(container.point.Advise(&b, &cookieB), S_OK);
  EXPECT_EQ(cookieA, 1u);
  EXPECT_EQ(cookieB, 2u);
  EXPECT_EQ(a.refs, 2u);  // the point holds one reference

  ASSERT_EQ(container.point.Unadvise(cookieA), S_OK);
  EXPECT_EQ(a.refs, 1u);
  EXPECT_EQ(container.point.Unadvise(cookieA), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(container.point.Unadvise(0), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(container.point.Unadvise(77), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(container.point.SinkAt(0), nullptr);  // an empty slot

  ASSERT_EQ(container.point.Advise(&c, &cookieC), S_OK);
  EXPECT_EQ(cookieC, 3u);
  EXPECT_EQ(container.point.SlotCount(), 2u);  // the empty slot was filled
  // SinkAt returns a sink with a reference added, which the caller must release, and null for an
  // empty or out-of-range slot.
  IDispatch* first = container.point.SinkAt(0);
  EXPECT_EQ(first, &c);
  if (first) first->Release();
  EXPECT_EQ(container.point.SinkAt(2), nullptr);
  EXPECT_EQ(container.point.Unadvise(cookieB), S_OK);
  EXPECT_EQ(container.point.Unadvise(cookieC), S_OK);
  EXPECT_EQ(c.refs, 1u);
  // The container is back at its own single reference, so advising does not hold the container.
  EXPECT_EQ(container.refs, 1u);
}

// Advise asks the sink for the event interface first and then falls back to IDispatch. A sink that
// answers neither is refused with CONNECT_E_CANNOTCONNECT, keeps only its creator's reference and
// takes no slot.
TEST(ComConnectionPoint, AdviseAsksForTheEventInterfaceFirst) {
  TestSink eventsOnly, dispatchOnly, neither;  // outlive the point that holds them
  TestContainer container;
  DWORD cookie = 0;
  EXPECT_EQ(container.point.Advise(nullptr, &cookie), E_POINTER);
  EXPECT_EQ(container.point.Advise(&eventsOnly, nullptr), E_POINTER);

  eventsOnly.answersEvents = true;
  eventsOnly.answersDispatch = false;
  ASSERT_EQ(container.point.Advise(&eventsOnly, &cookie), S_OK);
  ASSERT_FALSE(eventsOnly.asked.empty());
  EXPECT_TRUE(eventsOnly.asked[0] == DIID_TestEvents);

  ASSERT_EQ(container.point.Advise(&dispatchOnly, &cookie), S_OK);
  // dispatchOnly answers only IDispatch, as the defaults are set, and it is still accepted and
  // holds one extra reference.
  EXPECT_EQ(dispatchOnly.refs, 2u);

  neither.answersDispatch = false;
  EXPECT_EQ(container.point.Advise(&neither, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(neither.refs, 1u);
  EXPECT_EQ(container.point.SlotCount(), 2u);
}

// The point's references are counted on its container. GetConnectionPointContainer and
// QueryInterface each raise the container's count, and releasing them brings it back to 1.
TEST(ComConnectionPoint, IdentityAndReferencesGoToTheContainer) {
  TestContainer container;
  IID iid = IID_NULL;
  ASSERT_EQ(container.point.GetConnectionInterface(&iid), S_OK);
  EXPECT_TRUE(iid == DIID_TestEvents);

  IConnectionPointContainer* owner = nullptr;
  ASSERT_EQ(container.point.GetConnectionPointContainer(&owner), S_OK);
  EXPECT_EQ(owner, &container);
  EXPECT_EQ(container.refs, 2u);
  owner->Release();

  IConnectionPoint* found = nullptr;
  ASSERT_EQ(container.FindConnectionPoint(DIID_TestEvents, &found), S_OK);
  EXPECT_EQ(container.refs, 2u);
  void* same = nullptr;
  ASSERT_EQ(found->QueryInterface(IID_IConnectionPoint, &same), S_OK);
  EXPECT_EQ(same, static_cast<IConnectionPoint*>(&container.point));
  EXPECT_EQ(container.refs, 3u);
  static_cast<IConnectionPoint*>(same)->Release();
  found->Release();
  EXPECT_EQ(container.refs, 1u);
  // The point answers QueryInterface only for its own interfaces.
  EXPECT_EQ(found->QueryInterface(IID_IDispatch, &same), E_NOINTERFACE);
}

// Destroying the container releases every sink still advised, leaving the sink with its creator's
// reference only.
TEST(ComConnectionPoint, SinksStillAdvisedAreReleasedWithThePoint) {
  TestSink sink;
  {
    TestContainer container;
    DWORD cookie = 0;
    ASSERT_EQ(container.point.Advise(&sink, &cookie), S_OK);
    EXPECT_EQ(sink.refs, 2u);
  }
  EXPECT_EQ(sink.refs, 1u);
}

// {10, 20, 30} arrive as 30, 20, 10. With the sinks replying E_FAIL and then 5, the result is the
// last reply, 5, even though the first sink failed. With no sinks the result is S_OK.
TEST(ComFireDispatchEvent, PassesArgumentsLastFirstAndReturnsTheLastResult) {
  TestSink first, second;  // outlive the point that holds them
  TestContainer container;
  const LONG args[] = {10, 20, 30};
  EXPECT_EQ(FireDispatchEvent(container.point, 7, args, 3), S_OK);  // nobody listens

  first.reply = E_FAIL;
  second.reply = static_cast<HRESULT>(5);
  DWORD cookie = 0;
  ASSERT_EQ(container.point.Advise(&first, &cookie), S_OK);
  ASSERT_EQ(container.point.Advise(&second, &cookie), S_OK);
  EXPECT_EQ(FireDispatchEvent(container.point, 7, args, 3), 5);

  for (TestSink* sink : {&first, &second}) {
    ASSERT_EQ(sink->calls.size(), 1u);
    const TestSink::Call& call = sink->calls[0];
    EXPECT_EQ(call.id, 7);
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    EXPECT_EQ(call.lcid, 1024u);
    EXPECT_EQ(call.namedArgs, 0u);
    ASSERT_EQ(call.args.size(), 3u);
    for (const VARIANT& v : call.args) EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(call.args[0].lVal, 30);
    EXPECT_EQ(call.args[1].lVal, 20);
    EXPECT_EQ(call.args[2].lVal, 10);
    EXPECT_EQ(sink->refs, 2u);  // the reference taken for the call was given back
  }

  // Zero arguments with a null array are accepted. A null array with a nonzero count, or more than
  // kMaxEventArgs arguments, gives E_INVALIDARG.
  EXPECT_EQ(FireDispatchEvent(container.point, 8, nullptr, 0), 5);
  EXPECT_EQ(second.calls.back().args.size(), 0u);
  EXPECT_EQ(FireDispatchEvent(container.point, 8, nullptr, 1), E_INVALIDARG);
  EXPECT_EQ(FireDispatchEvent(container.point, 8, args, kMaxEventArgs + 1), E_INVALIDARG);
}

// Unadvising from inside its own call returns S_OK, and the same firing still reaches the next
// sink; on the next firing only the stayer is called.
TEST(ComFireDispatchEvent, SinkMayUnadviseItselfDuringTheCall) {
  TestSink quitter, stayer;
  TestContainer container;
  DWORD quitterCookie = 0, stayerCookie = 0;
  ASSERT_EQ(container.point.Advise(&quitter, &quitterCookie), S_OK);
  ASSERT_EQ(container.point.Advise(&stayer, &stayerCookie), S_OK);
  HRESULT unadvised = E_FAIL;
  quitter.onInvoke = [&] { unadvised = container.point.Unadvise(quitterCookie); };

  const LONG arg = 1;
  EXPECT_EQ(FireDispatchEvent(container.point, 3, &arg, 1), S_OK);
  EXPECT_EQ(unadvised, S_OK);
  EXPECT_EQ(quitter.calls.size(), 1u);
  EXPECT_EQ(stayer.calls.size(), 1u);
  EXPECT_EQ(quitter.refs, 1u);

  EXPECT_EQ(FireDispatchEvent(container.point, 3, &arg, 1), S_OK);
  EXPECT_EQ(quitter.calls.size(), 1u);
  EXPECT_EQ(stayer.calls.size(), 2u);
  container.point.Unadvise(stayerCookie);
}

// The container's side: a sink made, connected, fed and let go by the one pair of calls.
TEST(AxEventSinkConnection, AdvisedSinkForwardsEventsUntilUnadvised) {
  // AxAdvise makes a sink that passes each event's DISPID and its arguments, in declared order, to
  // the lambda; it connects the sink and hands it back for AxUnadvise.
  TestContainer container;
  std::vector<std::pair<DISPID, std::vector<LONG>>> received;
  AxEventSink* sink = nullptr;
  ASSERT_EQ(AxAdvise(&container, DIID_TestEvents,
                     [&](DISPID id, const std::vector<LONG>& args) { received.emplace_back(id, args); }, &sink),
            S_OK);
  ASSERT_NE(sink, nullptr);
  const LONG args[] = {4, 5};
  EXPECT_EQ(FireDispatchEvent(container.point, 9, args, 2), S_OK);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, 9);
  EXPECT_EQ(received[0].second, (std::vector<LONG>{4, 5}));

  // AxUnadvise disconnects the sink and sets the caller's pointer to null, so later calls with
  // that pointer find nothing to tear down.
  AxUnadvise(sink);
  EXPECT_EQ(sink, nullptr);
  EXPECT_EQ(FireDispatchEvent(container.point, 9, args, 2), S_OK);
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(container.point.SinkAt(0), nullptr);
  EXPECT_EQ(container.refs, 1u);  // the connection point went back with the sink
  AxUnadvise(sink);               // a second teardown is harmless
}

// A failed AxAdvise leaves the output null and takes no slot or container reference. An interface
// the container has no point for gives CONNECT_E_NOCONNECTION, and a null container or output
// gives E_POINTER.
TEST(AxEventSinkConnection, FailedAdviseLeavesNoSink) {
  TestContainer container;
  static constexpr IID kOtherEvents = {0x6C1D2E3F, 0x4A5B, 0x4C6D, {0x8E, 0x9F, 0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF6}};
  AxEventSink* sink = nullptr;
  EXPECT_EQ(AxAdvise(&container, kOtherEvents, nullptr, &sink), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(sink, nullptr);
  EXPECT_EQ(AxAdvise(nullptr, DIID_TestEvents, nullptr, &sink), E_POINTER);
  EXPECT_EQ(sink, nullptr);
  EXPECT_EQ(AxAdvise(&container, DIID_TestEvents, nullptr, nullptr), E_POINTER);
  EXPECT_EQ(container.point.SlotCount(), 0u);
  EXPECT_EQ(container.refs, 1u);
}

}  // namespace
