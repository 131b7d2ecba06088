#!/usr/bin/env bash
# Writes the COMMANDS section of brt-analyzer's man page (a help2man include file)
# from the program's own help: every command and subcommand that "--help" lists,
# walked down from the top, with its description, usage and options.
# Usage: man-commands.sh PROGRAM OUTPUT
set -euo pipefail
program=$1
exec > "$2"

# One command's help as roff: description, usage, then each section's entries as
# tagged paragraphs (the "-h,--help" entry every command has is left out, and a
# section with nothing else with it).
to_roff() {
  awk -v title="$1" '
    function esc(s) { gsub(/\\/, "\\e", s); return s }
    function opt(s) { s = esc(s); gsub(/-/, "\\-", s); return s }
    function flush() {
      if (entry == "") return
      split(entry, parts, "\t")
      if (parts[1] !~ /^-h,--help/) {
        name = parts[1]; type = ""
        if (match(name, / [A-Z].*$/)) { type = substr(name, RSTART); name = substr(name, 1, RSTART - 1) }
        if (heading != "") { printf ".PP\n\\fI%s\\fR\n", heading; heading = "" }
        printf ".TP\n\\fB%s\\fR%s\n%s\n", opt(name), esc(type), esc(parts[2])
      }
      entry = ""
    }
    NR == 1 { printf ".SS \"%s\"\n%s\n", title, esc($0); next }
    /^Usage: / { flush(); sub(/^Usage: /, ""); printf ".PP\n\\fB%s\\fR\n", opt($0); next }
    /^[A-Z][a-z]+:$/ { flush(); heading = $0; next }
    /^  [^ ]/ {
      flush(); line = substr($0, 3)
      if (match(line, /  +/)) entry = substr(line, 1, RSTART - 1) "\t" substr(line, RSTART + RLENGTH)
      else entry = line "\t"
      next
    }
    /^   +[^ ]/ { sub(/^ +/, ""); entry = entry (entry ~ /\t$/ ? "" : " ") $0; next }
    END { flush() }
  '
}

# The subcommands a help text lists.
subcommands() {
  awk '/^[A-Z][a-z]+:$/ { inside = ($0 == "Subcommands:"); next }
       inside && /^  [^ ]/ { print $1 }'
}

echo "[COMMANDS]"
echo "Each command prints its own help with \\fB\\-\\-help\\fR."
queue=("")
while ((${#queue[@]})); do
  command=${queue[0]}
  queue=("${queue[@]:1}")
  read -ra words <<<"$command"
  help=$("$program" "${words[@]}" --help)
  for sub in $(subcommands <<<"$help"); do queue+=("${command:+$command }$sub"); done
  [[ -n $command ]] && to_roff "$command" <<<"$help"
done
