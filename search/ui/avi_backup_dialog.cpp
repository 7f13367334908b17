/*
 * Lets the user pick which channels, which span of one day and which folder to back up, then hands
 * the run to the owner window. The constructor builds every control from the `BackupDialogSetup`
 * it owns. `OnOk` checks the input, works out the channel mask and the start and end seconds
 * (moved for daylight saving), posts the start message and disables the inputs. `OnProgress` shows
 * the run's percent. `OnRunEnded` and `OnCancel` each end the dialog at most once between them,
 * telling the owner with a sent message, and close it unless the owner's reply says the run closes
 * it.
 */
#include "search/ui/avi_backup_dialog.h"

#include <QLabel>

#include "client/core/util/message_box.h"
#include "client/widgets/prompter.h"
#include "client/widgets/skin_bitmaps.h"
#include "client/widgets/skin_button.h"
#include "platform/win/window.h"
#include "search/core/connect_workers.h"
#include "search/ui/gradient_progress.h"
#include "search/core/playback_control.h"
#include "search/core/search_strings.h"
#include "search/ui/time_picker.h"

namespace search {
namespace {

// From this protocol version a channel can be locked against backups.
constexpr int kBackupLockVersion = 10;

// Keeps only the time of day of a seconds value, through `DateOf`; the date is dropped.
QTime TimeOfSeconds(int64_t t) {
  const SYSTEMTIME st = DateOf(t);
  return QTime(st.wHour, st.wMinute, st.wSecond);
}

}  // namespace

CDlgAviBackup::CDlgAviBackup(std::unique_ptr<BackupDialogSetup> setup, QWidget* parent)
    : client::CSkinDlg(IDD_AVI_BACKUP, parent), m_setup(std::move(setup)) {
  SetTitle(SearchText(IDS_BACKUP));
  setWindowTitle(SearchText(IDS_BACKUP));
  setFixedSize(kWidth, kHeight);
  const BackupDialogSetup& s = *m_setup;
  m_shown = ShownBackupChannels(s.channels);
  // Locks are consulted only with a control whose protocol version is at least 10; otherwise
  // `ChannelLocked` is false for every channel.
  m_lockable = s.control && s.control->ProtocolVersion() >= kBackupLockVersion;

  // Channel boxes, four to a row; the first m_shown are shown and ticked.
  for (int ch = 0; ch < kMaxChannels; ++ch) {
    auto* box = new QCheckBox(SearchText(IDS_BACKUP_CHANNEL).arg(ch + 1), this);
    box->setObjectName(QStringLiteral("ch%1").arg(ch + 1));
    // Box `ch` sits in column `ch % 4` and row `ch / 4`, so channel 6 (index 5) lands at column 1,
    // row 1. The width `kBoxColumn - 4` leaves a gap between columns.
    box->setGeometry(kBoxLeft + ch % 4 * kBoxColumn, kBoxTop + ch / 4 * kBoxRow, kBoxColumn - 4, 20);
    const bool shown = ch < m_shown;
    box->setVisible(shown);
    // A shown but locked channel stays unticked and disabled. Hidden boxes are unticked but stay
    // enabled.
    const bool locked = shown && ChannelLocked(ch);
    box->setChecked(shown && !locked);
    box->setEnabled(!locked);
    connect(box, &QCheckBox::clicked, this, [this] { OnChannelBox(); });
    m_boxes[static_cast<size_t>(ch)] = box;
  }
  m_all = new QCheckBox(SearchText(IDS_ALL), this);
  m_all->setGeometry(kBoxLeft, kBoxTop + 4 * kBoxRow + 4, 80, 20);
  m_all->setChecked(true);
  connect(m_all, &QCheckBox::clicked, this, [this] { OnAll(); });

  // The pickers start below the "all" box, which sits in row 4.
  const int pickTop = kBoxTop + 5 * kBoxRow + 12;
  auto picker = [this](int y, int64_t t) {
    auto* p = new CTimePicker(TimeOfSeconds(t), this);
    p->setGeometry(kBoxLeft + 50, y, 110, 22);
    return p;
  };
  auto* from = new QLabel(SearchText(IDS_START), this);
  from->setGeometry(kBoxLeft, pickTop, 48, 22);
  auto* to = new QLabel(SearchText(IDS_END), this);
  to->setGeometry(kBoxLeft, pickTop + 28, 48, 22);
  // Each picker starts at the time of day of the setup's start or end.
  m_startPicker = picker(pickTop, s.start);
  m_endPicker = picker(pickTop + 28, s.end);
  m_startDls = new QCheckBox(SearchText(IDS_DLS_ENDTIME), this);
  m_endDls = new QCheckBox(SearchText(IDS_DLS_ENDTIME), this);
  m_startDls->setGeometry(kBoxLeft + 170, pickTop, 120, 22);
  m_endDls->setGeometry(kBoxLeft + 170, pickTop + 28, 120, 22);

  // The truncation and `setMaxLength` together keep the folder within `kMaxBackupFolderChars` both
  // on entry and while typing.
  m_folder = new QLineEdit(s.folder.left(kMaxBackupFolderChars), this);
  m_folder->setMaxLength(kMaxBackupFolderChars);
  m_folder->setGeometry(kBoxLeft, pickTop + 60, 300, 22);
  m_browse = new QPushButton(QStringLiteral("..."), this);
  m_browse->setGeometry(kBoxLeft + 306, pickTop + 60, 30, 22);
  connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });

  // The list offers NSF, but every backup is made as AVI: the list stays disabled.
  m_format = new QComboBox(this);
  m_format->addItems({QStringLiteral("AVI"), QStringLiteral("NSF")});
  m_format->setCurrentIndex(0);
  m_format->setEnabled(false);
  m_format->setGeometry(kBoxLeft, pickTop + 90, 70, 22);
  m_progress = new CGradientProgressCtrl(this);
  m_progress->setGeometry(kBoxLeft + 80, pickTop + 90, 256, 22);
  m_progress->setRange(0, 100);
  m_progress->setValue(0);
  m_progress->UseBackupColours();
  m_progress->ShowPercent(true);

  auto button = [this](const QString& text, QPoint at) {
    auto* b = new client::CxSkinButton(this);
    b->SetSkin(client::IDB_SKIN_PUSH, client::IDB_SKIN_PUSH_DOWN, client::IDB_SKIN_PUSH_OVER, 0);
    b->setText(text);
    b->setGeometry(QRect(at, kButtonSize));
    return b;
  };
  m_ok = button(SearchText(IDS_OK), kOkPlace);
  m_cancel = button(SearchText(IDS_CANCEL), kOkPlace + QPoint(kButtonSize.width() + 10, 0));
  m_ok->setObjectName(QStringLiteral("ok"));
  m_cancel->setObjectName(QStringLiteral("cancel"));
  connect(m_ok, &QAbstractButton::clicked, this, [this] { OnOk(); });
  connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnCancel(); });

  // Daylight saving: the boxes show only on the end day, each usable when its time lies in
  // the hour before the change.
  const DstDayInfo& dst = s.dst;
  m_startDls->setVisible(dst.endDay);
  m_endDls->setVisible(dst.endDay);
  const QTime st = m_startPicker->time(), et = m_endPicker->time();
  // A box is usable only when its time's hour is the one just before `changeHour`: with
  // `changeHour` 3, a time of 02:40 enables it and 03:10 does not. The saved second-pass flag is
  // restored only when the box is enabled.
  const bool startInHour = dst.endDay && st.hour() + 1 == dst.changeHour;
  const bool endInHour = dst.endDay && et.hour() + 1 == dst.changeHour;
  m_startDls->setEnabled(startInHour);
  m_startDls->setChecked(startInHour && s.startSecondPass);
  m_endDls->setEnabled(endInHour);
  m_endDls->setChecked(endInHour && s.endSecondPass);
  // On the start day the initial times are passed through `MoveOutOfSkippedHour` before they are
  // shown.
  if (dst.startDay) {
    PickerTime a{st.hour(), st.minute(), st.second(), false};
    PickerTime b{et.hour(), et.minute(), et.second(), false};
    MoveOutOfSkippedHour(dst, &a, &b);
    m_startPicker->setTime(QTime(a.hour, a.minute, a.second));
    m_endPicker->setTime(QTime(b.hour, b.minute, b.second));
  }
  // These handlers are connected only after the constructor has set the times, so the adjustments
  // above do not run `OnPickerChanged`.
  connect(m_startPicker, &QTimeEdit::timeChanged, this, [this] { OnPickerChanged(m_startPicker, m_startDls); });
  connect(m_endPicker, &QTimeEdit::timeChanged, this, [this] { OnPickerChanged(m_endPicker, m_endDls); });
}

CDlgAviBackup::~CDlgAviBackup() = default;

bool CDlgAviBackup::ChannelLocked(int ch) const {
  return m_lockable && m_setup->control && m_setup->control->ChannelBackupLocked(ch);
}

// Any index but 1, including -1 for an empty list, maps to 0.
int CDlgAviBackup::FormatIndex() const { return m_format->currentIndex() == 1 ? 1 : 0; }

// Midnight of the start's date; both picked times are placed on this day.
SYSTEMTIME CDlgAviBackup::Day() const { return AtTime(DateOf(m_setup->start), 0, 0, 0); }

void CDlgAviBackup::OnChannelBox() {
  bool all = true;
  // Only shown boxes count; with none shown, "all" ends up ticked.
  for (int ch = 0; ch < m_shown; ++ch) all = all && m_boxes[static_cast<size_t>(ch)]->isChecked();
  m_all->setChecked(all);
}

void CDlgAviBackup::OnAll() {
  const bool on = m_all->isChecked();
  for (int ch = 0; ch < m_shown; ++ch)
    m_boxes[static_cast<size_t>(ch)]->setChecked(on && !ChannelLocked(ch));
}

void CDlgAviBackup::OnPickerChanged(QTimeEdit* picker, QCheckBox* box) {
  const DstDayInfo& dst = m_setup->dst;
  if (!dst.endDay) return;
  // Same rule as in the constructor. Leaving the hour also unticks the box, so no second-pass
  // choice is kept for a time it no longer fits.
  if (picker->time().hour() + 1 == dst.changeHour) {
    box->setEnabled(true);
  } else {
    box->setChecked(false);
    box->setEnabled(false);
  }
}

void CDlgAviBackup::OnBrowse() {
  const QString folder = client::ChooseFolder(this, SearchText(IDS_SELECT_FOLDER), m_folder->text());
  if (!folder.isEmpty()) m_folder->setText(folder.left(kMaxBackupFolderChars));
}

PickerTime CDlgAviBackup::Picked(QTimeEdit* picker, QCheckBox* box) const {
  const QTime t = picker->time();
  // A hidden box (not the end day) never marks a second pass.
  return PickerTime{t.hour(), t.minute(), t.second(), !box->isHidden() && box->isChecked()};
}

void CDlgAviBackup::OnOk() {
  // A second OK while a run is going is ignored.
  if (m_running) return;
  const BackupDialogSetup& s = *m_setup;
  // A section typed part-way (the focus still in its picker) counts as it is shown.
  m_startPicker->interpretText();
  m_endPicker->interpretText();
  const PickerTime start = Picked(m_startPicker, m_startDls);
  const PickerTime end = Picked(m_endPicker, m_endDls);
  const SYSTEMTIME day = Day();
  // The record is reset on every attempt, so nothing from an earlier rejected attempt remains.
  if (s.record) *s.record = BackupRecord{};
  m_backupFolder = BackupDayFolder(m_folder->text(), s.folder, day);

  bool ticked = false;
  m_mask = 0;
  // A ticked channel joins the mask only if `FindBackupRecording` finds a recording for its single
  // bit in the span. If boxes are ticked but none has data, an error shows; with nothing ticked
  // the click just returns.
  for (int ch = 0; ch < m_shown && ch < kMaxChannels; ++ch) {
    if (!m_boxes[static_cast<size_t>(ch)]->isChecked()) continue;
    ticked = true;
    if (FindBackupRecording(s.table, 1u << ch, start, end, s.dst, day) >= 0) m_mask |= 1u << ch;
  }
  if (m_mask == 0) {
    if (ticked) ShowMessageBox(SearchText(IDS_NO_VIDEO_DATA), SearchText(IDS_ERROR), BoxIcon::Error);
    return;
  }

  const DstCorrection corrected = BackupDstCorrection(s.dst, start, end);
  // A corrected time is taken one hour earlier: 02:30 on the day with `corrected.start` set gives
  // the seconds value of 01:30.
  m_startTime = SystemTimeToTime(AtTime(day, start.hour, start.minute, start.second)) - (corrected.start ? 3600 : 0);
  m_endTime = SystemTimeToTime(AtTime(day, end.hour, end.minute, end.second)) - (corrected.end ? 3600 : 0);
  if (s.record) {
    s.record->corrected = corrected;
    s.record->endDay = s.dst.endDay;
    s.record->startDay = s.dst.startDay;
  }
  // The check comes after the correction, and equal times are rejected too.
  if (m_startTime >= m_endTime) {
    ShowMessageBox(SearchText(IDS_START_BEFORE_STOP), SearchText(IDS_ERROR), BoxIcon::Error);
    return;
  }
  m_running = true;
  qCDebug(lcSearch, "backup of channels 0x%x from %lld to %lld into %s", m_mask,
          static_cast<long long>(m_startTime), static_cast<long long>(m_endTime), qUtf8Printable(m_backupFolder));
  // Posted rather than sent, so the owner starts the run after `OnOk` returns. Cancel stays
  // enabled so the run can be stopped.
  if (s.owner) PostMessage(s.owner, UM_SEARCH_BACKUP_START, 0, 0);
  SetInputsEnabled(false);
}

void CDlgAviBackup::SetInputsEnabled(bool on) {
  for (QCheckBox* box : m_boxes) box->setEnabled(on);
  for (QWidget* w : std::initializer_list<QWidget*>{m_all, m_startPicker, m_endPicker, m_startDls, m_endDls,
                                                    m_folder, m_browse, m_ok})
    w->setEnabled(on);
  // The format list stays disabled even when the inputs are enabled again.
  m_format->setEnabled(false);
}

// Out-of-range reports are clamped; for example, 120 shows as 100.
void CDlgAviBackup::OnProgress(int percent) { m_progress->setValue(std::clamp(percent, 0, 100)); }

void CDlgAviBackup::OnRunEnded() {
  // `m_ended` is shared with `OnCancel`, so the owner is told of the end only once.
  if (m_ended) return;
  m_ended = true;
  // The run stops what it still has going (a direct device's backup and playback).
  const unsigned flags = kBackupEndByRun | (m_running ? kBackupEndDialogRunning : 0u);
  m_running = false;
  m_cancel->setEnabled(false);
  const bool runCloses = TellOwnerEnded(flags);
  if (m_setup->control) m_setup->control->Repaint();
  // The owner's reply decides who closes the dialog.
  if (!runCloses) reject();
}

bool CDlgAviBackup::TellOwnerEnded(unsigned flags) {
  // `SendMessage` waits for the owner's reply. Without an owner this returns false, so the dialog
  // closes itself.
  return m_setup->owner && SendMessage(m_setup->owner, UM_SEARCH_BACKUP_END, flags, 0) == kBackupEndRunCloses;
}

void CDlgAviBackup::OnCancel() {
  // Once the dialog has ended, Cancel only closes it.
  if (m_ended) {
    reject();
    return;
  }
  m_ended = true;
  if (m_setup->record) {
    m_setup->record->finished = 0;
    // `finished` is reset to 0 on every cancel.
    m_setup->record->cancelled = m_running;  // a run that was going on ends as cancelled
  }
  m_cancel->setEnabled(false);
  const unsigned flags = m_running ? kBackupEndDialogRunning : 0u;
  m_running = false;
  const bool runCloses = TellOwnerEnded(flags);
  if (m_setup->control) m_setup->control->Repaint();
  if (!runCloses) reject();
}

}  // namespace search
