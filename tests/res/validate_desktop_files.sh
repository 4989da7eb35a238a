#!/bin/sh
# The desktop entry and the AppStream metadata as the desktop's own validators read them.
#   validate_desktop_files.sh DESKTOP_FILE METAINFO_FILE
# A validator that is not installed skips the test (exit 77), and fails it in CI.
set -u
desktop=$1
metainfo=$2
missing=""
command -v desktop-file-validate >/dev/null || missing="$missing desktop-file-validate (package desktop-file-utils)"
command -v appstreamcli >/dev/null || missing="$missing appstreamcli (package appstream)"
if [ -n "$missing" ]; then
  case ${CI:-} in
    "" | false | 0) echo "skipped: not installed:$missing (scripts/setup.sh installs them)"; exit 77 ;;
    *) echo "not installed:$missing - CI is set, so a missing tool fails"; exit 1 ;;
  esac
fi
status=0
desktop-file-validate "$desktop" || status=1
# The component keeps the program's own name as its id, the name of its desktop entry and of its
# window's class, rather than a reversed domain name: the project has no domain to reverse.
appstreamcli validate --no-net --explain --override=cid-desktopapp-is-not-rdns=info "$metainfo" ||
  status=1
# File managers offer "Open with" for the types of the entry: every type our decoders read.
grep -qx 'Exec=pictavo %F' "$desktop" || { echo "$desktop: Exec is not 'pictavo %F'"; status=1; }
types=$(sed -n 's/^MimeType=//p' "$desktop")
for t in image/jpeg image/png image/gif image/bmp image/tiff image/vnd.microsoft.icon image/webp \
  image/heif image/heic; do
  case ";$types" in
    *";$t;"*) ;;
    *) echo "$desktop: MimeType lacks $t"; status=1 ;;
  esac
done
exit $status
