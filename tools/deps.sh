# Shared set-up for run.sh and test.sh: check the build dependencies, install
# what is missing on a Debian-like system, then configure and build.
# Sourced, not run; expects $ROOT to be the repository's top folder.

# Debian packages the build and the tests need (man-db renders the manual
# pages, dpkg-dev and file let cpack find the package's dependencies).
LEX_PACKAGES="g++ cmake ninja-build libgtest-dev libgmock-dev libncurses-dev tmux man-db dpkg-dev file"

lex_missing_packages() {
  local missing=""
  for p in $LEX_PACKAGES "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $p"
    fi
  done
  echo "$missing"
}

# Install missing packages with apt-get when we are root, otherwise print the
# exact command and stop.  Extra package names may be given as arguments.
lex_check_deps() {
  if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "note: not a Debian-like system; make sure g++ (C++20), cmake, ninja, GoogleTest and ncursesw are installed." >&2
    return 0
  fi
  local missing
  missing=$(lex_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || true
    # shellcheck disable=SC2086
    apt-get install -y -qq $missing || { echo "apt-get could not install:$missing" >&2; return 1; }
  else
    echo "Missing build dependencies. Install them with:" >&2
    echo "  sudo apt-get install$missing" >&2
    return 1
  fi
}

# Configure and build into the given folder; further arguments go to cmake.
lex_build() {
  local dir=$1; shift
  local gen=()
  command -v ninja >/dev/null 2>&1 && gen=(-G Ninja)
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$dir" "${gen[@]}" "$@" || return 1
  else
    cmake -S "$ROOT" -B "$dir" "$@" >/dev/null || return 1
  fi
  cmake --build "$dir" -j "$(nproc 2>/dev/null || echo 2)"
}
