# Checks a release archive written by scripts/package: its files and
# checksums, its guide (whole, one page), its DLL (size, no exports, only
# system imports, the version resource, a debug link that the symbols archive
# beside it answers), and a session of the packaged stormbell-sim.exe and
# morvane-testbed.exe under Wine with the packaged DLL, in which every request
# must be answered exactly once and whose start the guide's good start shows.
# Needs the Wine environment (start_wine_env) and a network where port 33944
# is free.

check_package() {
  local zip=$1 version
  version=$(basename "$zip" | sed -n 's/^morvane-sb-\(.*\)-win64\.zip$/\1/p')
  [ -n "$version" ] || { echo "check_package: not a release archive name: $zip" >&2; return 1; }
  local work dir
  work=$(mktemp -d)
  dir="$work/morvane-sb-$version-win64"
  local ok=0
  fail() { echo "check_package: $*" >&2; ok=1; }

  unzip -q "$zip" -d "$work" || { fail "cannot unzip $zip"; return 1; }
  for f in README.txt Guide.html Guide.txt Stormbell.ini morvane_sb_tcp.dll morvane-testbed.exe stormbell-sim.exe \
           morvane-gamecheck.exe morvane-replay.exe SHA256SUMS; do
    [ -f "$dir/$f" ] || fail "missing $f"
  done
  [ -e "$dir/morvane_sb_tcp.dll.debug" ] && fail "the player's archive holds the debug information"
  (cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "checksums do not match SHA256SUMS"
  # The player finds the guide by the name README.txt gives, and in it the way
  # from a log line to its fix, the settings and the files to delete.
  grep -q "Guide\.txt" "$dir/README.txt" || fail "README.txt does not name Guide.txt"
  grep -q "^Troubleshooting" "$dir/Guide.txt" || fail "Guide.txt has no troubleshooting table"
  grep -q "TCP connect failed" "$dir/Guide.txt" || fail "Guide.txt does not quote the log's lines"
  grep -q "UndoJournal" "$dir/Guide.txt" || fail "Guide.txt's settings miss UndoJournal"
  grep -q "UndoJournal" "$dir/Stormbell.ini" || fail "Stormbell.ini misses UndoJournal"
  grep -q "morvane_sb_tcp\.undo" "$dir/Guide.txt" || fail "Guide.txt's uninstall misses the undo journal"
  grep -q "](" "$dir/Guide.txt" && fail "Guide.txt holds Markdown links"
  grep -q "\.md\b" "$dir/Guide.txt" && fail "Guide.txt names pages the archive does not hold"
  grep -q '<img src="data:image/png;base64,' "$dir/Guide.html" || fail "Guide.html does not hold its pictures"
  grep -q 'href="[^"#]*\.md' "$dir/Guide.html" && fail "Guide.html links to pages the archive does not hold"
  local part
  for part in "StormbellFeed.css" "\.pausedmark" "Sending a session" "After a game update" "morvane_sb_tcp-\*\.session"; do
    grep -q "$part" "$dir/Guide.txt" || fail "Guide.txt misses $part"
  done
  for part in "morvane_sb_tcp-DATE-TIME\.session" "morvane_sb_tcp\.log\.prev2" "StormbellFeed\.css" '\.\\morvane-gamecheck\.exe'; do
    grep -q "$part" "$dir/README.txt" || fail "README.txt misses $part"
  done

  # The symbols archive beside it holds the debug information the DLL's debug
  # link names, with the checksum it gives (the zip's CRC-32 is the link's).
  local symbols=${zip%.zip}-symbols.zip link crc
  if unzip -l "$symbols" "morvane-sb-$version-win64/morvane_sb_tcp.dll.debug" >/dev/null 2>&1; then
    link=$(x86_64-w64-mingw32-objdump -s -j .gnu_debuglink "$dir/morvane_sb_tcp.dll" |
      awk '/^ [0-9a-f]+ / { for (i = 2; i <= 5; i++) if ($i ~ /^[0-9a-f]+$/) printf "%s", $i }')
    crc=$(unzip -v "$symbols" "morvane-sb-$version-win64/morvane_sb_tcp.dll.debug" | awk '$NF ~ /dll\.debug$/ { print tolower($7) }')
    [ "${link:0:50}" = "$(printf 'morvane_sb_tcp.dll.debug' | od -An -tx1 | tr -d ' \n')00" ] ||
      fail "the DLL's debug link does not name morvane_sb_tcp.dll.debug"
    [ "${link: -8}" = "${crc:6:2}${crc:4:2}${crc:2:2}${crc:0:2}" ] ||
      fail "the debug link's checksum ${link: -8} is not that of the symbols archive's file ($crc)"
  else
    fail "no $symbols with morvane_sb_tcp.dll.debug"
  fi

  local dll="$dir/morvane_sb_tcp.dll" headers size
  size=$(stat -c %s "$dll")
  [ "$size" -le 1048576 ] || fail "morvane_sb_tcp.dll is $size bytes, more than 1 MiB"
  headers=$(x86_64-w64-mingw32-objdump -p "$dll")
  # An export table may be there, with no entries.
  if grep -q "^The Export Tables" <<<"$headers" &&
    ! grep -A1 "^Number in:" <<<"$headers" | grep -q "Export Address Table[[:space:]]*00000000$"; then
    fail "morvane_sb_tcp.dll exports symbols"
  fi
  local imports
  imports=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  for i in $imports; do
    case $i in
      kernel32.dll | user32.dll | gdi32.dll | ws2_32.dll | shell32.dll | bcrypt.dll | msvcrt.dll | advapi32.dll) ;;
      *) fail "morvane_sb_tcp.dll imports $i" ;;
    esac
  done
  x86_64-w64-mingw32-objdump -h "$dll" | grep -q " .gnu_debuglink " || fail "morvane_sb_tcp.dll has no debug link"
  # The version resource holds its strings in UTF-16.
  local wide
  wide=$(printf 'ProductVersion\0%s' "$version" | sed 's/./&\x00/g' | od -An -tx1 | tr -d ' \n')
  od -An -tx1 "$dll" | tr -d ' \n' | grep -q "$wide" || fail "no ProductVersion $version in the version resource"

  # A session: the stand-in app sends requests as soon as the game links, the
  # game (with the packaged DLL beside it) plays until the app is done.
  cat >"$work/session.txt" <<'SCRIPT'
state
ping
start soulsadd --viewer pack --quantity 3
wait 6000
start hp1 --viewer pack
start invulnerable --viewer pack --duration 3000
start nosuchcode --viewer pack
state
SCRIPT
  local wine=${MORVANE_WINE:-/usr/lib/wine/wine64}
  (cd "$dir" && exec "$wine" ./stormbell-sim.exe --no-console --exit-when-done --exit-after 90000 \
      --expect-all-answered --script ../session.txt) \
    >"$work/sim.txt" 2>&1 &
  local sim=$!
  (while kill -0 "$sim" 2>/dev/null; do sleep 0.5; done; echo quit) |
    (cd "$dir" && exec "$wine" ./morvane-testbed.exe --seconds 100) >"$work/testbed.txt" 2>&1
  wait "$sim"
  local rc=$?
  [ "$rc" -eq 0 ] || fail "packaged stormbell-sim.exe exited with $rc"
  grep -q "summary: connections=1 .* unanswered=0 answered-twice=0 unexpected=0 framing-errors=0" "$work/sim.txt" ||
    fail "the session's summary is not clean"
  grep -q "recv {\"id\":[0-9]*, \"status\":0" "$work/sim.txt" || fail "no effect was applied"
  head -n 1 "$dir/morvane_sb_tcp.log" | grep -q "\] \[INFO\] morvane-sb-tcp version $version\$" ||
    fail "the log's first line does not carry version $version"
  # The guide's good start is this DLL's: every kind of line it wrote from
  # its start to the game's first Ready (times, numbers, addresses and quoted
  # paths aside; the lines of the session's requests and their answers, and
  # the connect failures of a bridge that started before the app listened,
  # which the troubleshooting table explains, left out) is one the guide
  # quotes.
  local shape='s/^ *//; s/^\[[0-9: -]+\] //; s/'"'"'[^'"'"']*'"'"'/PATH/g; s/\b[0-9A-F]+\b/N/g'
  local quoted missing
  quoted=$(tr -d '\r' <"$dir/Guide.txt" | grep -E '^ *\[[0-9]{4}-[0-9: -]+\] \[' | sed -E "$shape" | LC_ALL=C sort -u)
  missing=$(sed -n '1,/game state -> 1 /p' "$dir/morvane_sb_tcp.log" | tr -d '\r' | grep -v '^$' |
    grep -v -E 'Received command|Adding command to queue|Sending Response|\] effect [^ ]+: |\(request=[1-9]|TCP connect failed' |
    sed -E "$shape" | LC_ALL=C sort -u | LC_ALL=C comm -23 - <(printf '%s\n' "$quoted"))
  [ -z "$missing" ] || fail "the guide's good start lacks lines this DLL writes at a start: $missing"
  if [ $ok -ne 0 ]; then
    echo "--- stormbell-sim.exe"; cat "$work/sim.txt"
    echo "--- morvane-testbed.exe"; cat "$work/testbed.txt"
    echo "--- morvane_sb_tcp.log"; cat "$dir/morvane_sb_tcp.log" 2>/dev/null
  else
    grep "summary:" "$work/sim.txt"
  fi
  rm -rf "$work"
  return $ok
}
