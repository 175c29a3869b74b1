#!/usr/bin/env bash
# Builds the page and runs its suites with Debian 12's own Node.js (the one a stock machine installs), beside
# the machine's Node and without installing over it: debian-node-fetch.sh unpacks it into a temporary folder,
# and the browser suite loads the page this Node built there. Uses the npm packages the machine's npm
# installed (frontend/node_modules).
#
# Debian's Node loads some of its built-in modules from fixed paths under /usr/share/nodejs, so the commands run
# in a private mount namespace where the unpacked /usr/share lies over the machine's; nothing outside sees it.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

fail() {
  echo "frontend (Debian Node.js): $1"
  echo "0 passed, 1 failed"
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/vy-debian-node.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
bash scripts/debian-node-fetch.sh "$work" || fail "cannot fetch Debian's nodejs"
lib=$(find "$work/root" -name 'libnode.so.*' -printf '%h\n' -quit)

# The suites call installed programs through npx; the machine's npx may need a newer Node than Debian's, so
# a stand-in runs them from node_modules/.bin.
mkdir -p "$work/bin"
cat > "$work/bin/npx" <<'NPX'
#!/bin/sh
[ "$1" = --no-install ] && shift
name=$1
shift
exec "$PWD/node_modules/.bin/$name" "$@"
NPX
chmod 755 "$work/bin/npx"

# Root makes the namespace directly; another user maps itself to root in a user namespace of its own.
unshare_args=(--mount)
[ "$(id -u)" -ne 0 ] && unshare_args=(--map-root-user --mount)

# shellcheck disable=SC2016 # expanded by the inner shell
PATH="$work/bin:$work/root/usr/bin:$PATH" LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" VY_DEBIAN_ROOT="$work/root" \
  VY_PAGE_DIR="$work/dist" unshare "${unshare_args[@]}" bash -uo pipefail -c '
  mount --make-rprivate / 2>/dev/null
  mount -t overlay vy-debian-node -o "lowerdir=$VY_DEBIAN_ROOT/usr/share:/usr/share" /usr/share ||
    { echo "frontend (Debian Node.js): cannot lay the unpacked /usr/share over the machine'"'"'s"; echo "0 passed, 1 failed"; exit 1; }
  echo "== frontend with Debian Node.js $(node --version) ($(command -v node))"
  build_passed=0
  build_failed=0
  # The page is built aside: frontend/dist stays what the machine'"'"'s Node built and the program embeds.
  if npx --no-install vite build --outDir "$VY_PAGE_DIR" --emptyOutDir; then
    build_passed=1
  else
    build_failed=1
    echo "frontend: vite build failed"
  fi
  log=$(mktemp)
  bash scripts/test.sh 2>&1 | tee "$log"
  suite_status=${PIPESTATUS[0]}
  read -r suite_passed suite_failed < <(tail -n 1 "$log" | sed -n "s/^\([0-9]\+\) passed, \([0-9]\+\) failed$/\1 \2/p")
  rm -f "$log"
  suite_passed=${suite_passed:-0}
  suite_failed=${suite_failed:-1}
  # The suites'"'"' own exit status holds over the counts they printed.
  [ "$suite_status" -ne 0 ] && [ "$suite_failed" -eq 0 ] && suite_failed=1
  passed=$((build_passed + suite_passed))
  failed=$((build_failed + suite_failed))
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$suite_status" -eq 0 ]
'
