/*
 * Reads the control's settings from a per-user INI profile once per process and keeps them in one
 * static ControlSettings. Load starts from every built-in default, then lets each key override its
 * field through a helper that validates the value and keeps the fallback on anything missing or
 * out of range. The first call to Settings also applies the text code page to the process.
 */
#include "viewer/settings.h"

#include <QSettings>
#include <QString>

#include <arpa/inet.h>

#include "platform/com/text.h"

namespace vms {
namespace {

// Parses a dotted IPv4 text with inet_pton and returns it in host byte order; an empty or
// unparsable value keeps the fallback.
uint32_t AddressSetting(QSettings& s, const char* key, uint32_t fallback) {
  const QString text = s.value(key).toString();
  in_addr a{};
  if (!text.isEmpty() && inet_pton(AF_INET, text.toLatin1().constData(), &a) == 1) return ntohl(a.s_addr);
  return fallback;
}

uint16_t PortSetting(QSettings& s, const char* key, uint16_t fallback) {
  bool ok = false;
  const int v = s.value(key).toInt(&ok);
  // Only 1 to 65535 is taken; 0, a negative or a non-numeric value keeps the fallback.
  return ok && v > 0 && v <= 65535 ? static_cast<uint16_t>(v) : fallback;
}

std::string TextSetting(QSettings& s, const char* key, const std::string& fallback) {
  const QString v = s.value(key).toString();
  return v.isEmpty() ? fallback : v.toStdString();
}

unsigned MsSetting(QSettings& s, const char* key, unsigned fallback) {
  bool ok = false;
  const qlonglong v = s.value(key).toLongLong(&ok);
  // Accepts 1 to 600000 ms (ten minutes); 0 or 700000, for example, keeps the default.
  return ok && v >= 1 && v <= 600000 ? static_cast<unsigned>(v) : fallback;
}

ControlSettings Load() {
  ControlSettings c;
  c.scrambleKey = vmsproto::DefaultScrambleKey();
  c.resolver = DefaultResolverEndpoints();
  QSettings s(QSettings::IniFormat, QSettings::UserScope, "Dravel by Halvern", "yolpro");
  const std::string key = s.value("Protocol/ScrambleKey").toString().toStdString();
  if (!key.empty()) vmsproto::ParseScrambleKey(key, &c.scrambleKey);  // a bad value keeps the default
  c.codePage = TextSetting(s, "Text/CodePage", "UTF-8");
  ResolverEndpoints& r = c.resolver;
  r.makerDnsServer = AddressSetting(s, "Resolver/MakerDnsServer", r.makerDnsServer);
  r.makerDnsPort = PortSetting(s, "Resolver/MakerDnsPort", r.makerDnsPort);
  r.makerDomain = TextSetting(s, "Resolver/MakerDomain", r.makerDomain);
  r.publicDnsServer = AddressSetting(s, "Resolver/PublicDnsServer", r.publicDnsServer);
  r.publicDnsPort = PortSetting(s, "Resolver/PublicDnsPort", r.publicDnsPort);
  r.secondDomain = TextSetting(s, "Resolver/SecondDomain", r.secondDomain);
  r.ddnsWebPort = PortSetting(s, "Resolver/DdnsWebPort", r.ddnsWebPort);
  EngineTimings& t = c.timings;
  t.connectMs = MsSetting(s, "Timing/ConnectMs", t.connectMs);
  t.handshakeMs = MsSetting(s, "Timing/HandshakeMs", t.handshakeMs);
  t.retryMs = MsSetting(s, "Timing/RetryMs", t.retryMs);
  t.keepAliveMs = MsSetting(s, "Timing/KeepAliveMs", t.keepAliveMs);
  t.keepAliveLongMs = MsSetting(s, "Timing/KeepAliveLongMs", t.keepAliveLongMs);
  // The code page takes effect here, during the first call to Settings; sendPauseMs is never read
  // from the profile.
  SetAnsiCodePage(c.codePage.c_str());
  return c;
}

}  // namespace

const ControlSettings& Settings() {
  // A function-local static, so Load runs once, on the first call, and that initialisation is
  // thread-safe by the language's rules.
  static const ControlSettings settings = Load();
  return settings;
}

}  // namespace vms
