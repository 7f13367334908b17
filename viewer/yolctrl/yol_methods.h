// The methods of the playback control, by DISPID (the numbers of yolctrl_ids.h), with
// the argument kinds its callers pass. YOL_METHOD(dispid, name, (parameters)): a last
// parameter LONG* or BSTR* is the [out, retval] result; VARIANT* is an argument passed by
// reference, which the method inspects itself.
#pragma once

// An X-macro: the includer defines X(dispid, name, parameters) and expands this list to generate
// one item per method, so a method added here must also get its DISPID in yolctrl_ids.h's Method
// enum, where each number here has its constant. Entries are grouped by area, not sorted by
// DISPID, and the numbers are fixed for clients. For example, X(24, SetVolume, (LONG volume, LONG*
// ret_val)) takes a volume in 0..kFullVolume and returns its result through ret_val.
// StartPlaybackMulti alone takes a 64-bit argument, its LONGLONG channel mask.
#define YOL_METHOD_LIST(X)                                                                              \
  /* Connection and device facts. */                                                                    \
  X(1, ConnectDevice, (BSTR address, LONG port, LONG kind, BSTR password, LONG* ret_val))               \
  X(2, DisconnectDevice, (LONG* ret_val))                                                               \
  X(131, ConnectChannel, (BSTR user, BSTR password, BSTR address, LONG port, LONG type, LONG reserved,  \
                          LONG purpose, LONG channel, LONG* ret_val))                                   \
  X(128, DisconnectChannel, (LONG channel, LONG* ret_val))                                              \
  X(126, SetConnectedChannelCount, (LONG count, LONG* ret_val))                                         \
  X(134, EnableChannel, (LONG channel, LONG on, LONG* ret_val))                                         \
  X(172, GetResolvedAddress, (LONG channel, BSTR* ret_val))                                             \
  X(191, GetDdnsAddress, (LONG channel, BSTR* ret_val))                                                 \
  X(173, GetProtocolVersion, (LONG channel, LONG* ret_val))                                             \
  X(174, GetDeviceFamily, (LONG channel, LONG* ret_val))                                                \
  X(132, GetModelCode, (LONG channel, LONG* ret_val))                                                   \
  X(140, GetChannelCount, (LONG channel, LONG* ret_val))                                                \
  X(65, GetLiveChannelCount, (LONG* ret_val))                                                           \
  X(149, GetExtraChannelCount, (LONG channel, LONG* ret_val))                                           \
  X(145, GetWebPort, (LONG channel, LONG* ret_val))                                                     \
  X(71, IsRemoteSetupAllowed, (LONG* ret_val))                                                          \
  X(147, GetAlarmSupport, (LONG channel, LONG* ret_val))                                                \
  X(170, GetChannelName, (LONG channel, BSTR* ret_val))                                                 \
  X(171, RequestChannelName, (LONG channel, LONG* ret_val))                                             \
  /* Set-up and view. */                                                                                \
  X(101, InitControl, (LONG value, LONG* ret_val))                                                      \
  X(165, SetOption, (LONG value, LONG* ret_val))                                                        \
  X(4, SetOwnerWindow, (LONG window, LONG* ret_val))                                                    \
  X(31, SetNotifyMessage, (LONG window, LONG message, LONG* ret_val))                                   \
  X(176, ResetView, (LONG* ret_val))                                                                    \
  X(106, SetDisplayMode, (LONG mode, LONG* ret_val))                                                    \
  X(105, SetChannelTitle, (LONG channel, BSTR title, LONG* ret_val))                                    \
  X(63, ShowStatusText, (BSTR text, LONG* ret_val))                                                     \
  X(64, ShowStatusText2, (BSTR text, LONG* ret_val))                                                    \
  X(6, SetSplit, (LONG first, LONG code, LONG* ret_val))                                                \
  X(10, SetChannelMask, (LONG kind, LONG mask, LONG* ret_val))                                          \
  X(15, CurrentChannel, (LONG* ret_val))                                                                \
  X(49, SplitCount, (LONG* ret_val))                                                                    \
  X(16, Repaint, (LONG* ret_val))                                                                       \
  X(17, ParentMoved, (LONG* ret_val))                                                                   \
  X(18, Resize, (LONG cx, LONG cy, LONG* ret_val))                                                      \
  X(57, VideoSize100, (LONG* ret_val))                                                                  \
  X(58, VideoSize50, (LONG* ret_val))                                                                   \
  X(59, VideoSize200, (LONG* ret_val))                                                                  \
  X(60, VideoSizeFit, (LONG* ret_val))                                                                  \
  X(44, EnableLiveItem44, (LONG on, LONG* ret_val))                                                     \
  X(45, EnableLiveItem45, (LONG on, LONG* ret_val))                                                     \
  X(46, EnableLiveItem46, (LONG on, LONG* ret_val))                                                     \
  X(47, EnableLiveItem47, (LONG on, LONG* ret_val))                                                     \
  X(48, EnableLiveItem48, (LONG on, LONG* ret_val))                                                     \
  /* Live, audio, PTZ, alarm. */                                                                        \
  X(5, PauseLive, (LONG on, LONG* ret_val))                                                             \
  X(22, LocalRecord, (LONG channel, LONG channel2, LONG start, BSTR folder, LONG a, LONG b, LONG c,     \
                      LONG* ret_val))                                                                   \
  X(103, MuteAudio, (LONG on, LONG* ret_val))                                                           \
  X(24, SetVolume, (LONG volume, LONG* ret_val))                                                        \
  X(29, EnableAudio, (LONG on, LONG* ret_val))                                                          \
  X(162, SetChannelAudio, (LONG channel, LONG on, LONG* ret_val))                                       \
  X(20, PtzCommand, (LONG code, LONG* ret_val))                                                         \
  X(141, PtzChannelCommand, (LONG channel, LONG code, LONG value, LONG* ret_val))                       \
  X(23, SetAlarmOut, (LONG on, LONG* ret_val))                                                          \
  X(144, SetAlarmOut2, (LONG output, LONG on, LONG* ret_val))                                           \
  X(178, SetAlarmOut3, (LONG output, LONG on, LONG kind, LONG* ret_val))                                \
  X(36, InputFrameAt, (LONG channel, VARIANT* frame, LONG* ret_val))                                    \
  X(122, InputFrame, (VARIANT* frame, LONG* ret_val))                                                   \
  /* Search and playback. */                                                                            \
  X(129, SearchMonth, (LONG channel, LONG time, LONG* ret_val))                                         \
  X(130, SearchDay, (LONG channel, LONG time, LONG* ret_val))                                           \
  X(136, GetMonthResult, (LONG channel, LONG* ret_val))                                                 \
  X(137, GetDayResult, (LONG channel, VARIANT* block, LONG* ret_val))                                   \
  X(138, GetDstStartTime, (LONG channel, LONG* ret_val))                                                \
  X(139, GetDstEndTime, (LONG channel, LONG* ret_val))                                                  \
  X(11, SetSearchDate, (LONG time, LONG* ret_val))                                                      \
  X(12, GetDayTable, (LONG time, LONG reserved, VARIANT* table, LONG* ret_val))                         \
  X(27, PrepareSearch, (LONG value, LONG* ret_val))                                                     \
  X(135, StartPlayback, (LONG channel, LONG time, LONG reserved, LONG command, LONG* ret_val))          \
  X(182, StartPlaybackMulti, (LONG channel, LONG time, LONG reserved, LONG command, LONG key_only,      \
                              LONGLONG mask, LONG* ret_val))                                            \
  X(13, PlayControl, (LONG command, LONG reserved, LONG* ret_val))                                      \
  X(14, SetPlayTime, (LONG time, LONG* ret_val))                                                        \
  X(104, GetDstState, (LONG channel, VARIANT* state, LONG* ret_val))                                    \
  /* Snapshot and backup. */                                                                            \
  X(184, BeginSnapshot, (LONG value, LONG* ret_val))                                                    \
  X(151, GetStreamMode, (LONG* ret_val))                                                                \
  X(183, SaveSnapshot, (BSTR path, LONG time, LONG kind, LONG* ret_val))                                \
  X(124, SetBackupFormat, (LONG format, LONG* ret_val))                                                 \
  X(125, GetBackupFormat, (LONG* ret_val))                                                              \
  X(78, StartBackup, (LONG channel, LONG channel2, LONG start, BSTR folder, LONG a, LONG dst_end,       \
                      LONG b, LONG* ret_val))                                                           \
  X(142, StartRemoteBackup, (LONG channel, LONG start, LONG end, BSTR folder, LONG a, LONG dst_end,     \
                             LONG format, LONG b, LONG* ret_val))                                       \
  X(192, IsChannelBackupLocked, (LONG channel, LONG* ret_val))                                          \
  X(193, GetBackupFiles, (LONG channel, BSTR* ret_val))
