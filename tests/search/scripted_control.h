// A stand-in for the control that PlaybackControl drives: records every call, answers the
// getters from its fields and, when asked, answers channel connections as the control
// does, later, on the UI thread.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QTimer>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "search/core/yol_control.h"
#include "viewer/yolctrl/yolctrl_ids.h"

namespace search_test {

using search::DayTable;

class ScriptedControl : public search::YolControl {
 public:
  enum Answer { kSilent, kConnect, kRefuse };
  struct Playback {
    LONG channel, time, command;
    uint64_t mask;
    LONG keyOnly;  // key frames only (1), as the multi-channel request carries it
  };

  Answer answer = kSilent;
  int refusal = 0;
  int channels = 4;
  int model = 40;
  int version = 9;
  int splitCount = 1;
  int currentChannel = 0;
  LONG monthMask = 0;
  // Answers of the other getters, by DISPID (0 when not given).
  std::map<DISPID, LONG> answers;
  // The day block each channel answers (kDayResultBytes).
  std::map<int, std::vector<uint8_t>> dayBlocks;
  // A direct device with the day table it answers, as the control does: SetSearchDate is
  // answered later by Notify 4 with monthMask; the first GetDayTable of a day copies
  // nothing and is answered later by Notify 5, after which the next one copies the table.
  // With holdDirectAnswers the answers wait in heldAnswers, for the test to send.
  std::unique_ptr<DayTable> dayTable;
  bool holdDirectAnswers = false;
  std::vector<std::vector<LONG>> heldAnswers;
  bool dayTableReady = false;
  // A disconnected channel is reported (RtspDisconnected), later, as the control does.
  bool disconnectEvents = false;
  uint32_t connected = 0;  // the channels connected and not disconnected since
  // Channels locked against backups (IsChannelBackupLocked).
  uint32_t backupLocked = 0;
  // Where connection answers go (the workers, or a whole dialog).
  std::function<void(DISPID, std::vector<LONG>)> fire;

  std::vector<int> connects;
  std::map<int, int> calls;
  std::vector<std::pair<DISPID, std::vector<LONG>>> log;
  std::vector<Playback> playbacks;
  std::vector<QString> statusTexts;

  LONG Call(DISPID id, std::initializer_list<LONG> args) override {
    ++calls[id];
    log.emplace_back(id, std::vector<LONG>(args));
    switch (id) {
      case yol::kGetChannelCount: return channels;
      case yol::kGetModelCode: return model;
      case yol::kGetProtocolVersion: return version;
      case yol::kSplitCount: return splitCount;
      case yol::kCurrentChannel: return currentChannel;
      case yol::kGetMonthResult: return monthMask;
      case yol::kIsChannelBackupLocked: return (backupLocked >> (*args.begin() & 31)) & 1;
      case yol::kSetSearchDate:
        if (dayTable) Notify({yol::kNotifyDirectMonth, 0, monthMask});
        return 0;
      case yol::kDisconnectChannel: {
        // As the control, a connected channel's disconnection is reported; another's not.
        const LONG ch = *args.begin();
        const uint32_t bit = uint32_t{1} << (ch & 31);
        if (disconnectEvents && (connected & bit))
          QTimer::singleShot(0, &m_posts, [this, ch] { fire(yol::kRtspDisconnected, {ch}); });
        connected &= ~bit;
        return 0;
      }
      case yol::kStartPlayback: {
        const std::vector<LONG> a(args);
        playbacks.push_back({a[0], a[1], a[3], 0, 0});
        return 0;
      }
      case yol::kSetSplit: {
        const std::vector<LONG> a(args);
        if (a[1] == 1 || a[1] == 4 || a[1] == 9 || a[1] == 10 || a[1] == 16) {
          splitCount = a[1];
          currentChannel = a[1] == 1 ? a[0] : currentChannel;
        }
        return 0;
      }
      default: {
        const auto it = answers.find(id);
        return it == answers.end() ? 0 : it->second;
      }
    }
  }
  // The texts of the text getters, by DISPID and argument.
  std::map<std::pair<DISPID, LONG>, QString> texts;
  // The events posted by the calls go with the control.
  QObject m_posts;
  QString CallText(DISPID id, LONG arg) override {
    const auto it = texts.find({id, arg});
    return it == texts.end() ? QString() : it->second;
  }
  LONG ConnectDevice(const QString&, LONG, LONG, const QString&) override { return 0; }
  LONG ConnectChannel(const QString&, const QString&, const QString&, LONG, LONG,
                      LONG channel) override {
    connects.push_back(channel);
    const LONG ch = channel;
    if (answer == kConnect) {
      connected |= uint32_t{1} << (ch & 31);
      QTimer::singleShot(0, &m_posts, [this, ch] { fire(yol::kChannelConnected, {ch, 0}); });
    }
    else if (answer == kRefuse)
      QTimer::singleShot(0, &m_posts, [this, ch] { fire(yol::kRtspConnectFailed, {ch, refusal}); });
    return 0;
  }
  LONG SetChannelTitle(LONG, const QString&) override { return 0; }
  LONG ShowStatusText(const QString& text) override {
    statusTexts.push_back(text);
    return 0;
  }
  LONG ShowStatusText2(const QString&) override { return 0; }
  LONG StartPlaybackMulti(LONG channel, LONG time, LONG command, LONG keyOnly, uint64_t mask) override {
    playbacks.push_back({channel, time, command, mask, keyOnly});
    return 0;
  }
  bool GetDayResult(LONG channel, std::vector<uint8_t>* block) override {
    auto it = dayBlocks.find(channel);
    if (it == dayBlocks.end()) return false;
    *block = it->second;
    return true;
  }
  bool GetDayTable(LONG time, DayTable* table) override {
    ++calls[yol::kGetDayTable];
    log.emplace_back(yol::kGetDayTable, std::vector<LONG>{time, 0});
    if (!dayTable) return false;
    if (!dayTableReady) {
      dayTableReady = true;
      Notify({yol::kNotifyDirectDayTable, 0, 0});
      return false;
    }
    dayTableReady = false;
    *table = *dayTable;
    return true;
  }
  // A direct device's Notify, later, on the UI thread (or held for the test).
  void Notify(std::vector<LONG> notify) {
    if (holdDirectAnswers) {
      heldAnswers.push_back(std::move(notify));
      return;
    }
    QTimer::singleShot(0, &m_posts, [this, notify] { fire(yol::kNotify, notify); });
  }
  // The live daylight-saving state GetDstState writes.
  LONG dstState = 0;
  LONG GetDstState(LONG) override {
    ++calls[yol::kGetDstState];
    return dstState;
  }
  LONG LocalRecordOff() override { return 0; }

  // Backups asked for: direct and remote.
  struct BackupCall {
    LONG channel, start, end;
    QString folder;
    LONG format;
    bool remote;
  };
  std::vector<BackupCall> backups;
  LONG startBackupResult = 1;
  LONG StartBackup(LONG channel, LONG start, LONG end, const QString& folder, LONG) override {
    backups.push_back({channel, start, end, folder, 0, false});
    return folder.isEmpty() ? 0 : startBackupResult;
  }
  LONG StartRemoteBackup(LONG channel, LONG start, LONG end, const QString& folder, LONG,
                         LONG format) override {
    backups.push_back({channel, start, end, folder, format, true});
    return 0;
  }
  // Snapshots: the bytes written (snapshotBytes, none when empty) and each call's path,
  // time and kind.
  struct Snapshot {
    QString path;
    LONG time, kind;
  };
  QByteArray snapshotBytes;
  std::vector<Snapshot> snapshots;
  LONG SaveSnapshot(const QString& path, LONG time, LONG kind) override {
    snapshots.push_back({path, time, kind});
    if (snapshotBytes.isEmpty()) return -1;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return -1;
    f.write(snapshotBytes);
    return 0;
  }
};

}  // namespace search_test
