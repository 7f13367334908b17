/*
 * Loads skin bitmaps by numeric id from the Qt resource path ":/skin/<id>.bmp", makes one colour
 * transparent, and cuts square images out of horizontal strips.
 */
#include "client/widgets/skin_bitmaps.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QString>

namespace client {

QPixmap SkinBitmap(int id) {
  if (id <= 0 || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
  return QPixmap(QStringLiteral(":/skin/%1.bmp").arg(id), "BMP");
}

QPixmap SkinTransparent(const QPixmap& source, const QColor& key) {
  if (source.isNull()) return {};
  QPixmap out = source;
  out.setMask(source.createMaskFromColor(key, Qt::MaskInColor));
  return out;
}

QPixmap SkinStripImage(int id, int index, int size) {
  if (index < 0 || size <= 0) return {};
  const QPixmap strip = SkinBitmap(id);
  // A 48-pixel-wide strip with size 16 holds indexes 0 to 2, so index 3 gives a null pixmap.
  if (strip.isNull() || strip.height() < size || index >= strip.width() / size) return {};
  return SkinTransparent(strip.copy(index * size, 0, size, size), Qt::white);
}

}  // namespace client
