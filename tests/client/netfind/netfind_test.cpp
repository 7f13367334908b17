// The LAN finder on the loopback interface: simulated recorders answering a broadcast,
// replies that must be ignored, the dialog's list, and stopping a search in the middle of
// a burst of replies. Nothing leaves the loopback interface: every probe goes to
// 127.255.255.255 or 127.0.0.1.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/netfind/brask_netfind.h"
#include "client/ui/net_finder_dialog.h"
#include "tests/client/core/open_app.h"
#include "tests/client/core/test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/qt_app.h"
#include "tools/recorder-sim/discovery.h"
#include "tests/support/qt_widgets_app.h"

namespace {

using netfind::NetFinderDevice;
using testing_support::RunUntil;

// A device on the finder's port that answers each probe with the replies a function makes
// of its nonce.
class FakeDevice {
 public:
  // Binds a UDP socket with SO_REUSEADDR to the finder's port on every local address and starts a
  // thread that answers probes until the destructor runs; the replies function is called on that
  // thread.
  explicit FakeDevice(std::function<std::vector<std::vector<uint8_t>>(uint64_t)> replies)
      : replies_(std::move(replies)) {
    socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(netfind::kNetFinderPort);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // A failed bind is not fatal here; each test checks Bound() before relying on the device.
    bound_ = bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{socket_, POLLIN, 0};
        // The 20 ms timeout means stop_ is seen within about 20 ms even when no datagram arrives.
        if (poll(&p, 1, 20) <= 0) continue;
        uint8_t buffer[64];
        sockaddr_in from{};
        socklen_t size = sizeof(from);
        const ssize_t n = recvfrom(socket_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &size);
        uint64_t nonce = 0;
        // Datagrams that do not parse as a probe are dropped; a probe's nonce is what the replies
        // function builds its answers from.
        if (n <= 0 || !netfind::ParseProbe(buffer, static_cast<size_t>(n), &nonce)) continue;
        ++probes;
        for (const auto& r : replies_(nonce)) {
          // Each reply goes back to the address and port the probe came from.
          sendto(socket_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), size);
        }
      }
    });
  }
  // The thread is joined before the socket is closed, so it never polls a closed descriptor.
  ~FakeDevice() {
    stop_ = true;
    thread_.join();
    close(socket_);
  }
  bool Bound() const { return bound_; }
  // Counted on the device thread and read from the test's thread, hence atomic.
  std::atomic<int> probes{0};

 private:
  std::function<std::vector<std::vector<uint8_t>>(uint64_t)> replies_;
  int socket_ = -1;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class NetFinder : public ::testing::Test {
 protected:
  // Discovery is aimed only at the loopback broadcast address, and every test gets a fresh data
  // folder and an open application object.
  void SetUp() override {
    testing_support::WidgetsApp();
    BraskSetTargets({"127.255.255.255"});
    data = std::make_unique<client_test::DataDir>();
    ASSERT_NO_FATAL_FAILURE(client_test::OpenTestApp(*data, &app));
  }
  void TearDown() override {
    // Stops any search still running and clears the targets, so no test inherits another's.
    BraskDiscoverStop();
    BraskSetTargets({});
  }
  // The texts of one column for the rows in display order, so a sort shows up in the result.
  static QStringList Column(QTreeWidget* list, int column) {
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i) texts.push_back(list->topLevelItem(i)->text(column));
    return texts;
  }
  std::unique_ptr<client_test::DataDir> data;
  std::unique_ptr<client::CYolProApp> app;
};

TEST_F(NetFinder, ThreeSimulatedRecordersAnswerALoopbackBroadcast) {
  const char* clips = std::getenv("VMS_CLIP_DIR");
  if (clips == nullptr) GTEST_SKIP() << "VMS_CLIP_DIR is not set";
  // Each process gets its own base port, 31000 plus (pid mod 2000) times 8: pid 12345 gives 31000
  // + 345 * 8 = 33760, and every base lies between 31000 and 46992.
  const std::string port = std::to_string(31000 + getpid() % 2000 * 8);
  testing_support::ChildProcess sim;
  ASSERT_TRUE(sim.Start({RECORDER_SIM_PATH, "--port", port, "--sites", "3", "--channels", "1", "--version", "12",
                         "--device-type", "1", "--user", "admin", "--password", "1234", "--clip",
                         std::string(clips) + "/cif.h264", "--discovery"}));
  bool answering = false;
  // Waits until the simulator prints a line starting with 'discovery:'; rfind at position 0 is a
  // prefix test.
  for (std::string line = sim.ReadLine(30000); !line.empty(); line = sim.ReadLine(30000)) {
    if (line.rfind("discovery:", 0) == 0) {
      answering = true;
      break;
    }
  }
  ASSERT_TRUE(answering);
  testing_support::ChildProcess probe;
  ASSERT_TRUE(probe.Start({VMS_PROBE_PATH, "--discover", "--target", "127.255.255.255"}));
  std::set<std::string> lines;
  std::string last;
  // Collects the probe tool's device lines until its 'found=' summary, which is kept only in last;
  // a set makes the comparison ignore the order of replies.
  for (std::string line = probe.ReadLine(30000); !line.empty(); line = probe.ReadLine(30000)) {
    last = line;
    if (line.rfind("found=", 0) == 0) break;
    lines.insert(line);
  }
  EXPECT_EQ(last, "found=3");
  const int p = std::stoi(port);
  // The three simulated sites answer on ports p, p+2 and p+4 with consecutive MAC texts.
  EXPECT_EQ(lines, (std::set<std::string>{
                       "address=127.0.0.1 port=" + std::to_string(p) + " mac=00:1B:2C:3D:4E:5F model=Tarvo Series",
                       "address=127.0.0.1 port=" + std::to_string(p + 2) + " mac=00:1B:2C:3D:4E:60 model=Tarvo Series",
                       "address=127.0.0.1 port=" + std::to_string(p + 4) + " mac=00:1B:2C:3D:4E:61 model=Tarvo Series"}));
}

// A well-formed reply for the given nonce, port and MAC text.
std::vector<uint8_t> Valid(uint64_t nonce, uint16_t port, const std::string& mac) {
  return netfind::BuildReply(nonce, port, mac, "Tarvo Series");
}

// Of the eleven replies each probe brings, only the well-formed ones for C1 and C2 may be listed:
// one byte short, one byte long, another nonce, byte 4 changed, a MAC field without NUL, a model
// field filled to its end, port 0 and an echoed probe are all dropped, and C1's repeats add no
// row.
TEST_F(NetFinder, OnlyWellFormedRepliesToOurProbeAreListed) {
  FakeDevice device([](uint64_t nonce) {
    std::vector<std::vector<uint8_t>> replies;
    auto shorter = Valid(nonce, 8001, "AA");
    shorter.pop_back();
    replies.push_back(shorter);
    auto longer = Valid(nonce, 8002, "AB");
    longer.push_back(0);
    replies.push_back(longer);
    replies.push_back(Valid(nonce + 1, 8003, "AC"));  // another search's nonce
    auto version = Valid(nonce, 8004, "AD");
    version[4] = 2;
    replies.push_back(version);
    auto mac = Valid(nonce, 8005, "AE");
    std::memset(mac.data() + 20, 'M', netfind::kMacTextSize);  // no NUL in the MAC field
    replies.push_back(mac);
    auto model = Valid(nonce, 8006, "AF");
    std::memset(model.data() + 20 + netfind::kMacTextSize, 'X', netfind::kModelTextSize);
    replies.push_back(model);
    replies.push_back(Valid(nonce, 0, "B0"));  // no port
    replies.push_back(netfind::BuildProbe(nonce));
    replies.push_back(Valid(nonce, 554, "C1"));
    replies.push_back(Valid(nonce, 554, "C1"));  // the same device twice, and again at each probe
    replies.push_back(Valid(nonce, 5445, "C2"));
    return replies;
  });
  ASSERT_TRUE(device.Bound());
  client::CDlgNetFinder dialog(*app);
  QTreeWidget* list = dialog.List();
  // Two probes must have been answered, so repeats arriving with a second probe are covered too.
  ASSERT_TRUE(RunUntil([&] { return device.probes >= 2 && list->topLevelItemCount() >= 2; }, 30000));
  // A further 100 ms lets any reply that should have been dropped show up before the lists are
  // compared.
  PumpMessagesFor(100);
  EXPECT_EQ(Column(list, 1), (QStringList{QStringLiteral("554"), QStringLiteral("5445")}));
  EXPECT_EQ(Column(list, 0), (QStringList{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")}));
  EXPECT_EQ(Column(list, 2), (QStringList{QStringLiteral("C1"), QStringLiteral("C2")}));
  // Port sorts by number, ascending then descending.
  dialog.OnColumnClick(1);
  // As text, '5445' would sort before '554', because their second characters are '4' and '5'; the
  // first click keeps 554 first.
  EXPECT_EQ(Column(list, 1), (QStringList{QStringLiteral("554"), QStringLiteral("5445")}));
  dialog.OnColumnClick(1);
  EXPECT_EQ(Column(list, 1), (QStringList{QStringLiteral("5445"), QStringLiteral("554")}));
  // After the descending sort the first row is 5445, so accepting it yields that port.
  dialog.OnListClick(list->topLevelItem(0), true);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.ChosenAddress(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(dialog.ChosenPort(), 5445);
}

// The library's report of a device at index of the dialog's table; the handler's result.
LRESULT Report(client::CDlgNetFinder& dialog, WPARAM index, const char* address, uint16_t port) {
  // Zero-initialised, so copying at most size-1 characters always leaves a terminating NUL.
  NetFinderDevice d{};
  std::strncpy(d.address, address, sizeof(d.address) - 1);
  d.port = port;
  // The device's address travels in LPARAM and is valid only during this call.
  return dialog.OnDeviceFound(index, reinterpret_cast<LPARAM>(&d));
}

TEST_F(NetFinder, TheDialogTakesTheIndexesTheLibraryGives) {
  BraskSetTargets({"127.0.0.2"});  // nobody answers there
  client::CDlgNetFinder dialog(*app);
  // Every report returns 1, even the one at 200; the rows appear in arrival order, not index
  // order, and the report at 200 adds none.
  EXPECT_EQ(Report(dialog, 5, "10.0.0.5", 8000), 1);
  EXPECT_EQ(Report(dialog, 2, "10.0.0.2", 8000), 1);
  EXPECT_EQ(Report(dialog, 200, "10.0.0.2", 8000), 1);  // outside the table
  EXPECT_EQ(Column(dialog.List(), 0), (QStringList{QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.2")}));
}

// A left click (press and release, or a double click) at a point of the list's rows.
void Click(QWidget* viewport, const QPoint& at, bool twice = false) {
  // Events go to the viewport with sendEvent, so each is handled before Click returns.
  const QPointF p(at);
  const auto send = [&](QEvent::Type type) {
    QMouseEvent e(type, p, viewport->mapToGlobal(p), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &e);
  };
  send(QEvent::MouseButtonPress);
  send(QEvent::MouseButtonRelease);
  // A double click is press, release, double-click, release, the order Qt itself delivers.
  if (twice) {
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
  }
}

TEST_F(NetFinder, AClickBesideTheRowsChoosesNothing) {
  BraskSetTargets({"127.0.0.2"});  // nobody answers there
  client::CDlgNetFinder dialog(*app);
  ASSERT_EQ(Report(dialog, 0, "10.0.0.5", 8000), 1);
  dialog.show();
  // The dialog must be visible before row geometry and viewport height mean anything.
  ASSERT_TRUE(RunUntil([&] { return dialog.isVisible(); }, 60000));
  QTreeWidget* list = dialog.List();
  QWidget* rows = list->viewport();
  const QRect first = list->visualItemRect(list->topLevelItem(0));
  // Requires at least 20 pixels below the first row, so the point 10 pixels above the viewport's
  // bottom lies below the only row; with a viewport 200 high it is at y = 190.
  ASSERT_LT(first.bottom() + 20, rows->height());
  const QPoint empty(first.center().x(), rows->height() - 10);
  Click(rows, first.center());
  EXPECT_EQ(dialog.ChosenAddress(), QStringLiteral("10.0.0.5"));
  EXPECT_EQ(dialog.ChosenPort(), 8000);
  // Clicking empty space clears the choice made by the first click.
  Click(rows, empty);
  EXPECT_EQ(dialog.ChosenAddress(), QString());
  EXPECT_EQ(dialog.ChosenPort(), 0);
  // A double click beside the rows chooses nothing either and leaves the dialog open.
  Click(rows, first.center());
  Click(rows, empty, true);
  EXPECT_EQ(dialog.ChosenAddress(), QString());
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
}

// A device that answers each probe for 250 recorders of its own.
std::vector<std::vector<uint8_t>> Burst(uint64_t nonce) {
  std::vector<std::vector<uint8_t>> replies;
  // 250 replies per probe, ports 10000 to 10249, each with its own MAC text: fifty more than the
  // 200 reports the next test expects.
  for (int i = 0; i < 250; ++i) replies.push_back(Valid(nonce, static_cast<uint16_t>(10000 + i), "M" + std::to_string(i)));
  return replies;
}

TEST_F(NetFinder, AtMostTwoHundredDevicesAndNothingAfterTheStop) {
  FakeDevice device(Burst);
  ASSERT_TRUE(device.Bound());
  // Counts the library's messages, with their indexes.
  class Counter : public Window {
   public:
    ~Counter() override { Destroy(); }
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
      // Other messages go to the base window procedure.
      if (msg != netfind::UM_NETFINDER_DEVICE) return Window::WindowProc(msg, wParam, lParam);
      ++count;
      // An index of 200 or more or a null device pointer counts as bad.
      if (wParam >= 200 || lParam == 0) ++bad;
      return 1;
    }
    int count = 0;
    int bad = 0;
  } counter;
  // A zero-size window that only receives the library's messages.
  counter.Create(nullptr, RECT{0, 0, 0, 0});
  ASSERT_EQ(BraskDiscover(counter.Handle()), 1);
  // 250 devices answer, yet the count must stop at exactly 200.
  ASSERT_TRUE(RunUntil([&] { return counter.count >= 200; }, 30000));
  PumpMessagesFor(1500);  // the next probe brings the same devices again: none is new
  EXPECT_EQ(counter.count, 200);
  EXPECT_EQ(counter.bad, 0);

  // Stopped in the middle of a burst: nothing arrives after the stop has returned.
  ASSERT_EQ(BraskDiscover(counter.Handle()), 1);
  // A new search reports devices afresh, so the count climbs past its earlier value; 20 more are
  // enough to be in the middle of a burst.
  const int before = counter.count;
  ASSERT_TRUE(RunUntil([&] { return counter.count >= before + 20; }, 30000));
  BraskDiscoverStop();
  // Read as soon as BraskDiscoverStop returns; the 300 ms of pumping must not deliver a single
  // further message.
  const int atStop = counter.count;
  PumpMessagesFor(300);
  EXPECT_EQ(counter.count, atStop);
}

TEST_F(NetFinder, RefreshAndCloseDuringABurst) {
  FakeDevice device(Burst);
  ASSERT_TRUE(device.Bound());
  // Three rounds, each opening a dialog while the device keeps answering with 250 replies per
  // probe.
  for (int round = 0; round < 3; ++round) {
    auto dialog = std::make_unique<client::CDlgNetFinder>(*app);
    QTreeWidget* list = dialog->List();
    ASSERT_TRUE(RunUntil([&] { return list->topLevelItemCount() >= 10; }, 30000));
    // OnRefresh empties the list at once, before any messages are pumped, and the search then
    // fills it again.
    dialog->OnRefresh();
    EXPECT_EQ(list->topLevelItemCount(), 0);
    ASSERT_TRUE(RunUntil([&] { return list->topLevelItemCount() >= 10; }, 30000));
    dialog.reset();  // closed while the replies still come
    // Pumping after the dialog is gone delivers anything still queued for it before the next round
    // starts.
    PumpMessagesFor(50);
  }
}

}  // namespace
