// The look of the search program's windows on Qt's offscreen platform, in English and in
// Russian (the program's string table): every text Qt can measure fits its control (labels,
// buttons, boxes, lists, the calendar's title between its month buttons and its day
// numbers apart), the main dialog's texts overlap none of its other controls at 1024 x 768
// and at the screen's size, the Connect dialog shows no empty Model list and buttons of
// one width, and a message box opens centred on the dialog it belongs to. In Russian every
// window, menu and the calendar shows no English word but the names the program keeps
// (the product's, the site's, the formats' and the version), and each is saved as a PNG.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <memory>
#include <string>

#include "client/core/util/message_box.h"
#include "client/widgets/cal_wnd.h"
#include "client/widgets/message_box.h"
#include "search/ui/avi_backup_dialog.h"
#include "search/ui/capture_dialog.h"
#include "search/ui/connect_dialog.h"
#include "search/ui/goback_dialog.h"
#include "search/ui/print_dialog.h"
#include "search/ui/screen_lock.h"
#include "search/ui/search_dialog.h"
#include "search/core/search_strings.h"
#include "search/ui/search_language.h"
#include "search/ui/search_widgets.h"
#include "tests/search/scripted_control.h"
#include "tests/search/search_test_support.h"

using namespace search;
using search_test::RunUntil;
using search_test::ScriptedControl;

namespace {

// Room a control takes around its text besides the text itself.
constexpr int kButtonPadding = 8;   // a push button's frame
constexpr int kComboArrow = 24;     // a combo box's frame and arrow
constexpr int kGroupTitlePad = 16;  // a group box's title indent
constexpr int kDayGap = 4;          // the least space between two day numbers

std::string Name(const QWidget* w) {
  return std::string(w->metaObject()->className()) + " \"" + w->objectName().toStdString() + "\"";
}

// The widest advance of the lines of a text.
int Advance(const QFontMetrics& fm, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(u'\n')) widest = std::max(widest, fm.horizontalAdvance(line));
  return widest;
}

// Every visible text of root's tree that Qt can measure fits its control.
void ExpectTextsFit(QWidget* root) {
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    if (!w->isVisibleTo(root) && w != root) continue;
    const QFontMetrics fm = w->fontMetrics();
    if (auto* label = qobject_cast<QLabel*>(w)) {
      if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText) continue;
      const QRect r = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
      EXPECT_LE(Advance(fm, label->text()), r.width()) << Name(w) << ": \"" << label->text().toStdString() << "\"";
      EXPECT_LE(fm.height(), r.height()) << Name(w) << ": \"" << label->text().toStdString() << "\"";
    } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      EXPECT_LE(w->sizeHint().width(), w->width()) << Name(w) << ": \""
                                                   << static_cast<QAbstractButton*>(w)->text().toStdString() << "\"";
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      if (button->text().isEmpty()) continue;
      EXPECT_LE(Advance(fm, button->text()) + kButtonPadding, button->width())
          << Name(w) << ": \"" << button->text().toStdString() << "\"";
      EXPECT_LE(fm.height(), button->height()) << Name(w);
    } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
      if (combo->isEditable()) continue;
      for (int i = 0; i < combo->count(); ++i)
        EXPECT_LE(fm.horizontalAdvance(combo->itemText(i)) + kComboArrow, combo->width())
            << Name(w) << ": \"" << combo->itemText(i).toStdString() << "\"";
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      EXPECT_LE(fm.horizontalAdvance(group->title()) + kGroupTitlePad, group->width()) << Name(w);
    }
  }
}

bool CarriesText(const QWidget* w) {
  return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
         qobject_cast<const QComboBox*>(w);
}

// No visible control of the dialog's own that shows a text lies over another of them.
void ExpectNoTextOverlaps(QWidget* dlg) {
  std::vector<QWidget*> shown;
  for (QObject* o : dlg->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && w->isVisibleTo(dlg)) shown.push_back(w);
  for (QWidget* a : shown) {
    if (!CarriesText(a)) continue;
    for (QWidget* b : shown)
      if (a != b && a->geometry().intersects(b->geometry()))
        ADD_FAILURE() << Name(a) << " at " << a->x() << "," << a->y() << " " << a->width() << "x" << a->height()
                      << " overlaps " << Name(b) << " at " << b->x() << "," << b->y() << " " << b->width() << "x"
                      << b->height();
    EXPECT_TRUE(dlg->rect().contains(a->geometry())) << Name(a) << " lies outside the dialog";
  }
}

StartItems Lobby() {
  StartItems s;
  s.result = CommandLineResult::kAccepted;
  s.site = SiteItems{QStringLiteral("Lobby with a rather long site name at the north gate"),
                     QStringLiteral("127.0.0.1"), QStringLiteral("admin"), QStringLiteral("pw"), 5445, 0, 0};
  return s;
}

// The program's dialogs besides the main one, each as it opens; those with boxes for the
// repeated hour open on the day daylight saving ends, with the boxes shown.
struct ShownDialog {
  std::string name;
  std::function<std::unique_ptr<QWidget>()> make;
};

SYSTEMTIME RepeatedHourTime() {
  SYSTEMTIME st{};
  st.wYear = 2026; st.wMonth = 10; st.wDay = 25; st.wHour = 2; st.wMinute = 30;
  return st;
}

std::vector<ShownDialog> SmallDialogs() {
  const SYSTEMTIME st = RepeatedHourTime();
  return {
      {"connect", [] { return std::make_unique<CConnectDlg>(); }},
      {"capture", [st] {
         return std::make_unique<CDlgCapture>(QStringLiteral("/home/operator/Storage/Capture/Lobby"), st, false);
       }},
      {"goback", [st] { return std::make_unique<CDlgGoback>(true, 3, st); }},
      {"lock", [] { return std::make_unique<CDlgLock>(0, QString()); }},
      {"unlock", [] { return std::make_unique<CDlgLock>(1, QStringLiteral("1234")); }},
      {"print", [] { return std::make_unique<CDlgPrint>(QStringLiteral("Lobby"), [](const QString&) {}); }},
      {"backup", [] {
         auto setup = std::make_unique<BackupDialogSetup>();
         setup->channels = 16;
         setup->folder = QStringLiteral("/home/operator/Storage/Backup/Lobby");
         setup->start = 1792886400 + 2 * 3600;  // 25 October 2026, 02:00
         setup->end = setup->start + 1800;
         setup->dst.endDay = true;
         setup->dst.inEffect = true;
         setup->dst.changeHour = 3;
         return std::make_unique<CDlgAviBackup>(std::move(setup));
       }},
  };
}

// The main dialog on a scripted control in one language, as the program starts it.
class SearchWindows {
 protected:
  void Open(int language) {
    search_test::EnsureApp("search_look_tests");
    ASSERT_TRUE(instanceDir.isValid());
    setenv("VMS_INSTANCE_DIR", instanceDir.path().toUtf8().constData(), 1);
    ASSERT_EQ(InstallSearchLanguage(language, QStringLiteral(VMS_PROGRAM_DIR)), language == kRussian);
    if (language == kRussian) {
      ASSERT_EQ(SearchText(IDS_CONNECT), QStringLiteral("Подключить"));
    }
  }
  void Close() {
    // The control's answers still queued go to this dialog.
    QCoreApplication::processEvents();
    dlg.reset();
    RemoveSearchLanguage();
    unsetenv("VMS_INSTANCE_DIR");
  }

  // The main dialog connected to a four-channel device, in its search layout.
  void MakeMainDialog() {
    control.answer = ScriptedControl::kConnect;
    dlg = std::make_unique<COmbrelDlg>(Lobby(), &control, ControllerTiming{ConnectTiming{1, 600000}});
    control.fire = [this](DISPID id, std::vector<LONG> a) { dlg->OnControlEvent(id, a); };
    dlg->show();
    dlg->InitDialog();
    ASSERT_TRUE(RunUntil([&] { return dlg->State().mode == 2 && control.connects.size() >= 4; }));
    QCoreApplication::processEvents();
  }

  QTemporaryDir instanceDir;
  ScriptedControl control;
  std::unique_ptr<COmbrelDlg> dlg;
};

class SearchLookTest : public SearchWindows, public testing::TestWithParam<int> {
 protected:
  void SetUp() override { Open(GetParam()); }
  void TearDown() override { Close(); }
};

TEST_P(SearchLookTest, MainDialogTextsFitAndOverlapNothing) {
  MakeMainDialog();
  ASSERT_FALSE(HasFatalFailure());
  for (QSize size : {QSize(1024, 768), QSize(1600, 1000)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    dlg->resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg->size(), size);
    ExpectTextsFit(dlg.get());
    ExpectNoTextOverlaps(dlg.get());
  }
  // The PTZ panel of the live layout: its captions fit its buttons.
  auto* ptz = dlg->findChild<QWidget*>(QStringLiteral("ptz"));
  ASSERT_NE(ptz, nullptr);
  ptz->show();
  QCoreApplication::processEvents();
  ExpectTextsFit(ptz);
}

TEST_P(SearchLookTest, ButtonsShowTheSkinsPictures) {
  MakeMainDialog();
  ASSERT_FALSE(HasFatalFailure());
  // Every button but the channel buttons has a picture instead of a caption, and the
  // picture is drawn: the button's face differs from an empty button's.
  CGlyphButton plain;
  plain.SetSkin(2401, 2402, 2403, 2404);
  plain.resize(41, 39);
  const QImage empty = plain.grab().toImage();
  int pictures = 0;
  for (auto* b : dlg->findChildren<CGlyphButton*>()) {
    const int id = b->objectName().mid(1).toInt();
    if (id >= IDC_CH1 && id < IDC_CH1 + 16) {
      EXPECT_EQ(b->text(), QString::number(id - IDC_CH1 + 1));
      continue;
    }
    if (b->parentWidget() != dlg.get()) continue;  // the PTZ panel's
    EXPECT_NE(b->GetGlyph(), Glyph::kNone) << Name(b);
    EXPECT_TRUE(b->text().isEmpty()) << Name(b);
    if (b->size() == plain.size()) {
      EXPECT_NE(b->grab().toImage(), empty) << Name(b) << " shows no picture";
    }
    ++pictures;
  }
  EXPECT_EQ(pictures, 27);
}

TEST_P(SearchLookTest, CalendarTitleClearsItsButtonsAndDaysStandApart) {
  const client::CalStyle style = SearchCalendarLook();
  client::CCalWnd cal(style);
  cal.resize(166, 173);
  const client::CalGeometry g = client::ComputeCalGeometry(cal.width(), cal.height());
  QFont title(QStringLiteral("Arial"));
  title.setPixelSize(static_cast<int>(14 * g.yScale));
  title.setWeight(static_cast<QFont::Weight>(style.titleWeight));
  for (uint16_t month = 1; month <= 12; ++month) {
    SYSTEMTIME st{};
    st.wYear = 2026; st.wMonth = month; st.wDay = 1;
    cal.SetDate(st);
    const QString text = cal.Title();
    const QFont drawn = cal.TitleFont();
    EXPECT_GE(drawn.pixelSize(), title.pixelSize() - 2) << text.toStdString() << ": the title shrinks too far";
    const int w = QFontMetrics(drawn).horizontalAdvance(text);
    const int left = (cal.width() - w) / 2;
    EXPECT_GE(left, style.prevButton.right() + 1) << text.toStdString() << ": the title runs under the left button";
    EXPECT_LE(left + w, style.nextButton.left()) << text.toStdString() << ": the title runs under the right button";
  }
  // Weekday captions the calendar writes itself fit their cells.
  EXPECT_EQ(cal.OwnWeekdayNames(), GetParam() == kRussian);
  QFont caption = title;
  caption.setWeight(QFont::Normal);
  caption.setPixelSize(static_cast<int>(10 * g.yScale));
  for (const QString& name : style.weekdayNames)
    EXPECT_LE(QFontMetrics(caption).horizontalAdvance(name) + 2, g.cellWidth) << name.toStdString();
  QFont day = title;
  day.setWeight(static_cast<QFont::Weight>(style.dayWeight > 0 ? style.dayWeight : style.titleWeight));
  if (style.daySize > 0) day.setPixelSize(static_cast<int>(style.daySize * g.yScale));
  const QFontMetrics dm(day);
  int widest = 0;
  for (int d = 10; d <= 31; ++d) widest = std::max(widest, dm.horizontalAdvance(QString::number(d)));
  // Two neighbouring two-digit days: the space between them.
  EXPECT_GE(g.cellWidth - widest, kDayGap) << "cells of " << g.cellWidth << " for days " << widest << " wide";
}

TEST_P(SearchLookTest, DialogsTextsFit) {
  for (const ShownDialog& d : SmallDialogs()) {
    SCOPED_TRACE(d.name);
    std::unique_ptr<QWidget> w = d.make();
    w->show();
    QCoreApplication::processEvents();
    ExpectTextsFit(w.get());
  }
}

TEST_P(SearchLookTest, ConnectDialogShowsNoEmptyListAndButtonsOfOneWidth) {
  CConnectDlg dlg;
  dlg.show();
  QCoreApplication::processEvents();
  EXPECT_FALSE(dlg.Model()->isVisible()) << "an empty Model list is shown";
  auto buttons = dlg.findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(buttons[0]->width(), buttons[1]->width());
  // No blank area: the dialog is no taller than its contents ask.
  EXPECT_LE(dlg.height(), dlg.sizeHint().height() + 2);
  // With entries the list is shown.
  CConnectDlg typed;
  typed.Model()->addItems({QStringLiteral("-"), QStringLiteral("Recorder")});
  typed.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(typed.Model()->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Languages, SearchLookTest, testing::Values(0, kRussian),
                         [](const testing::TestParamInfo<int>& i) { return i.param == kRussian ? "Russian" : "English"; });

// --- Russian throughout ------------------------------------------------------------------------

// The Latin words of a text once the names the program keeps in every language are taken
// out: the product's, the site's, the file formats', the network's terms and "FPS". Single
// letters (the arrow "v", "I-кадры") are no words.
QStringList EnglishWords(QString text, const QString& site) {
  static const QRegularExpression kept(
      QStringLiteral(R"(Quelm Pro(\(Search\)| - Search)|\b(FPS|IP|AVI|NSF|JPEG|BMP|JPG)\b)"));
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  if (!site.isEmpty()) {
    // The site's name, whole or cut short to its control.
    if (text.endsWith(u'…') && site.startsWith(text.chopped(1).trimmed())) text.clear();
    text.remove(site);
  }
  text.remove(kept);
  QStringList words;
  for (auto it = word.globalMatch(text); it.hasNext();) words << it.next().captured();
  return words;
}

void ExpectNoEnglish(const QString& where, const QString& text, const QString& site = QString()) {
  const QStringList words = EnglishWords(text, site);
  EXPECT_TRUE(words.isEmpty()) << where.toStdString() << ": \"" << text.toStdString() << "\" has "
                               << words.join(u' ').toStdString();
}

// Every text the operator can read in root's tree (the shown widgets, and all of them with
// hidden): titles, labels, buttons, tooltips, lists, group titles, list headers and menus.
// Edits hold the operator's data and are left out.
void ExpectTreeHasNoEnglish(QWidget* root, const QString& site = QString(), bool hidden = false) {
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    if (w != root && !hidden && !w->isVisibleTo(root)) continue;
    const QString where = QString::fromStdString(Name(w));
    if (w->isWindow()) ExpectNoEnglish(where + QStringLiteral(" title"), w->windowTitle(), site);
    if (auto* skin = qobject_cast<client::CSkinDlg*>(w)) ExpectNoEnglish(where + QStringLiteral(" caption"), skin->Title(), site);
    ExpectNoEnglish(where + QStringLiteral(" tooltip"), w->toolTip(), site);
    if (auto* label = qobject_cast<QLabel*>(w)) ExpectNoEnglish(where, label->text(), site);
    if (auto* button = qobject_cast<QAbstractButton*>(w)) ExpectNoEnglish(where, button->text(), site);
    if (auto* group = qobject_cast<QGroupBox*>(w)) ExpectNoEnglish(where, group->title(), site);
    if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable())
      for (int i = 0; i < combo->count(); ++i) ExpectNoEnglish(where, combo->itemText(i), site);
    if (auto* tree = qobject_cast<QTreeWidget*>(w))
      for (int i = 0; i < tree->columnCount(); ++i) ExpectNoEnglish(where, tree->headerItem()->text(i), site);
    if (auto* menu = qobject_cast<QMenu*>(w))
      for (QAction* a : menu->actions()) {
        ExpectNoEnglish(where, a->text(), site);
        if (a->menu()) ExpectTreeHasNoEnglish(a->menu(), site, hidden);
      }
  }
}

std::filesystem::path ShotPath(const std::string& name) {
  const char* artifacts = getenv("VMS_TEST_ARTIFACTS");
  return (artifacts ? std::filesystem::path(artifacts) : std::filesystem::current_path()) / name;
}

// The window as the operator sees it, saved for a look; no larger than the screen of
// 1024 x 768 the program is made for.
void Shoot(QWidget* w, const std::string& name) {
  EXPECT_LE(w->width(), 1024) << name;
  EXPECT_LE(w->height(), 768) << name;
  EXPECT_TRUE(w->grab().save(QString::fromStdString(ShotPath(name).string()))) << name;
}

// Runs open, which shows a modal window (a dialog, a box or a menu), and hands that window
// to look at before it is closed.
void WhileModal(const std::function<void()>& open, const std::function<void(QWidget*)>& look) {
  bool seen = false;
  QTimer::singleShot(0, qApp, [&] {
    QWidget* shown = nullptr;
    RunUntil([&] { return (shown = QApplication::activePopupWidget() ? QApplication::activePopupWidget()
                                                                      : QApplication::activeModalWidget()) != nullptr; });
    if (shown == nullptr) return;
    seen = true;
    QCoreApplication::processEvents();
    look(shown);
    shown->close();
    if (auto* d = qobject_cast<QDialog*>(shown)) d->reject();
  });
  open();
  EXPECT_TRUE(seen) << "no window opened";
}

class SearchRussianTest : public SearchWindows, public testing::Test {
 protected:
  void SetUp() override { Open(kRussian); }
  void TearDown() override { Close(); }
};

// Every text of the program's table reads Russian: the statuses, the tooltips, the boxes'
// messages and the menus' items that no window below happens to show.
TEST_F(SearchRussianTest, EveryTextOfTheTableIsRussian) {
  for (int id : SearchTextIds()) {
    EXPECT_TRUE(SearchTextTranslated(id)) << id << " \"" << BuiltinSearchText(id).toStdString() << "\" stays English";
    ExpectNoEnglish(QString::number(id), SearchText(id));
  }
}

TEST_F(SearchRussianTest, MainDialogMenusAndCalendarShowNoEnglish) {
  MakeMainDialog();
  ASSERT_FALSE(HasFatalFailure());
  const QString site = Lobby().site.siteName;
  dlg->resize(1024, 768);
  QCoreApplication::processEvents();
  // The controls of the other layouts (the event list, the PTZ panel) as well.
  ExpectTreeHasNoEnglish(dlg.get(), site, /*hidden=*/true);
  ExpectTextsFit(dlg.get());
  Shoot(dlg.get(), "search_ru_main.png");

  // The live layout's PTZ panel: the captions of every group fit their buttons.
  auto* ptz = dlg->findChild<QWidget*>(QStringLiteral("ptz"));
  ASSERT_NE(ptz, nullptr);
  ptz->show();
  for (int group : {kPtzZoomFocus, kPtzPresetGroup, kPtzTourGroup, kPtzScanGroup, kPtzMenuGroup, kPtzPanTilt}) {
    dlg->OnPtzGroup(group);
    QCoreApplication::processEvents();
    SCOPED_TRACE(group);
    ExpectTextsFit(ptz);
    Shoot(ptz, "search_ru_ptz_" + std::to_string(group) + ".png");
  }
  ptz->hide();

  // The calendar: its month names and weekday captions.
  auto* cal = dlg->findChild<client::CCalWnd*>(QStringLiteral("calendar"));
  ASSERT_NE(cal, nullptr);
  EXPECT_TRUE(cal->OwnWeekdayNames());
  for (const QString& day : SearchCalendarLook().weekdayNames) ExpectNoEnglish(QStringLiteral("weekday"), day);
  SYSTEMTIME st = cal->GetDate();
  for (uint16_t month = 1; month <= 12; ++month) {
    st.wMonth = month;
    st.wDay = 1;
    cal->SetDate(st);
    ExpectNoEnglish(QStringLiteral("calendar title"), cal->Title());
    if (month == 9) Shoot(cal, "search_ru_calendar.png");
  }

  // The right-click menu with its "Video size" submenu, and the system menu.
  WhileModal([&] { dlg->ShowContextMenu(dlg->mapToGlobal(QPoint(200, 200))); },
             [&](QWidget* menu) {
               ExpectTreeHasNoEnglish(menu, site, true);
               Shoot(menu, "search_ru_menu.png");
             });
  std::vector<MenuItemState> items = dlg->ContextMenu();
  for (const MenuItemState& item : items) {
    ExpectNoEnglish(QStringLiteral("menu"), item.text);
    for (const MenuItemState& sub : item.submenu) ExpectNoEnglish(QStringLiteral("submenu"), sub.text);
  }
  WhileModal([&] { dlg->ShowSystemMenu(); },
             [&](QWidget* menu) {
               ExpectTreeHasNoEnglish(menu, site, true);
               Shoot(menu, "search_ru_system_menu.png");
             });
  // The About box of the system menu: the program's name and version besides.
  WhileModal([&] { dlg->OnSysCommand(0x0010); },
             [&](QWidget* about) {
               ExpectTreeHasNoEnglish(about, site);
               ExpectTextsFit(about);
               Shoot(about, "search_ru_about.png");
             });
}

TEST_F(SearchRussianTest, DialogsAndBoxesShowNoEnglish) {
  const SYSTEMTIME st = RepeatedHourTime();
  for (const ShownDialog& d : SmallDialogs()) {
    SCOPED_TRACE(d.name);
    std::unique_ptr<QWidget> w = d.make();
    w->show();
    QCoreApplication::processEvents();
    ExpectTreeHasNoEnglish(w.get(), QStringLiteral("Lobby"));
    ExpectTextsFit(w.get());
    Shoot(w.get(), "search_ru_" + d.name + ".png");
  }

  // A box with its button: the capture dialog refuses a name of blanks.
  const MessageBoxHandler old = InstallWidgetMessageBoxes();
  CDlgCapture capture(QStringLiteral("/home/operator/Storage/Capture/Lobby"), st, false);
  capture.show();
  capture.findChildren<QLineEdit*>().at(1)->setText(QStringLiteral("   "));
  WhileModal([&] { capture.Confirm(); },
             [&](QWidget* box) {
               ExpectTreeHasNoEnglish(box);
               Shoot(box, "search_ru_box.png");
             });
  SetMessageBoxHandler(old);

  // The wait box of the end.
  CEndWaitDlg wait(nullptr);
  for (int kind : {CEndWaitDlg::kShutdown, CEndWaitDlg::kDisconnect, CEndWaitDlg::kClosingBackup}) {
    wait.Show(kind);
    ExpectNoEnglish(QStringLiteral("wait box"), wait.Text());
  }
  wait.Hide();
}

// A box asked for while a dialog runs opens centred on that dialog, not on the screen.
TEST(SearchLookBoxTest, MessageBoxOpensCentredOnItsDialog) {
  search_test::EnsureApp("search_look_tests");
  const MessageBoxHandler old = InstallWidgetMessageBoxes();
  QDialog owner;
  owner.setGeometry(20, 30, 420, 300);
  QRect box, dialog;
  QTimer::singleShot(0, &owner, [&] {
    QTimer::singleShot(50, &owner, [&] {
      RunUntil([&] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; });
      if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box = m->frameGeometry();
        m->accept();
      }
    });
    ShowMessageBox(QStringLiteral("Check Password"), QStringLiteral("Error"), BoxIcon::Error);
    dialog = owner.frameGeometry();
    owner.accept();
  });
  owner.exec();
  SetMessageBoxHandler(old);
  ASSERT_FALSE(box.isNull()) << "no box";
  EXPECT_LE(std::abs(box.center().x() - dialog.center().x()), 4) << "box centre x " << box.center().x();
  EXPECT_LE(std::abs(box.center().y() - dialog.center().y()), 4) << "box centre y " << box.center().y();
}

}  // namespace
