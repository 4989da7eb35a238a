#!/bin/sh
# A man page lists every option its program's --help lists, short and long.
#   check_man_pages.sh PROGRAM MAN_PAGE [PROGRAM MAN_PAGE]...
set -u
status=0
while [ $# -ge 2 ]; do
  program=$1
  page=$2
  shift 2
  help=$("$program" --help) || { echo "$program --help failed"; status=1; continue; }
  # The option lines of the help: "  -o, --output DIR ..." or "      --no-exif ...".
  options=$(printf '%s\n' "$help" | grep -E '^ {2,}-' | grep -oE '^ +-[^ ,]*(, --[^ ]+)?' |
    tr ',' '\n' | tr -d ' ' | sort -u)
  [ -n "$options" ] || { echo "$program --help lists no options"; status=1; continue; }
  # The page as its reader sees the names: roff's \- is a hyphen, font changes are no text.
  text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")
  for option in $options; do
    if ! printf '%s\n' "$text" | grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|\$)"; then
      echo "$page: no $option, which $(basename "$program") --help lists"
      status=1
    fi
  done
done
exit $status
