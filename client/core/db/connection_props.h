// Connection properties of one connection set.
//
// They serve the remote account database; the two local databases take their place and
// credentials from the opener (databases.h). The defaults come from the client's settings
// (QSettings, organisation "Dravel by Halvern", application "Quelm Pro", section
// [Account]: Server, Catalog, UserId, Password), else the built-in values. The account
// service gives every client one shared reader of every account: its password is no
// secret of this client, and a site that runs its own account database sets its own.
#pragma once

#include <QDataStream>
#include <QString>

class CConnectionProps {
 public:
  // Built-in defaults when the settings give no value.
  static QString DefaultServer();  // host name and TCP port 53238, joined by a comma
  static QString DefaultCatalog();  // "YolDB"
  static QString DefaultUserId();   // "ZptFtsov"
  static QString DefaultPassword();  // the shared reader's password

  // Reads the defaults from the settings.
  CConnectionProps();

  // The seven texts, in their order. The first, fourth and seventh are read by no
  // operation and start empty.
  QString first;
  QString server;
  QString catalog;
  QString fourth;
  QString userId;
  QString password;
  QString seventh;

  // Stores (storing true) or loads six texts in the order first, catalog, fourth, user id,
  // password, server, each as a 32-bit count of UTF-16 units and the units, every unit
  // XORed with one fixed byte. The seventh text is not written. Loading refuses counts
  // above 32767 and a stream that ends early (false; the texts read so far are kept).
  bool Serialize(QDataStream& archive, bool storing);
};
