#!/usr/bin/env bash
# Installs what the build and the tests need and is not there yet. Idempotent,
# and quiet when everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential clang-16 libclang-rt-16-dev lld-16 cmake ninja-build ccache pkg-config git time
  libboost1.81-all-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libsqlite3-dev libsqlitecpp-dev sqlite3 libspdlog-dev libfmt-dev libsodium-dev
  libhowardhinnant-date-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nodejs chromium xvfb xauth openbox ca-certificates
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# nodesource's nodejs bundles npm; Debian's does not.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages from each committed lock file, only when it changed: the front
# end, the browser tests, and the independent libraries the indicator and
# Solana codec tests compare with. No browser is downloaded: the browser tests
# drive Debian's Chromium.
for dir in frontend tests/e2e tests/indicators/crosscheck tests/solana/crosscheck; do
  if [ -f "$dir/package-lock.json" ]; then
    stamp=$dir/node_modules/.quorvel-lock
    if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
      (cd "$dir" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
      cp "$dir/package-lock.json" "$stamp"
    fi
  fi
done
