#!/usr/bin/env bash
# Writes the seed corpus of every fuzz target from the sample data.
#   fuzz/seeds.sh OUT SPELL_DIR INSTALL_DIR
# SPELL_DIR holds the built lx51en.mor and lx51en.usr, INSTALL_DIR the built
# lx51us.rul and lx51us.hlp (the build puts them in <build>/data/spell and
# <build>/data/install), and, from the fuzz build, small.rul and small.hlp,
# which are taken instead where they are (small seeds run faster).  The
# text sources come from data/ and fuzz/seeds/.  OUT/<target>/ receives the
# seeds of each target, with the leading bytes some targets read before the
# file (see the comment at the top of each target).
set -eu   # (no pipefail: head closes the pipes early)
[ $# -eq 3 ] || { echo "usage: $0 OUT SPELL_DIR INSTALL_DIR" >&2; exit 2; }
ROOT=$(cd "$(dirname "$0")/.." && pwd)
out=$1 spell=$2 install=$3
src=$ROOT/data
for t in spell_dict word_sources rule_dict work_line store_load ascii_rules help_file host_file; do
  mkdir -p "$out/$t"
done

# Lines of the ASCII rule file without CR; class lines from classes.txt;
# a work file (class lines plain, rule lines complemented), whole and cut.
rules() { tr -d '\r' < "$ROOT/fuzz/seeds/rules.txt"; }
class_lines() { sed "s/^/\tC/" "$src/install/classes.txt"; }
complement() { perl -ne 'chomp; print((~$_) . "\n")'; }
work_file() { class_lines; rules | head -n "$1" | complement; }

cp "$spell/lx51en.mor" "$out/spell_dict/sample.mor"

{ printf '\0'; cat "$spell/lx51en.usr"; } > "$out/word_sources/learned"
{ printf '\1'; cat "$src/spell/mywords.txt"; } > "$out/word_sources/mywords"
{ printf '\1'; cut -d' ' -f1 "$src/spell/lx51en.txt" | grep -v '^#'; } > "$out/word_sources/words"

rul=$install/small.rul hlp=$install/small.hlp
[ -f "$rul" ] || rul=$install/lx51us.rul
[ -f "$hlp" ] || hlp=$install/lx51us.hlp
cp "$rul" "$out/rule_dict/sample.rul"

{ printf '@'; work_file 100000; } > "$out/work_line/work"
{ printf '\x10'; rules; } > "$out/work_line/ascii"

work_file 1000 > "$out/store_load/sorted"
class_lines > "$out/store_load/classes_only"
{ class_lines | head -n 20; rules | sed -n '1,10p' | complement; } > "$out/store_load/short_classes"

rules > "$out/ascii_rules/rules"
rules | sed 's/$/\r/' > "$out/ascii_rules/rules_crlf"

# Key bytes: 0 Down, 1 Up, 2 PgDn, 3 PgUp, 4 Home, 5 End, 6 Enter, 7 Esc.
{ printf '\0'; cat "$hlp"; } > "$out/help_file/no_keys"
{ printf '\6\6\2\5\3\1\7'; cat "$hlp"; } > "$out/help_file/scroll"
{ printf '\10\0\0\0\6\0\6\5\7'; cat "$hlp"; } > "$out/help_file/category"

printf '\x1f-i JOHNSMITH\n-n /tmp/private/\n-v UK\n-f foo\n-s bar\n' > "$out/host_file/network_uk"
printf '\x05-v US\r\n/vus -m /r\n' > "$out/host_file/us"
printf '\x10\x0c-x\n' > "$out/host_file/empty_values"
