# Shared by scripts/test and scripts/run: configure and build one tree.
# Usage: torvelin_build BUILD_DIR [targets...]
set -euo pipefail

TORVELIN_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Cache hits across clones and work trees: paths below the parent folder are hashed relative.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$TORVELIN_ROOT")}"
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"

torvelin_jobs() {
  if [ -n "${TORVELIN_JOBS:-}" ]; then echo "$TORVELIN_JOBS"; return; fi
  local n
  n=$(nproc 2>/dev/null || echo 4)
  echo "$n"
}

torvelin_build() {
  local dir="$1"; shift
  local generator=()
  command -v ninja >/dev/null 2>&1 && generator=(-G Ninja)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$TORVELIN_ROOT" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release
  fi
  if [ $# -gt 0 ]; then
    cmake --build "$dir" --parallel "$(torvelin_jobs)" --target "$@"
  else
    cmake --build "$dir" --parallel "$(torvelin_jobs)"
  fi
}
