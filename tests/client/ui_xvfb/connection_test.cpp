// The program's screens, DVR tree and log pane while the recorders' connections change, as
// an operator sees them and with the pointer on the ribbon, the tree and the screens: a
// recorder stopped while its channel is shown, started again, a channel of it dragged onto
// an empty screen, Disconnect All Sites and Connect All Sites; and the tree's selection
// following a click on a screen.
#include <QFontMetrics>
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/widgets/skin_bitmaps.h"
#include "tests/client/ui_xvfb/program_on_xvfb.h"
#include "tests/support/control_settings.h"

namespace {

using namespace ui_xvfb;

// The DVR pane lies left of this column.
constexpr int kPaneRight = 240;
// The ribbon's pictures of Connect All Sites, Disconnect All Sites and Full screen (32 x 32).
constexpr int kConnectAllImage = 3;
constexpr int kDisconnectAllImage = 4;
constexpr int kFullScreenImage = 18;
// The control's keep-alive every ten minutes: the loss of a recorder is then told by the
// control's event at once, or not within the journey's waits. (The keep-alive's own failure,
// which told it before, comes several keep-alives after the loss.)
const std::map<std::string, std::string> kRareKeepAlives = {{"Timing/KeepAliveMs", "600000"},
                                                             {"Timing/KeepAliveLongMs", "600000"}};

// The DVR tree's rows, top to bottom, from the images of bitmap 875 drawn in the pane, each
// as a word: "on" a connected site, "off" a site not connected, "note" a note under a site
// ("Connecting..." among them), "ch" a channel, "loss" a channel with video loss, "?" an
// image out of its place. A selected row's image is drawn otherwise: it is not read.
struct TreeRow {
  std::string word;
  QPoint icon;  // the image's top-left corner
};

std::vector<TreeRow> ReadTree(const QImage& shot) {
  // The opaque pixels of the four 16 x 16 images.
  static const std::vector<std::vector<std::pair<QPoint, QRgb>>> images = [] {
    const QImage strip =
        client::SkinTransparent(client::SkinBitmap(875), Qt::white).toImage().convertToFormat(QImage::Format_ARGB32);
    std::vector<std::vector<std::pair<QPoint, QRgb>>> out(4);
    for (int i = 0; i < 4; ++i) {
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
          const QRgb p = strip.pixel(i * 16 + x, y);
          if (qAlpha(p) == 255) out[static_cast<size_t>(i)].emplace_back(QPoint(x, y), p & 0xFFFFFFu);
        }
      }
    }
    return out;
  }();
  std::vector<std::pair<size_t, QPoint>> found;
  const int right = std::min(kPaneRight, shot.width()) - 16;
  for (int y = 0; y + 16 <= shot.height(); ++y) {
    for (int x = 0; x <= right; ++x) {
      for (size_t i = 0; i < images.size(); ++i) {
        bool same = !images[i].empty();
        for (const auto& [at, colour] : images[i]) {
          const auto* line = reinterpret_cast<const QRgb*>(shot.constScanLine(y + at.y()));
          if ((line[x + at.x()] & 0xFFFFFFu) != colour) {
            same = false;
            break;
          }
        }
        if (same) found.emplace_back(i, QPoint(x, y));
      }
    }
  }
  // Sites are the rows drawn furthest left; under them, the words of their children.
  int siteX = shot.width();
  for (const auto& f : found) siteX = std::min(siteX, f.second.x());
  static const char* const kSiteWords[] = {"on", "off", "?", "?"};
  static const char* const kChildWords[] = {"?", "note", "ch", "loss"};
  std::vector<TreeRow> rows;
  for (const auto& [image, at] : found) rows.push_back({(at.x() == siteX ? kSiteWords : kChildWords)[image], at});
  return rows;
}

std::string Shape(const std::vector<TreeRow>& rows) {
  std::string s;
  for (const TreeRow& r : rows) s += (s.empty() ? "" : " ") + r.word;
  return s;
}

// The width of the text in area: from its leftmost to its rightmost dark pixel (brightest
// channel below 96); 0 without any.
int TextWidth(const QImage& shot, const QRect& area) {
  const QRect r = area.intersected(shot.rect());
  int left = -1, right = -1;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      if (MaxOf(shot.pixel(x, y)) >= 96) continue;
      if (left < 0 || x < left) left = x;
      right = std::max(right, x);
    }
  }
  return left < 0 ? 0 : right - left + 1;
}

// The width of a text as the program draws it in its lists (its default font).
int DrawnWidth(const QString& text) { return QFontMetrics(QGuiApplication::font()).boundingRect(text).width(); }

bool SameWidth(int measured, const QString& text) { return std::abs(measured - DrawnWidth(text)) <= 3; }

// The share (per mille) of area that shows the logo's colour: the idle picture.
int IdlePerMille(const QImage& shot, const QRect& area) {
  const QRect r = area.intersected(shot.rect());
  if (r.isEmpty()) return 0;
  return static_cast<int>(static_cast<long long>(CountColour(shot, r, kLogo)) * 1000 /
                          (static_cast<long long>(r.width()) * r.height()));
}

// The width of the light text (a label on the ribbon's dark band) that starts right of x0
// in the rows top..bottom: from its first light pixel (darkest channel 170 or more) to the
// last one before a gap of 10 light-free columns.
int LabelWidth(const QImage& shot, int x0, int top, int bottom) {
  int first = -1, last = -1;
  for (int x = x0; x < shot.width() && (last < 0 || x - last <= 10); ++x) {
    bool light = false;
    for (int y = std::max(0, top); y <= std::min(shot.height() - 1, bottom) && !light; ++y)
      light = MinOf(shot.pixel(x, y)) >= 170;
    if (!light) continue;
    if (first < 0) first = x;
    last = x;
  }
  return first < 0 ? 0 : last - first + 1;
}

// The unticked check boxes of the ribbon's VIEW panel, right of its Full screen button: the
// white squares (9 to 16 pixels a side) of the ribbon's band within 160 pixels right of it.
std::vector<QRect> ViewCheckBoxes(const QImage& shot, const QPoint& fullScreen) {
  std::vector<QRect> boxes;
  const QRgb white = qRgb(255, 255, 255);
  auto isWhite = [&](int x, int y) { return (shot.pixel(x, y) & 0xFFFFFFu) == (white & 0xFFFFFFu); };
  const int bottom = std::min(shot.height() - 1, 160);
  for (int y = 0; y < bottom; ++y) {
    for (int x = fullScreen.x() + 20; x < std::min(shot.width() - 1, fullScreen.x() + 160); ++x) {
      // The top-left corner of a white square: no white left of it or above it.
      if (!isWhite(x, y) || isWhite(x - 1, y) || isWhite(x, y - 1)) continue;
      int w = 0, h = 0;
      while (x + w < shot.width() && isWhite(x + w, y)) ++w;
      while (y + h < shot.height() && isWhite(x, y + h)) ++h;
      if (w >= 9 && w <= 16 && h >= 9 && h <= 16 && std::abs(w - h) <= 2) boxes.emplace_back(x, y, w, h);
    }
  }
  return boxes;
}

// The unticked check box of the VIEW panel labelled text; false when none is.
bool FindCheckBox(const QImage& shot, const QString& text, QPoint* centre) {
  QPoint fullScreen;
  if (!FindRibbonButton(shot, kFullScreenImage, &fullScreen)) return false;
  for (const QRect& box : ViewCheckBoxes(shot, fullScreen)) {
    if (std::abs(LabelWidth(shot, box.right() + 2, box.top() - 2, box.bottom() + 2) - DrawnWidth(text)) <= 3) {
      *centre = box.center();
      return true;
    }
  }
  return false;
}

// The texts of the log pane's Log column that the journey meets, by the widths they are
// drawn with.
struct LogText {
  const char* word;
  const char* text;
};
constexpr LogText kLogTexts[] = {{"not good", "Connection is not good."},
                                 {"connected", "Link connected."},
                                 {"disconnected", "Link disconnected."},
                                 {"start", "Start up."}};

// The log pane's rows, newest first, each as the word of kLogTexts that its Log column
// shows ("?" for another text). The list lies at the window's bottom, left aligned, its
// columns 120, 170, 350 and 180 wide: its rows are the lines of text in the Date/Time column
// within the white run of the list's body above the status bar (a row cut by the list's
// bottom edge is left out).
std::vector<std::string> LogRows(const QImage& shot) {
  const int probe = shot.width() - 100;  // right of every column
  const auto white = [&](int y) { return (shot.pixel(probe, y) & 0xFFFFFFu) == 0xFFFFFFu; };
  int bottom = shot.height() - 1;
  while (bottom > 0 && !white(bottom)) --bottom;
  int top = bottom;
  while (top > 0 && white(top - 1)) --top;
  // The text of the Date/Time column (from 640) and of the Log column (290 to 640) in the
  // rows top..bottom, inside their borders.
  const auto dateText = [&](int y0, int y1) { return TextWidth(shot, QRect(645, y0, 170, y1 - y0 + 1)); };
  const auto logText = [&](int y0, int y1) { return TextWidth(shot, QRect(292, y0, 344, y1 - y0 + 1)); };
  std::vector<std::string> rows;
  for (int y = top; y <= bottom; ++y) {
    if (dateText(y, y) == 0) continue;
    int end = y;
    while (end + 1 <= bottom && dateText(end + 1, end + 1) > 0) ++end;
    if (end + 2 < bottom) {
      const int width = logText(y - 1, end + 1);
      std::string word = "?";
      for (const LogText& t : kLogTexts) {
        if (SameWidth(width, QString::fromLatin1(t.text))) word = t.word;
      }
      rows.push_back(word);
    }
    y = end;
  }
  return rows;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) s += (s.empty() ? "" : ", ") + w;
  return s;
}

// The row of the DVR tree among rows (points on them, as ChannelRows gives them) drawn
// selected: the one whose background right of its text is not white; -1 for none or
// several.
int SelectedRow(const QImage& shot, const std::vector<QPoint>& rows) {
  int selected = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    if ((shot.pixel(kPaneRight - 12, rows[i].y()) & 0xFFFFFFu) == 0xFFFFFFu) continue;
    if (selected >= 0) return -1;
    selected = static_cast<int>(i);
  }
  return selected;
}

class ConnectionsOnXvfb : public ProgramOnXvfb {
 protected:
  // Reads the screen every pollMs until done(shot_) holds, or for ms at most; false on
  // time-out or when the program ended.
  bool ReadUntil(const std::function<bool(const QImage&)>& done, int ms = kVideoMs, int pollMs = kPollMs) {
    std::string end;
    for (const auto deadline = Clock::now() + milliseconds(ms); Clock::now() < deadline;) {
      if (!program_.Running(&end)) {
        ADD_FAILURE() << "the program ended: " << end;
        return false;
      }
      shot_ = Grab();
      if (done(shot_)) return true;
      std::this_thread::sleep_for(milliseconds(pollMs));
    }
    return false;
  }

  // What the test reads: the tree, the log and whether each of the four screens shows
  // video, the idle picture or neither.
  std::string Seen() {
    std::string screens;
    for (const QRect& r : screens_) {
      screens += ShowsVideo(Measure(shot_, r)) ? " video" : IdlePerMille(shot_, r) >= 900 ? " idle" : " other";
    }
    return "tree: " + Shape(ReadTree(shot_)) + "; log: " + Joined(LogRows(shot_)) + "; screens:" + screens;
  }

  QRect screens_[4];  // the inner parts of the four screens of split 4
};

TEST_F(ConnectionsOnXvfb, ScreensTreeAndLogFollowTheRecordersConnections) {
  ASSERT_FALSE(testing_support::FindOnPath("xdotool").empty()) << "xdotool is not installed";
  testing_support::WriteControlSettings(root_ / "config", kRareKeepAlives);
  // Screen 0 shows channel 1 of recorder 1, screen 1 channel 2 of recorder 2.
  QRect top[2];
  ShowLiveVideo(top);
  ASSERT_FALSE(HasFailure());
  const std::string connected = "on ch ch ch ch on ch ch ch ch";
  ASSERT_TRUE(ReadUntil([&](const QImage& s) { return Shape(ReadTree(s)) == connected; })) << Seen();

  // The log pane, shown with the VIEW panel's "Log" check box, below the screens.
  QPoint logBox;
  ASSERT_TRUE(FindCheckBox(shot_, QStringLiteral("Log"), &logBox)) << "no check box \"Log\" on the ribbon";
  Click(logBox);
  const std::vector<std::string> started = {"connected", "connected", "start"};
  const auto logShown = [&](const QImage& s) {
    return LogRows(s) == started && TopRow(EmptyScreens(s), &top[0], &top[1]);
  };
  ASSERT_TRUE(ReadUntil(logShown)) << Seen();
  SaveArtifact(shot_, "connections_live");
  {
    const std::vector<QRect> empty = EmptyScreens(shot_);
    const bool leftFirst = empty[0].left() < empty[1].left();
    const QRect bottom[2] = {leftFirst ? empty[0] : empty[1], leftFirst ? empty[1] : empty[0]};
    screens_[0] = top[0];
    screens_[1] = top[1];
    for (int n = 0; n < 2; ++n) {
      const int dx = bottom[n].width() / 10, dy = bottom[n].height() / 10;
      screens_[2 + n] = bottom[n].adjusted(dx, dy, -dx, -dy);
    }
  }

  // Recorder 1 goes away while its channel is shown. Within a moment: its screen shows the
  // idle picture, not its last picture; its node in the tree is not connected and has
  // "Connecting..." under it in place of its channels; the log has "Connection is not
  // good." on top. Recorder 2's screen goes on.
  const std::string lost = "off note on ch ch ch ch";
  sims_[0].Stop();
  const auto told = [&](const QImage& s) {
    const std::vector<std::string> log = LogRows(s);
    return IdlePerMille(s, screens_[0]) >= 900 && Shape(ReadTree(s)) == lost && !log.empty() && log[0] == "not good";
  };
  ASSERT_TRUE(ReadUntil(told, kMovingMs, 20)) << Seen();
  SaveArtifact(shot_, "connections_lost");
  const std::vector<TreeRow> tree = ReadTree(shot_);
  const QPoint note = tree[1].icon;
  EXPECT_TRUE(SameWidth(TextWidth(shot_, QRect(note.x() + 18, note.y(), kPaneRight - note.x() - 30, 16)),
                        QStringLiteral("Connecting...")))
      << "the note under recorder 1 is not \"Connecting...\"";
  EXPECT_TRUE(ShowsVideo(Measure(shot_, screens_[1]))) << Seen();

  // Recorder 1 comes back: video on its screen again, its channels listed again; the loss
  // was told once.
  ASSERT_TRUE(sims_[0].Start(configs_[0], ports_[0])) << sims_[0].LastError();
  const auto back = [&](const QImage& s) {
    return ShowsVideo(Measure(s, screens_[0])) && Shape(ReadTree(s)) == connected;
  };
  ASSERT_TRUE(ReadUntil(back)) << Seen();
  const QImage first = shot_;
  ASSERT_TRUE(ReadUntil([&](const QImage& s) { return ChangedPerMille(first, s, screens_[0]) >= 2; }))
      << "no live video";
  SaveArtifact(shot_, "connections_back");
  const std::vector<std::string> log = LogRows(shot_);
  ASSERT_GE(log.size(), 2u) << Seen();
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2), (std::vector<std::string>{"connected", "not good"}))
      << Seen();
  EXPECT_EQ(std::count(log.begin(), log.end(), "not good"), 1) << Seen();

  // A channel of the recorder that came back, dragged from the tree onto screen 2.
  const std::vector<QPoint> channels = ChannelRows(shot_);
  ASSERT_EQ(channels.size(), 8u) << Seen();
  ASSERT_TRUE(DragWithMouse(channels[1], screens_[2].center()));
  ASSERT_TRUE(ReadUntil([&](const QImage& s) { return ShowsVideo(Measure(s, screens_[2])); })) << Seen();
  SaveArtifact(shot_, "connections_dragged");
  EXPECT_TRUE(sims_[0].VideoOn(1));

  // Disconnect All Sites: every screen shows the idle picture, no site is connected, and
  // the log tells both disconnections.
  QPoint button;
  ASSERT_TRUE(FindRibbonButton(shot_, kDisconnectAllImage, &button)) << "no Disconnect All Sites button";
  Click(button);
  const auto disconnected = [&](const QImage& s) {
    const std::vector<std::string> rows = LogRows(s);
    return EmptyScreens(s).size() == 4 && Shape(ReadTree(s)) == "off off" && rows.size() >= 2 &&
           rows[0] == "disconnected" && rows[1] == "disconnected";
  };
  ASSERT_TRUE(ReadUntil(disconnected)) << Seen();
  SaveArtifact(shot_, "connections_disconnected");

  // Connect All Sites: the three screens show video again, the channels are listed.
  ASSERT_TRUE(FindRibbonButton(shot_, kConnectAllImage, &button)) << "no Connect All Sites button";
  Click(button);
  const auto reconnected = [&](const QImage& s) {
    return ShowsVideo(Measure(s, screens_[0])) && ShowsVideo(Measure(s, screens_[1])) &&
           ShowsVideo(Measure(s, screens_[2])) && Shape(ReadTree(s)) == connected;
  };
  ASSERT_TRUE(ReadUntil(reconnected)) << Seen();
  SaveArtifact(shot_, "connections_reconnected");

  // The tree's selection follows the screen clicked (left button) or whose menu is opened
  // (right button): the item of the channel it shows.
  const std::vector<QPoint> rows = ChannelRows(shot_);
  ASSERT_EQ(rows.size(), 8u) << Seen();
  struct Pick {
    int screen;
    int button;
    int row;  // recorder 1's channels are rows 0..3, recorder 2's rows 4..7
  };
  for (const Pick& pick : {Pick{1, 1, 5}, Pick{0, 1, 0}, Pick{2, 3, 1}}) {
    const QPoint at = screens_[pick.screen].center();
    Xdo("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click " +
        std::to_string(pick.button));
    EXPECT_TRUE(ReadUntil([&](const QImage& s) { return SelectedRow(s, rows) == pick.row; }, kMovingMs))
        << "screen " << pick.screen << ": selected row " << SelectedRow(shot_, rows);
    SaveArtifact(shot_, "connections_selected_" + std::to_string(pick.screen));
    if (pick.button == 3) Xdo("key Escape");
  }
}

}  // namespace
