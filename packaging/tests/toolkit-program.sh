#!/usr/bin/env bash
# The toolkit installed into a folder of its own, and a program of one's own built against it with
# find_package(Zy3D) (the README's listing), run from another folder under a private X server: it
# picks a front face of the bar and finds the toolkit's shared files in the installed folder. A
# second program includes and links the other three libraries.
set -euo pipefail
build=$1 source=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zy-toolkit.XXXXXX")
trap '[ -n "${ZY_KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >"$work/install.log"
grep -rq "$source\|$build" "$work/prefix/lib/cmake/Zy3D" && fail "the CMake package names the build: $(grep -rl "$source\|$build" "$work/prefix/lib/cmake/Zy3D")"

mkdir "$work/project" "$work/elsewhere"
cp "$source/packaging/tests/listing/CMakeLists.txt" "$source/packaging/tests/listing/main.cpp" \
   "$source/packaging/tests/listing/Libraries.cpp" \
   "$source/examples/snippet/ReadmeListing.cpp" "$source/examples/snippet/ReadmeListing.h" \
   "$source/examples/tests/ExampleMeshes.h" "$work/project/"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S "$work/project" -B "$work/project-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" "${launcher[@]}" >"$work/configure.log" || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/project-build" >"$work/compile.log" || { cat "$work/compile.log"; fail "build"; }

cd "$work/elsewhere"
out=$(env -u QT_QPA_PLATFORM bash "$source/tools/with-xvfb" "$work/project-build/listing" 2>"$work/listing.err") \
  || { cat "$work/listing.err"; fail "the program failed"; }
echo "$out"
grep -qxE 'face (2|3)' <<<"$out" || fail "no front face of the bar picked"
grep -qxF "skins $work/prefix/bin/Resource/skins/default" <<<"$out" || fail "the skins were not found in the installed folder"
loaded=$(ldd "$work/project-build/libraries" "$work/project-build/listing")
for library in Zy3D.Render Zy3D.Config Zy3D.UI NqNurbsLib; do
  grep -qF "=> $work/prefix/bin/lib$library.so" <<<"$loaded" || fail "not linked with the installed $library"
done
[ -z "$(ls -A "$work/elsewhere")" ] || fail "the program wrote into its current folder: $(ls -A "$work/elsewhere")"
libraries=$("$work/project-build/libraries") || fail "the program on the other libraries failed"
[ "$libraries" = "knots 4" ] || fail "the program on the other libraries says: $libraries"
echo "ok"
