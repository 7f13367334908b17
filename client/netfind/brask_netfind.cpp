/*
 * Runs one device search at a time on a worker thread. BraskDiscover gathers the targets, opens a
 * broadcast UDP socket, draws a nonce and starts SearchProc. SearchProc probes every target once a
 * second for kSearchMs, checks each reply against the nonce and reports each new device by
 * SendMessage to the window. The running search lives in g_search under g_lock. BraskDiscoverStop
 * takes the search out under the lock, then stops it and joins its thread after the lock is
 * released.
 */
#include "client/netfind/brask_netfind.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>

#include "platform/mutex.h"
#include "platform/win/thread.h"
#include "platform/win/window.h"

Q_LOGGING_CATEGORY(lcNetFind, "vms.netfind", QtWarningMsg)


namespace {

using namespace netfind;

// One search's state. The worker reads it through a raw pointer, so it must outlive the thread;
// StopSearch joins the thread before freeing it.
struct Search {
  HWND window = nullptr;
  int socket = -1;
  uint64_t nonce = 0;
  std::vector<sockaddr_in> targets;
  Event stop;
  std::unique_ptr<Thread> thread;
};

Mutex g_lock;  // never held while a search sends a message
std::unique_ptr<Search> g_search GUARDED_BY(g_lock);
// Set by BraskSetTargets; an empty list makes BraskDiscover fall back to DefaultTargets.
std::vector<std::string> g_targets GUARDED_BY(g_lock);

std::vector<std::string> DefaultTargets() {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Dravel by Halvern"),
                     QStringLiteral("Quelm Pro"));
  const QString given = settings.value(QStringLiteral("NetFinder/Targets")).toStringList().join(QLatin1Char(','));
  std::vector<std::string> targets;
  for (const QString& t : given.split(QLatin1Char(','), Qt::SkipEmptyParts)) targets.push_back(t.trimmed().toStdString());
  if (!targets.empty()) return targets;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return targets;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    // Only IPv4 interfaces that are up, can broadcast and carry a broadcast address are used.
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_BROADCAST) == 0 || i->ifa_broadaddr == nullptr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* b = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr);
    if (b->sin_addr.s_addr == htonl(INADDR_ANY)) continue;  // an interface without a broadcast address
    if (inet_ntop(AF_INET, &b->sin_addr, text, sizeof(text)) != nullptr) targets.emplace_back(text);
  }
  freeifaddrs(list);
  return targets;
}

unsigned SearchProc(Search* s) {
  const std::vector<uint8_t> probe = BuildProbe(s->nonce);
  std::set<std::string> seen;  // address, port and MAC of the devices reported
  int reported = 0;
  const uint64_t start = GetTickCount64();
  uint64_t nextProbe = start;
  while (!s->stop.IsSet()) {
    const uint64_t now = GetTickCount64();
    // With probes at 0, 1000 and 2000 ms and an end at 3000 ms, a search sends three rounds of
    // probes.
    if (now - start >= static_cast<uint64_t>(kSearchMs)) break;
    if (now >= nextProbe) {
      for (const sockaddr_in& to : s->targets) {
        sendto(s->socket, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
      }
      nextProbe = now + kProbeRepeatMs;
    }
    pollfd p{s->socket, POLLIN, 0};
    // The 50 ms poll timeout keeps the loop checking stop and the deadline even when nothing
    // arrives.
    if (poll(&p, 1, 50) <= 0) continue;
    uint8_t buffer[512];
    sockaddr_in from{};
    socklen_t fromSize = sizeof(from);
    const ssize_t n = recvfrom(s->socket, buffer, sizeof(buffer), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n <= 0 || fromSize != sizeof(from) || from.sin_family != AF_INET) continue;
    Reply reply;
    if (!ParseReply(buffer, static_cast<size_t>(n), s->nonce, &reply)) {
      qCDebug(lcNetFind, "reply of %zd bytes ignored", n);
      continue;
    }
    NetFinderDevice device{};
    if (inet_ntop(AF_INET, &from.sin_addr, device.address, sizeof(device.address)) == nullptr) continue;
    std::snprintf(device.mac, sizeof(device.mac), "%s", reply.mac.c_str());
    std::snprintf(device.model, sizeof(device.model), "%s", reply.model.c_str());
    device.port = reply.port;
    // A device that answers every probe round is reported once, because the key repeats. The same
    // address with another port or MAC counts as another device.
    const std::string key = std::string(device.address) + ':' + std::to_string(reply.port) + '/' + reply.mac;
    // Once kMaxDevices are reported, no key is inserted, so wParam stays within 0..199.
    if (reported >= kMaxDevices || !seen.insert(key).second) continue;
    // Checked again right before sending, so a stop that comes during a reply's parsing sends
    // nothing more.
    if (s->stop.IsSet()) break;
    // device lives on this stack, so lParam is valid only until SendMessage returns.
    SendMessage(s->window, UM_NETFINDER_DEVICE, static_cast<WPARAM>(reported), reinterpret_cast<LPARAM>(&device));
    ++reported;
  }
  return 0;
}

void StopSearch(std::unique_ptr<Search>& search) {
  if (!search) return;
  search->stop.Set();
  // The socket is closed only after the thread has ended, so the thread never uses a closed
  // descriptor.
  if (search->thread) search->thread->Join(INFINITE);  // serves the messages it sends meanwhile
  if (search->socket >= 0) close(search->socket);
  search.reset();
}

}  // namespace

int BraskDiscover(HWND window) {
  // Any earlier search is stopped first, so its window gets no further messages from it.
  BraskDiscoverStop();
  if (!IsWindow(window)) return 0;
  auto search = std::make_unique<Search>();
  search->window = window;
  std::vector<std::string> targets;
  {
    MutexLock guard(g_lock);
    // The list is copied under the lock and resolved outside it.
    targets = g_targets;
  }
  if (targets.empty()) targets = DefaultTargets();
  std::set<std::string> unique;
  for (const std::string& t : targets) {
    // Duplicate targets are dropped. inet_pton accepts only dotted IPv4 text, so host names are
    // skipped.
    if (!unique.insert(t).second) continue;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kNetFinderPort);
    if (inet_pton(AF_INET, t.c_str(), &to.sin_addr) == 1) search->targets.push_back(to);
  }
  search->socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (search->socket < 0) return 0;
  const int on = 1;
  // Without SO_BROADCAST, sending to a broadcast address fails.
  setsockopt(search->socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
  std::random_device random;
  // Two draws make a 64-bit nonce, so replies to another search's probe fail ParseReply.
  search->nonce = (static_cast<uint64_t>(random()) << 32) ^ random();
  Search* s = search.get();
  // The thread starts suspended and is resumed only once its socket, nonce and targets are all
  // set.
  search->thread = Thread::CreateSuspended([s] { return SearchProc(s); });
  if (!search->thread) {
    close(search->socket);
    return 0;
  }
  search->thread->Resume();
  MutexLock guard(g_lock);
  // The search is stored only after its thread runs. With no targets it still runs, sends nothing
  // and ends after kSearchMs.
  g_search = std::move(search);
  return 1;
}

int BraskDiscoverStop() {
  std::unique_ptr<Search> search;
  {
    MutexLock guard(g_lock);
    search = std::move(g_search);
  }
  // Stopping outside g_lock lets a window handler that calls BraskSetTargets during the join take
  // the lock.
  StopSearch(search);
  return 1;
}

void BraskSetTargets(const std::vector<std::string>& targets) {
  MutexLock guard(g_lock);
  // Only searches started later see the new list.
  g_targets = targets;
}
