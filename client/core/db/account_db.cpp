/*
 * Looks up an account's devices on the account server over libpq. QueryAccountDevices opens one
 * connection, checks the id and hash, lists the devices, and then fills each device's public
 * address from its MAC. All queries go through Run, which binds every value as a text parameter.
 * Null or absent cells read as empty, and unique_ptr owners free the connection and every result
 * on each path.
 */
#include "client/core/db/account_db.h"

#include <libpq-fe.h>

#include <memory>

#include "client/core/db/connection_props.h"
#include "client/core/util/app_helpers.h"

namespace client {

namespace {

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A libpq keyword value between single quotes, its quotes and backslashes escaped.
QByteArray Quoted(const QString& value) {
  QByteArray v = value.toUtf8();
  v.replace("\\", "\\\\").replace("'", "\\'");
  return "'" + v + "'";
}

QString TrimmedEnd(const QString& s) {
  qsizetype n = s.size();
  while (n > 0 && s[n - 1].isSpace()) --n;
  return s.left(n);
}

QString TrimmedStart(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s[i].isSpace()) ++i;
  return s.mid(i);
}

QString Value(PGresult* r, int row, int column) {
  // A null cell, or a column the result lacks, reads as empty; IntValue then gives 0, as for any
  // text that is no number.
  if (column >= PQnfields(r) || PQgetisnull(r, row, column)) return QString();
  return QString::fromUtf8(PQgetvalue(r, row, column), PQgetlength(r, row, column));
}

int IntValue(PGresult* r, int row, int column) { return Value(r, row, column).trimmed().toInt(); }

// Runs sql with the texts bound as $1, $2...; nullptr with *error set when it failed.
Result Run(PGconn* c, const char* sql, const std::vector<QByteArray>& params, QString* error) {
  std::vector<const char*> values;
  for (const QByteArray& p : params) values.push_back(p.constData());
  // Null formats send every parameter as text and the last 0 asks for text results. Only a result
  // with rows counts as success; error must not be null.
  Result r(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0), &PQclear);
  if (!r || PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
    *error = QString::fromUtf8(PQerrorMessage(c)).trimmed();
    return Result(nullptr, &PQclear);
  }
  return r;
}

}  // namespace

AccountResult QueryAccountDevices(const CConnectionProps& props, const QString& id, const QString& hash,
                                  std::vector<AccountDevice>* devices, QString* error) {
  devices->clear();
  // The server text is "host,port" (or a host alone, on PostgreSQL's port).
  const QString host = props.server.section(QLatin1Char(','), 0, 0).trimmed();
  // For a host alone this section is empty, so no port keyword is added and libpq uses its
  // default.
  const QString port = props.server.section(QLatin1Char(','), 1, 1).trimmed();
  QByteArray info = "host=" + Quoted(host) + " dbname=" + Quoted(props.catalog) + " user=" + Quoted(props.userId) +
                    " password=" + Quoted(props.password) + " connect_timeout=" +
                    QByteArray::number(kAccountConnectSeconds) + " options='-c statement_timeout=10000'";
  if (!port.isEmpty()) info += " port=" + Quoted(port);
  Connection c(PQconnectdb(info.constData()), &PQfinish);
  if (!c || PQstatus(c.get()) != CONNECTION_OK) {
    *error = c ? QString::fromUtf8(PQerrorMessage(c.get())).trimmed() : QStringLiteral("no connection");
    return AccountResult::Failed;
  }
  const QByteArray idBytes = id.toUtf8();
  Result auth = Run(c.get(),
                    "SELECT UIsAdmin, Count(*) AS UAuth FROM UserSite WHERE UID = $1 AND UPW = $2 GROUP BY UIsAdmin",
                    {idBytes, hash.toUtf8()}, error);
  if (!auth) return AccountResult::Failed;
  const int rows = PQntuples(auth.get());
  // One row comes back per UIsAdmin value among the matches. Only the last row's count is read,
  // and anything but exactly 1 there means wrong credentials.
  if (rows == 0 || IntValue(auth.get(), rows - 1, 1) != 1) return AccountResult::WrongCredentials;

  Result list = Run(c.get(),
                    "SELECT (SELECT COUNT(*) FROM UserDevices D2 WHERE D2.DNum <= D1.DNum AND D2.UID = $1) AS RowNum, "
                    "D1.DID, D1.DPW, D1.DMACAddress, D1.DType, D1.DMaxChannel, D1.DPort, D1.DTitle, I.PName "
                    "FROM UserDevices D1 INNER JOIN ProductInfo I ON D1.PID = I.PID WHERE D1.UID = $1 "
                    "ORDER BY D1.DNum DESC",
                    {idBytes}, error);
  if (!list) return AccountResult::Failed;
  for (int row = 0; row < PQntuples(list.get()); ++row) {
    AccountDevice d;
    d.rowNumber = IntValue(list.get(), row, 0);
    d.loginId = Value(list.get(), row, 1);
    d.password = Value(list.get(), row, 2);
    d.mac = TrimmedStart(Value(list.get(), row, 3));
    d.deviceType = IntValue(list.get(), row, 4);
    d.channelCount = IntValue(list.get(), row, 5);
    d.port = TrimmedEnd(Value(list.get(), row, 6));
    d.title = Value(list.get(), row, 7);
    d.productName = Value(list.get(), row, 8);
    if (d.loginId.isEmpty()) d.loginId = QStringLiteral("admin");
    devices->push_back(d);
  }
  for (AccountDevice& d : *devices) {
    Result product = Run(c.get(), "SELECT PRealIP, PPort, PHost FROM Products WHERE PMAC = $1", {d.mac.toUtf8()}, error);
    if (!product) return AccountResult::Failed;
    const int n = PQntuples(product.get());
    // A MAC without a product row keeps empty public fields; with several rows the last one wins.
    if (n == 0) continue;
    d.publicAddress = TrimmedEnd(Value(product.get(), n - 1, 0));
    d.publicPort = TrimmedEnd(Value(product.get(), n - 1, 1));
    d.ddnsHost = TrimmedEnd(Value(product.get(), n - 1, 2));
    if (!d.ddnsHost.isEmpty()) d.ddnsHost += GetDdnsDomainSuffix();
  }
  return AccountResult::Found;
}

}  // namespace client
