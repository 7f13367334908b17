// The main window of the client on fresh databases and a real bus: an application object,
// its document (whose loader thread serves the bus) and CMainFrame with its view, wired as
// the program wires them. Questions are answered by the fixture, never by a dialog.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <string>
#include <vector>

#include "client/core/app/yolpro_app.h"
#include "client/core/doc/yolpro_doc.h"
#include "client/ui/main_frame.h"
#include "client/ui/open_group_dialog.h"
#include "client/widgets/prompter.h"
#include "client/ui/yolpro_view.h"
#include "tests/client/core/open_app.h"
#include "tests/client/core/test_support.h"
#include "tests/support/qt_app.h"
#include "tests/support/qt_widgets_app.h"

namespace ui_test {

// The widgets need a QApplication; it is made before anything asks for a Qt application.
inline void UiApp() {
  testing_support::WidgetsApp();
}

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    UiApp();
    client::SetAskHandler([this](const QString&, const QString&) { return answerYes; });
    // The open-group dialog: the groups it lists are recorded, the group named by choice
    // is selected and confirmed; without such a group the dialog is cancelled.
    client::SetDialogHandler([this](QDialog& dialog) {
      auto* open = dynamic_cast<client::CDlgOpenGroup*>(&dialog);
      if (open == nullptr) return static_cast<int>(QDialog::Rejected);
      QTreeWidget* tree = open->Tree();
      for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* group = tree->topLevelItem(i);
        offered.push_back(group->text(0));
        if (group->text(0) == choice && group->childCount() > 0) tree->setCurrentItem(group->child(0));
      }
      if (choice.isEmpty() || !open->Confirm()) return static_cast<int>(QDialog::Rejected);
      return dialog.result();
    });
    data = std::make_unique<client_test::DataDir>();
    ASSERT_NO_FATAL_FAILURE(client_test::OpenTestApp(*data, &app));
    doc = std::make_unique<client::CYolProDoc>(*app);
    frame = std::make_unique<client::CMainFrame>(*app, *doc);
    ASSERT_NE(frame->Handle(), nullptr);
    ASSERT_NE(frame->View()->Handle(), nullptr);
    doc->SetUiLinks({frame->Handle(), frame->View()->Handle(), frame->View()});
  }
  void TearDown() override {
    if (doc) doc->StopReceiveEventProc();
    frame.reset();
    doc.reset();
    app.reset();
    client::SetAskHandler(nullptr);
    client::SetDialogHandler(nullptr);
    client_test::TakeBoxes();
  }

  void Exec(const std::string& sql) { client_test::RawExec(data->GroupInfo(), sql); }
  std::vector<std::vector<std::string>> EventRows(const std::string& sql) {
    return client_test::RawRows(data->EventLog(), sql);
  }

  // A group of sites with `channels` channels each; `shown` marks it as the group shown
  // last time. screenMap: site * 100 + channel of screens 0, 1, ...; the rest are empty.
  void MakeGroup(const std::string& group, const std::vector<std::string>& sites, bool shown,
                 int channels = 4, const std::vector<int>& ports = {}, int tryConnect = 0,
                 const std::vector<int>& screenMap = {}) {
    for (size_t n = 0; n < sites.size(); ++n) {
      const std::string& s = sites[n];
      const int port = n < ports.size() ? ports[n] : 5445;
      Exec("INSERT INTO t_siteList (f_siteName, f_siteType, f_addr, f_id, f_pwd, f_port, f_maxCh, f_image, "
           "f_useChannelName, f_channelName, f_useNubraDDNS) VALUES ('" + s + "', 1, '127.0.0.1', 'admin', "
           "'1234', " + std::to_string(port) + ", " + std::to_string(channels) + ", 0, 1, 'CH-1§CH-2§', 0)");
      Exec("INSERT INTO t_groupList (f_groupName, f_siteName, f_connection, f_tryConnect, f_streamType, f_IFrame) "
           "VALUES ('" + group + "', '" + s + "', 0, " + std::to_string(tryConnect) + ", 0, 0)");
    }
    std::string pos, one, two;
    for (int i = 0; i < 64; ++i) pos += std::to_string(i) + "§";
    for (int i = 0; i < 64; ++i) {
      const int entry = i < static_cast<int>(screenMap.size()) ? screenMap[static_cast<size_t>(i)] : -1;
      (i < 32 ? one : two) += std::to_string(entry) + "§";
    }
    Exec("INSERT INTO t_groupInfo (f_groupName, f_connected, f_firstPos, f_splitMode, f_screenPos, "
         "f_connectedPos_1, f_connectedPos_2) VALUES ('" + group + "', " + (shown ? "1" : "0") + ", 0, 16, '" +
         pos + "', '" + one + "', '" + two + "')");
  }

  // Loads the start-up group as the frame's start-up timer does; true once the group's
  // name and its first site are in the site table.
  bool LoadGroup(const QString& group, const QString& firstSite) {
    app->SendLoopbackCommand(client::LoopbackCommand{client::LBC_LOAD_GROUP, 0, 0, 0, 0, 0});
    return testing_support::RunUntil(
        [&] { return doc->GetGroupName() == group && doc->SiteTable().GetSiteName(0) == firstSite; }, 60000);
  }

  bool answerYes = true;
  QString choice;
  QStringList offered;  // the groups the open-group dialog listed
  std::unique_ptr<client_test::DataDir> data;
  std::unique_ptr<client::CYolProApp> app;
  std::unique_ptr<client::CYolProDoc> doc;
  std::unique_ptr<client::CMainFrame> frame;
};

}  // namespace ui_test
