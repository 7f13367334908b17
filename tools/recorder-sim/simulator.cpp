// Recorder simulator: one thread per site serving all its connections with poll().
#include "tools/recorder-sim/simulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <numbers>
#include <random>
#include <string_view>
#include <thread>

#include "platform/mutex.h"
#include "tools/recorder-sim/clip.h"
#include "tools/recorder-sim/device.h"

namespace recsim {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Input limits per connection. kMaxInput is the number of unread bytes Read allows before closing;
// it leaves room for a full header and body plus one interleaved frame of the largest length its
// 16-bit field gives, with its 4-byte prefix.
constexpr size_t kMaxHeader = 8192;           // one request header
constexpr size_t kMaxRequestBody = 4096;      // one request body (the longest command is 56)
constexpr size_t kMaxInput = kMaxHeader + kMaxRequestBody + 65540;  // unread bytes of a stream
// SendUnit and SendAudioFrame compare the output queue with this: above it, video waits for the
// next key unit and audio frames are not queued.
constexpr size_t kMediaBacklog = 512 * 1024;  // queued bytes beyond which media is skipped
// Queued bytes beyond which a Backup stream's range waits for the viewer: a backup skips
// nothing, it slows down.
constexpr size_t kBackupBacklog = 128 * 1024;
// The longest step of a Backup stream's recorded position in one turn, shorter than any
// gap of the archive (whole seconds): a late turn on a loaded machine does not step over
// a gap and the pictures after it.
constexpr int64_t kLongestBackupStepUs = 500000;
// Queue resets a connection when adding bytes would push its unsent output past this.
constexpr size_t kMaxOutput = 8u << 20;       // a client that reads nothing is dropped here
// Record keeps the newest this many requests per stream and drops the oldest.
constexpr size_t kMaxRequestsPerStream = 4096;
// Counts RTSP and uplink connections together; Accept refuses any connection beyond it.
constexpr int kMaxConnections = 64;
// Live streams send a sender report this often, followed by the status packet when that is
// enabled.
constexpr auto kSenderReportInterval = milliseconds(5000);
constexpr auto kAudioFrameInterval = milliseconds(20);
constexpr size_t kAudioFrameBytes = 160;      // 20 ms of 8 kHz mu-law
// After a late turn, live video and audio make up at most this much and then restart from now, and
// playback advances its recorded position by at most this much.
constexpr auto kLongestCatchUp = milliseconds(1000);
// The Content-Length announced by --oversized, whatever the body's real size.
constexpr int32_t kOversizedContentLength = 10000000;
constexpr int32_t kLyingExtraLength = 64;
// An uplink packet starts with "YolA" and a 4-byte big-endian length that counts the whole packet,
// in a 24-byte header, followed by the audio; so a packet carries at most 960 audio bytes.
constexpr size_t kUplinkHeaderSize = 24;
constexpr size_t kUplinkLongestPacket = 24 + 960;
// Caps on what Uplink() can return: stored audio is cut at 1 MiB and at most 4096 packet lengths
// are kept, while the packet and byte counts keep growing.
constexpr size_t kMaxUplinkAudio = 1u << 20;
constexpr size_t kMaxUplinkLengths = 4096;
constexpr int8_t kUplinkTaken = 1;  // the uplink answer's result: talk-back on
constexpr uint32_t kNtpUnixOffset = 2208988800u;  // seconds from 1900 to 1970
// The farthest a device clock may be set from this computer's: 30 years either way.
constexpr int64_t kMaxClockOffset = 30LL * 365 * 24 * 3600;

constexpr auto kPlaybackReportInterval = milliseconds(1000);
// The shortest wait between playback turns, so that high speeds do not spin the loop:
// every-picture play and backups wait at least 2 ms, key-picture play at least 10 ms.
constexpr auto kShortestPlayTick = milliseconds(2);     // every picture
constexpr auto kShortestKeyPlayTick = milliseconds(10); // key pictures only
// A lastUnit or chainEnd of -1 means no unit, and the next picture sent must then be a key unit.
constexpr int64_t kNoUnit = -1;

// Set from the URL path of each request; a connection starts in Live.
enum class Mode { Live, Playback, Backup };

// Playback of the archive on a stream of the Playback mode. The recorded video is the clip
// looped on the device clock: recorded millisecond t shows the clip's unit
// (t * fps / 1000) modulo its unit count; "units" below are these absolute numbers.
struct PlaybackState {
  bool positioned = false;  // a command 25 with a time has placed the stream
  bool running = false;     // a continuous play command runs
  int command = vmsproto::kPlayStop;
  bool backup = false;      // a Backup stream's range: every picture, message 48 at its end
  int64_t posUs = 0;        // recorded position, device clock, microseconds
  int64_t dayFirstMs = 0;   // the wall-clock day being played, device clock
  // Exclusive end of the day's playback, in device milliseconds; a command's end can lower it.
  int64_t dayEndMs = 0;
  int64_t rangeBeginMs = 0;     // where the command placed the stream (a backup's begin)
  bool rangeSent = false;       // a Backup stream's range is sent whole (message 48)
  int64_t lastUnit = kNoUnit;   // last unit sent (kNoUnit: start again at a key unit)
  int64_t chainEnd = kNoUnit;   // last unit of an unbroken run from a key unit: the
                                // next one decodes; kNoUnit when broken
  Clock::time_point last;       // when posUs was last advanced
  Clock::time_point nextReport;
};

// One accepted TCP connection, either an RTSP stream or an audio uplink, owned by the site thread.
// in holds bytes read but not yet parsed; out holds bytes queued but not yet sent, from outOffset
// on.
struct Connection {
  int fd = -1;
  bool uplink = false;
  bool closing = false;
  // A hard close sets a zero linger in Reap, so the peer sees a reset instead of an orderly close.
  bool hardClose = false;
  std::string peer;
  std::string in;
  std::string out;
  size_t outOffset = 0;

  // The stream number: the lowest free one at accept time, changed by a PLAY or GET_PARAMETER URL
  // that names a channel. It selects the request list, the status record and the archive channel.
  int channel = 0;
  Mode mode = Mode::Live;
  bool videoDecided = false;  // a 22 or 25 has set the video switch
  bool videoSetup = false;
  bool audioSetup = false;
  bool playing = false;
  // Live shows video by default; a change to another mode turns it off until a command decides.
  bool videoOn = true;
  bool audioOn = false;

  bool sendingVideo = false;
  // Index of the next clip unit a live stream sends, wrapping at the clip's end.
  size_t unit = 0;
  bool needStart = false;  // skip units until one that holds an SPS
  // RTP state, started at random values in Accept; packetCount and octetCount go into the sender
  // reports.
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint32_t packetCount = 0;
  uint32_t octetCount = 0;
  uint64_t videoPackets = 0;  // RTP video packets numbered since the connection opened
  Clock::time_point nextFrame;
  Clock::time_point nextReport;

  bool sendingAudio = false;
  uint16_t audioSeq = 0;
  uint32_t audioTimestamp = 0;
  uint32_t audioSsrc = 0;
  Clock::time_point nextAudio;

  std::string lastCseq = "0";  // of the last request: unasked messages carry it
  PlaybackState play;
  bool backupWaiting = false;  // its range waits for the viewer to take what was sent

  // Bytes queued but not yet taken by the socket.
  size_t Pending() const { return out.size() - outOffset; }
};

// The share of a Backup stream's range sent so far, 0..100, by the recorded position.
uint8_t BackupPercent(const PlaybackState& s) {
  // Example: rangeBeginMs 10,000, dayEndMs 70,000 and posUs 40,000,000 give 30,000 of 60,000 ms
  // done, so 50. A position before the range counts as 0 and one past it as 100, and a sent range
  // is 100 whatever the position.
  if (s.rangeSent) return 100;
  const int64_t span = s.dayEndMs - s.rangeBeginMs;
  if (span <= 0) return 0;
  const int64_t done = std::clamp<int64_t>(s.posUs / 1000 - s.rangeBeginMs, 0, span);
  return static_cast<uint8_t>(done * 100 / span);
}

// The parts of one RTSP request that the simulator uses; other header lines are read and ignored.
struct Request {
  std::string method;
  std::string url;
  std::string cseq;
  std::string transport;
  size_t contentLength = 0;
};

// What ParseUrl found in the URL path; hasMode false leaves the stream's mode as it was.
struct UrlInfo {
  bool hasMode = false;
  Mode mode = Mode::Live;
  int channel = -1;  // -1: the URL names none
};

// Big-endian writers for the network fields of RTP and RTCP headers; PutBe16 keeps only the low 16
// bits.
void PutBe16(std::string* out, uint32_t v) {
  *out += static_cast<char>((v >> 8) & 0xFF);
  *out += static_cast<char>(v & 0xFF);
}

void PutBe32(std::string* out, uint32_t v) {
  PutBe16(out, v >> 16);
  PutBe16(out, v & 0xFFFF);
}

// '$', channel, length; then the RTP header.
void PutRtpHeader(std::string* out, uint8_t channel, size_t payloadSize, bool marker,
                  uint8_t type, uint16_t seq, uint32_t timestamp, uint32_t ssrc) {
  *out += '$';
  *out += static_cast<char>(channel);
  // The interleaved length covers the 12-byte RTP header and the payload, so a 1,400-byte payload
  // gives 1,412. The next byte, 0x80, is RTP version 2 with no padding, extension or CSRC; the
  // marker bit flags the last packet of an access unit.
  PutBe16(out, static_cast<uint32_t>(12 + payloadSize));
  *out += static_cast<char>(0x80);
  *out += static_cast<char>((marker ? 0x80 : 0) | type);
  PutBe16(out, seq);
  PutBe32(out, timestamp);
  PutBe32(out, ssrc);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Drops spaces and tabs at both ends, such as those around a header value after the colon.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decimal digits only, at most maxDigits of them.
bool ParseDigits(std::string_view s, size_t maxDigits, long* value) {
  // Example: "007" gives 7, while "", "+7" and " 7" fail. maxDigits bounds the value before it is
  // used: 10 digits for CSeq, 7 for Content-Length, 3 for channels.
  if (s.empty() || s.size() > maxDigits) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  return true;
}

// The request line and the header lines the simulator reads. The header text (ending
// with the blank line) must be printable ASCII.
bool ParseRequest(std::string_view text, Request* req, std::string* why) {
  // Any byte outside 0x20..0x7E other than CR, LF and tab refuses the whole header, bytes of 0x80
  // and above included.
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 || u > 0x7E) && c != '\r' && c != '\n' && c != '\t') {
      *why = "control character in the header";
      return false;
    }
  }
  bool first = true;
  bool hasCseq = false;
  size_t pos = 0;
  for (;;) {
    // Lines end only with CRLF; a lone CR or LF left inside a line is refused just below.
    const size_t eol = text.find("\r\n", pos);
    if (eol == std::string_view::npos) break;
    const std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 2;
    if (line.find_first_of("\r\n") != std::string_view::npos) {
      *why = "stray line break";
      return false;
    }
    // The blank line ends the header; ProcessRtsp passes exactly the header, so nothing follows it
    // here.
    if (line.empty()) break;  // the blank line
    if (first) {
      first = false;
      const size_t a = line.find(' ');
      const size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
      if (a == 0 || b == std::string_view::npos || line.substr(b + 1) != "RTSP/1.0" ||
          b == a + 1) {
        *why = "bad request line";
        return false;
      }
      req->method.assign(line.substr(0, a));
      req->url.assign(line.substr(a + 1, b - a - 1));
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      *why = "bad header line";
      return false;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    // CSeq may carry one minus sign and up to ten digits; it is kept as text and echoed unchanged
    // in replies and in unasked messages.
    if (EqualsNoCase(name, "CSeq")) {
      std::string_view digits = value;
      if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
      long ignored = 0;
      if (!ParseDigits(digits, 10, &ignored)) {
        *why = "bad CSeq";
        return false;
      }
      req->cseq.assign(value);
      hasCseq = true;
    } else if (EqualsNoCase(name, "Content-Length")) {
      long length = 0;
      // Up to seven digits and no more than kMaxRequestBody; a larger body is refused before
      // ProcessRtsp would wait for it.
      if (!ParseDigits(value, 7, &length) || static_cast<size_t>(length) > kMaxRequestBody) {
        *why = "bad or oversized Content-Length";
        return false;
      }
      req->contentLength = static_cast<size_t>(length);
    } else if (EqualsNoCase(name, "Transport")) {
      req->transport.assign(value);
    }
  }
  // A header that is only the blank line has no request line.
  if (first) {
    *why = "empty request";
    return false;
  }
  if (!hasCseq) {
    *why = "no CSeq";
    return false;
  }
  return true;
}

// "rtsp://host[:port][/path]"; the path may name the mode ("/Live/", "/Playback/",
// "/Backup/") and the channel ("/Channel=n", n below 16).
bool ParseUrl(std::string_view url, UrlInfo* info, std::string* why) {
  // The scheme is compared without regard to case; a URL with no slash after the host names
  // neither a mode nor a channel and passes.
  if (url.size() < 7 || !EqualsNoCase(url.substr(0, 7), "rtsp://")) {
    *why = "URL is not rtsp://";
    return false;
  }
  const std::string_view rest = url.substr(7);
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return true;
  const std::string_view path = rest.substr(slash);
  // rfind at position 0 tests for a prefix, so the mode must open the path: "/Live/..." counts but
  // "/x/Live/" does not.
  if (path.rfind("/Live/", 0) == 0) {
    info->hasMode = true;
    info->mode = Mode::Live;
  } else if (path.rfind("/Playback/", 0) == 0) {
    info->hasMode = true;
    info->mode = Mode::Playback;
  } else if (path.rfind("/Backup/", 0) == 0) {
    info->hasMode = true;
    info->mode = Mode::Backup;
  }
  const size_t at = path.find("/Channel=");
  if (at != std::string_view::npos) {
    std::string_view digits = path.substr(at + 9);
    const size_t end = digits.find('/');
    if (end != std::string_view::npos) digits = digits.substr(0, end);
    long channel = 0;
    if (!ParseDigits(digits, 3, &channel) || channel >= kMaxChannels) {
      *why = "bad channel in the URL";
      return false;
    }
    info->channel = static_cast<int>(channel);
  }
  return true;
}

// G.711 mu-law of a 16-bit linear sample.
uint8_t MuLaw(int sample) {
  // Bias and clip of the G.711 mu-law encoder. Example: sample 0 becomes 132 (0x84), whose top set
  // bit is bit 7, so the exponent is 0 and the mantissa 0, and the inverted byte is 0xFF.
  constexpr int kBias = 0x84;
  constexpr int kClip = 32635;
  int sign = 0;
  if (sample < 0) {
    sample = -sample;
    sign = 0x80;
  }
  if (sample > kClip) sample = kClip;
  sample += kBias;
  int exponent = 7;
  // Finds the segment: each zero bit from bit 14 down lowers the exponent, stopping at 0.
  for (int mask = 0x4000; (sample & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
  const int mantissa = (sample >> (exponent + 3)) & 0x0F;
  return static_cast<uint8_t>(~(sign | exponent << 4 | mantissa));
}

// 20 ms of a 1 kHz tone: 20 whole periods, so every frame is the same.
std::string ToneFrame() {
  // At 8 kHz, i % 8 gives eight samples per period, which is 1 kHz; 160 bytes make 20 periods, so
  // each frame starts and ends in phase and one frame can be repeated. 8000 is the peak of the
  // linear samples.
  std::string frame(kAudioFrameBytes, '\0');
  for (size_t i = 0; i < frame.size(); ++i) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i % 8) / 8.0;
    frame[i] = static_cast<char>(MuLaw(static_cast<int>(std::lround(8000.0 * std::sin(phase)))));
  }
  return frame;
}

// Replaces control bytes, bytes of 0x7F and above, and double quotes with '?', so a user name can
// be logged between quotes.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    out += u >= 0x20 && u < 0x7F && c != '"' ? c : '?';
  }
  return out;
}

// Dotted address and port, for log lines.
std::string PeerName(const sockaddr_in& addr) {
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr.sin_addr, host, sizeof(host));
  return std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
}

// A listening socket on 127.0.0.1; -1 on failure.
int Listen(uint16_t port, uint16_t* bound) {
  // Non-blocking and close-on-exec, bound to loopback only, backlog 32. Port 0 lets the system
  // choose, and getsockname reads the port actually bound back into *bound.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 32) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  *bound = ntohs(addr.sin_port);
  return fd;
}

// Visible ASCII only: a space or any control byte fails, and an empty text passes.
bool PrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// Text up to its first NUL, at most 20 bytes: what a login field holds.
std::string LoginText(std::string_view text) {
  // Cuts at the first NUL and then at kLoginFieldSize bytes, so the configured user and password
  // compare the same way as the received fields.
  const size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return std::string(text.substr(0, vmsproto::kLoginFieldSize));
}

// Reads one fixed field of kLoginFieldSize bytes at offset; the payload must hold offset plus that
// many bytes.
std::string LoginField(const std::vector<uint8_t>& payload, size_t offset) {
  const auto* p = reinterpret_cast<const char*>(payload.data() + offset);
  return LoginText(std::string_view(p, vmsproto::kLoginFieldSize));
}

}  // namespace

// The state and logic behind Simulator. The public accessors read and write the first group of
// fields under mu from any thread. The site thread runs Loop and owns the second group, which
// Start and Stop touch only while that thread is not running.
class Simulator::Impl {
 public:
  // ---- Shared with the accessors, under mu ----
  mutable Mutex mu;
  // WaitUntil waits on this; Notify bumps generation and wakes all waiters whenever a shared field
  // changes.
  mutable std::condition_variable changed;
  uint64_t generation GUARDED_BY(mu) = 0;
  std::function<void(const std::string&)> logger GUARDED_BY(mu);
  // Set by SetFaults. faultsChanged tells the site thread to take them and restart the fault
  // window; dropNow asks it to drop every connection once.
  Faults faults GUARDED_BY(mu);
  bool faultsChanged GUARDED_BY(mu) = false;
  bool dropNow GUARDED_BY(mu) = false;
  std::array<vmsproto::StatusRecord, kMaxChannels> status GUARDED_BY(mu){};
  std::array<std::deque<ReceivedRequest>, kMaxChannels> requests GUARDED_BY(mu);
  std::array<bool, kMaxChannels> videoOn GUARDED_BY(mu){};
  std::array<bool, kMaxChannels> audioOn GUARDED_BY(mu){};
  // RTSP connections open now (uplinks are counted in uplink instead); accepted and refused only
  // grow until the next Start.
  int open GUARDED_BY(mu) = 0;
  int accepted GUARDED_BY(mu) = 0;
  int refused GUARDED_BY(mu) = 0;
  size_t videoDropped GUARDED_BY(mu) = 0;
  size_t backupWaits GUARDED_BY(mu) = 0;
  // Of each channel's Playback stream: the play command it last took and the recorded time
  // of the last picture it sent (device clock, milliseconds; 0: none).
  std::array<int, kMaxChannels> playCommand GUARDED_BY(mu){};
  std::array<int64_t, kMaxChannels> playedPictureMs GUARDED_BY(mu){};
  UplinkStats uplink GUARDED_BY(mu);
  std::string lastError GUARDED_BY(mu);

  // Read without mu by Running, RtspPort and AudioPort; quit ends Loop.
  std::atomic<bool> running{false};
  std::atomic<uint16_t> rtspPort{0};
  std::atomic<uint16_t> audioPort{0};
  std::atomic<bool> quit{false};

  // ---- Owned by the site thread (and by Start and Stop while it does not run) ----
  SiteConfig cfg;
  Clip clip;
  // The RTSP session number, taken from the configuration or chosen at random, and also put into
  // each binary reply body.
  int32_t session = 0;
  std::string sessionText;
  std::string tone;
  int rtspListen = -1;
  int audioListen = -1;
  // A non-blocking pipe whose read end Loop polls; Wake writes one byte to cut poll short.
  int wakeRead = -1;
  int wakeWrite = -1;
  std::thread thread;
  std::vector<std::unique_ptr<Connection>> conns;
  // Seeded at Start; gives the RTP start values and the garbage bytes.
  std::mt19937 rng;
  // A copy of logger taken at Start, so the site thread logs without mu; a logger set later takes
  // effect at the next Start.
  std::function<void(const std::string&)> log;
  // dropArmed becomes true with the first RTSP connection after Start or a fault change, and
  // dropStart then marks time 0 of --drop-after and of the fault window. dropDone marks the single
  // timed drop as done.
  bool dropArmed = false;
  bool dropDone = false;
  int busyUsed = 0;  // answers given busy since the faults were set
  Clock::time_point dropStart;  // what dropAfterMs and the faults' window count from

  bool Start(const SiteConfig& config, uint16_t port);
  void Stop();
  void Wake();
  // Called with mu held after any change a waiter may test.
  void Notify() REQUIRES(mu) {
    ++generation;
    changed.notify_all();
  }

 private:
  bool CheckConfig(const SiteConfig& config, std::string* why) const;
  bool LoadClip(const SiteConfig& config, std::string* why);
  bool Bind(uint16_t port, std::string* why);
  void Loop();
  void Log(const std::string& line) {
    if (log) log(line);
  }

  Faults TakeFaults(Clock::time_point now, bool* dropRequested);
  Faults InForce(const Faults& f, Clock::time_point now, Clock::time_point* next) const;
  void Accept(int listenFd, bool uplinkPort);
  void Read(Connection& c, const Faults& f);
  void Flush(Connection& c);
  void Queue(Connection& c, std::string_view bytes);
  void CloseConnection(Connection& c, bool hard) {
    c.closing = true;
    c.hardClose = c.hardClose || hard;
  }
  void Malformed(Connection& c, const std::string& why);
  void Reap();
  void DropAll();
  void UpdateSnapshots();

  void ProcessRtsp(Connection& c, const Faults& f);
  void ProcessUplink(Connection& c);
  void HandleRequest(Connection& c, const Request& req, const uint8_t* body, const Faults& f);
  void HandleCommand(Connection& c, const Request& req, const uint8_t* body, const Faults& f);
  void Record(const Connection& c, ReceivedRequest r);

  std::string ReplyHead(int status, std::string_view reason, const Request& req) const;
  void SendBinaryReply(Connection& c, const Request& req, int code,
                       const std::vector<uint8_t>& payload, const Faults& f,
                       int versionByte = -1);
  void Login(Connection& c, const Request& req, const std::vector<uint8_t>& payload,
             const Faults& f);
  // The status record of the connection's channel; a Backup stream's range adds the share
  // sent, a no-authority channel its flag.
  std::vector<uint8_t> StatusBytes(const Connection& c, size_t length) const;

  void ServeMedia(Connection& c, Clock::time_point now, const Faults& f,
                  Clock::time_point* next);
  void SendAccessUnit(Connection& c, const Faults& f);
  bool SendUnit(Connection& c, const AccessUnit& unit, uint32_t timestamp, const Faults& f);

  bool TakeBusy(const Faults& f);
  void SendMessage(Connection& c, int code, int8_t firstByte);
  void HandlePlayCommand(Connection& c, const std::vector<uint8_t>& p, const Faults& f);
  void ApplyPlay(Connection& c, int64_t begin, int64_t end, int command,
                 Clock::time_point now, const Faults& f);
  void Step(Connection& c, int direction, const Faults& f);
  void EndPlayback(Connection& c);
  vmsproto::PlayCommandInfo PlayInfo(const Connection& c) const;
  void ServePlayback(Connection& c, Clock::time_point now, const Faults& f,
                     Clock::time_point* next);
  void SendPlayUnit(Connection& c, int64_t unit, const Faults& f);
  // Unit numbers follow recorded time. At 30 fps, millisecond 34 is unit 1 (34 * 30 / 1000 = 1.02,
  // truncated), and UnitStartMs(1) = ceil(1000 / 30) = 34 is the first millisecond of unit 1;
  // millisecond 33 is still unit 0.
  int64_t UnitAt(int64_t ms) const { return ms * cfg.fps / 1000; }
  int64_t UnitStartMs(int64_t unit) const { return (unit * 1000 + cfg.fps - 1) / cfg.fps; }
  bool KeyUnit(int64_t unit) const;
  int64_t KeyAtOrAfter(int64_t unit) const;
  int64_t KeyAtOrBefore(int64_t unit) const;
  // The recorded millisecond at or after ms (direction 1) or at or before it (-1) on the stream's
  // channel, limited to the day being played; the callers treat a negative result as nothing
  // recorded there.
  int64_t Recorded(const Connection& c, int64_t ms, int direction) const {
    return cfg.archive.NextRecordedMs(c.channel, ms, direction, c.play.dayFirstMs,
                                      c.play.dayEndMs);
  }
  void SendSenderReport(Connection& c);
  void SendReportAt(Connection& c, int64_t unixSeconds, uint32_t micros);
  void SendStatusPacket(Connection& c);
  void SendGarbage(Connection& c);
  void SendAudioFrame(Connection& c);
};

// ---------------------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------------------

bool Simulator::Impl::CheckConfig(const SiteConfig& c, std::string* why) const {
  // Bounds every field the replies put into one byte, the fps that the timing divides by, and the
  // clock offset; the first failing test sets *why and the rest are skipped.
  auto byte = [](int v) { return v >= 0 && v <= 255; };
  if (c.channels < 1 || c.channels > kMaxChannels) *why = "channels must be 1..16";
  else if (c.version < 0 || c.version > 999) *why = "version must be 0..999";
  else if (!byte(c.deviceType) || !byte(c.oem) || !byte(c.relays) || !byte(c.sensors) ||
           !byte(c.loginReplyVersion))
    *why = "device type, OEM, relays, sensors and login reply version must be 0..255";
  else if (c.fps < 1 || c.fps > 120) *why = "fps must be 1..120";
  else if (c.payloadSize < 64 || c.payloadSize > 65000) *why = "payload size must be 64..65000";
  else if (c.userAgentPrefix.size() > 32 || !PrintableAscii(c.userAgentPrefix))
    *why = "the user agent prefix must be printable ASCII without spaces, at most 32";
  else if (c.session < 0) *why = "the session must be positive, or 0 for a random one";
  else if (c.clockOffsetSeconds < -kMaxClockOffset || c.clockOffsetSeconds > kMaxClockOffset)
    *why = "the clock offset must lie within 30 years";
  else return true;
  return false;
}

bool Simulator::Impl::LoadClip(const SiteConfig& config, std::string* why) {
  // An empty clip path gives an empty clip; live streams then send no video and playback sends no
  // pictures.
  if (config.clip.empty()) {
    clip = Clip{};
    return true;
  }
  return clip.Load(config.clip, config.payloadSize, why, config.keyUnits);
}

bool Simulator::Impl::Bind(uint16_t port, std::string* why) {
  // With port 0 the system picks the RTSP port, and port + 1 must be free too; up to 100 tries
  // look for such a pair. A given port is tried once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    uint16_t rtsp = 0;
    uint16_t audio = 0;
    // 65535 has no port above it for the audio uplink.
    if (port == 65535) break;
    const int r = Listen(port, &rtsp);
    if (r < 0) {
      if (port != 0) break;
      continue;
    }
    // The audio listener takes the port right above the RTSP one; on failure the RTSP socket is
    // closed before the next try.
    const int a = rtsp < 65535 ? Listen(static_cast<uint16_t>(rtsp + 1), &audio) : -1;
    if (a >= 0) {
      rtspListen = r;
      audioListen = a;
      rtspPort = rtsp;
      audioPort = audio;
      return true;
    }
    close(r);
    if (port != 0) break;
  }
  *why = port == 0 ? "no free pair of loopback ports"
                   : "cannot listen on 127.0.0.1 ports " + std::to_string(port) + " and " +
                         std::to_string(port + 1);
  return false;
}

bool Simulator::Impl::Start(const SiteConfig& config, uint16_t port) {
  std::string why;
  bool ready = false;
  // Checked in order: not already running, a valid configuration, the clip, both listening
  // sockets, the wake pipe. The first failure is stored as the last error, and a failed pipe
  // closes the listeners Bind opened.
  if (thread.joinable()) {
    why = "already running";
  } else if (CheckConfig(config, &why) && LoadClip(config, &why) && Bind(port, &why)) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) == 0) {
      wakeRead = pipeFds[0];
      wakeWrite = pipeFds[1];
      ready = true;
    } else {
      why = "cannot create the wake-up pipe";
      close(rtspListen);
      close(audioListen);
      rtspListen = audioListen = -1;
    }
  }
  if (!ready) {
    MutexLock lock(mu);
    lastError = why;
    return false;
  }
  // From here no step can fail; state is reset before the thread starts, so the thread never sees
  // values left from an earlier run.
  cfg = config;
  std::random_device seed;
  rng.seed(seed());
  // A configured session of 0 means a random eight-digit one, 10000000 to 99999999.
  session = cfg.session != 0
                ? cfg.session
                : static_cast<int32_t>(std::uniform_int_distribution<int32_t>(10000000, 99999999)(rng));
  sessionText = std::to_string(session);
  tone = ToneFrame();
  dropArmed = false;
  dropDone = false;
  busyUsed = 0;
  {
    MutexLock lock(mu);
    log = logger;
    faults = cfg.faults;
    faultsChanged = false;
    dropNow = false;
    for (auto& r : requests) r.clear();
    videoOn.fill(false);
    audioOn.fill(false);
    // accepted, refused and the other counters start again at each Start; Stop clears only open
    // and the snapshots, so the rest stay readable after it.
    open = accepted = refused = 0;
    videoDropped = 0;
    backupWaits = 0;
    uplink = UplinkStats{};
    lastError.clear();
    Notify();
  }
  quit = false;
  thread = std::thread([this] { Loop(); });
  running = true;
  return true;
}

void Simulator::Impl::Wake() {
  // Does nothing before Start or after Stop, when the pipe is closed. The byte's value is never
  // read; Loop drains whatever is there.
  if (wakeWrite < 0) return;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(wakeWrite, &byte, 1);  // a full pipe wakes anyway
}

void Simulator::Impl::Stop() {
  // The pipe is closed only after the thread has joined, since Loop polls its read end until then.
  if (!thread.joinable()) return;
  quit = true;
  Wake();
  thread.join();
  close(wakeRead);
  close(wakeWrite);
  wakeRead = wakeWrite = -1;
  running = false;
  MutexLock lock(mu);
  // The snapshots are cleared because no stream plays any more; Loop has already closed every
  // connection.
  videoOn.fill(false);
  audioOn.fill(false);
  open = 0;
  Notify();
}

// ---------------------------------------------------------------------------------------
// The site thread
// ---------------------------------------------------------------------------------------

void Simulator::Impl::Loop() {
  std::vector<pollfd> fds;
  // Each turn takes the faults and performs any drop, serves media to every stream while
  // collecting the earliest time something is due, polls the sockets until then, and then reads,
  // writes and accepts. The poll set is rebuilt every turn because connections come and go.
  while (!quit.load()) {
    bool drop = false;
    const Clock::time_point now = Clock::now();
    Faults f = TakeFaults(now, &drop);
    const Clock::time_point dropAt = dropStart + milliseconds(f.dropAfterMs);
    // A negative dropAfterMs disables the timed drop; otherwise it fires once, dropAfterMs after
    // dropStart, and only after a stream has armed it.
    const bool dropPending = f.dropAfterMs >= 0 && dropArmed && !dropDone;
    if (drop || (dropPending && now >= dropAt)) {
      // An explicit DropConnections does not use up the timed drop.
      if (!drop) dropDone = true;
      DropAll();
      Reap();
    }

    // At most 200 ms pass between turns even when nothing is due, so quit and other changes are
    // noticed.
    Clock::time_point next = now + milliseconds(200);
    if (dropPending && !dropDone) next = std::min(next, dropAt);
    // Outside the fault window the faults are replaced by none; InForce also lowers next to the
    // window's start or end.
    f = InForce(f, now, &next);
    for (auto& c : conns) {
      if (!c->uplink && !c->closing) ServeMedia(*c, now, f, &next);
    }
    Reap();
    UpdateSnapshots();

    // Slots 0..2 are the wake pipe and the two listeners, and connection i sits at slot 3 + i.
    // count is taken now, so connections accepted later in this turn are never indexed into fds.
    fds.clear();
    fds.push_back({wakeRead, POLLIN, 0});
    fds.push_back({rtspListen, POLLIN, 0});
    fds.push_back({audioListen, POLLIN, 0});
    const size_t count = conns.size();
    for (const auto& c : conns) {
      fds.push_back({c->fd, static_cast<short>(POLLIN | (c->Pending() > 0 ? POLLOUT : 0)), 0});
    }
    const auto wait = std::chrono::duration_cast<milliseconds>(next - Clock::now()).count();
    // poll takes whole milliseconds and the wait is truncated, so one more millisecond keeps the
    // loop from waking just before the deadline and spinning.
    const int timeout = wait <= 0 ? 0 : static_cast<int>(wait) + 1;
    // EINTR is a normal early return; any other poll error ends the thread.
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) break;

    // Wake bytes carry no data; all of them are read so the pipe does not stay readable.
    if (fds[0].revents != 0) {
      char drain[64];
      while (read(wakeRead, drain, sizeof(drain)) > 0) {
      }
    }
    // Requests that arrived after a SetFaults call are served with the new faults.
    bool dropToo = false;
    const Clock::time_point woken = Clock::now();
    // Taken again after poll, so requests read in this turn are served with faults set while the
    // thread waited.
    f = InForce(TakeFaults(woken, &dropToo), woken, nullptr);
    if (dropToo) DropAll();  // reaped below, after the connections' events
    for (size_t i = 0; i < count; ++i) {
      Connection& c = *conns[i];
      const short ev = fds[3 + i].revents;
      // Connections closed earlier in this turn are skipped and reaped below.
      if (c.closing || ev == 0) continue;
      // POLLHUP and POLLERR go to Read too: recv then returns 0 or an error, and the connection
      // closes.
      if (ev & (POLLIN | POLLHUP | POLLERR)) Read(c, f);
      if (!c.closing && (ev & POLLOUT)) Flush(c);
    }
    if (fds[1].revents & POLLIN) Accept(rtspListen, false);
    if (fds[2].revents & POLLIN) Accept(audioListen, true);
    Reap();
    UpdateSnapshots();
  }

  // On quit every connection closes normally, without a reset.
  for (auto& c : conns) CloseConnection(*c, false);
  Reap();
  close(rtspListen);
  close(audioListen);
  rtspListen = audioListen = -1;
}

Faults Simulator::Impl::TakeFaults(Clock::time_point now, bool* dropRequested) {
  MutexLock lock(mu);
  // A fault change restarts the window: busy answers count from 0, the timed drop may fire again,
  // and time 0 is now if a stream is open, or else the next stream's arrival in Accept.
  if (faultsChanged) {
    faultsChanged = false;
    dropDone = false;
    busyUsed = 0;
    dropArmed = std::any_of(conns.begin(), conns.end(),
                            [](const auto& c) { return !c->uplink && !c->closing; });
    dropStart = now;
  }
  *dropRequested = dropNow;
  dropNow = false;
  return faults;
}

Faults Simulator::Impl::InForce(const Faults& f, Clock::time_point now,
                                Clock::time_point* next) const {
  // While not armed (no stream since the change), faults apply only when they begin at once.
  // Example: begin 500 and end 2000 turn them on from dropStart + 500 ms until dropStart + 2000
  // ms; a negative end never ends them.
  bool on = f.beginAfterMs <= 0;
  if (dropArmed) {
    const Clock::time_point begin = dropStart + milliseconds(std::max(f.beginAfterMs, 0));
    const Clock::time_point end = dropStart + milliseconds(f.endAfterMs);
    const bool ended = f.endAfterMs >= 0 && now >= end;
    on = now >= begin && !ended;
    if (next != nullptr && now < begin) *next = std::min(*next, begin);
    if (next != nullptr && on && f.endAfterMs >= 0) *next = std::min(*next, end);
  }
  if (on) return f;
  // Default Faults keep only the timing fields, so the drop and the window bounds keep working
  // outside the window.
  Faults off;  // outside the window only the timed drop stays
  off.dropAfterMs = f.dropAfterMs;
  off.beginAfterMs = f.beginAfterMs;
  off.endAfterMs = f.endAfterMs;
  return off;
}

void Simulator::Impl::Accept(int listenFd, bool uplinkPort) {
  // Takes at most 16 pending connections per call; the rest wait for the next turn's poll.
  for (int i = 0; i < 16; ++i) {
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    const int fd = accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len,
                           SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const std::string peer = PeerName(addr);
    int channel = 0;
    if (!uplinkPort) {
      // A new stream gets the lowest stream number no open stream holds: with streams 0 and 2 open
      // it gets 1. With every number held, channel reaches kMaxChannels and the connection is
      // refused.
      std::array<bool, kMaxChannels> held{};
      for (const auto& c : conns) {
        if (!c->uplink && !c->closing) held[static_cast<size_t>(c->channel)] = true;
      }
      channel = static_cast<int>(std::find(held.begin(), held.end(), false) - held.begin());
    }
    if (static_cast<int>(conns.size()) >= kMaxConnections || channel >= kMaxChannels) {
      Log("connection from " + peer + " refused: too many connections");
      close(fd);
      continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->uplink = uplinkPort;
    c->peer = peer;
    c->channel = channel;
    if (!uplinkPort) {
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      // Random RTP sequence, timestamp and SSRC start values for video and audio.
      c->seq = static_cast<uint16_t>(rng());
      c->timestamp = static_cast<uint32_t>(rng());
      c->ssrc = static_cast<uint32_t>(rng());
      c->audioSeq = static_cast<uint16_t>(rng());
      c->audioTimestamp = static_cast<uint32_t>(rng());
      c->audioSsrc = static_cast<uint32_t>(rng());
      // The first stream after Start or a fault change starts the clock of --drop-after and of the
      // fault window.
      if (!dropArmed) {
        dropArmed = true;
        dropStart = Clock::now();
      }
      Log("connection from " + peer + " (stream " + std::to_string(channel) + ")");
    } else {
      // The device takes the talk-back at once and says so; the viewer shows the
      // microphone on from this answer.
      Log("audio uplink connection from " + peer);
      Queue(*c, ComposeUplinkAnswer(kUplinkTaken, cfg.version, cfg.key));
    }
    {
      MutexLock lock(mu);
      if (uplinkPort) {
        ++uplink.connections;
      } else {
        ++open;
        ++accepted;
      }
      Notify();
    }
    conns.push_back(std::move(c));
  }
}

void Simulator::Impl::Read(Connection& c, const Faults& f) {
  // One recv per readable event. A return of 0 is the peer's orderly close; EAGAIN and EINTR are
  // retried on a later turn; other errors close the connection.
  char buffer[65536];
  const ssize_t n = recv(c.fd, buffer, sizeof(buffer), 0);
  if (n == 0) {
    CloseConnection(c, false);
    return;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) CloseConnection(c, false);
    return;
  }
  c.in.append(buffer, static_cast<size_t>(n));
  if (c.uplink) {
    ProcessUplink(c);
  } else {
    ProcessRtsp(c, f);
  }
  // Checked after parsing, so only unparsed bytes count: a client that sends a header without an
  // end, or a frame it never completes, is closed once past kMaxInput.
  if (!c.closing && c.in.size() > kMaxInput) Malformed(c, "request too long");
}

void Simulator::Impl::Flush(Connection& c) {
  // Sends until the socket would block; EINTR retries, and other errors close the connection with
  // whatever remains unsent.
  while (c.Pending() > 0) {
    const ssize_t n = send(c.fd, c.out.data() + c.outOffset, c.Pending(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) CloseConnection(c, false);
      break;
    }
    c.outOffset += static_cast<size_t>(n);
  }
  // Once everything is sent the buffer is emptied. Otherwise the sent part is cut off only when it
  // exceeds 64 KiB and more than half the buffer, so each erase moves no more bytes than it frees.
  if (c.Pending() == 0) {
    c.out.clear();
    c.outOffset = 0;
  } else if (c.outOffset > 65536 && c.outOffset > c.out.size() / 2) {
    c.out.erase(0, c.outOffset);
    c.outOffset = 0;
  }
}

void Simulator::Impl::Queue(Connection& c, std::string_view bytes) {
  if (c.closing) return;
  // Queued bytes beyond kMaxOutput mean the client has stopped reading, so the connection is reset
  // instead of growing. Nothing is queued on a closing connection.
  if (c.Pending() + bytes.size() > kMaxOutput) {
    Log("stream " + std::to_string(c.channel) + " from " + c.peer +
        " reads nothing: connection closed");
    CloseConnection(c, true);
    return;
  }
  c.out.append(bytes);
  // Tries to send at once, so replies go out without waiting for the next POLLOUT.
  Flush(c);
}

void Simulator::Impl::Malformed(Connection& c, const std::string& why) {
  Log((c.uplink ? "audio uplink from " : "stream " + std::to_string(c.channel) + " from ") +
      c.peer + ": " + why + ": connection closed");
  CloseConnection(c, false);
}

void Simulator::Impl::Reap() {
  // Closes and removes every connection marked closing; open drops by the RTSP ones only, matching
  // how Accept counted them. Waiters are notified only when something was removed.
  int closedRtsp = 0;
  for (auto& c : conns) {
    if (!c->closing) continue;
    if (c->hardClose) {
      // Linger on with a zero timeout makes close reset the connection.
      const linger hard{1, 0};
      setsockopt(c->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
    }
    close(c->fd);
    c->fd = -1;
    if (!c->uplink) ++closedRtsp;
  }
  const size_t before = conns.size();
  conns.erase(std::remove_if(conns.begin(), conns.end(), [](const auto& c) { return c->fd < 0; }),
              conns.end());
  if (conns.size() != before) {
    MutexLock lock(mu);
    open -= closedRtsp;
    Notify();
  }
}

void Simulator::Impl::DropAll() {
  // Every connection, uplinks included, is marked for a hard close; Reap then closes them.
  if (!conns.empty()) Log("dropping all connections");
  for (auto& c : conns) CloseConnection(*c, true);
}

void Simulator::Impl::UpdateSnapshots() {
  // A channel's video is on when any playing stream on it has video set up and enabled; audio also
  // needs audio in the configuration. Closing streams, uplinks and streams on channels the site
  // lacks do not count.
  std::array<bool, kMaxChannels> video{};
  std::array<bool, kMaxChannels> audio{};
  for (const auto& c : conns) {
    if (c->uplink || c->closing || !c->playing || c->channel >= cfg.channels) continue;
    const auto ch = static_cast<size_t>(c->channel);
    if (c->videoSetup && c->videoOn) video[ch] = true;
    if (cfg.audio && c->audioSetup && c->audioOn) audio[ch] = true;
  }
  MutexLock lock(mu);
  // Notifies only on a real change, so waiters are not woken every turn.
  if (video != videoOn || audio != audioOn) {
    videoOn = video;
    audioOn = audio;
    Notify();
  }
}

void Simulator::Impl::Record(const Connection& c, ReceivedRequest r) {
  MutexLock lock(mu);
  // Requests are filed under the stream's current channel number.
  auto& list = requests[static_cast<size_t>(c.channel)];
  list.push_back(std::move(r));
  if (list.size() > kMaxRequestsPerStream) list.pop_front();
  Notify();
}

// ---------------------------------------------------------------------------------------
// RTSP
// ---------------------------------------------------------------------------------------

void Simulator::Impl::ProcessRtsp(Connection& c, const Faults& f) {
  // Parses as many complete items as the buffer holds and erases them all at once; an incomplete
  // item stays for the next read.
  size_t pos = 0;
  while (!c.closing && pos < c.in.size()) {
    const size_t avail = c.in.size() - pos;
    const char* p = c.in.data() + pos;
    // A '$' starts an interleaved frame: a channel byte and a 16-bit length, then that many bytes.
    if (p[0] == '$') {
      if (avail < 4) break;
      const auto channel = static_cast<uint8_t>(p[1]);
      const size_t length = static_cast<size_t>(static_cast<uint8_t>(p[2])) << 8 |
                            static_cast<uint8_t>(p[3]);
      // A frame header on channel 1 with length 4 is taken as the viewer's keep-alive on its own,
      // with no payload after it; it is recorded as a request with method "$".
      if (channel == 1 && length == 4) {  // the viewer's bare keep-alive: no payload follows
        ReceivedRequest r;
        r.method = "$";
        r.code = kInterleavedKeepAlive;
        Record(c, std::move(r));
        pos += 4;
        continue;
      }
      if (avail < 4 + length) break;
      pos += 4 + length;  // other interleaved data from the viewer is not used
      continue;
    }
    const size_t end = c.in.find("\r\n\r\n", pos);
    // With no blank line yet, the parser waits unless more than kMaxHeader bytes are pending; a
    // header that ends beyond kMaxHeader is refused the same way.
    if (end == std::string::npos || end + 4 - pos > kMaxHeader) {
      if (avail > kMaxHeader) Malformed(c, "request header too long");
      break;
    }
    const size_t headerLength = end + 4 - pos;
    Request req;
    std::string why;
    if (!ParseRequest(std::string_view(p, headerLength), &req, &why)) {
      Malformed(c, "malformed request (" + why + ")");
      break;
    }
    // The body must be complete before the request is handled; until then the header is parsed
    // again on each read.
    if (avail < headerLength + req.contentLength) break;
    HandleRequest(c, req, reinterpret_cast<const uint8_t*>(p + headerLength), f);
    pos += headerLength + req.contentLength;
  }
  c.in.erase(0, pos);
}

std::string Simulator::Impl::ReplyHead(int status, std::string_view reason,
                                       const Request& req) const {
  // Every reply starts with the status and the request's CSeq; callers add their own headers and
  // the blank line.
  std::string head = "RTSP/1.0 " + std::to_string(status) + " ";
  head.append(reason);
  head += "\r\nCSeq: " + req.cseq + "\r\n";
  return head;
}

void Simulator::Impl::HandleRequest(Connection& c, const Request& req, const uint8_t* body,
                                    const Faults& f) {
  UrlInfo url;
  std::string why;
  // A bad URL closes the connection like any other malformed request.
  if (!ParseUrl(req.url, &url, &why)) {
    Malformed(c, "malformed request (" + why + ")");
    return;
  }
  // A URL naming another mode switches the stream: video turns on for Live and off for Playback
  // and Backup, unless a command has already set it.
  if (url.hasMode && url.mode != c.mode) {
    c.mode = url.mode;
    if (!c.videoDecided) c.videoOn = c.mode == Mode::Live;
  }
  c.lastCseq = req.cseq;
  const bool play = req.method == "PLAY";
  const bool getParameter = req.method == "GET_PARAMETER";
  // Only PLAY and GET_PARAMETER move the stream to the URL's channel, and they do so before
  // Record, so the request is filed under the new channel.
  if ((play || getParameter) && url.channel >= 0) c.channel = url.channel;

  // A GET_PARAMETER with a body is a binary command, handled and recorded by HandleCommand; one
  // without a body is a plain keep-alive.
  if (getParameter && req.contentLength > 0) {
    HandleCommand(c, req, body, f);
    return;
  }
  ReceivedRequest r;
  r.method = req.method;
  r.url = req.url;
  r.code = getParameter ? kPlainKeepAlive : -1;
  Record(c, std::move(r));
  // A stalled site records the request but answers nothing.
  if (f.stall) return;

  // url.channel is -1 when the URL names no channel, so only a named channel the site lacks gets
  // 404.
  if ((play || getParameter) && url.channel >= cfg.channels) {
    Queue(c, ReplyHead(404, "Not Found", req) + "\r\n");
    return;
  }
  if (req.method == "OPTIONS") {
    std::string reply = ReplyHead(200, "OK", req);
    reply += "Public: OPTIONS, DESCRIBE, SETUP, PLAY";
    if (cfg.listGetParameter) reply += ", GET_PARAMETER";
    reply += "\r\n";
    if (!f.optionsWithoutUserAgent) {
      char version[8];
      std::snprintf(version, sizeof(version), "%03d", cfg.version);
      reply += "User-Agent: ";
      // The User-Agent is the prefix followed by the version in three digits (prefix "ABC" with
      // version 7 gives "ABC007"); with no prefix it is "Recorder" without a version.
      reply += cfg.userAgentPrefix.empty() ? std::string("Recorder") : cfg.userAgentPrefix + version;
      reply += "\r\n";
    }
    reply += "\r\n";
    Queue(c, reply);
  } else if (req.method == "DESCRIBE") {
    const std::string sdp =
        "v=0\r\n"
        "o=- " + sessionText + " 1 IN IP4 127.0.0.1\r\n"
        "s=Recorder\r\n"
        "c=IN IP4 0.0.0.0\r\n"
        "t=0 0\r\n"
        "m=video 0 RTP/AVP 96\r\n"
        "a=rtpmap:96 H264/90000\r\n"
        "a=fmtp:96 packetization-mode=1\r\n"
        "a=control:video\r\n"
        "m=audio 0 RTP/AVP 0\r\n"
        "a=rtpmap:0 PCMU/8000\r\n"
        "a=control:audio\r\n";
    // --oversized describe stores -1: the Content-Length then announces 10,000,000 bytes while the
    // SDP follows at its real size.
    const size_t announced = f.oversizedReply == -1 ? kOversizedContentLength : sdp.size();
    Queue(c, ReplyHead(200, "OK", req) + "Content-Type: application/sdp\r\nContent-Length: " +
                 std::to_string(announced) + "\r\n\r\n" + sdp);
  } else if (req.method == "SETUP") {
    // Only interleaved=0 (video) or interleaved=2 (audio) is accepted, read as the digits right
    // after the key, so "RTP/AVP/TCP;interleaved=0-1" gives 0. A missing key, another number, or
    // more than three digits gets 461.
    const size_t at = req.transport.find("interleaved=");
    long first = -1;
    if (at != std::string::npos) {
      std::string_view digits = std::string_view(req.transport).substr(at + 12);
      digits = digits.substr(0, std::min(digits.find_first_not_of("0123456789"), digits.size()));
      if (!ParseDigits(digits, 3, &first)) first = -1;
    }
    if (first != 0 && first != 2) {
      Queue(c, ReplyHead(461, "Unsupported Transport", req) + "\r\n");
      return;
    }
    if (first == 0) {
      c.videoSetup = true;
    } else {
      c.audioSetup = true;
    }
    Queue(c, ReplyHead(200, "OK", req) + "Session: " + sessionText +
                 "\r\nTransport: RTP/AVP/TCP;unicast;interleaved=" +
                 (first == 0 ? "0-1" : "2-3") + "\r\n\r\n");
  } else if (play) {
    // PLAY before any SETUP is refused; after it, Loop's media step starts sending on its next
    // turn.
    if (!c.videoSetup && !c.audioSetup) {
      Queue(c, ReplyHead(455, "Method Not Valid in This State", req) + "\r\n");
      return;
    }
    c.playing = true;
    Queue(c, ReplyHead(200, "OK", req) + "Session: " + sessionText +
                 "\r\nRange: npt=0.000-\r\n\r\n");
  } else if (getParameter) {
    Queue(c, ReplyHead(200, "OK", req) + "Session: " + sessionText + "\r\n\r\n");
  } else {
    Queue(c, ReplyHead(501, "Not Implemented", req) + "\r\n");
  }
}

void Simulator::Impl::SendBinaryReply(Connection& c, const Request& req, int code,
                                      const std::vector<uint8_t>& payload, const Faults& f,
                                      int versionByte) {
  // The version byte defaults to the low byte of the configured version; the login reply passes
  // its own.
  if (versionByte < 0) versionByte = cfg.version & 0xFF;
  // --lying-length makes the body claim 64 bytes more than it holds; --oversized makes only the
  // RTSP Content-Length lie.
  const int32_t extra = f.lyingLengthReply == code ? kLyingExtraLength : 0;
  const std::string body =
      ComposeReplyBody(code, cfg.version, versionByte, session, payload, cfg.key, extra);
  const size_t announced = f.oversizedReply == code ? kOversizedContentLength : body.size();
  Queue(c, ReplyHead(200, "OK", req) + "Session: " + sessionText +
               "\r\nContent-Type: text/parameters\r\nContent-Length: " +
               std::to_string(announced) + "\r\n\r\n" + body);
}

std::vector<uint8_t> Simulator::Impl::StatusBytes(const Connection& c, size_t length) const {
  vmsproto::StatusRecord record;
  {
    MutexLock lock(mu);
    // The status set through SetStatus is copied under mu; the changes below go to the copy only.
    record = status[static_cast<size_t>(c.channel)];
  }
  // Bit N of noAuthority stands for stream channel N, counted from 0.
  if ((cfg.noAuthority >> c.channel) & 1) record.noAuthority = 1;
  if (c.mode == Mode::Backup && c.play.positioned) record.backupPercent = BackupPercent(c.play);
  // A record with no live time gets the device clock now: this computer's Unix seconds plus the
  // configured offset.
  if (record.liveTime == 0) {
    record.liveTime = static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
            .count() +
        cfg.clockOffsetSeconds);
  }
  std::vector<uint8_t> bytes = StatusRecordBytes(record);
  // Cut, or padded with zero bytes, to the length the version's record takes.
  bytes.resize(length);
  return bytes;
}

void Simulator::Impl::Login(Connection& c, const Request& req,
                            const std::vector<uint8_t>& payload, const Faults& f) {
  // The user is the payload's first field and the password its second.
  std::string user = LoginField(payload, 0);
  std::string password = LoginField(payload, vmsproto::kLoginFieldSize);
  std::string expectedPassword = LoginText(cfg.password);
  // The id "sdvr" (any letter case) is the device's direct connection of the search
  // program, which knows only the device's password.
  const bool direct = EqualsNoCase(user, kDirectLoginId);
  const bool match = (direct || user == LoginText(cfg.user)) && password == expectedPassword;
  // The password copies are wiped as soon as they have been compared.
  vmsproto::SecureWipe(password.data(), password.size());
  vmsproto::SecureWipe(expectedPassword.data(), expectedPassword.size());
  // A set --login-result replaces the check's result whatever the credentials; otherwise the
  // result is 0 on a match and -3 on a mismatch. The floor of -128 keeps the result within one
  // signed byte.
  int result = f.loginResult < 0 ? std::max(f.loginResult, -128) : (match ? 0 : -3);

  // A 32-byte reply: byte 0 is the result; on success come the device type, OEM, channel count,
  // relays, web port (low byte first), sensors, and at byte 10 the no-authority flag of this
  // stream's channel. The other bytes stay zero.
  std::vector<uint8_t> reply(32, 0);
  reply[0] = static_cast<uint8_t>(static_cast<int8_t>(result));
  if (result >= 0) {
    reply[1] = static_cast<uint8_t>(cfg.deviceType);
    reply[2] = static_cast<uint8_t>(cfg.oem);
    reply[3] = static_cast<uint8_t>(cfg.channels);
    reply[5] = static_cast<uint8_t>(cfg.relays);
    reply[6] = static_cast<uint8_t>(cfg.webPort & 0xFF);
    reply[7] = static_cast<uint8_t>(cfg.webPort >> 8);
    reply[8] = static_cast<uint8_t>(cfg.sensors);
    reply[10] = static_cast<uint8_t>((cfg.noAuthority >> c.channel) & 1);
    if (direct) Log("stream " + std::to_string(c.channel) + " from " + c.peer + ": direct connection logged in");
  } else {
    Log("stream " + std::to_string(c.channel) + " from " + c.peer + ": login refused for user \"" +
        Printable(user) + "\" (result " + std::to_string(result) + ")");
    MutexLock lock(mu);
    ++refused;
    Notify();
  }
  SendBinaryReply(c, req, vmsproto::kCmdLoginReply, reply, f, cfg.loginReplyVersion);
}

void Simulator::Impl::HandleCommand(Connection& c, const Request& req, const uint8_t* body,
                                    const Faults& f) {
  CommandBody cmd;
  // Decodes the body with the version and key; any failure closes the connection and names the
  // reason by its BodyStatus value.
  const BodyStatus st = ParseCommandBody(body, req.contentLength, cfg.version, cfg.key, &cmd);
  if (st != BodyStatus::Ok) {
    // Indexed by BodyStatus; entry 0 stands for Ok and is never used.
    static const char* const kWhy[] = {"", "body shorter than its header", "body is not YolC",
                                       "body length differs from its header",
                                       "bad body flag", "wrong body length for its command"};
    Malformed(c, std::string("malformed command (") + kWhy[static_cast<int>(st)] + ")");
    return;
  }
  ReceivedRequest r;
  r.method = req.method;
  r.url = req.url;
  r.code = cmd.code;
  r.flag = cmd.flag;
  r.versionByte = cmd.versionByte;
  r.session = cmd.session;
  r.payload = cmd.payload;
  if (cmd.code == vmsproto::kCmdLogin) {
    // A recorded login keeps the user but zeroes the password field and everything after it, and
    // its raw body is not kept.
    std::fill(r.payload.begin() + vmsproto::kLoginFieldSize, r.payload.end(), 0);
  } else {
    r.body.assign(body, body + req.contentLength);
  }
  Record(c, std::move(r));
  // A stalled site records the command but answers nothing; the payload is wiped because it may
  // hold a password.
  if (f.stall) {
    vmsproto::SecureWipe(cmd.payload.data(), cmd.payload.size());
    return;
  }
  // A stream on a channel the site lacks gets 404 for every command.
  if (c.channel >= cfg.channels) {
    Queue(c, ReplyHead(404, "Not Found", req) + "\r\n");
    return;
  }

  const std::vector<uint8_t>& p = cmd.payload;  // sized by the protocol table
  const std::vector<uint8_t> ok(4, 0);
  // The payload indices below rely on ParseCommandBody having sized the payload for the command's
  // code.
  switch (cmd.code) {
    case vmsproto::kCmdLogin:
      Login(c, req, p, f);
      vmsproto::SecureWipe(cmd.payload.data(), cmd.payload.size());
      break;
    case vmsproto::kCmdKeepAlive: {
      // A keep-alive is answered with the channel's status record, at the length the configured
      // version uses.
      const size_t length = StatusLengthForVersion(cfg.version);
      SendBinaryReply(c, req, vmsproto::kCmdStatusReply, StatusBytes(c, length), f);
      break;
    }
    // The first payload byte turns live video on or off and marks it decided, so a later change of
    // mode leaves it alone.
    case vmsproto::kCmdLiveVideo:
      c.videoOn = p[0] != 0;
      c.videoDecided = true;
      SendBinaryReply(c, req, vmsproto::kCmdLiveVideoReply, ok, f);
      break;
    case vmsproto::kCmdPlayback:  // no reply; message 24 when refused
      HandlePlayCommand(c, p, f);
      break;
    case vmsproto::kCmdLogDate: {
      std::vector<uint8_t> reply(vmsproto::kLogDateReplyLength - vmsproto::kHeaderSize, 0);
      const int32_t month = GetInt32Le(&p[0]);
      int8_t result = vmsproto::kSearchOk;
      // Search requests and play commands share one busy count: --busy 2 answers the first two of
      // them busy, whichever they are.
      if (TakeBusy(f)) {
        result = vmsproto::kSearchBusy;
      } else if (month <= 0) {
        result = vmsproto::kSearchInvalid;
      } else {
        // The archive's month mask for the requested month, placed after the result byte and three
        // zero bytes.
        PutInt32Le(&reply[4], cfg.archive.MonthMask(month));
      }
      reply[0] = static_cast<uint8_t>(result);
      SendBinaryReply(c, req, vmsproto::kCmdLogDateReply, reply, f);
      break;
    }
    case vmsproto::kCmdLogInfo: {
      std::vector<uint8_t> reply(vmsproto::kLogInfoReplyLength - vmsproto::kHeaderSize, 0);
      const int32_t day = GetInt32Le(&p[0]);
      int8_t result = vmsproto::kSearchOk;
      if (TakeBusy(f)) {
        result = vmsproto::kSearchBusy;
      } else if (day <= 0) {
        result = vmsproto::kSearchInvalid;
      } else {
        // The day's reply holds the daylight saving begin and end at bytes 4 and 8, then the
        // channel's block for the day from byte 12.
        PutInt32Le(&reply[4], static_cast<int32_t>(cfg.archive.Dst().begin));
        PutInt32Le(&reply[8], static_cast<int32_t>(cfg.archive.Dst().end));
        const DayBlock block = cfg.archive.Day(c.channel, day);
        std::copy(block.begin(), block.end(), reply.begin() + 12);
      }
      reply[0] = static_cast<uint8_t>(result);
      SendBinaryReply(c, req, vmsproto::kCmdLogInfoReply, reply, f);
      break;
    }
    case vmsproto::kCmdPtz: {
      std::vector<uint8_t> reply(4, 0);
      // Without PTZ the result byte is -3 (0xFD as a byte).
      reply[0] = static_cast<uint8_t>(cfg.ptzSupported ? 0 : -3);
      SendBinaryReply(c, req, vmsproto::kCmdPtzReply, reply, f);
      break;
    }
    case vmsproto::kCmd39:
    case vmsproto::kCmdRelay:
    case vmsproto::kCmdStreamType:
      // These three are answered with the next code up and four zero bytes.
      SendBinaryReply(c, req, cmd.code + 1, ok, f);
      break;
    case vmsproto::kCmdAudio: {
      // Reply 50 carries the channel's audio state: 1 while it sends audio, else 0.
      c.audioOn = p[0] != 0;
      std::vector<uint8_t> reply(4, 0);
      // Reports 1 only when the site has audio; the stream's switch is stored either way.
      reply[0] = c.audioOn && cfg.audio ? 1 : 0;
      SendBinaryReply(c, req, vmsproto::kCmdAudioReply, reply, f);
      break;
    }
    case vmsproto::kCmdMac: {
      // The configured MAC from byte 0 and the software version from byte 8, cut to
      // kSoftwareVersionSize.
      std::vector<uint8_t> reply(8 + vmsproto::kSoftwareVersionSize, 0);
      std::copy(cfg.mac.begin(), cfg.mac.end(), reply.begin());
      std::copy_n(cfg.softwareVersion.begin(),
                  std::min(cfg.softwareVersion.size(), vmsproto::kSoftwareVersionSize),
                  reply.begin() + 8);
      SendBinaryReply(c, req, vmsproto::kCmdMacReply, reply, f);
      break;
    }
    case vmsproto::kCmdPermission: {
      std::vector<uint8_t> reply(24, 0);
      // Six little-endian 32-bit permission words.
      for (size_t i = 0; i < 6; ++i) PutInt32Le(&reply[4 * i], cfg.permissions[i]);
      SendBinaryReply(c, req, vmsproto::kCmdPermissionReply, reply, f);
      break;
    }
    case vmsproto::kCmdChannelName: {
      const auto ch = static_cast<size_t>(c.channel);
      // A channel with no configured name is "Camera N", with N counted from 1; the name is cut to
      // the field's size.
      const std::string name = ch < cfg.channelNames.size() ? cfg.channelNames[ch]
                                                            : "Camera " + std::to_string(ch + 1);
      std::vector<uint8_t> reply(vmsproto::kChannelNameSize, 0);
      std::copy_n(name.begin(), std::min(name.size(), reply.size()), reply.begin());
      SendBinaryReply(c, req, vmsproto::kCmdChannelNameReply, reply, f);
      break;
    }
    default:  // 57, 67, 69 and codes outside the table: no reply
      break;
  }
}

// ---------------------------------------------------------------------------------------
// Playback of the archive
// ---------------------------------------------------------------------------------------

bool Simulator::Impl::TakeBusy(const Faults& f) {
  // busyUsed restarts at 0 with each fault change, so --busy N answers N requests busy per change.
  if (busyUsed >= f.busyAnswers) return false;
  ++busyUsed;
  return true;
}

// An unasked message: a reply body in an RTSP reply that carries the stream's last CSeq.
void Simulator::Impl::SendMessage(Connection& c, int code, int8_t firstByte) {
  Request req;
  req.cseq = c.lastCseq;
  std::vector<uint8_t> payload(4, 0);
  payload[0] = static_cast<uint8_t>(firstByte);
  // Faults{} keeps --lying-length and --oversized away from unasked messages; the code is the
  // message's own and the CSeq is the stream's last.
  SendBinaryReply(c, req, code, payload, Faults{});
}

// Command 25: begin (0: from the position reached), end (0: the end of the day), command
// byte, key frame, key flag and, from version 8, the channel mask. It acts on the streams of the channels in
// the mask, or on its own stream when the mask is 0 or absent. Playback streams play the
// archive; streams of the other modes show the clip.
void Simulator::Impl::HandlePlayCommand(Connection& c, const std::vector<uint8_t>& p,
                                        const Faults& f) {
  // Times are device seconds and byte 8 is the command; the mask exists only in payloads of 16
  // bytes or more.
  const int64_t begin = GetInt32Le(&p[0]);
  const int64_t end = GetInt32Le(&p[4]);
  const int command = p[8];
  const uint32_t mask = p.size() >= 16 ? static_cast<uint32_t>(GetInt32Le(&p[12])) : 0;
  // The bits of the site's channels: 4 channels give 0xF, and a mask naming none of them, such as
  // 0x30, is refused.
  const uint32_t deviceChannels = (1u << cfg.channels) - 1;
  // Busy is taken before the command is checked, so an invalid command can use up a busy answer.
  if (TakeBusy(f)) {
    SendMessage(c, vmsproto::kCmdPlaybackRefused, vmsproto::kPlaybackRefusedBusy);
    return;
  }
  if (!vmsproto::IsPlayCommand(command) || (mask != 0 && (mask & deviceChannels) == 0)) {
    Log("stream " + std::to_string(c.channel) + " from " + c.peer + ": play command " +
        std::to_string(command) + " mask " + std::to_string(mask) + " refused");
    SendMessage(c, vmsproto::kCmdPlaybackRefused, vmsproto::kPlaybackRefusedInvalid);
    return;
  }
  const Clock::time_point now = Clock::now();
  for (auto& other : conns) {
    Connection& o = *other;
    // Mask 0 selects this stream; otherwise every open stream whose channel bit is set, this one
    // included only if its channel is in the mask.
    const bool selected = mask == 0 ? &o == &c : ((mask >> o.channel) & 1u) != 0;
    if (o.uplink || o.closing || !selected) continue;
    // Playback streams follow the command; Backup streams given a begin time play their range
    // forward; every other stream, including a Backup one without a time, just turns on the clip.
    if (o.mode == Mode::Playback) {
      ApplyPlay(o, begin, end, command, now, f);
    } else if (o.mode == Mode::Backup && begin > 0) {
      // The range is sent forward whatever the command byte, stop excepted.
      o.play.backup = command != vmsproto::kPlayStop;
      ApplyPlay(o, begin, end, o.play.backup ? vmsproto::kPlayForward : vmsproto::kPlayStop, now, f);
    } else {
      o.videoOn = true;
      o.videoDecided = true;
    }
  }
}

// A time (begin) places the stream and chooses the day it plays; an end after it ends the
// day's playback there.
void Simulator::Impl::ApplyPlay(Connection& c, int64_t begin, int64_t end, int command,
                                Clock::time_point now, const Faults& f) {
  PlaybackState& s = c.play;
  c.videoDecided = true;
  // A begin time places the stream: DayRange gives the day's first and last second, an end after
  // begin can only shorten that, and the position starts over at begin with no unit sent.
  if (begin > 0) {
    int64_t first = 0;
    int64_t last = 0;
    cfg.archive.DayRange(begin, &first, &last);
    if (end > begin) last = std::min(last, end);
    s.positioned = true;
    s.posUs = begin * 1000000;
    // Example: if DayRange gives first 86,400 and last 172,800 for begin 100,000 with end 0, then
    // posUs is 100,000,000,000, dayFirstMs 86,400,000 and dayEndMs 172,800,000.
    s.dayFirstMs = std::max<int64_t>(first, 0) * 1000;
    s.dayEndMs = last * 1000;
    s.rangeBeginMs = begin * 1000;
    s.rangeSent = false;
    s.lastUnit = kNoUnit;
    s.chainEnd = kNoUnit;
  }
  const vmsproto::PlayCommandInfo info = vmsproto::PlayCommandInfoOf(command);
  const vmsproto::PlayCommandInfo was = vmsproto::PlayCommandInfoOf(s.command);
  // Stop and pause freeze the position; steps move one picture and then pause; jumps move the
  // position and keep the current command; every other value is a continuous play command.
  switch (command) {
    case vmsproto::kPlayStop:
    case vmsproto::kPlayPause:
      s.running = false;
      s.command = command;
      break;
    case vmsproto::kPlayStepForward:
    case vmsproto::kPlayStepBack:
      s.running = false;
      s.command = command;
      if (s.positioned) Step(c, info.direction, f);
      break;
    case vmsproto::kPlayJumpForward:
    case vmsproto::kPlayJumpBack:
      // The position moves within the day; the play command goes on from there (and ends
      // at once at the day's edge).
      s.posUs = std::clamp(s.posUs + (command == vmsproto::kPlayJumpForward ? 1 : -1) *
                                         int64_t{vmsproto::kPlayJumpSeconds} * 1000000,
                           s.dayFirstMs * 1000, std::max(s.dayFirstMs, s.dayEndMs - 1) * 1000);
      s.lastUnit = kNoUnit;
      s.chainEnd = kNoUnit;
      break;
    default:
      // A continuous command before any begin time has nothing to play from and changes nothing.
      if (!s.positioned) break;  // nothing to continue from
      // Starting, or a change of direction or between every-picture and key-picture play, forgets
      // the last unit, so playback restarts at a key unit.
      if (!s.running || info.direction != was.direction ||
          info.keyFramesOnly != was.keyFramesOnly) {
        s.lastUnit = kNoUnit;
      }
      s.command = command;
      s.running = true;
      s.last = now;
      // The first position report comes firstReportAfterMs after the command, or at once when that
      // is 0 or negative.
      s.nextReport = now + std::chrono::milliseconds(std::max(f.firstReportAfterMs, 0));
      break;
  }
  // Video flows only while a continuous command runs; a step sends its single picture itself.
  c.videoOn = s.running;
  // Backup ranges do not change the PlayCommand snapshot, which reports Playback streams.
  if (!s.backup && c.channel >= 0 && c.channel < kMaxChannels) {
    MutexLock lock(mu);
    playCommand[static_cast<size_t>(c.channel)] = s.command;
    Notify();
  }
}

bool Simulator::Impl::KeyUnit(int64_t unit) const {
  const std::vector<AccessUnit>& units = clip.Units();
  if (unit < 0) return false;
  // Unit numbers beyond the clip wrap around, so unit u shows clip unit u modulo the clip's
  // length; negative units are never key units.
  return units[static_cast<size_t>(unit % static_cast<int64_t>(units.size()))].startsStream;
}

// The clip's first unit holds an SPS: a key unit comes at least once per clip length.
int64_t Simulator::Impl::KeyAtOrAfter(int64_t unit) const {
  const auto n = static_cast<int64_t>(clip.Units().size());
  // Searches one clip length ahead; if no key unit is found, the unit itself is returned.
  for (int64_t u = unit; u < unit + n; ++u) {
    if (KeyUnit(u)) return u;
  }
  return unit;
}

int64_t Simulator::Impl::KeyAtOrBefore(int64_t unit) const {
  const auto n = static_cast<int64_t>(clip.Units().size());
  // Searches back one clip length but not below 0; failing that, returns the unit itself or 0.
  for (int64_t u = unit; u > unit - n && u >= 0; --u) {
    if (KeyUnit(u)) return u;
  }
  return std::max<int64_t>(unit, 0);
}

void Simulator::Impl::SendPlayUnit(Connection& c, int64_t unit, const Faults& f) {
  if (c.play.backup) {
    // A backup's time stamps follow the recorded time, so that the pictures' rate is the
    // recording's and not the sending speed.
    c.timestamp = c.ssrc + static_cast<uint32_t>(unit * 90000 / cfg.fps);  // 90 kHz
  } else {
    // Outside a backup the timestamp is wall time at 90 kHz (microseconds * 9 / 100) offset by the
    // SSRC; a backup's timestamp, set above, advances 90000 / fps per unit, which is 3,600 at 25
    // fps.
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(
        Clock::now().time_since_epoch());
    c.timestamp = c.ssrc + static_cast<uint32_t>(since.count() * 9 / 100);  // 90 kHz
  }
  const AccessUnit& au =
      clip.Units()[static_cast<size_t>(unit % static_cast<int64_t>(clip.Units().size()))];
  // Only a picture actually queued updates PlayedPictureMs and may extend the decodable chain.
  if (SendUnit(c, au, c.timestamp, f)) {
    if (!c.play.backup && c.channel >= 0 && c.channel < kMaxChannels) {
      MutexLock lock(mu);
      playedPictureMs[static_cast<size_t>(c.channel)] = UnitStartMs(unit);
    }
    // The chain goes on while each unit is a key unit or the one right after the chain's end. A
    // skipped or out-of-order unit breaks it, and after that no non-key unit can extend it.
    c.play.chainEnd = au.startsStream || (c.play.chainEnd != kNoUnit && unit == c.play.chainEnd + 1)
                          ? unit
                          : kNoUnit;
  } else {
    c.play.chainEnd = kNoUnit;
  }
  // lastUnit moves on even when the unit was skipped.
  c.play.lastUnit = unit;
}

// The play command's direction, speed and picture rule; a backup range runs forward at
// the backup speed with every picture.
vmsproto::PlayCommandInfo Simulator::Impl::PlayInfo(const Connection& c) const {
  // A backup runs forward at the configured backup speed with every picture, whatever command
  // started it.
  if (c.play.backup) return {1, static_cast<uint8_t>(cfg.backupSpeed), false};
  return vmsproto::PlayCommandInfoOf(c.play.command);
}

// One picture forward (the next one when the pictures before it were sent, else the next
// key picture) or back (the key picture before the one shown), then paused; one sender
// report tells the new position.
void Simulator::Impl::Step(Connection& c, int direction, const Faults& f) {
  PlaybackState& s = c.play;
  // An empty clip or a stall leaves the position and the command as they were set.
  if (clip.Empty() || f.stall) return;
  const int64_t posMs = s.posUs / 1000;
  int64_t unit = kNoUnit;
  int64_t at = -1;
  if (direction > 0) {
    // Forward: the unit after the unbroken chain, or else the first key unit at or after the
    // position. If that unit starts in a gap, Recorded gives the next recorded time and the key
    // unit there is tried, at most four times.
    unit = s.chainEnd != kNoUnit ? s.chainEnd + 1 : KeyAtOrAfter(UnitAt(posMs));
    for (int attempt = 0; attempt < 4; ++attempt) {  // a unit in a gap: on past it
      at = Recorded(c, UnitStartMs(unit), 1);
      if (at < 0 || UnitAt(at) == unit) break;
      unit = KeyAtOrAfter(UnitAt(at));
    }
  } else {
    // Back: the key unit before the one shown, or before the position's unit when nothing was
    // shown; a gap moves it to the key unit at or before the recorded time found.
    const int64_t shown = s.lastUnit != kNoUnit ? s.lastUnit : UnitAt(posMs) + 1;
    unit = KeyAtOrBefore(shown - 1);
    at = Recorded(c, UnitStartMs(unit), -1);
    if (at >= 0 && UnitAt(at) != unit) unit = KeyAtOrBefore(UnitAt(at));
  }
  // Nothing recorded in that direction on the day ends playback with message 32.
  if (at < 0 || unit < 0) {
    EndPlayback(c);
    return;
  }
  // The position becomes the unit's first millisecond, never before the day's start, and the
  // report tells the viewer where it now stands.
  s.posUs = std::max(UnitStartMs(unit), s.dayFirstMs) * 1000;
  SendPlayUnit(c, unit, f);
  SendReportAt(c, s.posUs / 1000000, static_cast<uint32_t>(s.posUs % 1000000));
}

// Nothing more recorded on the day in the play direction: message 32, paused.
void Simulator::Impl::EndPlayback(Connection& c) {
  // Paused with no unit, so the next command restarts at a key unit. A backup's range instead ends
  // with message 48 and counts as fully sent for BackupPercent.
  c.play.running = false;
  c.play.command = vmsproto::kPlayPause;
  c.play.lastUnit = kNoUnit;
  c.videoOn = false;
  if (c.play.backup) {
    c.play.backup = false;
    c.play.rangeSent = true;
    SendMessage(c, vmsproto::kCmdBackupRangeDone, vmsproto::kBackupRangeDone);
    return;
  }
  SendMessage(c, vmsproto::kCmdPlaybackEnded, vmsproto::kPlaybackEndedNoMore);
}

// Recorded time moves at the command's speed from the moment it was given; the gaps are
// skipped. 1x and 2x forward send every picture, the others the key pictures the position
// passes. A sender report each second carries the position.
void Simulator::Impl::ServePlayback(Connection& c, Clock::time_point now, const Faults& f,
                                    Clock::time_point* next) {
  PlaybackState& s = c.play;
  c.sendingVideo = false;
  // Whenever a stream cannot play, its clock is moved to now, so no recorded time builds up while
  // it waits.
  if (!s.running || f.stall || !c.playing || !c.videoSetup || c.channel >= cfg.channels) {
    s.last = now;  // a stalled stream does not jump ahead when it resumes
    return;
  }
  if (s.backup && c.Pending() > kBackupBacklog) {
    // The viewer has not taken what was sent: the range waits for it.
    s.last = now;
    *next = std::min(*next, now + kShortestPlayTick);
    // backupWaits counts each wait once, at its start, not every turn of it.
    if (!c.backupWaiting) {
      c.backupWaiting = true;
      MutexLock lock(mu);
      ++backupWaits;
      Notify();
    }
    return;
  }
  c.backupWaiting = false;
  // Recorded time advances by speed times the wall time since the last turn, capped at
  // kLongestCatchUp: at 4x, a 100 ms turn moves it 400 ms. A backup moves at most 0.5 s per turn.
  const vmsproto::PlayCommandInfo info = PlayInfo(c);
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::min<Clock::duration>(now - s.last, kLongestCatchUp));
  s.last = now;
  int64_t stepUs = int64_t{info.speed} * elapsed.count();
  if (s.backup) stepUs = std::min(stepUs, kLongestBackupStepUs);
  const int64_t fromMs = s.posUs / 1000;
  const int64_t targetUs = s.posUs + info.direction * stepUs;
  const int64_t targetMs = targetUs / 1000;
  // A target outside the day or beyond the recording gives at < 0 and ends playback; in a gap, at
  // is the next recorded millisecond in the play direction.
  const bool inDay = targetMs >= s.dayFirstMs && targetMs < s.dayEndMs;
  const int64_t at = inDay ? Recorded(c, targetMs, info.direction) : -1;
  // Every-picture play is forward and not key-only; backward and key-only play send key units
  // only.
  const bool everyPicture = !info.keyFramesOnly && info.direction > 0 && !clip.Empty();
  if ((at < 0 || at != targetMs) && everyPicture && s.lastUnit != kNoUnit) {
    // The step ends in a gap or past the day: the pictures up to the end of the recorded
    // run come first.
    for (int64_t u = s.lastUnit + 1; !c.closing; ++u) {
      const int64_t ms = UnitStartMs(u);
      // Stops at the target, at the day's end, or at the first unit that starts outside the
      // recording.
      if (ms >= targetMs || ms >= s.dayEndMs || Recorded(c, ms, 1) != ms) break;
      // Before a chain exists, non-key units are passed over without being sent, since the viewer
      // could not decode them.
      if (s.chainEnd == kNoUnit && !KeyUnit(u)) {
        s.lastUnit = u;
        continue;
      }
      SendPlayUnit(c, u, f);
    }
  }
  // The position goes to the target, even past the day, and then playback ends.
  if (at < 0) {
    s.posUs = targetUs;
    EndPlayback(c);
    return;
  }
  // Where a (re)start of every-picture play begins: the gap's end, else the position
  // before this step, so that the step's first pictures are sent too.
  int64_t restartMs = fromMs;
  if (at != targetMs) {  // a gap skipped: start again at a key unit
    s.posUs = at * 1000;
    s.lastUnit = kNoUnit;
    restartMs = at;
  } else {
    s.posUs = targetUs;
  }

  if (!clip.Empty()) {
    // The unit at the new position; everything up to it is sent below.
    const int64_t unit = UnitAt(s.posUs / 1000);
    if (s.lastUnit == kNoUnit) {
      // (Re)start: every-picture play waits for the next key unit, key play shows the
      // key unit at or before the position.
      if (info.keyFramesOnly) {
        SendPlayUnit(c, KeyAtOrBefore(unit), f);
      } else {
        s.chainEnd = kNoUnit;
        // An every-picture restart begins at the earlier of the position's unit and the unit at
        // restartMs (not before the day): at 25 fps, a step from 1,000 to 1,100 ms restarts at
        // unit 25 rather than 27, so units 25 and 26 go out too once a key unit opens a chain.
        s.lastUnit = std::min(unit, UnitAt(std::max(restartMs, s.dayFirstMs))) - 1;
      }
    }
    if (!info.keyFramesOnly) {
      for (int64_t u = s.lastUnit + 1; u <= unit && !c.closing; ++u) {
        // As in the run above, non-key units before a chain are passed over unsent.
        if (s.chainEnd == kNoUnit && !KeyUnit(u)) {
          s.lastUnit = u;
          continue;
        }
        SendPlayUnit(c, u, f);
      }
    } else if (info.direction > 0) {
      // Key-only forward play sends each key unit between the last one and the position's unit.
      for (int64_t u = s.lastUnit + 1; u <= unit && !c.closing; ++u) {
        if (KeyUnit(u)) SendPlayUnit(c, u, f);
      }
      s.lastUnit = std::max(s.lastUnit, unit);
    } else {
      // Key-only backward play walks down from the last unit to the position's unit, sending key
      // units, and stops at unit 0.
      for (int64_t u = s.lastUnit - 1; u >= unit && u >= 0 && !c.closing; --u) {
        if (KeyUnit(u)) SendPlayUnit(c, u, f);
      }
      s.lastUnit = std::min(s.lastUnit, unit);
    }
  }
  // The report carries the recorded position as device seconds and microseconds.
  if (s.nextReport <= now) {
    SendReportAt(c, s.posUs / 1000000, static_cast<uint32_t>(s.posUs % 1000000));
    s.nextReport = now + kPlaybackReportInterval;
  }

  // Wake when the position reaches the next unit in the play direction.
  const int64_t unit = UnitAt(s.posUs / 1000);
  // Wakes when the position reaches the next unit's start (forward) or the last millisecond before
  // its own (back). Example at 25 fps and 1x: posUs 1,010,000 is unit 25, unit 26 starts at 1,040
  // ms, 30,000 µs away, so the wait is 30 ms; at 16x it would be 1,875 µs, raised to the 2 ms
  // floor.
  const int64_t boundaryMs = info.direction > 0 ? UnitStartMs(unit + 1) : UnitStartMs(unit) - 1;
  const int64_t distanceUs = std::max<int64_t>(std::llabs(boundaryMs * 1000 - s.posUs), 1);
  const auto wait = std::max<Clock::duration>(
      std::chrono::microseconds(distanceUs / info.speed),
      info.keyFramesOnly ? Clock::duration(kShortestKeyPlayTick) : Clock::duration(kShortestPlayTick));
  *next = std::min({*next, now + wait, s.nextReport});
}

// ---------------------------------------------------------------------------------------
// Audio uplink
// ---------------------------------------------------------------------------------------

void Simulator::Impl::ProcessUplink(Connection& c) {
  // Parses whole packets, and a partial one waits for more bytes; totals are gathered first and
  // added under mu in one step.
  size_t pos = 0;
  size_t packets = 0;
  UplinkStats add;
  while (c.in.size() - pos >= kUplinkHeaderSize) {
    const auto* p = reinterpret_cast<const uint8_t*>(c.in.data() + pos);
    // After a bad packet, the packets before it still count, because pos stops at the bad one and
    // the loop ends.
    if (std::memcmp(p, "YolA", 4) != 0) {
      Malformed(c, "not a YolA packet");
      break;
    }
    const uint32_t length = static_cast<uint32_t>(p[4]) << 24 | static_cast<uint32_t>(p[5]) << 16 |
                            static_cast<uint32_t>(p[6]) << 8 | p[7];
    // The length counts the header, so it must be 25 to 984 bytes: at least one audio byte.
    if (length <= kUplinkHeaderSize || length > kUplinkLongestPacket) {
      Malformed(c, "YolA length " + std::to_string(length) + " out of range");
      break;
    }
    if (c.in.size() - pos < length) break;
    ++packets;
    add.bytes += length - kUplinkHeaderSize;
    add.packetLengths.push_back(static_cast<int>(length));
    add.audio.insert(add.audio.end(), p + kUplinkHeaderSize, p + length);
    pos += length;
  }
  c.in.erase(0, pos);
  if (packets == 0) return;
  MutexLock lock(mu);
  uplink.packets += packets;
  uplink.bytes += add.bytes;
  for (int length : add.packetLengths) {
    if (uplink.packetLengths.size() < kMaxUplinkLengths) uplink.packetLengths.push_back(length);
  }
  // Audio beyond the 1 MiB cap is dropped, while the byte and packet counts still grow.
  const size_t room = kMaxUplinkAudio - std::min(kMaxUplinkAudio, uplink.audio.size());
  uplink.audio.insert(uplink.audio.end(), add.audio.begin(),
                      add.audio.begin() + static_cast<ptrdiff_t>(std::min(room, add.audio.size())));
  Notify();
}

// ---------------------------------------------------------------------------------------
// Media
// ---------------------------------------------------------------------------------------

void Simulator::Impl::ServeMedia(Connection& c, Clock::time_point now, const Faults& f,
                                 Clock::time_point* next) {
  // Live media needs no stall, a received PLAY, and a channel the site has.
  const bool live = !f.stall && c.playing && c.channel < cfg.channels;
  // Playback streams, and Backup streams once a command has placed them, are served from the
  // archive; the others loop the clip.
  if (c.mode == Mode::Playback || (c.mode == Mode::Backup && c.play.positioned)) {
    ServePlayback(c, now, f, next);
  } else if (!(live && !clip.Empty() && c.videoSetup && c.videoOn)) {
    c.sendingVideo = false;
  } else {
    if (!c.sendingVideo) {  // (re)start at the clip's first unit, which holds an SPS
      c.sendingVideo = true;
      c.unit = 0;
      c.needStart = false;
      c.nextFrame = now;
      c.nextReport = now;
      if (f.garbageInterleaved) SendGarbage(c);
    }
    // Sender reports start at once and then follow every five seconds.
    if (c.nextReport <= now) {
      SendSenderReport(c);
      if (cfg.rtcpStatus) SendStatusPacket(c);
      c.nextReport = now + kSenderReportInterval;
    }
    // When more than a second behind, the stream skips ahead instead of sending a burst of late
    // units.
    if (now - c.nextFrame > kLongestCatchUp) c.nextFrame = now;
    // The frame period in whole microseconds: 33,333 at 30 fps.
    const auto period = std::chrono::microseconds(1000000 / cfg.fps);
    while (c.nextFrame <= now && !c.closing) {
      SendAccessUnit(c, f);
      c.nextFrame += period;
    }
    *next = std::min({*next, c.nextFrame, c.nextReport});
  }

  // Audio is paced the same way: one 160-byte tone frame every 20 ms while audio is set up and on
  // and the site has audio, independent of the video switch.
  if (!(live && cfg.audio && c.audioSetup && c.audioOn)) {
    c.sendingAudio = false;
  } else {
    if (!c.sendingAudio) {
      c.sendingAudio = true;
      c.nextAudio = now;
    }
    if (now - c.nextAudio > kLongestCatchUp) c.nextAudio = now;
    while (c.nextAudio <= now && !c.closing) {
      SendAudioFrame(c);
      c.nextAudio += kAudioFrameInterval;
    }
    *next = std::min(*next, c.nextAudio);
  }
}

void Simulator::Impl::SendAccessUnit(Connection& c, const Faults& f) {
  const std::vector<AccessUnit>& units = clip.Units();
  // Live units wrap around the clip; the timestamp advances 90000 / fps per unit, 3,600 at 25 fps,
  // even when the unit is skipped.
  const AccessUnit& unit = units[c.unit];
  c.unit = (c.unit + 1) % units.size();
  const uint32_t timestamp = c.timestamp;
  c.timestamp += static_cast<uint32_t>(90000 / cfg.fps);
  SendUnit(c, unit, timestamp, f);
}

// False when the unit was skipped: a viewer that does not keep up loses whole units and
// resumes at the next SPS.
bool Simulator::Impl::SendUnit(Connection& c, const AccessUnit& unit, uint32_t timestamp,
                               const Faults& f) {
  // A backup skips nothing: its range waits for the viewer instead (ServePlayback).
  const bool keepAll = c.mode == Mode::Backup && c.play.backup;
  // Over kMediaBacklog the stream drops whole units until a key unit comes while the queue is back
  // below the backlog; backups skip nothing.
  if (!keepAll && c.Pending() > kMediaBacklog) c.needStart = true;
  if (!keepAll && c.needStart && (!unit.startsStream || c.Pending() > kMediaBacklog)) return false;
  c.needStart = false;

  std::string packets;
  size_t lost = 0;
  const size_t count = unit.rtpPayloads.size();
  for (size_t i = 0; i < count; ++i) {
    const std::string& payload = unit.rtpPayloads[i];
    // The sequence number and counters advance for every packet, lost ones included, so the viewer
    // sees a gap in the numbers.
    const uint16_t seq = c.seq++;
    ++c.packetCount;
    c.octetCount += static_cast<uint32_t>(payload.size());
    ++c.videoPackets;
    // The count runs over the whole connection: with --drop-every 3 its 3rd, 6th and 9th video
    // packets are lost, across unit boundaries.
    if (f.dropEvery > 0 && c.videoPackets % static_cast<uint64_t>(f.dropEvery) == 0) {
      ++lost;
      continue;
    }
    // Channel 0 and payload type 96, as in the SDP; the marker goes on the unit's last packet.
    PutRtpHeader(&packets, 0, payload.size(), i + 1 == count, 96, seq, timestamp, c.ssrc);
    packets += payload;
  }
  Queue(c, packets);
  if (lost > 0) {
    MutexLock lock(mu);
    videoDropped += lost;
    Notify();
  }
  return true;
}

void Simulator::Impl::SendSenderReport(Connection& c) {
  // Device time now: this computer's clock plus the configured offset.
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since - seconds);
  SendReportAt(c, seconds.count() + cfg.clockOffsetSeconds, static_cast<uint32_t>(micros.count()));
}

// A sender report whose NTP time is the given device time.
void Simulator::Impl::SendReportAt(Connection& c, int64_t unixSeconds, uint32_t micros) {
  // An RTCP sender report on interleaved channel 1, 28 bytes long: header, SSRC, NTP seconds and
  // fraction, RTP time, packet and octet counts; the length word 6 is 28 / 4 - 1.
  std::string sr = "$";
  sr += '\x01';
  PutBe16(&sr, 28);
  sr += static_cast<char>(0x80);
  sr += static_cast<char>(200);
  PutBe16(&sr, 6);  // length in 32-bit words, minus one
  PutBe32(&sr, c.ssrc);
  // The device clock in NTP seconds; the fraction word carries microseconds, which the
  // viewer divides by 1000 for its milliseconds.
  PutBe32(&sr, static_cast<uint32_t>(unixSeconds) + kNtpUnixOffset);
  PutBe32(&sr, micros);
  // The RTP time is the stream's latest video timestamp.
  PutBe32(&sr, c.timestamp);
  PutBe32(&sr, c.packetCount);
  PutBe32(&sr, c.octetCount);
  Queue(c, sr);
}

// RTCP application packet with the status record: header, SSRC and the name "STAT", then
// a plain reply-20 body (16-byte header, length 36 with 20 status bytes below version 11,
// else 40 with 24). The record thus starts at byte 32 of the interleaved frame.
void Simulator::Impl::SendStatusPacket(Connection& c) {
  // The record length follows the version: 20 bytes below version 11, else 24.
  const size_t statusLength = cfg.version < 11 ? 20 : 24;
  const std::string body = ComposeReplyBody(20, /*deviceVersion, plain*/ 0, cfg.version & 0xFF,
                                            session, StatusBytes(c, statusLength),
                                            cfg.key);
  // 12 bytes of header, SSRC and name come before the body; with a 36-byte body the packet is 48
  // bytes and its length word 11.
  const size_t rtcpLength = 12 + body.size();
  std::string app = "$";
  app += '\x01';
  PutBe16(&app, static_cast<uint32_t>(rtcpLength));
  app += static_cast<char>(0x80);
  app += static_cast<char>(204);
  PutBe16(&app, static_cast<uint32_t>(rtcpLength / 4 - 1));
  PutBe32(&app, c.ssrc);
  app += "STAT";
  app += body;
  Queue(c, app);
}

void Simulator::Impl::SendGarbage(Connection& c) {
  // An 8-byte frame of filler bytes on channel 0, then 64 random bytes outside any frame.
  std::string junk = "$";
  junk += '\0';
  PutBe16(&junk, 8);
  junk.append(8, '\x55');
  for (int i = 0; i < 64; ++i) {
    char b = static_cast<char>(rng() & 0xFF);
    // No stray byte is '$' or 'R', the first bytes of an interleaved frame and of an RTSP reply
    // line; flipping the low bit turns them into '%' and 'S'.
    if (b == '$' || b == 'R') b = static_cast<char>(b ^ 1);
    junk += b;
  }
  Queue(c, junk);
}

void Simulator::Impl::SendAudioFrame(Connection& c) {
  const uint32_t timestamp = c.audioTimestamp;
  // The timestamp advances even when the frame is not queued, so a backlog shows as a jump in
  // audio time.
  c.audioTimestamp += static_cast<uint32_t>(kAudioFrameBytes);
  if (c.Pending() > kMediaBacklog) return;
  std::string packet;
  // Channel 2 and payload type 0 (PCMU), as in the SDP.
  PutRtpHeader(&packet, 2, tone.size(), false, 0, c.audioSeq++, timestamp, c.audioSsrc);
  packet += tone;
  Queue(c, packet);
}

// ---------------------------------------------------------------------------------------
// Simulator
// ---------------------------------------------------------------------------------------

Simulator::Simulator() : impl_(std::make_unique<Impl>()) {}

// Stop joins the site thread before Impl goes away.
Simulator::~Simulator() { Stop(); }

// Taken by the next Start; a running site keeps the logger it started with.
void Simulator::SetLogger(std::function<void(const std::string&)> logger) {
  MutexLock lock(impl_->mu);
  impl_->logger = std::move(logger);
}

bool Simulator::Start(const SiteConfig& config, uint16_t port) { return impl_->Start(config, port); }

void Simulator::Stop() { impl_->Stop(); }

bool Simulator::Running() const { return impl_->running.load(); }

std::string Simulator::LastError() const {
  MutexLock lock(impl_->mu);
  return impl_->lastError;
}

uint16_t Simulator::RtspPort() const { return impl_->rtspPort.load(); }

uint16_t Simulator::AudioPort() const { return impl_->audioPort.load(); }

// Used by keep-alive replies and status packets; there is no Notify, since nothing waits on it.
void Simulator::SetStatus(int channel, const vmsproto::StatusRecord& status) {
  if (channel < 0 || channel >= kMaxChannels) return;
  MutexLock lock(impl_->mu);
  impl_->status[static_cast<size_t>(channel)] = status;
}

vmsproto::StatusRecord Simulator::Status(int channel) const {
  if (channel < 0 || channel >= kMaxChannels) return {};
  MutexLock lock(impl_->mu);
  return impl_->status[static_cast<size_t>(channel)];
}

// The site thread takes the faults on its next turn, restarting the window and the busy count;
// Wake makes that turn come at once.
void Simulator::SetFaults(const Faults& faults) {
  {
    MutexLock lock(impl_->mu);
    impl_->faults = faults;
    impl_->faultsChanged = true;
  }
  impl_->Wake();
}

// Every connection is reset on the next turn, without using up the timed drop.
void Simulator::DropConnections() {
  {
    MutexLock lock(impl_->mu);
    impl_->dropNow = true;
  }
  impl_->Wake();
}

// A copy of one stream number's newest requests, oldest first.
std::vector<ReceivedRequest> Simulator::Requests(int stream) const {
  if (stream < 0 || stream >= kMaxChannels) return {};
  MutexLock lock(impl_->mu);
  const auto& list = impl_->requests[static_cast<size_t>(stream)];
  return std::vector<ReceivedRequest>(list.begin(), list.end());
}

// Codes of binary commands and keep-alives only: a plain GET_PARAMETER gives kPlainKeepAlive and
// the bare '$' frame gives kInterleavedKeepAlive.
std::vector<int> Simulator::CommandsReceived(int stream) const {
  std::vector<int> codes;
  if (stream < 0 || stream >= kMaxChannels) return codes;
  MutexLock lock(impl_->mu);
  for (const ReceivedRequest& r : impl_->requests[static_cast<size_t>(stream)]) {
    if (r.method == "GET_PARAMETER" || r.method == "$") codes.push_back(r.code);
  }
  return codes;
}

void Simulator::ClearRequests() {
  MutexLock lock(impl_->mu);
  for (auto& r : impl_->requests) r.clear();
  impl_->Notify();
}

bool Simulator::VideoOn(int channel) const {
  if (channel < 0 || channel >= kMaxChannels) return false;
  MutexLock lock(impl_->mu);
  return impl_->videoOn[static_cast<size_t>(channel)];
}

bool Simulator::AudioOn(int channel) const {
  if (channel < 0 || channel >= kMaxChannels) return false;
  MutexLock lock(impl_->mu);
  return impl_->audioOn[static_cast<size_t>(channel)];
}

// RTSP streams open now; uplinks are counted in Uplink().
int Simulator::Connections() const {
  MutexLock lock(impl_->mu);
  return impl_->open;
}

int Simulator::PlayCommand(int channel) const {
  if (channel < 0 || channel >= kMaxChannels) return 0;
  MutexLock lock(impl_->mu);
  return impl_->playCommand[static_cast<size_t>(channel)];
}

int64_t Simulator::PlayedPictureMs(int channel) const {
  if (channel < 0 || channel >= kMaxChannels) return 0;
  MutexLock lock(impl_->mu);
  return impl_->playedPictureMs[static_cast<size_t>(channel)];
}

int Simulator::ConnectionsAccepted() const {
  MutexLock lock(impl_->mu);
  return impl_->accepted;
}

int Simulator::LoginsRefused() const {
  MutexLock lock(impl_->mu);
  return impl_->refused;
}

size_t Simulator::VideoPacketsDropped() const {
  MutexLock lock(impl_->mu);
  return impl_->videoDropped;
}

size_t Simulator::BackupWaits() const {
  MutexLock lock(impl_->mu);
  return impl_->backupWaits;
}

UplinkStats Simulator::Uplink() const {
  MutexLock lock(impl_->mu);
  return impl_->uplink;
}

// Tests the condition each time the shared state changes, until it holds or the deadline passes.
// The generation is read before each test, so a change between the test and the wait still ends
// the wait.
bool Simulator::WaitUntil(const std::function<bool()>& condition, int timeoutMs) const {
  const auto deadline = Clock::now() + milliseconds(timeoutMs);
  for (;;) {
    uint64_t seen = 0;
    {
      MutexLock lock(impl_->mu);
      seen = impl_->generation;
    }
    if (condition()) return true;
    MutexLock lock(impl_->mu);
    const bool changed = lock.WaitUntil(impl_->changed, deadline,
                                        [&]() REQUIRES(impl_->mu) { return impl_->generation != seen; });
    // At the deadline the condition gets one last test.
    if (!changed) {
      lock.Unlock();
      return condition();
    }
  }
}

}  // namespace recsim
