// Fixed names of the program and its files, the program's folder, the user's documents
// folder, creation of nested folders, the list separator and the site names it rules out,
// and debug output.
#pragma once

#include <QLoggingCategory>
#include <QSettings>
#include <QString>

#include <memory>

// "Quelm Pro": the application title, also the main window's title.
QString GetAppTitle();
// "QuelmPro_GroupInfo": the settings database.
QString GetGroupDatabaseName();
// "eventlog": the event-log database.
QString GetEventLogDatabaseName();
// The suffix of host names of the maker's DDNS service (with its leading dot).
QString GetDdnsDomainSuffix();
// "Tarvo Series": the first entry of the device model list.
QString GetDefaultModelName();
// "QuelmPro_Search.exe": the search program.
QString GetSearchProgramFileName();
// "Quelm Pro_Sub": the secondary-monitor program (the caller appends ".exe").
QString GetSubProgramName();

// The programs' one settings file, "Dravel by Halvern/Quelm Pro.ini" in the user's
// configuration folder: the look, the account server, the LAN finder's targets and the
// storage folder all live there.
std::unique_ptr<QSettings> OpenAppSettings();

// The folder of the running program file, without a trailing separator ("/" when the
// program's path cannot be read).
QString GetProgramDirectory();

// The user's documents folder; false, and path unchanged, when it cannot be located.
bool GetMyDocumentsPath(QString& path);

// Walks path from its start and creates the folder named by the text before every "\" or
// "/" that does not follow a ":"; folders that exist are left alone and failures are
// ignored. The last part is created only when path ends with a separator. Only the first
// 259 characters of path are used.
void CreateNestedDirectories(const QString& path);

// The separator that closes every item of the databases' lists and of the companion
// programs' command lines: "§".
inline constexpr char16_t kListSeparator = u'\u00a7';

// A site name travels in the event record's 50 bytes (49 and the NUL).
inline constexpr int kMaxSiteNameBytes = 49;
// A name a site may be saved under: not empty, at most kMaxSiteNameBytes in UTF-8, and
// without "§", which would shift the items of the search program's command line.
bool IsValidSiteName(const QString& name);

// The client's debug output and the warnings of its data layer: the logging category
// "vms.client", whose debug texts are off unless enabled
// (QT_LOGGING_RULES="vms.client.debug=true") and whose warnings are on.
Q_DECLARE_LOGGING_CATEGORY(lcClientDebug)

// Writes text to the debug output: debug messages of the logging category "vms.client".
void WriteDebugText(const QString& text);
