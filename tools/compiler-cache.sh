# Sourced by the build scripts: puts ccache in front of the compilers when it is installed and
# ZY_CCACHE is not 0, and sets zy_cache_options to the CMake options for it. The cache is ccache's
# own folder in the user's cache folder (~/.cache/ccache), outside the clone, so a fresh clone of the
# same sources builds from it; paths below the clone are hashed relative to it (CCACHE_BASEDIR), so
# a clone in another folder hits too (most unity batches as well, though their generated sources
# name their parts by absolute path).
if [ "${ZY_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
  zy_cache_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  zy_cache_options=(-DCMAKE_C_COMPILER_LAUNCHER= -DCMAKE_CXX_COMPILER_LAUNCHER=)
fi
