#!/usr/bin/env bash
# Runs the type check (which holds the calls to the back end to their command map), the front end's Vitest
# suite, then its browser suite on the production build in headless Chromium: frontend/dist, or the folder
# in VY_PAGE_DIR. Each counts as failed when the tool itself exits non-zero, whatever it counted.
set -uo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-output

if [ ! -d node_modules ]; then
  npm ci --no-audit --no-fund || { echo "0 passed, 1 failed"; exit 1; }
fi
if [ -z "${VY_PAGE_DIR:-}" ] && [ ! -f dist/index.html ]; then
  npx --no-install vite build || { echo "0 passed, 1 failed"; exit 1; }
fi

status=0
type_passed=1
type_failed=0
if ! npx --no-install tsc --noEmit -p tsconfig.json; then
  type_passed=0
  type_failed=1
  status=1
fi

unit_json=test-output/vitest.json
rm -f "$unit_json"
npx --no-install vitest run --reporter=default --reporter=json --outputFile.json="$unit_json"
unit_status=$?
read -r unit_passed unit_failed < <(node -e '
  try {
    const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
    // A file that failed without a failed test of its own (it did not load, or a hook failed) counts too.
    const broken = r.testResults.filter(
      (f) => f.status === "failed" && !f.assertionResults.some((a) => a.status === "failed"),
    ).length;
    console.log(r.numPassedTests, r.numFailedTests + broken);
  } catch { console.log(0, 1); }
' "$unit_json")
unit_passed=${unit_passed:-0}
unit_failed=${unit_failed:-1}
if [ "$unit_status" -ne 0 ]; then
  status=1
  [ "$unit_failed" -eq 0 ] && unit_failed=1
fi

browser_log=test-output/browser.log
node tests/browser/run.mjs 2>&1 | tee "$browser_log"
browser_status=${PIPESTATUS[0]}
read -r browser_passed browser_failed < <(tail -n 1 "$browser_log" | sed -n 's/^\([0-9]\+\) passed, \([0-9]\+\) failed$/\1 \2/p')
browser_passed=${browser_passed:-0}
browser_failed=${browser_failed:-1}
if [ "$browser_status" -ne 0 ]; then
  status=1
  [ "$browser_failed" -eq 0 ] && browser_failed=1
fi

total_passed=$((type_passed + unit_passed + browser_passed))
total_failed=$((type_failed + unit_failed + browser_failed))
[ "$total_failed" -eq 0 ] || status=1
[ "$total_passed" -gt 0 ] || status=1
echo "frontend: type check $([ "$type_failed" -eq 0 ] && echo passed || echo failed); vitest $unit_passed passed, $unit_failed failed; browser $browser_passed passed, $browser_failed failed"
echo "$total_passed passed, $total_failed failed"
exit "$status"
