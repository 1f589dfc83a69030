#!/bin/sh
# Runs the tools against a demo service made under the build tree.
set -e
build=${1:-build/release}
if [ -x "$build/bin/Tomrek" ] && [ -f tools/demo-service.sh ]; then
  exec sh tools/demo-service.sh "$build"
fi
echo "Built in $build. No tool can run yet: the programs are not built so far."
