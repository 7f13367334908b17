/*
 * Reads an RTSP reply from the bytes received so far, without copying them. ReadRtspReply checks
 * the leading bytes, looks for the blank line within a bounded window, parses the status line, and
 * validates every header line with CheckFields. It then settles Content-Length and says whether
 * the body has fully arrived. The RtspReply accessors walk the already-validated `fields` again
 * through ForEachField, so each walk can assume every line has a name and a colon. All views point
 * into the caller's buffer.
 */
#include "viewer/protocol/rtsp_message.h"

#include <algorithm>
#include <cstring>

namespace vmsproto {
namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kBlankLine = "\r\n\r\n";
constexpr std::string_view kMagic = "RTSP";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number of digits only, not above `limit`.
std::optional<uint64_t> Decimal(std::string_view s, uint64_t limit) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checking after every digit stops the loop before v can overflow, because v is never above
    // `limit` when it is multiplied. With limit UINT32_MAX, "4294967296" is refused at its last
    // digit.
    if (v > limit) return std::nullopt;
  }
  return v;
}

// Header names are tokens: visible ASCII without separators of the header syntax.
bool IsNameChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F && c != ':';
}

// Values may hold any byte but the line ends and NUL.
bool IsValueChar(char c) { return c != '\r' && c != '\n' && c != '\0'; }

// Calls f(name, value) for each header line of `fields` (already checked) until f returns
// false.
template <typename F>
void ForEachField(std::string_view fields, F f) {
  while (!fields.empty()) {
    const size_t end = fields.find(kCrLf);
    const std::string_view line = fields.substr(0, end);
    // A last line without CR LF is taken whole, and the loop then ends.
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + kCrLf.size());
    const size_t colon = line.find(':');
    // This relies on CheckFields having found a colon in every line; otherwise `colon` would be
    // npos.
    if (!f(line.substr(0, colon), Trim(line.substr(colon + 1)))) return;
  }
}

bool CheckFields(std::string_view fields) {
  while (!fields.empty()) {
    const size_t end = fields.find(kCrLf);
    const std::string_view line = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + kCrLf.size());
    // A line that begins with a blank continues the previous one (folding): not taken.
    if (line.empty() || IsBlank(line.front())) return false;
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    if (!std::all_of(line.begin(), line.begin() + colon, IsNameChar)) return false;
    // Values cannot hold CR or LF, so a lone CR or LF inside a line is refused here rather than
    // split into lines.
    if (!std::all_of(line.begin() + colon + 1, line.end(), IsValueChar)) return false;
  }
  return true;
}

// "RTSP/<major>.<minor> <code>[ <reason>]".
bool ReadStatusLine(std::string_view line, RtspReply* r) {
  if (line.substr(0, 5) != "RTSP/") return false;
  line.remove_prefix(5);
  auto number = [&line](int* out) {
    size_t n = 0;
    while (n < line.size() && n < 3 && IsDigit(line[n])) ++n;
    // The lambda takes one to three digits and fails when a fourth digit follows, so "1000" is
    // refused. Decimal below therefore cannot fail.
    if (n == 0 || (n < line.size() && IsDigit(line[n]))) return false;
    *out = static_cast<int>(*Decimal(line.substr(0, n), 999));
    line.remove_prefix(n);
    return true;
  };
  if (!number(&r->versionMajor) || line.empty() || line.front() != '.') return false;
  line.remove_prefix(1);
  if (!number(&r->versionMinor) || line.empty() || line.front() != ' ') return false;
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  // A nonzero first digit keeps statusCode in 100..999.
  if (line.size() < 3 || line[0] < '1' || line[0] > '9') return false;
  const std::optional<uint64_t> code = Decimal(line.substr(0, 3), 999);
  if (!code) return false;
  r->statusCode = static_cast<int>(*code);
  line.remove_prefix(3);
  // After the code only the end of the line or a space may follow, so "200x" is refused.
  if (!line.empty() && line.front() != ' ') return false;
  if (!std::all_of(line.begin(), line.end(), IsValueChar)) return false;
  r->reason = Trim(line);
  return true;
}

}  // namespace

std::optional<std::string_view> RtspReply::Header(std::string_view name) const {
  std::optional<std::string_view> found;
  ForEachField(fields, [&](std::string_view n, std::string_view value) {
    if (!EqualsNoCase(n, name)) return true;
    found = value;
    return false;
  });
  return found;
}

size_t RtspReply::HeaderCount(std::string_view name) const {
  size_t count = 0;
  ForEachField(fields, [&](std::string_view n, std::string_view) {
    if (EqualsNoCase(n, name)) ++count;
    return true;
  });
  return count;
}

std::optional<uint32_t> RtspReply::CSeq() const {
  const std::optional<std::string_view> value = Header("CSeq");
  if (!value) return std::nullopt;
  const std::optional<uint64_t> v = Decimal(*value, UINT32_MAX);
  if (!v) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

std::optional<std::string_view> RtspReply::Session() const {
  std::optional<std::string_view> value = Header("Session");
  if (!value) return std::nullopt;
  std::string_view id = value->substr(0, value->find(';'));
  while (!id.empty() && IsBlank(id.back())) id.remove_suffix(1);
  // The identifier is cut to kMaxSessionId characters. For example, "abc ; timeout=60" gives
  // "abc".
  return id.substr(0, kMaxSessionId);
}

bool RtspReply::PublicMethod(std::string_view method) const {
  bool listed = false;
  ForEachField(fields, [&](std::string_view n, std::string_view value) {
    if (!EqualsNoCase(n, "Public")) return true;
    while (!listed && !value.empty()) {
      const size_t comma = value.find(',');
      // Methods compare case-sensitively and exactly. The loop stops at the first match.
      listed = Trim(value.substr(0, comma)) == method;
      value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
    }
    // Returning false once a match is found stops the walk over any further Public lines.
    return !listed;
  });
  return listed;
}

RtspStatus ReadRtspReply(const uint8_t* bytes, size_t length, RtspReply* reply) {
  *reply = RtspReply{};
  if (bytes == nullptr || length == 0) return RtspStatus::NeedHeader;
  if (bytes[0] == '$') return RtspStatus::Interleaved;
  const std::string_view received(reinterpret_cast<const char*>(bytes), length);
  // With fewer than four bytes, only those bytes are compared: "RT" passes, then finds no blank
  // line and yields NeedHeader.
  if (received.substr(0, kMagic.size()) != kMagic.substr(0, std::min(length, kMagic.size())))
    return RtspStatus::NotRtsp;

  // The blank line may end at most kBlankLine.size() bytes after the longest header.
  const std::string_view window = received.substr(0, kMaxRtspHeader + kBlankLine.size());
  const size_t blank = window.find(kBlankLine);
  // No blank line within 1024 bytes (kMaxRtspHeader + 4) means HeaderTooLong once that many bytes
  // are present. Fewer bytes mean NeedHeader.
  if (blank == std::string_view::npos)
    return length >= kMaxRtspHeader + kBlankLine.size() ? RtspStatus::HeaderTooLong
                                                        : RtspStatus::NeedHeader;

  RtspReply r;
  r.headerLength = blank + kBlankLine.size();
  r.header = received.substr(0, r.headerLength);
  // The blank line begins with CR LF, so this search cannot go past `blank`.
  const size_t firstEnd = window.find(kCrLf);  // at most `blank`
  if (!ReadStatusLine(window.substr(0, firstEnd), &r)) return RtspStatus::BadStatusLine;
  // When the status line is followed directly by the blank line, firstEnd equals blank and
  // `fields` stays empty.
  if (firstEnd < blank) r.fields = window.substr(firstEnd + kCrLf.size(), blank - firstEnd - kCrLf.size());
  if (!CheckFields(r.fields)) return RtspStatus::BadHeader;

  // Two Content-Length lines are refused even when their values agree.
  switch (r.HeaderCount("Content-Length")) {
    case 0:
      break;
    case 1: {
      const std::optional<uint64_t> v = Decimal(*r.Header("Content-Length"), kMaxRtspContentLength);
      if (!v) return RtspStatus::BadContentLength;
      r.contentLength = static_cast<size_t>(*v);
      break;
    }
    default:
      return RtspStatus::BadContentLength;
  }

  // length is at least headerLength because the blank line was found inside `received`. For
  // example, headerLength 100, contentLength 50 and length 120 give NeedBody: the reply is filled
  // in but `body` stays null.
  const bool whole = length - r.headerLength >= r.contentLength;
  if (whole) r.body = bytes + r.headerLength;
  *reply = r;
  return whole ? RtspStatus::Complete : RtspStatus::NeedBody;
}

std::optional<int> ProductVersion(std::string_view text, std::string_view prefix) {
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  int v = 0;
  // At most three digits are read: "YolC-011" with prefix "YolC-" gives 11, and "1234" after the
  // prefix gives 123.
  for (size_t i = prefix.size(); i < text.size() && i < prefix.size() + 3 && IsDigit(text[i]); ++i)
    v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace vmsproto
