// The search program's user-interface texts: built-in English, and Russian from its own
// string table "Lang/VirOda" beside the program (an Excel 97-2003 workbook built from
// res/lang/viroda.tsv, read with the client's workbook reader) when the command line's
// language index is 1. Every other index, or a missing table, keeps English.
#pragma once

#include <QString>

#include <vector>

namespace search {

inline constexpr int kRussian = 1;
inline constexpr unsigned kRussianColumn = 1;

// Loads the Russian table from programDirectory for language index 1; false (English
// texts) for another index or a missing or unreadable table.
bool LoadSearchLanguage(int languageIndex, const QString& programDirectory);
void UnloadSearchLanguage();

// The text of a string id in the loaded language; "" for an unknown id.
QString SearchText(int id);
// True when the loaded language has a text of its own for the id (false with English).
bool SearchTextTranslated(int id);
QString BuiltinSearchText(int id);
// The row of a string id in the table; -1 for an unknown id.
int SearchTextRow(int id);
std::vector<int> SearchTextIds();

// String ids.
enum SearchTextId : int {
  IDS_CONNECT = 103,
  IDS_DISCONNECT = 104,
  IDS_EXIT = 105,
  IDS_AUDIO_OFF = 112,
  IDS_MAXIMIZE = 113,
  IDS_MINIMIZE = 114,
  IDS_PAUSE = 119,
  IDS_PLAY = 120,
  IDS_CAPTURE = 123,
  IDS_SEARCH = 125,
  IDS_FULL_SCREEN = 135,
  IDS_RESTORE = 136,
  IDS_LOCAL_PRIORITY = 137,
  IDS_REMOTE_PRIORITY = 138,
  IDS_CLOSING_BACKUP = 139,
  IDS_CONNECT_LIMIT = 142,
  IDS_CLIENT_ACCESS_OFF = 143,
  IDS_INVALID_ID = 163,
  IDS_UNAUTHORIZED_ID = 166,
  IDS_SELECT_DEVICE_TYPE = 167,
  IDS_TIME_SEARCH = 173,
  IDS_GO = 174,
  IDS_NETWORK_LOSS = 273,
  IDS_WRONG_PASSWORD = 276,
  IDS_CONNECT_FAILED = 277,
  IDS_LINK_CONNECTED = 281,
  IDS_LINK_DISCONNECTED = 282,
  IDS_ERROR = 305,
  IDS_REMOTE_PLAYBACK = 309,
  IDS_ALL = 315,
  IDS_MARK_IN = 317,
  IDS_MARK_OUT = 319,
  IDS_BACKUP = 320,
  IDS_FF = 326,
  IDS_REW = 328,
  IDS_SHUTDOWN_WAIT = 340,
  IDS_DISCONNECT_WAIT = 341,
  IDS_CHECK_PASSWORD = 366,
  IDS_HOUR = 367,
  IDS_MINUTE_VIEW = 368,
  IDS_ONE_FRAME = 369,
  IDS_ONE_MINUTE = 370,
  IDS_CONNECTING = 381,
  // The backup, snapshot, print, lock, web setup, PTZ and menu texts.
  IDS_TYPE = 107,
  IDS_SITE = 108,
  IDS_EVENT = 109,
  IDS_DATE_TIME = 110,
  IDS_AUDIO_ON = 111,
  IDS_AVI_BACKUP_OK = 122,
  IDS_NOT_SUPPORTED = 127,
  IDS_NSF_BACKUP_OK = 134,
  IDS_AVI_CREATE_FAILED = 168,
  IDS_REMOTE_BACKUP_ERROR = 169,
  IDS_PRINT = 170,
  IDS_RELOAD = 171,
  IDS_ALARM_ON = 262,
  IDS_SELECT_FOLDER = 265,
  IDS_RECORD_ON = 287,
  IDS_RECORD_OFF = 288,
  IDS_LOCK = 310,
  IDS_UNLOCK = 311,
  IDS_NO_VIDEO_DATA = 312,
  IDS_ALARM_OFF = 318,
  IDS_RECORD = 321,
  IDS_START_BEFORE_STOP = 336,
  IDS_ENTER_PASSWORD = 338,
  IDS_MIC_ON = 376,
  IDS_MIC_OFF = 377,
  IDS_PARTIAL_BACKUP_FILE = 382,
  IDS_BACKUP_CANCELLED = 383,
  // The right-click menu (the ids of the "Video size" menu and of its commands).
  IDS_VIDEO_SIZE = 374,
  IDS_SAME_AS_CONTROL = 32781,
  IDS_SIZE_50 = 32785,
  IDS_SIZE_100 = 32786,
  IDS_SIZE_200 = 32787,
  IDS_CLIENT_HIDE = 32773,
  IDS_REMOTE_SETUP = 32789,
  IDS_IFRAME_ONLY = 32791,
  IDS_NO_SETUP_PAGE = 391,
  IDS_NO_WEB_VIEW = 392,
  IDS_NO_SETUP_TOOL = 393,
  // The texts of the dialogs, the system menu, the PTZ panel and the calendar.
  IDS_CONNECT_CAPTION = 400,
  IDS_CONNECT_GROUP = 401,
  IDS_MODEL_LABEL = 402,
  IDS_SITE_NAME_LABEL = 403,
  IDS_ADDRESS_LABEL = 404,
  IDS_PORT_LABEL = 405,
  IDS_ID_LABEL = 406,
  IDS_PASSWORD_LABEL = 407,
  IDS_OK = 408,
  IDS_CANCEL = 409,
  IDS_SAVE_STILL_IMAGE = 411,
  IDS_SAVE_PATH = 412,
  IDS_FILE_NAME = 413,
  IDS_FILE_FORMAT = 414,
  IDS_CHECK_FILE_NAME = 415,
  IDS_FORMAT_BITMAP = 416,
  IDS_FORMAT_JPEG = 417,
  IDS_BACKUP_CHANNEL = 418,
  IDS_START = 419,
  IDS_END = 420,
  IDS_DLS_ENDTIME = 421,
  IDS_ABOUT_CAPTION = 422,
  IDS_ABOUT_MENU = 423,
  IDS_VERSION = 424,
  IDS_WEB_SETUP = 425,
  IDS_SPLIT_SCREENS = 426,
  IDS_CHANNEL = 427,
  IDS_BIT_RATE = 428,
  IDS_PLAYBACK_DENIED = 429,
  IDS_NO_DATA = 430,
  IDS_JANUARY = 431,  // to IDS_JANUARY + 11, December
  IDS_CALENDAR_TITLE = 443,
  IDS_SUNDAY = 444,  // to IDS_SUNDAY + 6, Saturday
  IDS_PTZ_PAN_TILT = 451,
  IDS_PTZ_ZOOM_FOCUS = 452,
  IDS_PTZ_PRESET = 453,
  IDS_PTZ_TOUR = 454,
  IDS_PTZ_SCAN = 455,
  IDS_PTZ_MENU = 456,
  IDS_PTZ_ZOOM_IN = 457,
  IDS_PTZ_ZOOM_OUT = 458,
  IDS_PTZ_FOCUS_IN = 459,
  IDS_PTZ_FOCUS_OUT = 460,
  IDS_PTZ_MEMORY = 461,
  IDS_PTZ_GO = 462,
  IDS_PTZ_ON = 463,
  IDS_PTZ_OFF = 464,
  IDS_PTZ_ENTER = 465,
  IDS_PTZ_ESCAPE = 466,
  // The day's search given up after the recorder's busy answers.
  IDS_RECORDER_BUSY = 467,
};

}  // namespace search
