#!/usr/bin/env bash
# Installs the front end's npm packages from the lock file and builds the page into frontend/dist.
set -uo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
step() {
  local name=$1
  shift
  echo "== frontend: $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "frontend: $name failed"
  fi
}

step "npm ci" npm ci --no-audit --no-fund
if [ "$failed" -eq 0 ]; then
  step "type check" npx --no-install tsc --noEmit -p tsconfig.json
  step "vite build" npx --no-install vite build
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
