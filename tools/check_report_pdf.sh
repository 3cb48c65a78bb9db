#!/usr/bin/env bash
# Prints a cable acceptance report (HTML) to PDF in headless Chromium, as a
# customer's browser would, and checks the printed document:
#   - at least one page per fibre, plus the summary;
#   - every fibre named;
#   - every fibre with a failing splice named in the splices to redo;
#   - every fibre measured from one end only shown as unpaired on its page;
#   - no text running into the right margin (a table wider than the page is
#     cut there when printed).
#
#   tools/check_report_pdf.sh REPORT.html EXPECTED
#
# EXPECTED holds one line per fact: "fibre NAME", "failing NAME" or
# "unpaired NAME" (make_cable_sor prints such lines for its cable). The PDF
# is written beside the report (REPORT.pdf). Needs chromium-headless-shell
# (or chromium) and poppler-utils: tools/setup-debian.sh ci installs them.
set -euo pipefail

[ "$#" -eq 2 ] || { sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 2; }
report=$1
expected=$2
pdf=${report%.html}.pdf

browser=$(command -v chromium-headless-shell || command -v chromium || true)
[ -n "$browser" ] || { echo "no headless Chromium (package chromium-headless-shell)"; exit 2; }
command -v pdftotext >/dev/null || { echo "pdftotext not found (package poppler-utils)"; exit 2; }

# The report's own page margins (top and bottom, left and right), from its
# @page rule.
margins=$(sed -n 's/.*@page *{ *margin: *\([0-9.]*\)mm \([0-9.]*\)mm.*/\1 \2/p' "$report" | head -n 1)
[ -n "$margins" ] || { echo "$report sets no @page margin"; exit 1; }
read -r margin_tb_mm margin_lr_mm <<<"$margins"

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
# The flags a closed network needs: no background connections, no updates.
"$browser" --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --user-data-dir="$profile" --no-pdf-header-footer \
  --print-to-pdf="$pdf" "file://$(realpath "$report")" >"$profile/browser.log" 2>&1 || true
[ -s "$pdf" ] || { cat "$profile/browser.log"; echo "$browser wrote no PDF"; exit 1; }

pages=$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')
# The text with white space and hyphens left out: a name broken over two
# lines of a table cell reads whole again.
text=$(pdftotext "$pdf" - | tr -d ' \t\n\f-')
normal() { printf '%s' "$1" | tr -d ' \t-'; }
redo=${text#*Splicestoredo}
redo=${redo%%Acceptance*}

failures=0
fail() { echo "$pdf: $1"; failures=$((failures + 1)); }
fibres=0
while read -r kind name; do
  [ -n "$kind" ] || continue
  key=$(normal "$name")
  case "$kind" in
    fibre)
      fibres=$((fibres + 1))
      [[ $text == *"$key"* ]] || fail "fibre $name is not named"
      ;;
    failing)
      [[ $redo == *"$key"* ]] || fail "fibre $name is not among the splices to redo"
      ;;
    unpaired)
      [[ $text =~ Fibre"$key".{0,400}Verdictunpaired ]] || fail "fibre $name is not shown as unpaired"
      ;;
    *) fail "unknown expectation '$kind $name' in $expected" ;;
  esac
done <"$expected"

[ "$pages" -ge $((fibres + 1)) ] || fail "$pages pages for $fibres fibres and the summary"

# Word boxes in points (1 mm = 72 / 25.4 pt). The printed area ends at the
# page width less the right margin, and the browser cuts what is wider
# there: a word of the page's body that reaches that edge (within a point)
# was cut. The page number stands in the bottom margin, against the edge.
overflow=$(pdftotext -bbox "$pdf" - | awk -v lr="$margin_lr_mm" -v tb="$margin_tb_mm" -F'"' '
  /<page / { right = $2 - lr * 72 / 25.4 - 1; bottom = $4 - tb * 72 / 25.4; page++ }
  /<word / && $6 > right && $4 < bottom {
    sub(/.*">/, ""); sub(/<.*/, ""); printf "page %d: %s\n", page, $0 }' | head -n 5)
[ -z "$overflow" ] || fail "text runs into the right margin: $(echo "$overflow" | tr '\n' ';')"

if [ "$failures" -gt 0 ]; then
  echo "$report: $failures problems in the printed report"
  exit 1
fi
echo "$report: printed to $pages pages ($pdf), $fibres fibres named, nothing past the margin"
