// Feeds arbitrary bytes to the RTSP reply reader as a stream might deliver them: raw, and
// behind a valid status line so that the header lines are reached. What it reads must lie
// within the bytes, every shorter prefix of a complete reply must read as incomplete, and
// the texts a caller stores must be clean.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/protocol/rtsp_message.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool Within(std::string_view part, const uint8_t* bytes, size_t length) {
  const auto* p = reinterpret_cast<const uint8_t*>(part.data());
  return part.empty() || (p >= bytes && p + part.size() <= bytes + length);
}

void Read(const std::vector<uint8_t>& bytes) {
  vmsproto::RtspReply r;
  const vmsproto::RtspStatus s = vmsproto::ReadRtspReply(bytes.data(), bytes.size(), &r);
  if (s != vmsproto::RtspStatus::Complete && s != vmsproto::RtspStatus::NeedBody) return;
  Check(r.headerLength <= vmsproto::kMaxRtspHeader + 4 && r.headerLength <= bytes.size());
  Check(r.contentLength <= vmsproto::kMaxRtspContentLength);
  Check(r.statusCode >= 100 && r.statusCode <= 999);
  Check(Within(r.header, bytes.data(), bytes.size()) && r.header.size() == r.headerLength);
  Check(Within(r.fields, bytes.data(), bytes.size()) && Within(r.reason, bytes.data(), bytes.size()));
  if (s == vmsproto::RtspStatus::Complete) {
    Check(r.TotalLength() <= bytes.size() && r.body == bytes.data() + r.headerLength);
  } else {
    Check(r.TotalLength() > bytes.size() && r.body == nullptr);
  }
  for (const char* name : {"Content-Length", "CSeq", "Session", "Public", "User-Agent", "Server"}) {
    const auto v = r.Header(name);
    if (v) {
      Check(Within(*v, bytes.data(), bytes.size()));
      Check(v->find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos);
    }
  }
  r.CSeq();
  r.PublicMethod("GET_PARAMETER");
  if (const auto agent = r.Header("User-Agent")) vmsproto::ProductVersion(*agent, "YolC-");
  if (const auto session = r.Session()) {
    Check(session->size() <= vmsproto::kMaxSessionId);
    Check(session->find_first_of(std::string_view(";\r\n\0", 4)) == std::string_view::npos);
  }
  if (s != vmsproto::RtspStatus::Complete) return;
  // Shorter prefixes: incomplete, never another reply.
  for (size_t k : {r.headerLength - 1, r.headerLength, r.TotalLength() - 1}) {
    if (k >= r.TotalLength()) continue;
    const std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<long>(k));
    vmsproto::RtspReply p;
    Check(vmsproto::RtspIncomplete(vmsproto::ReadRtspReply(prefix.data(), prefix.size(), &p)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact-size copies so that any read past the received bytes is caught.
  Read(std::vector<uint8_t>(data, data + size));
  static const std::string_view kStatusLine = "RTSP/1.0 200 OK\r\n";
  std::vector<uint8_t> reply(kStatusLine.begin(), kStatusLine.end());
  reply.insert(reply.end(), data, data + size);
  Read(reply);
  return 0;
}
