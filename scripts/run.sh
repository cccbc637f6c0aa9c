#!/usr/bin/env bash
# Sets up, builds and runs the demo: a demo store, the stand-in sync service
# and gridkey-service, a walk through a sign-in, then the service keeps
# serving on 127.0.0.1:7705 until Ctrl-C. Arguments go to `gridkey demo`
# (for example a demo folder other than ./gridkey-demo, or --no-serve).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
exec build/gridkey demo --icon resources/icon.ico "$@"
