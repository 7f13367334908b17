-- The settings database "QuelmPro_GroupInfo" at schema version 0.0.3: sites, groups and
-- their screen layouts, per-channel stream settings, the language setting.
--
-- The programs read t_siteList.* by position: keep every column in its place. Text columns
-- compare without regard to letter case (COLLATE NOCASE, which the programs widen to every
-- letter); put no index on a text column. Dates (none here) are stored as
-- 'YYYY-MM-DD HH:MM:SS' texts.
PRAGMA journal_mode = WAL;

CREATE TABLE t_siteList (
  f_index INTEGER PRIMARY KEY AUTOINCREMENT,  -- order of the sites in every list
  f_siteName TEXT COLLATE NOCASE,
  f_siteType INTEGER,
  f_addr TEXT COLLATE NOCASE,
  f_id TEXT COLLATE NOCASE,
  f_pwd TEXT COLLATE NOCASE,
  f_port INTEGER,
  f_maxCh INTEGER,
  f_textA TEXT COLLATE NOCASE,                -- read into the site record, written by nothing
  f_image INTEGER,
  f_useChannelName INTEGER,
  f_channelName TEXT COLLATE NOCASE,          -- up to 16 names, each followed by U+00A7
  f_textB TEXT COLLATE NOCASE,                -- read into the site record, written by nothing
  f_useNubraDDNS INTEGER
);

CREATE TABLE t_groupList (
  f_groupName TEXT COLLATE NOCASE,
  f_siteName TEXT COLLATE NOCASE,
  f_index INTEGER PRIMARY KEY AUTOINCREMENT,  -- order of the sites within a group
  f_connection INTEGER,
  f_tryConnect INTEGER,
  f_streamType INTEGER,
  f_IFrame INTEGER                            -- added at version 0.0.3
);

CREATE TABLE t_groupInfo (
  f_groupName TEXT COLLATE NOCASE,
  f_index INTEGER PRIMARY KEY AUTOINCREMENT,  -- order of the groups in lists
  f_connected INTEGER,
  f_firstPos INTEGER,
  f_splitMode INTEGER,
  f_screenPos TEXT COLLATE NOCASE,
  f_connectedPos_1 TEXT COLLATE NOCASE,
  f_connectedPos_2 TEXT COLLATE NOCASE
);

CREATE TABLE t_appSetup (
  ID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE NOT NULL,
  f_language INT
);

CREATE TABLE t_version (
  f_version TEXT COLLATE NOCASE
);

INSERT INTO t_appSetup (f_language) VALUES (0);
INSERT INTO t_version (f_version) VALUES ('0.0.3');
