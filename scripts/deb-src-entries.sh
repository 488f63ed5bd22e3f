#!/bin/bash
# Prints the deb-src twin of every deb entry of apt's sources, for fetching
# source packages from the archives the machine already uses.
#   sources: deb822 paragraphs, from every paragraph of sources.list.d/*.sources
#            whose Types has deb and that is not disabled
#   list:    one-line entries, from every deb line of sources.list and
#            sources.list.d/*.list
# The files debian-src.sources and debian-src.list (where the entries go)
# are passed over.
# usage: deb-src-entries.sh sources|list [APT_DIR]
set -euo pipefail
APT_DIR=${2:-/etc/apt}

case "${1:-}" in
  sources)
    for file in "$APT_DIR"/sources.list.d/*.sources; do
      [ -f "$file" ] && [ "${file##*/}" != debian-src.sources ] || continue
      # Paragraph mode; field names are case-insensitive, comments dropped,
      # continuation lines (an inline Signed-By key) kept.
      awk 'BEGIN { RS = "" }
        {
          n = split($0, line, "\n"); out = ""; deb = 0; enabled = 1
          for (i = 1; i <= n; i++) {
            l = line[i]
            if (l ~ /^#/) continue
            if (tolower(l) ~ /^types:/) {
              t = " " substr(l, 7) " "
              gsub(/\t/, " ", t)
              if (t ~ / deb /) deb = 1
              l = "Types: deb-src"
            } else if (tolower(l) ~ /^enabled:[ \t]*no[ \t]*$/) enabled = 0
            out = out l "\n"
          }
          if (deb && enabled) printf "%s\n", out
        }' "$file"
    done
    ;;
  list)
    for file in "$APT_DIR"/sources.list "$APT_DIR"/sources.list.d/*.list; do
      [ -f "$file" ] && [ "${file##*/}" != debian-src.list ] || continue
      awk '$1 == "deb" { $1 = "deb-src"; print }' "$file"
    done
    ;;
  *)
    echo "usage: $0 sources|list [APT_DIR]" >&2
    exit 2
    ;;
esac
