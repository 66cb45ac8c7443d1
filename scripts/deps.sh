# Sourced by the build scripts: makes sure Debian packages are installed.
# As root it installs what is missing with apt-get; otherwise it says what to
# install and stops.

need_packages() {
  missing=""
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing="$missing $pkg"
    fi
  done
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" = 0 ]; then
    echo "Installing Debian packages:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq || { echo "apt-get update failed" >&2; exit 1; }
    apt-get install -y -qq --no-install-recommends $missing >/dev/null ||
      { echo "apt-get install failed for:$missing" >&2; exit 1; }
  else
    echo "These Debian packages are needed but missing:$missing" >&2
    echo "Install them with:  sudo apt-get install$missing" >&2
    exit 1
  fi
}

# What building the program needs.
BUILD_PACKAGES="cmake make g++ libncurses-dev"
# What the tests need besides.
TEST_PACKAGES="libgtest-dev libvterm-dev man-db groff-base"
