// The engine threads of one site and the routines they share: the connection thread with
// the handshake of the first stream, the receive thread, the keep-alive thread, the TCP
// connect, the send routine, the request writers and the handling of device replies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net/socket.h"
#include "viewer/protocol/protocol.h"

namespace vms {

class CVmsNetEngine;

// Thread bodies.
unsigned ConnectProc(CVmsNetEngine* engine, int site);
unsigned RecvProc(CVmsNetEngine* engine, int site);
unsigned SendProc(CVmsNetEngine* engine, int site);

// A connected TCP socket to host:port, or INVALID_SOCKET with the site's error set where
// the cause has a status (-23 not resolved, -24 no answer in 3 s, -26 socket error).
SOCKET ConnectTcp(CVmsNetEngine* engine, int site, const char* host, int port);

// Sends all bytes: 0; -1 not writable within 3 s; -20 send error (the site's error becomes
// -20); -2 abandoned because the site is stopping, has failed or the engine quits.
int SendOnStream(CVmsNetEngine* engine, int site, SOCKET s, const void* bytes, size_t length);

// Request writers of stream n: 0 when sent (the stream's request state is then set), or
// the negative result of the send (request state 0).
enum class Request { Options, Describe, Setup, Play };
int SendRequest(CVmsNetEngine* engine, int site, int n, Request what);
// GET_PARAMETER with the body of `code` built from the stream's fields; code 0 is the
// plain keep-alive without body.
int SendParamCommand(CVmsNetEngine* engine, int site, int n, int code);

// The session identifier of a SETUP reply's header, without its parameters.
std::string SessionId(std::string_view header);

// Reads the reply to the request just sent on stream n during the first stream's
// handshake and takes what it says into the site's state: 0 or a negative status.
int ReadHandshakeReply(CVmsNetEngine* engine, int site, int n);

// What a binary reply body meant for its caller.
struct ReplyOutcome {
  int code = 0;           // the reply's command code, 0 when the body was ignored or refused
  int loginResult = 0;    // 17: the signed result
  int replyVersion = 0;   // 17: the reply's version byte
};
// Takes one reply body received on stream n into the site's state and posts its event.
// During the handshake only the replies that can arrive then are taken.
ReplyOutcome HandleReplyBody(CVmsNetEngine* engine, int site, int n, const uint8_t* body, size_t length,
                             bool duringHandshake);

// Takes one RTCP frame of stream n (the whole interleaved frame, its 4-byte header
// included) into the site's state.
void HandleRtcp(CVmsNetEngine* engine, int site, int n, const uint8_t* frame, size_t length);

// Rebuilds the access unit of one marker-delimited list of RTP packets of stream n in
// Annex-B form and queues it for the stream's channel. 0, or -1 for a malformed packet.
struct RtpPacket {
  const uint8_t* data;  // the RTP packet, 12-byte header included
  size_t length;
};
int DepacketizeH264(CVmsNetEngine* engine, int site, int n, const RtpPacket* packets, size_t count,
                    uint8_t* unit, size_t unitCapacity);

// The RTP payload of a packet (after the fixed header, CSRCs and extension, without
// padding), or false when the packet is malformed.
bool RtpPayload(const uint8_t* packet, size_t length, const uint8_t** payload, size_t* payloadLength);

}  // namespace vms
