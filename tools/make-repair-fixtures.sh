#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the workstation's three files at schema version 0 (tools/make-legacy-fixtures.sh) into DIR
# with the trouble one of the operator guide's repairs is for, in data.db:
#
#   damaged-index         the index patient_sample lacks the entry of one row; the table is sound
#   damaged-table         one of the pages of doctor's rows (2,000 of them) overwritten with noise
#   old-copy-failed       department_bak holds every row, department the two copied before the
#                         copy failed
#   old-copy-not-dropped  department and department_bak hold the same rows
#   old-copy-renamed      department_bak alone: the run stopped right after the rename
#   old-copy-both-differ  department_bak every old row; department two of them and one added later
#
#   tools/make-repair-fixtures.sh DIR KIND
set -euo pipefail

kinds="damaged-index damaged-table old-copy-failed old-copy-not-dropped old-copy-renamed old-copy-both-differ"
if [ $# -ne 2 ] || [[ " $kinds " != *" $2 "* ]]; then
    echo "usage: $0 DIR KIND (one of: $kinds)" >&2
    exit 2
fi
dir=$1
kind=$2
"$(dirname "$0")/make-legacy-fixtures.sh" "$dir" 0
data="$dir/data.db"

new_department="create table department(
	id integer primary key,
	abbr text COLLATE NOCASE,
	name text);"

case "$kind" in
damaged-index)
    # A copy of patient without the row, indexed the same way; the two indexes swap their pages
    # and the copy goes, so that the table's index is sound as a tree and lacks one entry.
    python3 - "$data" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("create index patient_sample on patient(sampleNo, date)")
db.execute("create table patient_shadow as select * from patient where id != 2")
db.execute("create index patient_shadow_sample on patient_shadow(sampleNo, date)")
root = dict(db.execute("select name, rootpage from sqlite_master where type = 'index'"))
db.execute("pragma writable_schema = on")
db.execute("update sqlite_master set rootpage = ? where name = 'patient_sample'",
           (root["patient_shadow_sample"],))
db.execute("update sqlite_master set rootpage = ? where name = 'patient_shadow_sample'",
           (root["patient_sample"],))
db.close()
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("drop table patient_shadow")
PY
    ;;
damaged-table)
    python3 - "$data" <<'PY'
import random, sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("with recursive n(i) as (select 6 union all select i + 1 from n where i < 2005) "
           "insert into doctor (id, abbr, name) select i, 'D' || i, 'Doctor ' || i from n")
page_size = db.execute("pragma page_size").fetchone()[0]
# A leaf in the middle of the table: the rows before and after it stay readable.
leaves = [row[0] for row in db.execute(
    "select pageno from dbstat where name = 'doctor' and pagetype = 'leaf' order by path")]
page = leaves[len(leaves) // 2]
db.close()
noise = bytes(random.Random(page).randrange(256) for _ in range(page_size))
with open(sys.argv[1], "r+b") as file:
    file.seek((page - 1) * page_size)
    file.write(noise)
PY
    ;;
old-copy-failed)
    sqlite3 "$data" "alter table department rename to department_bak; $new_department
                     insert into department select * from department_bak where id <= 2;"
    ;;
old-copy-not-dropped)
    sqlite3 "$data" "alter table department rename to department_bak; $new_department
                     insert into department select * from department_bak;"
    ;;
old-copy-renamed)
    sqlite3 "$data" "alter table department rename to department_bak;"
    ;;
old-copy-both-differ)
    sqlite3 "$data" "alter table department rename to department_bak; $new_department
                     insert into department select * from department_bak where id <= 2;
                     insert into department values(6, 'ek', '儿科');"
    ;;
esac
