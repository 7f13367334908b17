// The health window of one site: when the site's events in the event log begin and end, a
// month calendar marking the days that hold events, the events of a day or of a time range
// filtered by kind, and the search program opened at a listed event. All of it reads the
// event log on the UI thread.
#pragma once

#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QString>
#include <QTimeEdit>
#include <QTreeWidget>

#include <cstdint>
#include <functional>

#include "client/core/util/systemtime.h"
#include "client/widgets/cal_wnd.h"
#include "client/widgets/skin_button.h"
#include "client/widgets/skin_dialog.h"
#include "platform/win/types.h"

namespace client {

class CYolProApp;
class CYolProDoc;

inline constexpr int IDD_HEALTH_SITE = 721;
inline constexpr int IDC_HEALTH_CALENDAR = 550;
inline constexpr int ID_SEARCH_PLAY = 32841;
// Posted to a running search program: wParam the time (Unix seconds, the device's wall
// clock), lParam the channel (1..16).
inline constexpr UINT UM_SEARCH_GOTO = WM_USER + 209;

class CDlgHealthSite : public CSkinDlg {
 public:
  // Event kinds, the order of their check boxes' ids 562..565.
  enum Kind { kMotion = 0, kSensor, kVideoLoss, kAlarm, kKinds };
  // What OpenPlaybackForSite did.
  enum class Playback { Dropped, Ignored, NoSite, Jumped, Started, StartFailed };

  // The milliseconds between two accepted presses of Search and two playback requests,
  // counted over every per-site window of the process.
  static constexpr int64_t kSearchGapMs = 450;
  static constexpr int64_t kPlaybackGapMs = 2000;

  CDlgHealthSite(CYolProApp& app, CYolProDoc& doc, const QString& siteName, QWidget* parent = nullptr);

  const QString& SiteName() const { return m_siteName; }
  void SetSiteName(const QString& name);

  // The steps of showing the window, run by every show: marks, range, pickers, boxes.
  void OnShowWindow();
  // The event range into the labels; the calendar is enabled only when there are events.
  void ShowEventRange();
  // Marks the days of d's month that hold events of the site.
  void MarkMonth(const SYSTEMTIME& d);
  // Lists the site's events from..to of the ticked kinds, newest first.
  void ListEvents(const SYSTEMTIME& from, const SYSTEMTIME& to);
  // The Search button: the range of the pickers, unless pressed too soon after the last.
  bool OnSearch();
  void OnFirstDay();
  void OnEndDay();
  // The calendar's notifications: a day clicked (0), the month changed (1).
  void OnCalendarNotify(int what);
  // A click on a column header of the event list.
  void OnSortColumn(int column);
  // Search Play for the first selected row (button 571, command 32841) or a given row.
  Playback PlayRow(const QTreeWidgetItem* row);
  // The search program for this site at channel text channel and time st: the running one
  // gets the jump message, else it is started through the client's program starter with
  // the password on its standard input.
  Playback OpenPlaybackForSite(const QString& channel, const SYSTEMTIME& st);

  CCalWnd* Calendar() const { return m_cal; }
  QTreeWidget* EventList() const { return m_list; }
  QCheckBox* KindBox(int kind) const { return kind >= 0 && kind < kKinds ? m_kinds[kind] : nullptr; }
  QLabel* RangeLabel() const { return m_range; }
  QLabel* FirstLabel() const { return m_firstLabel; }
  QLabel* LastLabel() const { return m_lastLabel; }
  QDateEdit* FromDate() const { return m_fromDate; }
  QTimeEdit* FromTime() const { return m_fromTime; }
  QDateEdit* ToDate() const { return m_toDate; }
  QTimeEdit* ToTime() const { return m_toTime; }
  SYSTEMTIME FirstEvent() const { return m_first; }

  // The search program's window title for a site.
  static QString SearchWindowTitle(const QString& siteName);
  // The milliseconds clock of the press and request gaps; the tests give their own.
  static void SetTickSource(std::function<int64_t()> ticks);
  // Forgets the last accepted Search press, playback request and sort column.
  static void ResetProcessState();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool LatestEventTime(SYSTEMTIME* t);
  void SetPickers(QDateEdit* date, QTimeEdit* time, const SYSTEMTIME& st);
  SYSTEMTIME PickerTime(const QDateEdit* date, const QTimeEdit* time) const;
  void ShowRowMenu(const QPoint& pos);

  CYolProApp& m_app;
  CYolProDoc& m_doc;
  QString m_siteName;
  SYSTEMTIME m_first{};
  SYSTEMTIME m_last{};
  CCalWnd* m_cal = nullptr;
  QCheckBox* m_kinds[kKinds] = {};
  QLabel* m_range = nullptr;
  QLabel* m_firstLabel = nullptr;
  QLabel* m_lastLabel = nullptr;
  QDateEdit* m_fromDate = nullptr;
  QTimeEdit* m_fromTime = nullptr;
  QDateEdit* m_toDate = nullptr;
  QTimeEdit* m_toTime = nullptr;
  QTreeWidget* m_list = nullptr;
};

}  // namespace client
