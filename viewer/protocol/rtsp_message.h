// Reader of the RTSP 1.0 replies a recorder sends on a stream, between and before the
// interleaved RTP and RTCP frames. Pure code: it looks at the bytes received so far and
// says whether a whole reply is there; it neither reads sockets nor keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vmsproto {

// Longest reply header taken: the status line and header lines before the blank line
// (CR LF CR LF). A header without its blank line within this many bytes is refused.
inline constexpr size_t kMaxRtspHeader = 1020;
// Largest Content-Length value believed; a larger one is refused (the caller bounds the
// body further by its own buffer).
inline constexpr size_t kMaxRtspContentLength = 0x7FFFFFF;
// Longest session identifier kept: the session field holds 260 bytes with its terminator.
inline constexpr size_t kMaxSessionId = 259;

enum class RtspStatus {
  NeedHeader,        // a reply may be starting but its blank line has not arrived yet
  NeedBody,          // the header is complete and read (see RtspReply); the body is not all there
  Complete,          // header and body are there: RtspReply::TotalLength() bytes make the reply
  Interleaved,       // a '$' where a reply is awaited: an interleaved frame, not a reply
  NotRtsp,           // the bytes begin with neither "RTSP" nor '$'
  HeaderTooLong,     // no blank line within kMaxRtspHeader bytes
  BadStatusLine,     // the first line is not "RTSP/<major>.<minor> <3 digits>[ <reason>]"
  BadHeader,         // a line without a name and colon, a folded line, a lone CR or LF, a NUL
  BadContentLength,  // Content-Length not a plain decimal number, above the limit, or repeated
};

// True for the statuses that say more bytes may still complete the reply: a peer that
// closed the stream while one of these holds left an incomplete reply behind.
constexpr bool RtspIncomplete(RtspStatus s) {
  return s == RtspStatus::NeedHeader || s == RtspStatus::NeedBody;
}

// One reply read from the caller's bytes. The views point into those bytes and are valid
// while they stay unchanged. Filled when the status is NeedBody or Complete.
struct RtspReply {
  int versionMajor = 0;
  int versionMinor = 0;
  int statusCode = 0;            // 100..999
  std::string_view reason;       // the rest of the status line, may be empty
  std::string_view header;       // the whole header, status line and blank line included
  std::string_view fields;       // the header lines after the status line, without the blank line
  size_t headerLength = 0;       // bytes up to and including the blank line
  size_t contentLength = 0;      // 0 when the reply has no Content-Length
  const uint8_t* body = nullptr; // contentLength bytes after the header (Complete only)

  size_t TotalLength() const { return headerLength + contentLength; }

  // The value of the first header line with this name (names compare without regard to
  // case), without the blanks around it; nullopt when no line has the name.
  std::optional<std::string_view> Header(std::string_view name) const;
  // How many header lines carry this name.
  size_t HeaderCount(std::string_view name) const;

  // CSeq as an unsigned decimal number; nullopt when absent or not a number.
  std::optional<uint32_t> CSeq() const;
  // The session identifier of the Session header without its parameters (";timeout=..."),
  // trailing blanks removed, cut to kMaxSessionId characters; nullopt when absent.
  std::optional<std::string_view> Session() const;
  // Whether a Public header lists this method (comma-separated; methods compare exactly).
  bool PublicMethod(std::string_view method) const;
};

// Reads the reply that begins at bytes[0]; length is what has been received so far.
// *reply is reset first; see RtspStatus for what was found.
RtspStatus ReadRtspReply(const uint8_t* bytes, size_t length, RtspReply* reply);

// The protocol version a device announces in a product text such as the User-Agent value
// "YolC-011": the decimal number of at most 3 digits right after `prefix` (0 when no digit
// follows). nullopt when the text does not begin with the prefix.
std::optional<int> ProductVersion(std::string_view text, std::string_view prefix);

}  // namespace vmsproto
