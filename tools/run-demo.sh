#!/usr/bin/env bash
# Installs what is missing, builds what the demo runs (printhost, the driver DLLs and their
# resources; not the tests), and prints the sample document through the driver.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/deps.sh"
bash "$top/tools/build.sh" "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo --target printhost
"$top/build/bin/printhost" demo "$@"
