#!/bin/sh
# Runs .ci/run with stand-ins for what it starts (the package installer,
# git, clang-format, cmake, ctest and make), which record how they were
# called, once with JOBS set to a number the machine's cores do not give and
# once without: every build and test step must take JOBS jobs, or one per
# core without it, and make must be given the same JOBS.
#
#   sh CiRunJobs.sh SOURCE_DIR WORK_DIR
set -eu
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
calls=$work/calls
for tool in git clang-format cmake ctest; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$calls" >"$work/bin/$tool"
done
printf '#!/bin/sh\necho "make $* JOBS=${JOBS-}" >>"%s"\n' "$calls" >"$work/bin/make"
# The installer is run through bash; any other script goes to the real one.
real_bash=$(command -v bash)
printf '#!/bin/sh\n[ "$1" = tools/install-packages.sh ] && exit 0\nexec %s "$@"\n' \
  "$real_bash" >"$work/bin/bash"
chmod +x "$work/bin/"*

cores=$(nproc)
failed=0
check() {  # check <jobs wanted> <JOBS given, or "" for none>
  rm -f "$calls"
  if [ -n "$2" ]; then
    JOBS=$2 PATH="$work/bin:$PATH" "$real_bash" "$src/.ci/run" >/dev/null
  else
    (unset JOBS; PATH="$work/bin:$PATH" "$real_bash" "$src/.ci/run" >/dev/null)
  fi
  steps=$(grep -c -e '^cmake --build' -e '^ctest' "$calls" || true)
  with=$(grep -e '^cmake --build' -e '^ctest' "$calls" | grep -c -e "-j $1\$" || true)
  if [ "$steps" -ne 3 ] || [ "$with" -ne 3 ] || ! grep -q "^make test JOBS=$1\$" "$calls"; then
    echo "JOBS=${2:-(unset)}: expected 3 build and test steps and make, each with $1 jobs:" >&2
    cat "$calls" >&2
    failed=1
  fi
}
check $((cores + 1)) $((cores + 1))
check "$cores" ""
exit $failed
