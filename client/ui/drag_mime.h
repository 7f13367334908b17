// The data a site or a channel carries when it is dragged from the DVR tree to the view:
// a private MIME type whose payload is the channel (a 32-bit big-endian integer, -1 for
// the whole site) followed by the site name in UTF-8.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <cstdint>

namespace client {

inline constexpr char kSiteChannelMimeType[] = "application/x-quelm-site-channel";
// Site names are at most this many characters.
inline constexpr qsizetype kMaxDragSiteChars = 260;
// A name of kMaxDragSiteChars UTF-16 units takes at most 3 UTF-8 bytes per unit.
inline constexpr qsizetype kMaxDragSiteBytes = 3 * kMaxDragSiteChars;

// The payload for channel (0..15, or -1 for the whole site) of site; empty when the name
// is empty or too long, or the channel is out of range.
inline QByteArray EncodeSiteChannel(const QString& site, int channel) {
  if (site.isEmpty() || site.size() > kMaxDragSiteChars || channel < -1 || channel > 15) return {};
  const QByteArray name = site.toUtf8();
  if (name.size() > kMaxDragSiteBytes) return {};
  const uint32_t v = static_cast<uint32_t>(channel);
  QByteArray data;
  data.reserve(4 + name.size());
  data.append(static_cast<char>((v >> 24) & 0xFF));
  data.append(static_cast<char>((v >> 16) & 0xFF));
  data.append(static_cast<char>((v >> 8) & 0xFF));
  data.append(static_cast<char>(v & 0xFF));
  data.append(name);
  return data;
}

// Reads a payload made by EncodeSiteChannel. False, with the outputs untouched, for a
// payload too short or too long, a channel out of -1..15, or a name that is empty, not
// valid UTF-8, longer than kMaxDragSiteChars or holding a NUL.
inline bool DecodeSiteChannel(const QByteArray& data, QString* site, int* channel) {
  if (data.size() < 5 || data.size() > 4 + kMaxDragSiteBytes) return false;
  const auto byte = [&data](qsizetype i) { return static_cast<uint32_t>(static_cast<uint8_t>(data[i])); };
  const uint32_t v = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
  const int32_t ch = static_cast<int32_t>(v);
  if (ch < -1 || ch > 15) return false;
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  const QString name = utf8.decode(QByteArrayView(data).sliced(4));
  if (utf8.hasError() || name.isEmpty() || name.size() > kMaxDragSiteChars || name.contains(QChar(0))) return false;
  if (site) *site = name;
  if (channel) *channel = ch;
  return true;
}

}  // namespace client
