#!/usr/bin/env bash
# The whole flow through the real program against the gallery-service stand-in: pair, scan a
# folder whose path holds spaces and ñ, upload it, then upload it again and skip everything.
set -euo pipefail
bin=$1 devservice=$2 photogen=$3
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
api() { curl -sf -H "X-Lumaro-Uploader: 1" -H "Content-Type: application/json" "$@"; }

mkdir -p "$work/bin" "$work/cfg/LumaroUploader"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH" XDG_CONFIG_HOME="$work/cfg"

"$devservice" --port 0 --no-keep > "$work/devservice.out" & pids+=($!)
for _ in $(seq 100); do grep -q listening "$work/devservice.out" 2>/dev/null && break; sleep 0.05; done
service=$(sed -n 's/.*listening on \(http[^ ]*\).*/\1/p' "$work/devservice.out")
[ -n "$service" ] || fail "stand-in did not start"
printf '{"server":"%s"}' "$service" > "$work/cfg/LumaroUploader/config.json"

event="$work/Fotos/Año Nuevo 2026"
"$photogen" "$event" --count 3 --scenes "Largada,Llegada niños" --top 2 --rotated 1 --size 640x427 >/dev/null

"$bin" & pids+=($!)
for _ in $(seq 100); do curl -s -o /dev/null http://127.0.0.1:47312/ && break; sleep 0.05; done

[ "$(api -d '{"code":" demo2024 "}' http://127.0.0.1:47312/api/pair)" = '{"ok":true}' ] || fail "pair"
scan=$(api -d "{\"path\":\"$event\"}" http://127.0.0.1:47312/api/scan)
echo "$scan" | grep -q '"count":8' || fail "scan: $scan"
echo "$scan" | grep -q '"scenes":{"":2,"Largada":3,"Llegada niños":3}' || fail "scenes: $scan"

wait_done() {
  for _ in $(seq 600); do
    state=$(api http://127.0.0.1:47312/api/state)
    echo "$state" | grep -q '"running":false,"total":8' && return 0
    sleep 0.1
  done
  fail "job did not end: $state"
}

start=$(api -d "{\"path\":\"$event\",\"new\":{\"t\":\"Año Nuevo\",\"k\":\"fiestas\",\"price\":5000,\"pack\":3500,\"priv\":false}}" http://127.0.0.1:47312/api/start)
echo "$start" | grep -q '"ok":true' || fail "start: $start"
gallery=$(echo "$start" | sed -n 's/.*"gallery":"\([^"]*\)".*/\1/p')
wait_done
echo "$state" | grep -q '"done":8,"failed":0,"skipped":0' || fail "first run: $state"
photos=$(curl -sf "$service/_control/photos?g=$gallery")
[ "$(echo "$photos" | grep -o '"gallery"' | wc -l)" -eq 8 ] || fail "stand-in got: $photos"
# The sideways shots arrive upright (portrait): 427 x 640.
echo "$photos" | grep -q '"w":427' && echo "$photos" | grep -q '"h":640' || fail "orientation: $photos"
[ -s "$work/cfg/LumaroUploader/subidas.json" ] || fail "no ledger"

again=$(api -d "{\"path\":\"$event\",\"gallery\":\"$gallery\",\"new\":{\"t\":\"Año Nuevo\"}}" http://127.0.0.1:47312/api/start)
echo "$again" | grep -q '"ok":true' || fail "second start: $again"
wait_done
echo "$state" | grep -q '"done":8,"failed":0,"skipped":8' || fail "second run: $state"
echo "$state" | grep -q '"bytes":0' || fail "second run sent bytes: $state"

api -d '{}' http://127.0.0.1:47312/api/quit >/dev/null
echo "1 passed, 0 failed"
