#!/bin/sh
# make-database.sh [--replace] SQLITE3 SCHEMA DATABASE
#
# Lays down a database file from its schema with the sqlite3 command-line tool, as an
# installer does. An existing DATABASE is left as it is, unless --replace is given (for
# test copies). The file appears whole or not at all.
#
# The databases hold the devices' passwords: the file and the files SQLite keeps beside it
# are readable and writable by their owner only (mode 0600), those of an existing
# DATABASE included.
set -eu

replace=0
if [ "${1:-}" = "--replace" ]; then
  replace=1
  shift
fi
if [ $# -ne 3 ]; then
  echo "usage: $0 [--replace] SQLITE3 SCHEMA DATABASE" >&2
  exit 2
fi
sqlite3=$1
schema=$2
database=$3

private() {
  for file in "$1" "$1-wal" "$1-shm" "$1-journal"; do
    if [ -f "$file" ]; then chmod go= "$file"; fi
  done
}

if [ -e "$database" ] && [ "$replace" -eq 0 ]; then
  private "$database"
  exit 0
fi

mkdir -p "$(dirname "$database")"
temporary="$database.new.$$"
trap 'rm -f "$temporary" "$temporary-wal" "$temporary-shm" "$temporary-journal"' EXIT
rm -f "$temporary"
(umask 077 && "$sqlite3" -bail "$temporary" < "$schema" > /dev/null)
# A log left by an earlier file of that name does not belong to the new one.
rm -f "$database-wal" "$database-shm"
chmod 600 "$temporary"
mv -f "$temporary" "$database"
