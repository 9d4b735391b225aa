#!/usr/bin/env bash
# Installs what is missing, builds a Release binary and starts Quorvel.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
./scripts/build.sh release
exec build/release/quorvel "$@"
