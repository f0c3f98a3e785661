#!/usr/bin/env bash
# Makes the README's picture of the viewer, docs/devview.png: devview in the simulated camera
# network on a private Xvfb display (see devview.sh). Run as root.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$here/docs"
exec bash "$here/tools/devview/devview.sh" --screenshot "$here/docs/devview.png"
