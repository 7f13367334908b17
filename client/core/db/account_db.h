// The maker's account database (PostgreSQL, through libpq): the account login's three
// queries. Every value the operator types or a row gives (id, hash, MAC) is bound as a
// parameter, never put into the statement's text. The account service keeps the unsalted
// hash of each password as its credential and lets one shared reader see every account:
// that is the service's design, which the client follows.
#pragma once

#include <QString>

#include <vector>

class CConnectionProps;

namespace client {

// One device of an account.
struct AccountDevice {
  int rowNumber = 0;
  int deviceType = 0;
  int channelCount = 0;
  QString loginId;      // "admin" when the account leaves it empty
  QString password;
  QString mac;          // leading blanks removed
  QString port;         // trailing blanks removed
  QString title;
  QString productName;
  QString publicAddress;  // trailing blanks removed
  QString publicPort;     // trailing blanks removed
  QString ddnsHost;       // trailing blanks removed, the DDNS suffix appended when not empty

  // The DDNS host when there is one, else the public address.
  QString Address() const { return ddnsHost.isEmpty() ? publicAddress : ddnsHost; }
  // The device's port text when there is one, else the public port.
  QString PortText() const { return port.isEmpty() ? publicPort : port; }
  // The name the import saves the device under: "kesto_" and its title. A device whose
  // name is no valid site name (IsValidSiteName: a "§" in the title, or too long) is not
  // imported.
  QString SiteName() const { return QStringLiteral("kesto_") + title; }
};

enum class AccountResult { Found, WrongCredentials, Failed };

// The account's devices, in the service's order. The connection is opened with a time-out
// of kConnectSeconds and closed before the call returns. Failed: the server could not be
// reached or a statement failed (*error says why); the devices read so far stay.
inline constexpr int kAccountConnectSeconds = 5;
AccountResult QueryAccountDevices(const CConnectionProps& props, const QString& id, const QString& hash,
                                  std::vector<AccountDevice>* devices, QString* error);

}  // namespace client
