/*
 * Shows one site's event-log history in a fixed-size dialog. Each show picks a reference time: the
 * device clock when the site is connected and that clock is plausible, else the newest logged
 * event, else local time. It then marks that month's event days on the calendar, fills the first
 * and last event labels, and sets the pickers to the hour ending at that time. Searches by the
 * pickers or by a clicked calendar day run SQL on the app's shared event query under its session
 * lock, and list only rows whose kind box is ticked. A listed row's channel and time either jump
 * an open search window found by its title or start a new search program. Press-rate limits and
 * the sort column live in one process-wide state shared by every site window.
 */
#include "client/ui/health_site.h"

#include <QApplication>
#include <QDateTime>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QShowEvent>

#include <chrono>
#include <cstdint>
#include <vector>

#include "client/core/app/program_starter.h"
#include "client/core/app/yolpro_app.h"
#include "client/core/db/access_sql.h"
#include "client/core/db/sql_query.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/core/lang/language_table.h"
#include "client/core/util/app_helpers.h"
#include "client/core/util/date_text.h"
#include "client/widgets/list_sort.h"
#include "client/widgets/prompter.h"
#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/qt_language.h"
#include "platform/mutex.h"
#include "platform/win/instance.h"
#include "platform/win/window.h"

namespace client {

namespace {

// Sizes the fixed day array in MarkMonth, so query rows beyond this count are dropped rather than
// written past its end.
constexpr int kMaxMarkedDaysOfMonth = 31;
// ListEvents reads a row only while at least this many values remain in the query, so a partial
// trailing row is never read.
constexpr int kEventColumns = 6;  // time, channel, sensor, alarm, motion, video loss
// How long OnCalendarNotify pumps messages under the busy cursor before it reads the calendar's
// date.
constexpr int kCalendarNotifyPumpMs = 100;

// Milliseconds of a monotonic clock, so the press and playback gaps do not jump when the wall
// clock is changed.
int64_t SteadyTicks() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Process-wide state of every per-site window (UI thread only).
struct ProcessState {
  // Replaced through SetTickSource; passing an empty function there restores this default.
  std::function<int64_t()> ticks = SteadyTicks;
  // False until the first accepted press, so the very first press passes whatever lastSearch
  // holds.
  bool searchPressed = false;
  int64_t lastSearch = 0;
  bool playbackRequested = false;
  int64_t lastPlayback = 0;
  // -1 means no column yet, so the first click on any header sorts that column ascending.
  int sortColumn = -1;
  bool sortDescending = false;
};
// A function-local static, made on first use and shared by every CDlgHealthSite of the process.
ProcessState& State() {
  static ProcessState state;
  return state;
}

// The casts to 16 bits keep only the low bits, so callers rely on ParseDateTimeText having
// produced field values in range.
SYSTEMTIME FromFields(const DateTimeFields& f) {
  SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(f.year);
  st.wMonth = static_cast<uint16_t>(f.month);
  st.wDay = static_cast<uint16_t>(f.day);
  st.wHour = static_cast<uint16_t>(f.hour);
  st.wMinute = static_cast<uint16_t>(f.minute);
  st.wSecond = static_cast<uint16_t>(f.second);
  return CalAddDays(st, 0);  // with its day of the week
}

// A time the event log wrote ('yyyy-mm-dd hh:nn:ss' or 'yyyy-mm-dd'): read with the fixed
// form of the database, never with the locale's date parser, so that a day-first locale
// cannot swap the day and the month.
bool ParseStoredTime(const QString& text, SYSTEMTIME* st) {
  DateTimeFields f;
  if (!ParseDateTimeText(text, &f)) return false;
  *st = FromFields(f);
  // *st is written before the date check, so on a false return it may already hold rejected
  // fields; callers parse into a local and copy it only on success.
  return IsValidCalDate(*st);
}

// Slash-separated text for the #...# date literals of the event SQL; for example 2024-03-05
// 07:08:09 becomes 2024/03/05 07:08:09.
QString QueryTimeText(const SYSTEMTIME& st) {
  return QString::asprintf("%04d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                           st.wSecond);
}

// Goes through a seconds count so that a shift across midnight also moves the date.
SYSTEMTIME AddSeconds(const SYSTEMTIME& st, int64_t seconds) {
  SYSTEMTIME out = st;
  TimeToSystemTime(SystemTimeToTime(st) + seconds, &out);
  return out;
}

// Runs sql on the event-log query and returns its values in order.
QStringList EventLogValues(CYolProApp& app, const QString& sql) {
  // The query is the app's one shared event query. The session lock is held across reset, execute
  // and every read, so no other user's SQL can interleave with this one.
  CSQLQuery& query = app.EventQuery();
  QStringList values;
  MutexLock guard(query.SessionLock());
  query.Reset();
  query.SetSQL(sql);
  if (query.ExecuteLocked()) {
    // Every value the reads yield is appended in order. ShowEventRange relies on this to find the
    // minimum at index 0 and the maximum at index 1.
    QString value;
    while (query.ReadString(value)) values.push_back(value);
  }
  // The query is reset again before the lock is released, whether or not the execute succeeded.
  query.Reset();
  return values;
}

// A busy cursor that is set on construction and restored on destruction, so every return path of a
// handler restores it. Copying is deleted so that it cannot be restored twice.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

// Builds every child at a fixed geometry, each parented to the dialog or one of its group boxes so
// that Qt deletes it with the dialog. Nothing is read from the event log here; that waits for the
// first show.
CDlgHealthSite::CDlgHealthSite(CYolProApp& app, CYolProDoc& doc, const QString& siteName, QWidget* parent)
    : CSkinDlg(IDD_HEALTH_SITE, parent), m_app(app), m_doc(doc), m_siteName(siteName) {
  SetTitle(siteName);
  setWindowTitle(siteName);
  setFixedSize(880, 520);

  auto* events = new QGroupBox(LoadResourceString(3008), this);
  events->setGeometry(20, 50, 300, 110);
  const struct {
    int kind;
    const char* text;
    const char* name;
    int x, y;
  } kinds[] = {{kMotion, "Motion", "kindMotion", 20, 30},
               {kSensor, "Sensor", "kindSensor", 150, 30},
               {kVideoLoss, "Video Loss", "kindVideoLoss", 20, 65},
               {kAlarm, "Alarm", "kindAlarm", 150, 65}};
  // m_kinds is indexed by the Kind value, which ListEvents and OnShowWindow use to reach each box;
  // every box starts ticked.
  for (const auto& k : kinds) {
    auto* box = new QCheckBox(QString::fromLatin1(k.text), events);
    box->setObjectName(QString::fromLatin1(k.name));
    box->setGeometry(k.x, k.y, 120, 22);
    box->setChecked(true);
    m_kinds[k.kind] = box;
  }

  auto* calendarGroup = new QGroupBox(QStringLiteral("Calendar Search"), this);
  calendarGroup->setGeometry(20, 170, 300, 310);
  m_range = new QLabel(this);
  m_range->setObjectName(QStringLiteral("rangeText"));
  QFont rangeFont(QStringLiteral("MS Shell Dlg"));
  rangeFont.setPixelSize(15);
  rangeFont.setWeight(QFont::DemiBold);
  m_range->setFont(rangeFont);
  m_range->setAlignment(Qt::AlignCenter);
  m_range->setGeometry(30, 205, 280, 22);
  m_cal = new CCalWnd(HealthCalendarStyle(), this);
  m_cal->setObjectName(QStringLiteral("healthCalendar"));
  m_cal->setGeometry(81, 235, 221, 228);
  connect(m_cal, &CCalWnd::CalendarNotify, this, [this](int what) { OnCalendarNotify(what); });

  auto* search = new QGroupBox(QStringLiteral("Date && Time Search"), this);
  search->setGeometry(340, 50, 520, 110);
  // Builds one row (caption, date, time, button, label) at height y, hands the new widgets back
  // through the out pointers, and returns the button for the caller to connect. The From row's
  // label becomes m_firstLabel and the To row's becomes m_lastLabel; ShowEventRange fills both.
  auto makePickers = [&](const char* caption, int y, QDateEdit** date, QTimeEdit** time, const char* buttonText,
                         QLabel** label) {
    auto* text = new QLabel(QString::fromLatin1(caption), search);
    text->setGeometry(10, y, 45, 22);
    *date = new QDateEdit(search);
    (*date)->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    (*date)->setCalendarPopup(true);
    (*date)->setGeometry(55, y, 105, 22);
    *time = new QTimeEdit(search);
    (*time)->setDisplayFormat(QStringLiteral("HH : mm : ss"));
    (*time)->setGeometry(165, y, 95, 22);
    auto* button = new CxSkinButton(search);
    button->setText(QString::fromLatin1(buttonText));
    button->SetSkin(IDB_SKIN_PUSH, IDB_SKIN_PUSH_DOWN, IDB_SKIN_PUSH_OVER, 0);
    button->setGeometry(265, y, 70, 22);
    *label = new QLabel(QStringLiteral("  -  "), search);
    (*label)->setGeometry(340, y, 175, 22);
    return button;
  };
  CxSkinButton* firstDay = makePickers("From :", 25, &m_fromDate, &m_fromTime, "First Day", &m_firstLabel);
  CxSkinButton* endDay = makePickers("To :", 55, &m_toDate, &m_toTime, "End Day", &m_lastLabel);
  connect(firstDay, &QAbstractButton::clicked, this, [this] { OnFirstDay(); });
  connect(endDay, &QAbstractButton::clicked, this, [this] { OnEndDay(); });
  auto* searchButton = new CxSkinButton(search);
  searchButton->setObjectName(QStringLiteral("searchButton"));
  searchButton->setText(QStringLiteral("Search"));
  searchButton->SetSkin(IDB_SKIN_PUSH, IDB_SKIN_PUSH_DOWN, IDB_SKIN_PUSH_OVER, 0);
  searchButton->setGeometry(265, 82, 70, 22);
  connect(searchButton, &QAbstractButton::clicked, this, [this] { OnSearch(); });

  m_list = new QTreeWidget(this);
  SetListDirection(m_list);
  m_list->setObjectName(QStringLiteral("eventList"));
  m_list->setRootIsDecorated(false);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setAllColumnsShowFocus(true);
  m_list->setColumnCount(3);
  // The column order is channel, kind text, event time. PlayRow reads column 0 and column 2, and
  // OnSortColumn's type table follows the same order.
  m_list->setHeaderLabels({QStringLiteral("CH"), LoadResourceString(3008), LoadResourceString(3378)});
  m_list->header()->resizeSection(0, 80);
  m_list->header()->resizeSection(1, 180);
  m_list->header()->resizeSection(2, 200);
  m_list->header()->setSectionsClickable(true);
  // Qt's own sorting stays off; header clicks go to OnSortColumn, which sorts through CListSort
  // with a type per column.
  m_list->setSortingEnabled(false);
  m_list->setGeometry(340, 170, 520, 270);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) { OnSortColumn(column); });
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) { PlayRow(item); });
  connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) { ShowRowMenu(pos); });

  auto* play = new CxSkinButton(this);
  play->setObjectName(QStringLiteral("searchPlay"));
  play->setText(QStringLiteral("Search Play"));
  play->SetSkin(IDB_SKIN_PUSH, IDB_SKIN_PUSH_DOWN, IDB_SKIN_PUSH_OVER, 0);
  play->setGeometry(760, 455, 100, 23);
  // Plays only the first selected row, and does nothing when no row is selected.
  connect(play, &QAbstractButton::clicked, this, [this] {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    if (!selected.isEmpty()) PlayRow(selected.front());
  });
}

void CDlgHealthSite::SetSiteName(const QString& name) {
  m_siteName = name;
  SetTitle(name);
  setWindowTitle(name);
}

// OpenPlaybackForSite looks for a running window whose title is exactly this text, for example a
// site North gives "North - " + app title + "(Search)".
QString CDlgHealthSite::SearchWindowTitle(const QString& siteName) {
  return siteName + QStringLiteral(" - ") + GetAppTitle() + QStringLiteral("(Search)");
}

// An empty function restores the steady clock, so the gap checks never call an empty target.
void CDlgHealthSite::SetTickSource(std::function<int64_t()> ticks) {
  State().ticks = ticks ? std::move(ticks) : std::function<int64_t()>(SteadyTicks);
}

// The tick source and the last timestamps are kept, but with both pressed flags false the next
// press and the next request pass anyway.
void CDlgHealthSite::ResetProcessState() {
  ProcessState& s = State();
  s.searchPressed = false;
  s.playbackRequested = false;
  s.sortColumn = -1;
  s.sortDescending = false;
}

void CDlgHealthSite::showEvent(QShowEvent* event) {
  CSkinDlg::showEvent(event);
  // Show events the window system sends on its own, such as on restore, are skipped, so only
  // explicit shows reload the log.
  if (!event->spontaneous()) OnShowWindow();
}

// Returns false and leaves *t untouched when the site has no events (MAX gives an empty value) or
// when the text does not parse.
bool CDlgHealthSite::LatestEventTime(SYSTEMTIME* t) {
  const QStringList v = EventLogValues(
      m_app, QStringLiteral("select Format(MAX(f_datetime), 'yyyy-mm-dd hh:nn:ss') from t_event where f_siteName = '%1'")
                 .arg(EscapeSqlText(m_siteName)));
  SYSTEMTIME latest{};
  if (v.isEmpty() || v.front().isEmpty() || !ParseStoredTime(v.front(), &latest)) return false;
  *t = latest;
  return true;
}

void CDlgHealthSite::OnShowWindow() {
  SYSTEMTIME t = LocalSystemTime();
  const int site = m_doc.FindSite(m_siteName);
  // For a site no longer in the document, nothing is refreshed: pickers, labels, boxes and list
  // stay as they were.
  if (site < 0) return;
  // Only a result of exactly 1 counts as connected.
  if (m_doc.IsSiteConnected(site) == 1) {
    const SYSTEMTIME device = m_doc.GetSiteTime(site);
    // The device clock is used only when its year is after 1970 and it is a valid date. Otherwise
    // the newest event is used, and if that also fails, the local time read above stays.
    if (device.wYear > 1970 && IsValidCalDate(device)) {
      t = CalAddDays(device, 0);
    } else {
      LatestEventTime(&t);
    }
  } else {
    LatestEventTime(&t);
  }
  MarkMonth(t);
  ShowEventRange();
  SetPickers(m_toDate, m_toTime, t);
  // From is one hour before To; for example t = 2024-03-01 00:30:00 sets From to 2024-02-29
  // 23:30:00.
  SetPickers(m_fromDate, m_fromTime, AddSeconds(t, -3600));
  // Every show ticks all kind boxes again and empties the list.
  for (QCheckBox* box : m_kinds) box->setChecked(true);
  m_list->clear();
  SetTitle(m_siteName);
}

void CDlgHealthSite::ShowEventRange() {
  // Zeroed first, so that with no events OnFirstDay and OnEndDay pass zero times, which SetPickers
  // ignores.
  m_first = SYSTEMTIME{};
  m_last = SYSTEMTIME{};
  const QStringList v = EventLogValues(
      m_app, QStringLiteral("select Format(min(f_datetime), 'yyyy-mm-dd hh:nn:ss'), Format(max(f_datetime), "
                            "'yyyy-mm-dd hh:nn:ss') \t\t\t\t from t_event \t\t\t\t where f_siteName = '%1'")
                 .arg(EscapeSqlText(m_siteName)));
  SYSTEMTIME first{};
  SYSTEMTIME last{};
  // Both values must be present and must parse; on an empty log MIN and MAX come back empty and
  // the else branch runs.
  if (v.size() >= 2 && !v[0].isEmpty() && !v[1].isEmpty() && ParseStoredTime(v[0], &first) &&
      ParseStoredTime(v[1], &last)) {
    m_first = first;
    m_last = last;
    // The range label shows dates only, joined by U+223C; the two labels below get the full times.
    m_range->setText(QString::asprintf(" %d-%02d-%02d ", first.wYear, first.wMonth, first.wDay) + QChar(0x223C) +
                     QString::asprintf(" %d-%02d-%02d ", last.wYear, last.wMonth, last.wDay));
    auto full = [](const SYSTEMTIME& s) {
      return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute,
                               s.wSecond);
    };
    m_firstLabel->setText(full(first));
    m_lastLabel->setText(full(last));
    m_cal->setEnabled(true);
  } else {
    m_range->setText(m_app.LangText(3395, 142));
    m_firstLabel->setText(QStringLiteral("  -  "));
    m_lastLabel->setText(QStringLiteral("  -  "));
    m_cal->setEnabled(false);
  }
}

void CDlgHealthSite::MarkMonth(const SYSTEMTIME& d) {
  // A year of 1970 or an invalid date returns here, leaving the previous marks on the calendar.
  if (d.wYear == 1970 || !IsValidCalDate(d)) return;
  const QString from = QString::asprintf("%04d-%02d-01 00:00:00", d.wYear, d.wMonth);
  // The upper bound is the last second of the month's last day; for February 2024 it is 2024-02-29
  // 23:59:59.
  const QString to =
      QString::asprintf("%04d-%02d-%02d 23:59:59", d.wYear, d.wMonth, CalDaysInMonth(d.wYear, d.wMonth));
  const QStringList v = EventLogValues(
      m_app, QStringLiteral("Select distinct Format(f_datetime, 'yyyy-mm-dd') \t\t\t\t from t_event \t\t\t\t "
                            "where f_datetime >= #%1# AND f_datetime <= #%2# AND f_siteName = '%3'")
                 .arg(from, to, EscapeSqlText(m_siteName)));
  // Holds day numbers from CalDayNumber; only count entries are set and passed on.
  int64_t days[kMaxMarkedDaysOfMonth];
  int count = 0;
  for (const QString& text : v) {
    if (count >= kMaxMarkedDaysOfMonth) break;
    SYSTEMTIME day{};
    if (ParseStoredTime(text, &day)) days[count++] = CalDayNumber(day);
  }
  m_cal->SetMarkedDays(count, days);
  m_cal->SelectLastMarkedDay();
  m_cal->SetDate(d);
  m_cal->update();
}

void CDlgHealthSite::ListEvents(const SYSTEMTIME& from, const SYSTEMTIME& to) {
  m_list->clear();
  CSQLQuery& query = m_app.EventQuery();
  struct Row {
    QString time;
    int channel, sensor, alarm, motion, videoLoss;
  };
  std::vector<Row> rows;
  {
    MutexLock guard(query.SessionLock());
    query.Reset();
    query.SetSQL(QStringLiteral("select Format(f_datetime, 'yyyy-mm-dd hh:nn:ss'), f_channel, f_sensor, f_alarm, "
                                "f_motion, f_videoloss  \t\t\t\t from t_event \t\t\t\t where f_siteName = '%1' AND "
                                "f_datetime >= #%2# AND f_datetime <= #%3# order by f_datetime desc")
                     .arg(EscapeSqlText(m_siteName), QueryTimeText(from), QueryTimeText(to)));
    if (query.ExecuteLocked()) {
      while (query.GetCount() >= kEventColumns) {
        Row r{};
        query.ReadString(r.time);
        query.ReadInt(r.channel);
        query.ReadInt(r.sensor);
        query.ReadInt(r.alarm);
        query.ReadInt(r.motion);
        query.ReadInt(r.videoLoss);
        rows.push_back(r);
      }
    }
    query.Reset();
  }
  // Each row shows at most one kind, tried in the order alarm, video loss, motion, sensor among
  // the ticked boxes. A row with alarm and motion both 1 while Alarm is unticked shows as motion.
  // A row with no ticked kind flagged is skipped.
  auto ticked = [this](int kind) { return m_kinds[kind]->isChecked(); };
  for (const Row& r : rows) {
    QString kind;
    if (r.alarm == 1 && ticked(kAlarm)) {
      kind = m_app.LangText(3449, 22);
    } else if (r.videoLoss == 1 && ticked(kVideoLoss)) {
      kind = m_app.LangText(3412, 157);
    } else if (r.motion == 1 && ticked(kMotion)) {
      kind = m_app.LangText(3450, 173);
    } else if (r.sensor == 1 && ticked(kSensor)) {
      kind = m_app.LangText(3451, 174);
    } else {
      continue;
    }
    // Made with m_list as parent, so the item is appended and owned by the list; the SQL order
    // keeps the newest events first.
    new QTreeWidgetItem(m_list, {QString::number(r.channel), kind, r.time});
  }
}

// Returns false without querying when a press comes less than kSearchGapMs after the last accepted
// press in any site window. With a press accepted at 1000, a press at 1300 is rejected and one at
// 1450 passes. A rejected press does not move lastSearch.
bool CDlgHealthSite::OnSearch() {
  ProcessState& s = State();
  const int64_t now = s.ticks();
  if (s.searchPressed && now - s.lastSearch < kSearchGapMs) return false;
  s.searchPressed = true;
  s.lastSearch = now;
  WaitCursor wait;
  ListEvents(PickerTime(m_fromDate, m_fromTime), PickerTime(m_toDate, m_toTime));
  return true;
}

// Runs the range query again first, so From gets the current oldest event; End Day uses m_last
// from the last range read, without a new query.
void CDlgHealthSite::OnFirstDay() {
  ShowEventRange();
  SetPickers(m_fromDate, m_fromTime, m_first);
}

void CDlgHealthSite::OnEndDay() { SetPickers(m_toDate, m_toTime, m_last); }

void CDlgHealthSite::OnCalendarNotify(int what) {
  WaitCursor wait;
  PumpMessagesFor(kCalendarNotifyPumpMs);
  const SYSTEMTIME day = m_cal->GetDate();
  if (what == CCalWnd::kMonthChanged) {
    MarkMonth(day);
  } else if (what == CCalWnd::kDayClicked) {
    // The start is the date exactly as GetDate returns it; the end is the same day at 23:59:59.
    SYSTEMTIME end = day;
    end.wHour = 23;
    end.wMinute = 59;
    end.wSecond = 59;
    ListEvents(day, end);
  }
}

// Clicking the same column again flips the direction, and a new column starts ascending; a negated
// type asks CListSort for descending. Because the state is process-wide, after column 2 was sorted
// ascending in one site window, a click on column 2 in another sorts it descending.
void CDlgHealthSite::OnSortColumn(int column) {
  static constexpr int kTypes[3] = {CListSort::kReal, CListSort::kText, CListSort::kDate};
  // Columns outside 0..2 have no entry in kTypes and are ignored.
  if (column < 0 || column >= 3) return;
  ProcessState& s = State();
  if (s.sortColumn == column) {
    s.sortDescending = !s.sortDescending;
  } else {
    s.sortColumn = column;
    s.sortDescending = false;
  }
  CListSort sort(m_list, column);
  sort.Sort(s.sortDescending ? -kTypes[column] : kTypes[column]);
}

void CDlgHealthSite::ShowRowMenu(const QPoint& pos) {
  QTreeWidgetItem* item = m_list->itemAt(pos);
  // A right-click outside any row shows no menu.
  if (item == nullptr) return;
  QMenu menu(this);
  QAction* play = menu.addAction(QStringLiteral("Search Play"));
  play->setData(ID_SEARCH_PLAY);
  if (RunMenu(menu, m_list->viewport()->mapToGlobal(pos)) == play) {
    const QList<QTreeWidgetItem*> selected = m_list->selectedItems();
    // Plays the first selected row and falls back to the clicked row only when nothing is
    // selected.
    PlayRow(selected.isEmpty() ? item : selected.front());
  }
}

CDlgHealthSite::Playback CDlgHealthSite::PlayRow(const QTreeWidgetItem* row) {
  // Ignored for a null row or an empty time; PlayRow does not touch the rate state, so such rows
  // do not start the playback gap.
  if (row == nullptr || row->text(2).isEmpty()) return Playback::Ignored;
  SYSTEMTIME st{};
  if (!ParseStoredTime(row->text(2), &st)) return Playback::Ignored;
  return OpenPlaybackForSite(row->text(0), st);
}

// The rate limit is checked and recorded before the arguments are validated, so even a request
// that ends Ignored starts the kPlaybackGapMs gap.
CDlgHealthSite::Playback CDlgHealthSite::OpenPlaybackForSite(const QString& channel, const SYSTEMTIME& st) {
  ProcessState& s = State();
  const int64_t now = s.ticks();
  if (s.playbackRequested && now - s.lastPlayback < kPlaybackGapMs) return Playback::Dropped;
  s.playbackRequested = true;
  s.lastPlayback = now;

  // An invalid date gives 0, which the check below rejects.
  const int64_t t = IsValidCalDate(st) ? SystemTimeToTime(st) : 0;
  bool numeric = false;
  const int ch = channel.trimmed().toInt(&numeric);
  // The channel is trimmed before conversion, so " 7 " passes; the time must lie in 1..INT32_MAX
  // and the channel in 1..kMaxChannels.
  if (channel.isEmpty() || t <= 0 || t > INT32_MAX || !numeric || ch < 1 || ch > kMaxChannels) {
    return Playback::Ignored;
  }
  WaitCursor wait;
  const std::string title = SearchWindowTitle(m_siteName).toStdString();
  // When a window with the title exists, no process is started: it is posted a bring-to-front
  // message, then the jump with the time in wParam and the channel in lParam.
  if (FindWindowByTitle(title)) {
    PostMessageByTitle(title, WM_BRING_TO_FRONT, 0, 0);
    PostMessageByTitle(title, UM_SEARCH_GOTO, static_cast<WPARAM>(t), static_cast<LPARAM>(ch));
    return Playback::Jumped;
  }
  const int site = m_doc.FindSite(m_siteName);
  // NoSite when the site has left the document since the window was made.
  if (site < 0) return Playback::NoSite;
  // The program items are, in order: language index, site name, address, user id, an empty item,
  // port, channel and time.
  const CLoadDB& table = m_doc.SiteTable();
  // The password is not on the command line, where every process of the machine could
  // read it: the starter writes it to the program's standard input.
  return StartProgramWithItems(m_app, GetSearchProgramFileName(),
                               {QString::number(GetLanguageIndex()), m_siteName, table.GetSiteAddress(site),
                                table.GetSiteUserId(site), QString(), QString::number(table.GetSitePort(site)),
                                QString::number(ch), QString::number(t)},
                               table.GetSitePassword(site))
             ? Playback::Started
             : Playback::StartFailed;
}

void CDlgHealthSite::SetPickers(QDateEdit* date, QTimeEdit* time, const SYSTEMTIME& st) {
  if (!IsValidCalDate(st)) return;  // a zero time leaves the pickers as they are
  date->setDate(QDate(st.wYear, st.wMonth, st.wDay));
  time->setTime(QTime(st.wHour, st.wMinute, st.wSecond));
}

SYSTEMTIME CDlgHealthSite::PickerTime(const QDateEdit* date, const QTimeEdit* time) const {
  return ToSystemTime(date->date(), time->time());
}

}  // namespace client
