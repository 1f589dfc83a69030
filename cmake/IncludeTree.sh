#!/bin/sh
# The compiler launcher of the include-tree targets (tests/layers): runs the
# compile command it is given (compiler, options, -o OBJECT, -c SOURCE) as a
# preprocessor run, -E -H, and writes into OBJECT the tree of the files the
# preprocessor opened, as the layer check reads it (cmake/CheckLayers.cmake):
#
#   SOURCE
#   <depth> <file>      one line per file opened below ROOT, in order
#
# The compiler prints every file it opens (-H: a dot per level). Every path,
# SOURCE's and ROOT included, is written resolved (symbolic links followed,
# no "." or ".."), so a file is what it is however it was reached: through a
# link outside ROOT that leads into it, or a link inside it that leads to
# another of its files. A file that lies outside ROOT (a system header) is
# left out and the files below it move up to its level, so each line's
# includer is the line above it one level less deep, or SOURCE. An include
# the preprocessor skips (a header included already) opens nothing and
# prints nothing. The dependency file the command asks for is written as for
# a compile, so the tree is made again when any file it holds changes. A
# command that fails (a file not found) fails the build, its messages shown.
#
#   sh IncludeTree.sh ROOT COMPILER ARGS...
set -u
if ! root=$(realpath -e -- "$1"); then
  echo "IncludeTree.sh: the source root $1 cannot be resolved" >&2
  exit 2
fi
shift
out='' src='' prev=''
for arg do
  shift
  case $prev in
    -o) out=$arg; arg=/dev/null ;;
    -c) src=$arg ;;
  esac
  set -- "$@" "$arg"
  prev=$arg
done
if [ -z "$out" ] || [ -z "$src" ]; then
  echo "IncludeTree.sh: the command names no -o OBJECT or -c SOURCE" >&2
  exit 2
fi
if ! tree=$("$@" -E -H 2>&1 >/dev/null); then
  printf '%s\n' "$tree" >&2
  exit 1
fi
# Every file the tree names, resolved in one run: line 1 of $out.real is
# SOURCE, line i + 1 the i-th file the compiler printed.
real="$out.real"
trap 'rm -f "$real"' EXIT
if ! { printf '%s\n' "$src"; printf '%s\n' "$tree" | sed -n 's/^\.\{1,\} //p'; } |
     tr '\n' '\0' | xargs -0 realpath -e -- >"$real"; then
  echo "IncludeTree.sh: the files the compiler opened for $src cannot be resolved" >&2
  exit 1
fi
printf '%s\n' "$tree" | awk -v root="${root%/}/" '
  NR == FNR { real[NR] = $0; next }
  FNR == 1 { print real[1]; n = 0; at = 1 }
  /^\.+ / {
    depth = index($0, " ") - 1
    file = real[++at]
    while (n > 0 && level[n] >= depth) n--
    inside = index(file, root) == 1
    kept[n + 1] = (n > 0 ? kept[n] : 0) + inside
    level[++n] = depth
    if (inside) print kept[n], file
  }' "$real" - >"$out"
