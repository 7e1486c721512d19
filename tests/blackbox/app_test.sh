#!/usr/bin/env bash
# Starts the real program with its own settings folder and a fake browser launcher, and checks
# the page, the state endpoint, the hand-off of a second instance and the quit endpoint.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/cfg"
cat > "$work/bin/xdg-open" <<SH
#!/bin/sh
echo "\$1" >> "$work/opened"
SH
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/cfg"

fail() { echo "FAIL: $*"; exit 1; }
marker=(-H "X-Lumaro-Uploader: 1")

"$bin" & pid=$!
for _ in $(seq 100); do
  curl -s -o /dev/null http://127.0.0.1:47312/ && break
  sleep 0.1
done
curl -sf http://127.0.0.1:47312/ | grep -q '<html lang="es">' || fail "page not served"
state=$(curl -sf "${marker[@]}" http://127.0.0.1:47312/api/state)
echo "$state" | grep -q '"paired":false' || fail "state: $state"
echo "$state" | grep -q '"server":"https://lumaro.app"' || fail "state server: $state"
[ -d "$work/cfg/LumaroUploader" ] || fail "settings folder not created"
[ ! -e "$work/cfg/LumaroUploader/config.json" ] || fail "config.json written at start-up"

# The delayed launch opened the page once.
for _ in $(seq 50); do [ -s "$work/opened" ] && break; sleep 0.1; done
[ "$(cat "$work/opened")" = "http://127.0.0.1:47312/" ] || fail "browser launch: $(cat "$work/opened" 2>/dev/null)"

# A second instance hands off to the first and ends with status 0.
"$bin"; rc=$?
[ $rc -eq 0 ] || fail "second instance exit $rc"
for _ in $(seq 50); do [ "$(wc -l < "$work/opened")" -ge 2 ] && break; sleep 0.1; done
[ "$(sed -n 2p "$work/opened")" = "http://127.0.0.1:47312/" ] || fail "hand-off did not open the page"
kill -0 $pid || fail "first instance died"

reply=$(curl -sf "${marker[@]}" -X POST -d '{}' http://127.0.0.1:47312/api/quit)
[ "$reply" = '{"ok":true}' ] || fail "quit reply: $reply"
for _ in $(seq 50); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
kill -0 $pid 2>/dev/null && fail "still running after quit"
wait $pid; rc=$?
[ $rc -eq 0 ] || fail "exit status $rc after quit"
echo "1 passed, 0 failed"
