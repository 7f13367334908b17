// The account login and import against a PostgreSQL 15 server that the test starts itself
// (a scratch folder, a free loopback port, the server run as the user postgres when the
// test runs as root) with the account service's tables. Skipped when the server's programs
// are not installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/core/util/app_helpers.h"
#include "client/ui/account_login.h"
#include "client/widgets/prompter.h"
#include "client/ui/settings_dialog.h"
#include "tests/client/core/open_app.h"
#include "tests/client/core/test_support.h"

// posix_spawnp needs an environment for the child, and the test's own environment is passed on.
extern char** environ;

namespace {

// Every server program runs from this fixed install folder; Start skips the suite when initdb is
// not there.
const std::string kPgBin = "/usr/lib/postgresql/15/bin/";

// Runs argv (as the user postgres when running as root) and waits; its exit status.
int Run(std::vector<std::string> args, bool asPostgres) {
  // When running as root, the command is run through runuser as postgres, since the server refuses
  // to run as root. For example, {"psql", ...} becomes {"runuser", "-u", "postgres", "--", "psql",
  // ...}.
  if (asPostgres && getuid() == 0) args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
  std::vector<char*> argv;
  // argv borrows the strings' buffers, so args must outlive the spawn and the wait, which it does
  // as a by-value parameter.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0], which is how runuser is found; the server programs are
  // given with full paths.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  // A spawn failure, a wait failure and a death by signal all give -1, which callers treat like
  // any nonzero exit.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding port 0 on loopback lets the kernel pick an unused port, which is read back with
// getsockname before the socket is closed.
int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(a);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  const int port = ntohs(a.sin_port);
  close(s);
  return port;
}

// The seeded UPW column holds the lowercase hex SHA-1 of each password, 40 characters, which the
// login has to match.
std::string Sha1(const char* text) {
  return QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha1).toHex().toStdString();
}

class Server {
 public:
  // Returns false with why set for a missing install or user, so the suite is skipped rather than
  // failed. An invalid scratch folder returns false with why empty, and SetUpTestSuite then
  // supplies a generic reason.
  bool Start(std::string* why) {
    if (access((kPgBin + "initdb").c_str(), X_OK) != 0) {
      *why = "PostgreSQL 15 is not installed";
      return false;
    }
    if (getuid() == 0 && getpwnam("postgres") == nullptr) {
      *why = "no user postgres";
      return false;
    }
    if (!dir_.isValid()) return false;
    // The server runs as postgres: its folder must be its own.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                           QFile::WriteOther | QFile::ExeOther);
    data_ = dir_.path().toStdString() + "/data";
    // Chosen once, then reused by pg_ctl and by every psql call.
    port_ = FreePort();
    const std::string sockets = dir_.path().toStdString();
    // Unix-socket logins are trusted, so the postgres superuser needs no password. TCP logins,
    // like the client's, need a SCRAM password. --no-sync speeds up the scratch cluster.
    if (Run({kPgBin + "initdb", "-D", data_, "-U", "postgres", "--auth-local=trust", "--auth-host=scram-sha-256",
             "--no-sync"},
            true) != 0) {
      *why = "initdb failed";
      return false;
    }
    // -w waits until the server accepts connections. -k puts the Unix socket in the scratch
    // folder, which is where Sql's -h points. fsync=off speeds up the throwaway data.
    if (Run({kPgBin + "pg_ctl", "-D", data_, "-w", "-l", dir_.path().toStdString() + "/server.log", "-o",
             "-p " + std::to_string(port_) + " -k " + sockets + " -c listen_addresses=127.0.0.1 -c fsync=off",
             "start"},
            true) != 0) {
      *why = "the server did not start";
      return false;
    }
    // Set before the SQL runs, so Stop still shuts the server down if creating the role or the
    // database fails.
    started_ = true;
    // Creates the login role the client reads with and the database that receives the schema.
    return Sql("postgres", "CREATE ROLE \"ZptFtsov\" LOGIN PASSWORD '73958146630'") &&
           Sql("postgres", "CREATE DATABASE \"YolDB\"");
  }
  void Stop() {
    // Immediate mode stops without a clean shutdown, which is enough because the data folder is
    // deleted along with dir_.
    if (started_) Run({kPgBin + "pg_ctl", "-D", data_, "-m", "immediate", "stop"}, true);
    started_ = false;
  }
  bool Sql(const std::string& db, const std::string& sql) {
    // ON_ERROR_STOP makes psql exit nonzero on the first failing statement, so a batch of
    // statements counts as success only as a whole.
    return Run({kPgBin + "psql", "-q", "-v", "ON_ERROR_STOP=1", "-h", dir_.path().toStdString(), "-p",
                std::to_string(port_), "-U", "postgres", "-d", db, "-c", sql},
               true) == 0;
  }
  int Port() const { return port_; }

 private:
  QTemporaryDir dir_;
  std::string data_;
  int port_ = 0;
  bool started_ = false;
};

// Shared by every test of the suite, with one server per run. A non-empty g_skip makes each test
// skip with that reason.
Server* g_server = nullptr;
std::string g_skip;

class Account : public ::testing::Test {
 protected:
  // The QApplication is made once and kept for the process. Its argc and argv are static because
  // Qt keeps referring to them after construction.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "account-tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
    g_server = new Server;
    if (!g_server->Start(&g_skip)) {
      if (g_skip.empty()) g_skip = "the server could not be prepared";
      return;
    }
    // Each seeded account covers one case. 'twice' has duplicated credentials. 'hall' has padded
    // text in the MAC, port, address and host columns. 'lab' has a title holding the list
    // separator. 'odd' has a non-numeric port, a port above 65535, a 51-character address and a
    // 21-character login id.
    const bool schema = g_server->Sql(
        "YolDB",
        "CREATE TABLE UserSite (UID text, UPW text, UIsAdmin int);"
        "CREATE TABLE ProductInfo (PID int, PName text);"
        "CREATE TABLE UserDevices (DNum serial, UID text, DID text, DPW text, DMACAddress text, DType int, "
        "  DMaxChannel int, DPort text, DTitle text, PID int);"
        "CREATE TABLE Products (PMAC text, PRealIP text, PPort text, PHost text);"
        "GRANT SELECT ON UserSite, ProductInfo, UserDevices, Products TO \"ZptFtsov\";"
        "INSERT INTO ProductInfo VALUES (1, 'Tarvo 4'), (2, 'Tarvo 16');"
        "INSERT INTO UserSite VALUES ('hall', '" + Sha1("pw1") + "', 0);"
        "INSERT INTO UserSite VALUES ('twice', '" + Sha1("pw2") + "', 0), ('twice', '" + Sha1("pw2") + "', 0);"
        "INSERT INTO UserDevices (UID, DID, DPW, DMACAddress, DType, DMaxChannel, DPort, DTitle, PID) VALUES "
        "  ('hall', '', 'p1', '  00:11:22:33:44:01', 1, 4, '', 'Gate', 1),"
        "  ('hall', 'op', 'p2', '00:11:22:33:44:02', 1, 16, '8000  ', 'Hall', 2);"
        "INSERT INTO UserSite VALUES ('lab', '" + Sha1("pw3") + "', 0);"
        "INSERT INTO UserDevices (UID, DID, DPW, DMACAddress, DType, DMaxChannel, DPort, DTitle, PID) VALUES "
        "  ('lab', 'admin', 'p3', '00:11:22:33:44:03', 1, 4, '7000', 'Door', 1),"
        "  ('lab', 'admin', 'p4', '00:11:22:33:44:04', 1, 4, '7001', 'Lab\u00a7admin\u00a7x', 1);"
        "INSERT INTO UserSite VALUES ('odd', '" + Sha1("pw4") + "', 0);"
        "INSERT INTO UserDevices (UID, DID, DPW, DMACAddress, DType, DMaxChannel, DPort, DTitle, PID) VALUES "
        "  ('odd', 'admin', 'p5', '00:11:22:33:44:05', 1, 4, 'http', 'Word', 1),"
        "  ('odd', 'admin', 'p6', '00:11:22:33:44:06', 1, 4, '70000', 'High', 1),"
        "  ('odd', 'admin', 'p7', '00:11:22:33:44:07', 1, 4, '7002', 'Far', 1),"
        "  ('odd', 'operator_of_the_halls', 'p8', '00:11:22:33:44:08', 1, 4, '7003', 'Long', 1),"
        "  ('odd', 'admin', 'p9', '00:11:22:33:44:09', 1, 4, '7004', 'Fine', 1);"
        "INSERT INTO Products VALUES ('00:11:22:33:44:07', '" + std::string(51, 'a') + "', '', ''),"
        "  ('00:11:22:33:44:05', '10.0.0.5', '', ''), ('00:11:22:33:44:06', '10.0.0.6', '', ''),"
        "  ('00:11:22:33:44:08', '10.0.0.8', '', ''), ('00:11:22:33:44:09', '10.0.0.9', '', ''),"
        "  ('00:11:22:33:44:03', '10.0.0.3', '', '');"
        "INSERT INTO Products VALUES ('00:11:22:33:44:01', '203.0.113.7  ', '9000 ', ''),"
        "  ('00:11:22:33:44:02', '203.0.113.8', '9001', 'hallcam  ');");
    // A schema that cannot be made skips the tests instead of failing them, like a server that
    // does not start.
    if (!schema) {
      g_skip = "the schema could not be made";
      return;
    }
  }
  static void TearDownTestSuite() {
    // Stops only a server that started; deleting it also removes the scratch folder, which
    // QTemporaryDir does by default.
    if (g_server) g_server->Stop();
    delete g_server;
    g_server = nullptr;
  }
  void SetUp() override {
    if (!g_skip.empty()) GTEST_SKIP() << g_skip;
    // Each test gets a fresh data folder and application, so sites saved by one test do not reach
    // another.
    data = std::make_unique<client_test::DataDir>();
    ASSERT_NO_FATAL_FAILURE(client_test::OpenTestApp(*data, &app));
    // The account connection: the test's server; the reader's name and password are the defaults.
    app->AccountSet().props.server = QStringLiteral("127.0.0.1,%1").arg(g_server->Port());
    // Drains message boxes raised while opening the app, so each test counts only its own.
    client_test::TakeBoxes();
  }
  void TearDown() override {
    client::SetDialogHandler(nullptr);
    client_test::TakeBoxes();
  }
  // Fills in the dialog without showing it; the test calls OnLogin itself.
  std::unique_ptr<client::CDlgKestoLogin> Login(const char* id, const char* password) {
    auto dialog = std::make_unique<client::CDlgKestoLogin>(*app, client::HashLibraryPath());
    dialog->IdEdit()->setText(QString::fromUtf8(id));
    dialog->PasswordEdit()->setText(QString::fromUtf8(password));
    return dialog;
  }
  // The group-management page's import of account id as the operator runs it: login, then
  // Insert; the settings dialog holds the page.
  std::unique_ptr<client::CDlgVmsSettings> Import(const char* id, const char* password) {
    // Answers the modal dialogs the import opens. Only the login dialog is handled, by logging in
    // and then inserting, and its result is returned; any other dialog is rejected.
    client::SetDialogHandler([id, password](QDialog& d) {
      auto* login = dynamic_cast<client::CDlgKestoLogin*>(&d);
      if (login == nullptr) return static_cast<int>(QDialog::Rejected);
      login->IdEdit()->setText(QString::fromUtf8(id));
      login->PasswordEdit()->setText(QString::fromUtf8(password));
      if (!login->OnLogin() || !login->OnInsert()) return static_cast<int>(QDialog::Rejected);
      return d.result();
    });
    // Three empty monitor names, as the settings dialog constructor takes them.
    const QString monitors[3];
    auto settings = std::make_unique<client::CDlgVmsSettings>(*app, &app->GroupInfoSet().session, nullptr, monitors);
    // Runs the login through the handler above; the page holds the imported groups and queued
    // sites once this returns.
    settings->Page()->ImportAccountDevices();
    return settings;
  }
  std::unique_ptr<client_test::DataDir> data;
  std::unique_ptr<client::CYolProApp> app;
};

TEST_F(Account, WrongCredentialsAndInjectedIdsFindNothing) {
  // Every case must fail with the same message. The cases are a wrong password, an id stored twice
  // (so there is no single match), and ids carrying quote tricks that would only match if the id
  // were spliced into the query text.
  const char* const cases[][2] = {{"hall", "wrong"}, {"twice", "pw2"}, {"x' OR '1'='1", "pw1"}, {"hall' --", "x"}};
  for (const auto& c : cases) {
    auto dialog = Login(c[0], c[1]);
    EXPECT_FALSE(dialog->OnLogin()) << c[0];
    const auto boxes = client_test::TakeBoxes();
    ASSERT_EQ(boxes.size(), 1u) << c[0];
    EXPECT_EQ(boxes[0].text, QStringLiteral("Wrong id or Wrong password.")) << c[0];
    EXPECT_TRUE(dialog->GetDevices().empty());
    EXPECT_EQ(dialog->List()->topLevelItemCount(), 0);
  }
}

TEST_F(Account, TheAccountsDevicesAreListed) {
  auto dialog = Login("hall", "pw1");
  // A message box raised by a failed login is flagged in the failure output.
  ASSERT_TRUE(dialog->OnLogin()) << (client_test::TakeBoxes().empty() ? "" : "box");
  const auto devices = dialog->GetDevices();
  ASSERT_EQ(devices.size(), 2u);
  // Newest first: Hall, then Gate.
  EXPECT_EQ(devices[0].title, QStringLiteral("Hall"));
  EXPECT_EQ(devices[0].loginId, QStringLiteral("op"));
  // The trimmed host column takes precedence over the real address and gets the DDNS suffix. The
  // device's own port, trimmed, takes precedence over the product's port.
  EXPECT_EQ(devices[0].Address(), QStringLiteral("hallcam") + GetDdnsDomainSuffix());
  EXPECT_EQ(devices[0].PortText(), QStringLiteral("8000"));
  EXPECT_EQ(devices[0].productName, QStringLiteral("Tarvo 16"));
  EXPECT_EQ(devices[1].title, QStringLiteral("Gate"));
  // An empty DID reads as admin.
  EXPECT_EQ(devices[1].loginId, QStringLiteral("admin"));
  // The leading blanks of the stored MAC are trimmed, and the trimmed MAC still finds its Products
  // row.
  EXPECT_EQ(devices[1].mac, QStringLiteral("00:11:22:33:44:01"));
  // With no host, the trimmed real address is used, and the product's port fills in for the empty
  // device port.
  EXPECT_EQ(devices[1].Address(), QStringLiteral("203.0.113.7"));
  EXPECT_EQ(devices[1].PortText(), QStringLiteral("9000"));
  EXPECT_EQ(dialog->List()->topLevelItemCount(), 2);
  EXPECT_EQ(dialog->List()->topLevelItem(1)->text(1), QStringLiteral("203.0.113.7"));
  EXPECT_EQ(dialog->GroupEdit()->text(), QStringLiteral("hall"));
  // The password field is cleared after a successful login.
  EXPECT_TRUE(dialog->PasswordEdit()->text().isEmpty());
  EXPECT_TRUE(client_test::TakeBoxes().empty());
}

TEST_F(Account, TheImportAddsOnlyTheSitesNotSavedAndGroupsThemAll) {
  // A site already saved as kesto_Hall is not queued again, but it still joins the group.
  client_test::RawExec(data->GroupInfo(),
                       "INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_maxCh, f_image, "
                       "f_useChannelName, f_channelName, f_useNubraDDNS) VALUES ('kesto_Hall', 0, 'old', 'a', 'b', 1, 4, "
                       "0, 1, '', 0)");
  const auto settings = Import("hall", "pw1");
  client::CTabGroupManagement& page = *settings->Page();
  QTreeWidgetItem* group = page.FindGroup(QStringLiteral("hall"));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->childCount(), 2);
  EXPECT_EQ(group->child(0)->text(0), QStringLiteral("kesto_Hall"));
  EXPECT_EQ(group->child(1)->text(0), QStringLiteral("kesto_Gate"));
  // Only Gate is queued for saving, with the trimmed address, the defaulted login id and the
  // product's port.
  ASSERT_EQ(page.SiteQueue().size(), 1u);
  EXPECT_TRUE(page.SiteQueue()[0].contains(QStringLiteral("'kesto_Gate', 0, '203.0.113.7', 'admin', 'p1', 9000")))
      << page.SiteQueue()[0].toStdString();
  // The site list shows both sites: the old Hall and the new Gate.
  EXPECT_EQ(page.SiteList()->topLevelItemCount(), 2);
  EXPECT_TRUE(page.Modified());
}

// A device title with the list separator would make a site name that shifts the search
// program's command line: that device is left out, and the operator is told so.
TEST_F(Account, ADeviceWhoseNameNoSiteMayHaveIsLeftOutAndNamed) {
  const auto settings = Import("lab", "pw3");
  client::CTabGroupManagement& page = *settings->Page();
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The message ends with each left-out device's title and the limit it broke.
  EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("\n\nLab\u00a7admin\u00a7x (site name)"))) << boxes[0].text.toStdString();
  QTreeWidgetItem* group = page.FindGroup(QStringLiteral("lab"));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->childCount(), 1);
  EXPECT_EQ(group->child(0)->text(0), QStringLiteral("kesto_Door"));
  ASSERT_EQ(page.SiteQueue().size(), 1u);
  EXPECT_TRUE(page.SiteQueue()[0].contains(QStringLiteral("'kesto_Door'")));
  EXPECT_EQ(page.SiteList()->topLevelItemCount(), 1);
}

// Devices beyond the site dialog's limits (a port that is no number or above 65535, an
// address of 51 characters, a login id of 21 bytes) are left out and named with what is
// beyond them; the others are imported.
TEST_F(Account, ADeviceBeyondASitesLimitsIsLeftOutAndNamed) {
  const auto settings = Import("odd", "pw4");
  client::CTabGroupManagement& page = *settings->Page();
  const auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The left-out devices are listed newest first, the reverse of the order they were inserted.
  EXPECT_TRUE(boxes[0].text.endsWith(QStringLiteral("\n\nLong (ID or password)\nFar (address)\nHigh (port)\nWord (port)")))
      << boxes[0].text.toStdString();
  QTreeWidgetItem* group = page.FindGroup(QStringLiteral("odd"));
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->childCount(), 1);
  EXPECT_EQ(group->child(0)->text(0), QStringLiteral("kesto_Fine"));
  ASSERT_EQ(page.SiteQueue().size(), 1u);
  EXPECT_TRUE(page.SiteQueue()[0].contains(QStringLiteral("'kesto_Fine', 0, '10.0.0.9', 'admin', 'p9', 7004")))
      << page.SiteQueue()[0].toStdString();
}

TEST_F(Account, WithoutTheHashingLibraryNothingIsSent) {
  // A library path that cannot exist makes the dialog report the missing library at construction;
  // login then fails and returns no devices.
  client::CDlgKestoLogin dialog(*app, QDir::tempPath() + QStringLiteral("/no-such-folder/libsha1.so"));
  auto boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("sha1.dll not found."));
  dialog.IdEdit()->setText(QStringLiteral("hall"));
  dialog.PasswordEdit()->setText(QStringLiteral("pw1"));
  EXPECT_FALSE(dialog.OnLogin());
  boxes = client_test::TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, QStringLiteral("sha1.dll not Link."));
  EXPECT_TRUE(dialog.GetDevices().empty());
}

}  // namespace
