// The ribbon of the main window: a row of category tabs, each category a row of titled
// panels of buttons, check boxes, combo boxes and a slider; the split-screen grid; the CPU
// bar and the "Find Site" label of the status bar. Every element carries the command id
// that it sends when it is used; the frame finds elements by that id.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>

namespace client {

// The pictures of the ribbon, drawn in code. Image lists: kSmallImages (16 x 16) and
// kLargeImages (32 x 32) hold the buttons' pictures by index, kPanelImages (16 x 16) the
// panels' icon (27) and the About button's (0), kStatusImages (16 x 16) the status bar's
// find button (2), kAppButtonImage the 45 x 45 application button.
enum RibbonImageList { kSmallImages = 110, kLargeImages = 111, kAppButtonImage = 112, kPanelImages = 113,
                       kStatusImages = 844 };
QPixmap RibbonImage(int list, int index);

// The drop-down grid of split layouts: 8 x 8 icons; pointing at icon i highlights the
// square of N x N screens that reaches it (N = max(row, column) + 1). The highlighted size
// is shared by every grid; the chosen one is sent as the grid's command.
class CSplitGrid : public QWidget {
 public:
  static constexpr int kCell = 22;
  explicit CSplitGrid(std::function<void()> chosen, QWidget* parent = nullptr);

  // The highlighted size N (0 when nothing is highlighted).
  static int Highlighted();
  // The group name over the icons: "Insert Site", or "N x N Site" once an icon was pointed
  // at (pointing at no icon leaves it as it is).
  QString GroupName() const { return m_name->text(); }
  // The pointer is over icon index (0..63), or over no icon (-1).
  void HoverIcon(int index);
  // The drop-down opens: nothing highlighted, the name back to "Insert Site".
  void Reset();
  // Icon index's rectangle in the grid's coordinates.
  QRect IconRect(int index) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  int IconAt(const QPoint& p) const;

  std::function<void()> m_chosen;
  QLabel* m_name;
  QWidget* m_icons;
};

// The CPU bar of the status bar: a progress bar 70 x 22 whose text is the number set last
// followed by " %".
class CRibbonProgress : public QWidget {
 public:
  explicit CRibbonProgress(QWidget* parent = nullptr);
  void SetRange(int min, int max);
  void SetPos(int pos);
  int Pos() const { return m_pos; }
  void SetText(const QString& text) { m_text = text + QStringLiteral(" %"); update(); }
  QString Text() const { return m_text; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_min = 0;
  int m_max = 100;
  int m_pos = 0;
  QString m_text = QStringLiteral(" %");
};

// A large button's label as the ribbon shows it under the picture: a text of several words
// on two lines, broken at the space that makes the wider line narrowest; other texts on one.
QString RibbonButtonLabel(const QString& text, const QFontMetrics& metrics);

// One titled panel of a category. Large buttons stand in a column of their own; small
// elements (check boxes, combo boxes, small buttons, labels) stack up to three in a column.
// No element is narrower than its text needs, in any language: where a category's panels
// do not fit the window, panels from the right end are collapsed, each into one large
// button with its name whose drop-down shows the panel.
class CRibbonPanel : public QFrame {
 public:
  CRibbonPanel(const QString& name, std::function<void(int)> command, QWidget* parent);

  QToolButton* AddButton(int id, const QString& text, int image, QMenu* menu = nullptr);
  // A small button: small image only, text beside it.
  QToolButton* AddSmallButton(int id, const QString& text, int smallImage, QMenu* menu = nullptr);
  QCheckBox* AddCheckBox(int id, const QString& text);
  QComboBox* AddComboBox(int id, int width, const QString& label);
  QLabel* AddLabel(const QString& text);
  // A slider with zoom buttons (minus and plus) that step it by one.
  QSlider* AddSlider(int id, int width, int min, int max, int page, int pos);
  CSplitGrid* AddSplitGrid(int id, const QString& text, int image);
  void AddSeparator();
  QString Name() const { return m_name; }
  bool IsCollapsed() const { return m_collapsed; }
  // The button that stands for the collapsed panel; its click drops the panel down.
  QToolButton* CollapsedButton() const { return m_collapsedButton; }
  // The drop-down window that holds the panel while it is collapsed.
  QWidget* DropDown() const { return m_dropDown; }

 private:
  void SetCollapsed(bool collapsed);
  void ShowDropDown();

  QVBoxLayout* SmallColumn();
  void Register(int id, QWidget* element);

  friend class CRibbonBar;
  QString m_name;
  std::function<void(int)> m_command;
  QHBoxLayout* m_row;
  QVBoxLayout* m_column = nullptr;  // the small-element column being filled
  int m_columnCount = 0;
  std::map<int, QWidget*> m_elements;
  QHBoxLayout* m_page = nullptr;  // the category's row of panels
  QToolButton* m_collapsedButton = nullptr;
  QFrame* m_dropDown = nullptr;
  bool m_collapsed = false;
};

class CRibbonBar : public QWidget {
 public:
  explicit CRibbonBar(QWidget* parent = nullptr);

  // Every command of every element goes here.
  void SetCommandHandler(std::function<void(int)> handler) { m_command = std::move(handler); }
  void SetAppButton(const QPixmap& image);
  // A tab of text, whose '&' marks its mnemonic; a right-to-left text is shown whole,
  // without one (WholeWords).
  int AddCategory(const QString& text);
  CRibbonPanel* AddPanel(int category, const QString& name);
  // A button on the tab row, at its right end.
  QToolButton* AddTabRowButton(int id, const QString& tip, const QPixmap& image);

  int CategoryCount() const { return m_tabs->count(); }
  QString CategoryText(int category) const { return m_tabs->tabText(category); }
  QList<CRibbonPanel*> Panels(int category) const;
  void SetCurrentCategory(int category) { m_tabs->setCurrentIndex(category); }

  // The elements of a command id, in every category (several categories repeat a panel).
  QList<QWidget*> Elements(int id) const;
  QComboBox* ComboBox(int id) const;
  QSlider* Slider(int id) const;
  // Checks every button or check box of id.
  void SetChecked(int id, bool checked);
  bool IsChecked(int id) const;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Command(int id);
  // Collapses as few panels of the shown category, from its right end, as its width needs.
  void FitPanels();

  std::function<void(int)> m_command;
  QToolButton* m_appButton;
  QTabBar* m_tabs;
  QHBoxLayout* m_tabRow;
  QStackedWidget* m_pages;
  std::vector<std::vector<CRibbonPanel*>> m_panels;
};

}  // namespace client
