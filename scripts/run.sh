#!/usr/bin/env bash
# The main job: installs what is missing, builds, and drives the composition.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh release
echo "The composition's main job is not built yet."
