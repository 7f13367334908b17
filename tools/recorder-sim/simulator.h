// Recorder simulator: plays the device side of the recorders' RTSP and binary command
// protocol on the loopback interface, for the viewer's tests and for manual runs.
//
// One Simulator is one recorder ("site"). It listens on 127.0.0.1 at its RTSP port and at
// the port above it for the talk-back audio uplink. Every TCP connection to the RTSP port
// is one stream of the viewer; the stream carries one channel, taken from the
// "/Channel=n" of its PLAY and GET_PARAMETER URLs, else from the order of connection (the
// lowest channel no open connection holds).
//
// Video of a stream flows on interleaved channel 0 (RTCP sender reports on 1) once the
// stream has set up the video track and sent PLAY, while its live video is on. Live video
// is on when a connection opens and command 22 switches it; the viewer in live mode sends
// 22 off right after each login, so its streams stay silent until it sends 22 on, while a
// plain RTSP viewer (no commands) gets video after PLAY. A stream whose URLs name the
// Playback or Backup mode starts with video off. A command 25 acts on the streams of the
// channels in its channel mask (carried from version 8), or on its own stream when the
// mask is 0 or absent: a Backup stream then shows the clip; a Playback stream plays the
// site's archive (archive.h) from the command's time with its play command, skips the
// gaps, sends a sender report with the recorded position each second and message 32
// when the day holds nothing more in the play direction. A Backup stream given a time
// sends every picture of its range (begin to end, within the day) at the backup speed,
// skipping the gaps, with RTP time stamps of the recorded time, a sender report with the
// recorded position each second and the share of the range sent in the status record's
// backup percent, then message 48. A backup skips no picture: when the viewer falls
// behind, the range waits for it.
// Device audio (mu-law tone, interleaved channel 2) flows while command 49 has switched
// it on, when the site has audio and the stream set up the audio track. Each connection to
// the uplink port is answered at once with result 1 (the talk-back is on), scrambled from
// version 7 on, and then only read.
//
// A login is taken with the configured user id and password, or with the id "sdvr" (any
// letter case) and the password: the direct device connection.
//
// Every length read from a client is bounded. A malformed request closes its connection
// and nothing else: bad RTSP syntax, a header or body beyond its bound, a URL naming a
// channel beyond 15, or a GET_PARAMETER body that is not a "YolC" body of exactly the
// length the protocol table gives for the site's version (codes outside the table are
// recorded and left unanswered).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/recorder-sim/archive.h"
#include "tools/recorder-sim/clip.h"
#include "viewer/protocol/protocol.h"

namespace recsim {

inline constexpr int kMaxChannels = 16;

// The login id of the search program's direct device connection: the device takes it, in
// any letter case, with its password.
inline constexpr char kDirectLoginId[] = "sdvr";

// Codes recorded for the two keep-alives that carry no command body.
inline constexpr int kPlainKeepAlive = 0;         // GET_PARAMETER without body
inline constexpr int kInterleavedKeepAlive = -1;  // the bare interleaved header "$" 1 0 4

// Scripted misbehaviour, for the viewer's failure tests. May be changed while running.
struct Faults {
  // Close every connection hard (reset), once, this many milliseconds after the first RTSP
  // connection accepted since Start (or since the SetFaults call, when connections are
  // open then). -1: never.
  int dropAfterMs = -1;
  // Keep reading and recording requests but answer nothing and send no media; sockets
  // stay open.
  bool stall = false;
  // Negative: every login gets this result whatever the credentials (-3 refused, -4 too
  // many clients). 0: the credentials decide (-3 when wrong).
  int loginResult = 0;
  // Binary reply code whose header length claims 64 bytes more than the body has. 0: none.
  int lyingLengthReply = 0;
  // Reply whose Content-Length announces 10,000,000 bytes while only the real body
  // follows: a binary reply code, or -1 for the DESCRIBE reply. 0: none.
  int oversizedReply = 0;
  // Each time a stream's video starts: an interleaved channel-0 frame of 8 bytes (shorter
  // than an RTP header), then 64 stray bytes (never "$" or "R"), then the video.
  bool garbageInterleaved = false;
  // OPTIONS replies without a User-Agent line.
  bool optionsWithoutUserAgent = false;
  // Every Nth RTP video packet of a stream (counted from the stream's first) is lost:
  // its sequence number is used and it counts in the sender reports, but it is never
  // sent. 0: none.
  int dropEvery = 0;
  // The next this many requests 33, 35 and 25 of the site are answered busy: replies 34 and
  // 36 with result -4, message 24 with -4 for a play command. 0: none.
  int busyAnswers = 0;
  // A play command's first sender report comes this many milliseconds after the command,
  // as from a device that tells its position once it has found its first picture. 0: at once.
  int firstReportAfterMs = 0;
  // When the faults above (all but dropAfterMs) are in force: from beginAfterMs to
  // endAfterMs (-1: for ever) milliseconds after the moment dropAfterMs counts from. With
  // beginAfterMs 0 they are in force from the start, before any connection.
  int beginAfterMs = 0;
  int endAfterMs = -1;
};

struct SiteConfig {
  int channels = 4;        // 1..16
  int version = 11;        // protocol version announced in the User-Agent, 0..999
  int deviceType = 1;      // login reply: device type byte
  int oem = 0;             //              OEM byte
  int relays = 4;          //              relay outputs
  int sensors = 4;         //              sensor inputs
  uint16_t webPort = 80;   //              web port
  int loginReplyVersion = 2;  // header version byte of login reply 17
  std::string user = "admin";
  std::string password = "1234";
  std::string clip;        // Annex-B H.264 file, looped; empty: no video
  KeyUnitForm keyUnits;    // how its key units go out (clip.h)
  int fps = 25;            // access units per second, 1..120
  int backupSpeed = 16;    // recorded seconds per second of a Backup stream's range, 1..64
  size_t payloadSize = 1400;  // largest RTP payload, 64..65000
  bool audio = false;      // device audio on interleaved channel 2
  std::string userAgentPrefix = "YolC-";  // "YolC-", "KORVAL-", or "" (no version)
  bool listGetParameter = true;  // OPTIONS lists GET_PARAMETER
  bool ptzSupported = true;      // reply 38 result 0, else -3
  bool rtcpStatus = false;       // RTCP application packets with the status record
  // Channels (bit n: channel n) the user may not back up: the no-authority flag of the
  // login reply (byte 10) and of the status record (byte 3), which the viewer keeps from
  // version 10 on.
  uint32_t noAuthority = 0;
  std::vector<std::string> channelNames;  // UTF-8; missing ones are "Camera n" (1-based)
  std::array<uint8_t, 6> mac = {0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  std::string softwareVersion = "SIM 1.0.0";  // reply 52, cut to 32 bytes
  std::array<int32_t, 6> permissions = {-1, -1, -1, -1, -1, 0x7FFFFFFF};  // reply 54
  Archive archive;         // replies 34 and 36, and what playback streams play
  vmsproto::ScrambleKey key = vmsproto::DefaultScrambleKey();
  // How far the device's clock is from this computer's, in seconds (a clock never set, or
  // reset by a power cut): the time of its live sender reports, and the live time of a
  // status record set with 0.
  int64_t clockOffsetSeconds = 0;
  // Session identifier of the SETUP replies (a positive number); 0: a random one of 8
  // digits at each Start.
  int32_t session = 0;
  Faults faults;
};

// One request as the simulator received it.
struct ReceivedRequest {
  std::string method;  // OPTIONS, DESCRIBE, SETUP, PLAY, GET_PARAMETER, other methods as
                       // sent, or "$" for the bare interleaved keep-alive
  std::string url;
  // GET_PARAMETER: the body's command code, kPlainKeepAlive without body; "$":
  // kInterleavedKeepAlive; -1 for the other methods.
  int code = -1;
  int flag = 0;          // body header: 1 plain, 2 scrambled
  int versionByte = 0;   // body header byte 10
  int32_t session = 0;   // body header session number
  std::vector<uint8_t> payload;  // body after the header, unscrambled; a login's password
                                 // bytes are zeroed
  std::vector<uint8_t> body;     // GET_PARAMETER: the whole body as it arrived (scrambled
                                 // when flag 2); empty for a login
};

struct UplinkStats {
  int connections = 0;          // accepted since Start
  size_t packets = 0;           // well-formed "YolA" packets
  size_t bytes = 0;             // audio bytes in them
  std::vector<int> packetLengths;  // header lengths of the first 4096 packets
  std::vector<uint8_t> audio;   // the first 1 MB of audio received
};

class Simulator {
 public:
  Simulator();
  ~Simulator();  // stops
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Receives one line per accepted connection, refused login and dropped malformed
  // request, from the simulator's thread. Set it before Start.
  void SetLogger(std::function<void(const std::string&)> logger);

  // Checks the configuration, loads the clip, binds port and port + 1 (0: any free pair)
  // and starts serving. False with LastError() set on failure, or when running already.
  // Clears the request log and counters; statuses set before are kept.
  bool Start(const SiteConfig& config, uint16_t port = 0);
  // Closes every socket and ends the thread; returns promptly. Start may follow.
  void Stop();
  bool Running() const;
  std::string LastError() const;
  uint16_t RtspPort() const;
  uint16_t AudioPort() const;

  // The status record that reply 20 (and the RTCP application packet) carries for a
  // channel (0..15). A live time of 0 is sent as the current time.
  void SetStatus(int channel, const vmsproto::StatusRecord& status);
  vmsproto::StatusRecord Status(int channel) const;
  void SetFaults(const Faults& faults);
  // Closes every connection hard now.
  void DropConnections();

  // Requests received on the stream of a channel (0..15), oldest first; the newest 4096
  // per stream are kept.
  std::vector<ReceivedRequest> Requests(int stream) const;
  // Their codes: GET_PARAMETER bodies, kPlainKeepAlive and kInterleavedKeepAlive only.
  std::vector<int> CommandsReceived(int stream) const;
  void ClearRequests();

  bool VideoOn(int channel) const;  // some stream sends (or would send) the channel's video
  bool AudioOn(int channel) const;  // some stream sends the channel's audio
  // Of the channel's Playback stream: the play command it last took (0 before one), and
  // the recorded time of the last picture it sent (device clock, Unix milliseconds; 0
  // before one).
  int PlayCommand(int channel) const;
  int64_t PlayedPictureMs(int channel) const;
  int Connections() const;          // RTSP connections open now
  int ConnectionsAccepted() const;  // RTSP connections since Start
  int LoginsRefused() const;
  size_t VideoPacketsDropped() const;  // by Faults::dropEvery, since Start
  // Times a Backup stream's range waited because its viewer had not taken what was sent,
  // since Start.
  size_t BackupWaits() const;
  UplinkStats Uplink() const;

  // Waits until condition() is true, re-testing it whenever a request is recorded or a
  // connection, video or audio state, the uplink or the count of dropped packets
  // changes. The condition runs on the caller's thread and may use the accessors above.
  // False after timeoutMs.
  bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace recsim
