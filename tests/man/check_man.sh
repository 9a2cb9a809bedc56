#!/usr/bin/env bash
# Checks man pages written in man(7) macros:
#   check_man.sh PAGE...
# Each page is rendered as a reader sees it (man, 80 columns, UTF-8) and, if
# groff is there, once more by groff with every warning on. A page fails when
#   - a formatter prints anything on standard error (every warning counts),
#   - the rendered text lacks one of the sections NAME, SYNOPSIS, DESCRIPTION,
#     OPTIONS, EXIT STATUS,
#   - its header line does not name the page as its file does (travok.1 must
#     render as TRAVOK(1)), which also catches a missing .TH,
#   - a rendered line is wider than 80 columns,
#   - whatis cannot read its NAME line (checked with lexgrog where it exists).
# Exits 0 when every page passes, 1 when one fails, 2 on wrong use.
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 PAGE..." >&2
  exit 2
fi
if ! command -v man >/dev/null 2>&1; then
  echo "check_man.sh: man not found (apt-get install man-db groff-base)" >&2
  exit 1
fi

# Rendered in UTF-8, and measured in characters of it.
export LC_ALL=C.UTF-8
width=80
required=("NAME" "SYNOPSIS" "DESCRIPTION" "OPTIONS" "EXIT STATUS")

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Settings of the caller that would change what man does.
clean_env=(env -u MANOPT -u MANROFFOPT -u MAN_KEEP_FORMATTING -u MANPAGER -u PAGER
  -u GROFF_TMAC_PATH "MANWIDTH=$width")

failed=0
for page in "$@"; do
  problems=()
  if [ ! -r "$page" ] || [ -d "$page" ]; then
    echo "FAIL $page: cannot read it" >&2
    failed=1
    continue
  fi

  # As a reader sees it. The warning set "w" is every warning groff has
  # ("all" leaves out undefined macros).
  "${clean_env[@]}" man --warnings=w -l "$page" >"$tmp/raw" 2>"$tmp/man.err"
  status=$?
  # Overstrikes and colour sequences, should the formatter leave any.
  sed -e 's/.\x08//g' -e 's/\x1b\[[0-9;]*m//g' "$tmp/raw" >"$tmp/text"
  if [ $status -ne 0 ]; then
    problems+=("man exits with status $status")
  fi
  if [ -s "$tmp/man.err" ]; then
    problems+=("man prints on standard error:")
    while IFS= read -r line; do problems+=("  $line"); done <"$tmp/man.err"
  fi

  if command -v groff >/dev/null 2>&1; then
    groff -k -man -ww -z "$page" >/dev/null 2>"$tmp/groff.err"
    status=$?
    if [ $status -ne 0 ]; then
      problems+=("groff exits with status $status")
    fi
    if [ -s "$tmp/groff.err" ]; then
      problems+=("groff prints on standard error:")
      while IFS= read -r line; do problems+=("  $line"); done <"$tmp/groff.err"
    fi
  fi

  for section in "${required[@]}"; do
    if ! grep -qxF -- "$section" "$tmp/text"; then
      problems+=("no section $section in the rendered text")
    fi
  done

  # travok.1 renders as "TRAVOK(1) ... TRAVOK(1)"; a hyphen in the title may
  # come out as U+2010 or U+2212.
  base=$(basename -- "$page")
  section=${base##*.}
  name=${base%.*}
  expected="${name^^}($section)"
  header=$(grep -m 1 -v '^[[:space:]]*$' "$tmp/text" | sed -e 's/\xe2\x80\x90/-/g' -e 's/\xe2\x88\x92/-/g')
  read -r left _ <<<"$header"
  if [ "${left^^}" != "$expected" ] || [ "${header##* }" != "$left" ]; then
    problems+=("header line is \"$header\", expected $expected at both ends (is .TH missing or wrong?)")
  fi

  # Characters, not bytes: the page has a few that take two or three.
  wide=()
  while IFS= read -r line; do
    [ ${#line} -gt $width ] && wide+=("  $line")
  done <"$tmp/text"
  if [ ${#wide[@]} -gt 0 ]; then
    problems+=("rendered lines wider than $width columns:" "${wide[@]}")
  fi

  if command -v lexgrog >/dev/null 2>&1 && ! lexgrog "$page" >"$tmp/lexgrog" 2>&1; then
    problems+=("whatis cannot read the NAME section (\"name \\- description\"):")
    while IFS= read -r line; do problems+=("  $line"); done <"$tmp/lexgrog"
  fi

  if [ ${#problems[@]} -gt 0 ]; then
    echo "FAIL $page:" >&2
    printf '  %s\n' "${problems[@]}" >&2
    failed=1
  else
    echo "ok $page"
  fi
done
exit $failed
