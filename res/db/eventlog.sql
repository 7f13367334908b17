-- The event-log database "eventlog": the devices' events, and the days that hold events
-- (the purge at start-up deletes events older than 91 days once such a day is due).
--
-- Dates are stored as 'YYYY-MM-DD HH:MM:SS' texts, which compare as the dates do. Text
-- columns compare without regard to letter case (COLLATE NOCASE, which the programs widen
-- to every letter); put no index on a text column.
PRAGMA journal_mode = WAL;

CREATE TABLE t_event (
  f_siteName TEXT COLLATE NOCASE,
  f_datetime DATETIME,          -- the device's clock at the event
  f_channel INTEGER,            -- 1..16
  f_sensor INTEGER,
  f_alarm INTEGER,
  f_motion INTEGER,
  f_videoloss INTEGER
);

CREATE TABLE t_time (
  f_date DATETIME               -- one row per day with events: the day's latest event
);
